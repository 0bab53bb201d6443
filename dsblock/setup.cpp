// DSblock set-up (DSUSE), the dispatchers dsblockB .. dsblockV that route
// block 1 to its registered routines with the block storage, and the name
// routine.
#include <cmath>
#include <cstring>

#include "driver/report.h"
#include "dsblock/dsblock.h"
#include "dsblock/dsbmsg.h"
#include "dsblock/dsbprivate.h"
#include "dsblock/work.h"
#include "files/vartab.h"

// Holds one registered table of model routines, with its dimensions and the positions of its work
// storage, and leads the model through set-up. DSUSE calls the definition routine B four times:
// for the instantiation type, the dimensions, the definitions with start values, and a last call
// once the initial table exists. Storage is allocated between the second and third call, because
// its sizes come from the second. The dispatchers use the same table and turn the stored positions
// into pointers at each call. A block must therefore be registered before DSUSE runs, and DSUSE
// must succeed before the other routines find their storage.
BlockStorage blockStorage;
int32_t postStepFlag = 0;

namespace {

const int32_t kBlocks = 1;
const char kBlockName[] = "dsblock";
const char kSubroutineNames[11][9] = {"dsblockB", "dsblockC", "dsblockF", "dsblockG",
                                      "dsblockH", "dsblockJ", "dsblockK", "dsblockP",
                                      "dsblockS", "dsblockT", "dsblockV"};

// Static storage starts zeroed, so every routine pointer is null until dsbRegisterBlock fills the
// table.
DsblockInterface block1;
DsblockDimensions dimensions;

// Block storage as the routines receive it.
double* dp() { return workDOrNull(blockStorage.dp); }
int32_t* ip() { return workIOrNull(blockStorage.ip); }
int32_t* lp() { return workIOrNull(blockStorage.lp); }
double* duser() { return workDOrNull(blockStorage.duser); }
int32_t* iuser() { return workIOrNull(blockStorage.iuser); }
int32_t* luser() { return workIOrNull(blockStorage.luser); }

// The block number of a dispatcher call is checked by knownBlock: any block
// but 1 gives error 1010 and false.
bool refuseBlock(const int32_t* idblo) {
  // The message shows the number asked for and the highest one allowed, so a call for block 2
  // passes 2 and 1.
  const int32_t ints[2] = {*idblo, kBlocks};
  dsbErru(2, 1010, nullptr, ints, " ", 1);
  return false;
}

inline bool knownBlock(const int32_t* idblo) {
  return (*idblo >= 1 && *idblo <= kBlocks) || refuseBlock(idblo);
}

// The status a dispatcher returns for a block number it refuses.
constexpr int32_t kUnknownBlockStatus = 999;

// The start of every dispatcher: *STATUS is 0 for a known block, and
// kUnknownBlockStatus (after error 1010) for any other.
bool blockCallable(const int32_t* idblo, int32_t* status) {
  *status = 0;
  if (knownBlock(idblo)) return true;
  *status = kUnknownBlockStatus;
  return false;
}

void blockError(int number, const int32_t* ints, const char* blockName) {
  dsbErru(2, number, nullptr, ints, blockName, 8);
}

// The checks of B's answer to IOPT 2; false after the first failure.
bool dimensionsValid(const DsblockDimensions& d, const char* blockName) {
  if (d.info[0] < 0 || d.info[0] > 3) {
    blockError(1001, &d.info[0], blockName);
    return false;
  }
  if (d.info[1] < 0 || d.info[1] > 1) {
    blockError(1002, &d.info[1], blockName);
    return false;
  }
  if (d.info[2] < 0 || d.info[2] > 1) {
    blockError(1008, &d.info[2], blockName);
    return false;
  }
  // Counts in the messages are numbered from 1, hence i + 1: a negative sig[0] is reported as
  // entry 1. Zero is allowed and means that the model has none of that kind.
  for (int32_t i = 0; i < 8; ++i) {
    if (d.sig[i] < 0) {
      const int32_t ints[2] = {i + 1, d.sig[i]};
      blockError(1003, ints, blockName);
      return false;
    }
  }
  for (int32_t j = 0; j < 20; ++j) {
    if (d.dim[j] < 0) {
      const int32_t ints[2] = {j + 1, d.dim[j]};
      blockError(1004, ints, blockName);
      return false;
    }
  }
  // For model type 2 the parts of the right hand side must add up to the number of states dim[0].
  // With dim[0] = 5, dim[11] = 2 and dim[12] = 2, a positive dim[13] or dim[14] has to be 1. If
  // both are positive, both sums are checked, so the two must be equal. If both are zero, dim[11]
  // and dim[12] alone must give 5.
  if (d.info[0] == 2) {
    const int32_t* dim = d.dim;
    if (dim[13] > 0 && dim[11] + dim[12] + dim[13] != dim[0]) {
      const int32_t ints[4] = {dim[0], dim[11], dim[12], dim[13]};
      blockError(1005, ints, blockName);
      return false;
    }
    if (dim[14] > 0 && dim[11] + dim[12] + dim[14] != dim[0]) {
      const int32_t ints[4] = {dim[0], dim[11], dim[12], dim[14]};
      blockError(1006, ints, blockName);
      return false;
    }
    if (dim[13] == 0 && dim[14] == 0 && dim[11] + dim[12] != dim[0]) {
      const int32_t ints[3] = {dim[0], dim[11], dim[12]};
      blockError(1007, ints, blockName);
      return false;
    }
  }
  return true;
}

// Allocates one block of the block storage; true when it worked (or there
// was nothing to allocate).
bool allocateStorage(int32_t length, int32_t type, int32_t* pos) {
  *pos = 0;
  // An empty block keeps position 0, which workFree later skips. The test is needed because
  // workAllocate treats a length below 1 as an error.
  if (length <= 0) return true;
  int32_t ierr = 0;
  *pos = workAllocateOne(length, type, &ierr);
  return ierr == 0;
}

// The model's experiment settings made consistent with the start time T0.
void reconcileExperiment(double t0, double* dvals, int32_t* ivals) {
  double& stopTime = dvals[1];
  double& increment = dvals[2];
  int32_t& nInterval = ivals[6];
  // The negated comparison also catches a stop time that is not a number; a plain stopTime < t0
  // would let it through.
  if (!(stopTime >= t0)) stopTime = t0;
  // When both settings are given, the finer grid wins. From 0 to 1 with 100 intervals the step is
  // 0.01: an increment of 0.001 raises the count to 1000, while an increment of 0.05 is replaced
  // by 0.01. With an empty time span both settings stay as they are, since there is nothing to
  // divide.
  if (nInterval > 0 && increment > 0.0) {
    if (stopTime > t0) {
      const double span = stopTime - t0;
      if (increment < span / nInterval) {
        const double n = std::floor(span / increment + 0.5);
        // The quotient can exceed the integer range when the increment is tiny, and casting such a
        // double is undefined, so it is capped first.
        nInterval = n >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(n);
      } else {
        increment = span / nInterval;
      }
    }
  } else if (nInterval > 0) {
    // An increment of 0 says that the interval count alone decides. This branch also clears a
    // negative increment.
    increment = 0.0;
  } else if (increment > 0.0) {
    nInterval = 0;
  } else {
    // Neither setting is usable, so 100 intervals are the default.
    nInterval = 100;
    increment = 0.0;
  }
}

}  // namespace

// The table is copied, so the caller's structure need not outlive the call. Null clears the
// registration, after which the dispatchers do nothing for block 1.
void dsbRegisterBlock(const DsblockInterface* block) {
  if (block == nullptr) {
    std::memset(&block1, 0, sizeof block1);
  } else {
    block1 = *block;
  }
}

// The pointer is not null even when nothing is registered; a caller has to look at the routine
// pointers inside. It refers to the live table and so shows later registrations too.
const DsblockInterface* dsbRegisteredBlock() { return &block1; }

const DsblockDimensions* dsbDimensions() { return &dimensions; }

// Positions are cleared here without being released. Blocks that are still needed for release must
// go through dsbFreeBlockStorage first, and the model must be registered again afterwards.
void dsbReset() {
  std::memset(&blockStorage, 0, sizeof blockStorage);
  std::memset(&dimensions, 0, sizeof dimensions);
  std::memset(&block1, 0, sizeof block1);
  postStepFlag = 0;
  dsbSettingsResetAll();
  dsbParametersResetAll();
  dsbSignalsResetAll();
}

// Works after a set-up that stopped halfway, because workFree skips position 0, and a second call
// finds only zeros. Each type must match the one used in DSUSE, since a position counts elements
// of that size. The blocks for dp, ip and lp are not released here.
void dsbFreeBlockStorage() {
  BlockStorage& b = blockStorage;
  workFreeOne(b.duser, workDouble);
  workFreeOne(b.iuser, workInteger);
  workFreeOne(b.luser, workInteger);
  workFreeOne(b.x0, workDouble);
  workFreeOne(b.xd0, workDouble);
  workFreeOne(b.xScale, workDouble);
  b.duser = b.iuser = b.luser = b.x0 = b.xd0 = b.xScale = 0;
  b.nduser = b.niuser = b.nluser = b.nx0 = b.nxd0 = 0;
}

// Sets up the model and hands back the positions of start values, derivatives and scales. Any
// failure sets ierr to 1, including the dispatcher's 999, and leaves these three positions at 0.
// Blocks allocated before the failure stay recorded in blockStorage, where dsbFreeBlockStorage can
// find them.
int DSUSE(int32_t* idblo, int32_t* mode, int32_t* info, int32_t* dim, double* t0, int32_t* x0pos,
          int32_t* xd0pos, int32_t* xscalepos, double* dvals, int32_t* ivals, int32_t* gxd,
          int32_t* kxd, int32_t* ierr) {
  *ierr = 0;
  *x0pos = *xd0pos = *xscalepos = 0;
  std::memset(&blockStorage, 0, sizeof blockStorage);
  int32_t e = 0;
  dsbSettingsDefaults(&e);

  // Block name.
  char blockName[8];
  dsbBlockName(idblo, blockName, &e, 8);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }
  // Without a definition routine there is no model to set up.
  if (block1.B == nullptr) {
    // This has to be caught here, because dsblockB reports success when no routine is registered
    // and set-up would go on with an empty model.
    dsbErru(2, 1011, nullptr, nullptr, blockName, 8);
    *ierr = 1;
    return 0;
  }

  // Instantiation type, then the dimensions.
  DsblockDimensions& d = dimensions;
  std::memset(&d, 0, sizeof d);
  int32_t iopt = 1;
  double t0local = 0.0;
  info[0] = 0;
  dsblockB(idblo, &iopt, info, d.sig, d.dim, &t0local, nullptr, nullptr, &e);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }
  // The type is saved now because info is cleared and reused for the answer to the second call. It
  // is needed again only for the description.
  int32_t instantiation = info[0];
  for (int i = 0; i < 3; ++i) info[i] = 0;
  for (int i = 0; i < 20; ++i) dim[i] = 0;
  iopt = 2;
  dsblockB(idblo, &iopt, info, d.sig, dim, &t0local, nullptr, nullptr, &e);
  // The answers are copied before the error test, as dimensionsValid reads the copy and
  // dsbDimensions exposes it. The sig counts need no copy, since B writes them straight into d.
  for (int i = 0; i < 3; ++i) d.info[i] = info[i];
  for (int i = 0; i < 20; ++i) d.dim[i] = dim[i];
  if (e != 0 || !dimensionsValid(d, blockName)) {
    *ierr = 1;
    return 0;
  }

  // Block storage.
  int32_t nx = dim[0];
  BlockStorage& b = blockStorage;
  if (nx > 0) {
    b.nx0 = nx;
    // The derivative vector is longer than the state vector when dim[15] is positive: 5 states and
    // dim[15] = 2 give 7 elements.
    b.nxd0 = dim[15] > 0 ? nx + dim[15] : nx;
    if (!allocateStorage(nx, workDouble, &b.x0) || !allocateStorage(b.nxd0, workDouble, &b.xd0) ||
        !allocateStorage(nx, workDouble, &b.xScale)) {
      *ierr = 1;
      return 0;
    }
    simNormStatsAllocate(nx);
  }
  b.nduser = dim[8];
  b.niuser = dim[9];
  b.nluser = dim[10];
  if (!allocateStorage(dim[8], workDouble, &b.duser) ||
      !allocateStorage(dim[9], workInteger, &b.iuser) ||
      !allocateStorage(dim[10], workInteger, &b.luser)) {
    *ierr = 1;
    return 0;
  }

  // Parameter and signal definitions.
  int32_t ndims[3] = {dim[5], dim[6], dim[7]};
  // Definitions made by B in the third call are counted against these announcements, so both Begin
  // calls must come before it and both Check calls after it.
  dsbParametersBegin(blockName, idblo, &d.sig[5], ndims, mode, &e, 8);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }
  // The order is that of the signal categories X, U, Y, Z, W, D, A. Derivatives repeat the state
  // entry, and aliases take sig[6] signals with sig[7] elements. sig[5] is left out because it
  // counts parameters.
  int32_t sigs[7] = {d.sig[0], d.sig[1], d.sig[2], d.sig[3], d.sig[4], d.sig[0], d.sig[6]};
  int32_t elems[7] = {dim[0], dim[1], dim[2], dim[3], dim[4], dim[0], d.sig[7]};
  dsbSignalsBegin(sigs, elems, mode, &e);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }

  // Start values and scales (only a model with states has them).
  int32_t xsPos = b.xScale;
  dsbSetXScaleTarget(&nx, &xsPos);
  if (nx > 0) {
    double* x0 = workD(b.x0);
    double* xd0 = workD(b.xd0);
    double* xs = workD(b.xScale);
    // These defaults must be set before the third call, in which B can overwrite them. Elements of
    // xd0 beyond nx are not touched here; they are already zero from workAllocate.
    for (int32_t i = 0; i < nx; ++i) {
      x0[i] = 0.0;
      xd0[i] = 0.0;
      xs[i] = 1.0;
    }
  }
  *t0 = 0.0;

  iopt = 3;
  dsblockB(idblo, &iopt, info, d.sig, dim, t0, workDOrNull(b.x0), workDOrNull(b.xd0), &e);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }

  dsbParametersCheck(&e);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }
  dsbSignalsCheck(&e);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }
  dsbDescriptionStore(blockName, &instantiation, &info[0], &info[1], &info[2], d.sig, dim, 8);

  // The model's settings, made consistent with the start time.
  dsbGetModelSettings(dvals + 1, ivals + 1, gxd, kxd);
  // This must wait until B has run with option 3, which receives t0 and may change the start time
  // the settings are compared with.
  reconcileExperiment(*t0, dvals, ivals);

  if (vartabAllocateInitial() != 0) {
    *ierr = 1;
    return 0;
  }
  iopt = 4;
  dsblockB(idblo, &iopt, info, d.sig, dim, t0, workDOrNull(b.x0), workDOrNull(b.xd0), &e);
  if (e != 0) {
    *ierr = 1;
    return 0;
  }

  *x0pos = b.x0;
  *xd0pos = b.xd0;
  *xscalepos = b.xScale;
  return 0;
}

// Runs only the first definition call, to learn the instantiation type in info[0]. The sig and dim
// arrays are local, so the stored dimensions survive, but the storage positions and settings are
// reset. Without a registered B, info[0] stays 0 and no error is given.
int dsbSetupInstantiation(int32_t* idblo, int32_t* info, int32_t* ierr) {
  *ierr = 0;
  std::memset(&blockStorage, 0, sizeof blockStorage);
  int32_t e = 0;
  dsbSettingsDefaults(&e);
  int32_t iopt = 1;
  double t0 = 0.0;
  int32_t sig[8] = {0};
  int32_t dim[20] = {0};
  info[0] = 0;
  dsblockB(idblo, &iopt, info, sig, dim, &t0, nullptr, nullptr, &e);
  if (e != 0) *ierr = 1;
  return 0;
}

// --- dispatchers -------------------------------------------------------------

int dsblockB(int32_t* idblo, int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* t0,
             double* x0, double* xd0, int32_t* ierr) {
  // A known block without this routine is no error: the status stays 0 and the outputs keep their
  // values. The other dispatchers behave the same way.
  if (blockCallable(idblo, ierr) && block1.B != nullptr) {
    block1.B(iopt, info, sig, dim, t0, x0, xd0, dp(), ip(), lp(), duser(), iuser(), luser(), ierr);
  }
  return 0;
}

int dsblockC(int32_t* idblo, int32_t* reason, int32_t* ierr) {
  if (blockCallable(idblo, ierr) && block1.C != nullptr)
    block1.C(reason, duser(), iuser(), luser(), ierr);
  return 0;
}

namespace {
// F, G, H and P share one argument list and differ only in the vector they fill, which is passed
// as out between the model parameters and the user work arrays.
inline int dispatchVec(DsbRoutineVec routine, int32_t* idblo, ModelCallControl* ctrl, double* t,
                       double* x, double* xd, double* u, double* out, int32_t* ierr) {
  if (blockCallable(idblo, ierr) && routine != nullptr) {
    routine(ctrl, t, x, xd, u, dp(), ip(), lp(), out, duser(), iuser(), luser(), ierr);
  }
  return 0;
}
}  // namespace

int dsblockF(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* f, int32_t* ierr) {
  return dispatchVec(block1.F, idblo, ctrl, t, x, xd, u, f, ierr);
}

int dsblockG(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* y, int32_t* ierr) {
  return dispatchVec(block1.G, idblo, ctrl, t, x, xd, u, y, ierr);
}

int dsblockH(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* z, int32_t* ierr) {
  return dispatchVec(block1.H, idblo, ctrl, t, x, xd, u, z, ierr);
}

int dsblockP(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* w, int32_t* ierr) {
  return dispatchVec(block1.P, idblo, ctrl, t, x, xd, u, w, ierr);
}

int dsblockJ(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* cj, double* pd, int32_t* ldpd, int32_t* ierr) {
  if (blockCallable(idblo, ierr) && block1.J != nullptr) {
    block1.J(ctrl, t, x, xd, u, dp(), ip(), lp(), cj, pd, ldpd, duser(), iuser(), luser(), ierr);
  }
  return 0;
}

int dsblockK(int32_t* idblo, ModelCallControl* ctrl, double* t, double* x, double* xd, double* u,
             double* cj, double* pd, int32_t* rows, int32_t* cols, int32_t* ldpd, int32_t* ierr) {
  if (blockCallable(idblo, ierr) && block1.K != nullptr) {
    block1.K(ctrl, t, x, xd, u, dp(), ip(), lp(), cj, pd, rows, cols, ldpd, duser(), iuser(),
             luser(), ierr);
  }
  return 0;
}

int dsblockS(int32_t* idblo, double* t, double* x0, double* xd, double* u, double* tevent,
             int32_t* hcross, int32_t* dimnew, int32_t* ierr) {
  if (blockCallable(idblo, ierr) && block1.S != nullptr) {
    block1.S(t, x0, xd, u, dp(), ip(), lp(), tevent, hcross, dimnew, duser(), iuser(), luser(),
             ierr);
  }
  return 0;
}

// Here status is an argument for the model's routine; the result of the block check goes to ierr.
int dsblockT(int32_t* idblo, int32_t* status, double* t, double* x, double* xd, double* u,
             int32_t* ierr) {
  if (blockCallable(idblo, ierr) && block1.T != nullptr) {
    block1.T(status, t, x, xd, u, dp(), ip(), lp(), duser(), iuser(), luser(), ierr);
  }
  return 0;
}

// There is no ierr argument: info takes the 0 or 999 of the block check and is then passed on to
// the routine.
int dsblockV(int32_t* idblo, ModelCallControl* ctrl, double* teventnow, double* t, double* x,
             double* xd, double* u, double* z, int32_t* jroot, double* tevent, int32_t* hcross,
             int32_t* dimnew, int32_t* iprior, int32_t* info) {
  if (blockCallable(idblo, info) && block1.V != nullptr) {
    block1.V(ctrl, teventnow, t, x, xd, u, dp(), ip(), lp(), z, jroot, tevent, hcross, dimnew,
             iprior, duser(), iuser(), luser(), info);
  }
  return 0;
}

int dsbPostStep(double* t, double* x, double* xd, double* u, double* w) {
  // IUSER(1) holds the number of states; a block without IUSER has none.
  if (blockStorage.iuser < 1 || blockStorage.niuser < 1) return 0;
  if (workI(blockStorage.iuser)[0] <= 0) return 0;
  // The flag is raised even when no step routine is registered, and before the routine runs, so
  // the routine already sees it set. Only dsbReset clears it here.
  postStepFlag = 1;
  if (block1.step != nullptr) {
    block1.step(t, x, xd, u, dp(), ip(), lp(), w, duser(), iuser(), luser());
  }
  return 0;
}

int dsbDispatchUnnamed(int32_t* idblo, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6,
                       void* a7, int32_t* ierr) {
  if (blockCallable(idblo, ierr) && block1.none != nullptr)
    block1.none(a1, a2, a3, a4, a5, a6, a7, duser(), iuser(), luser(), ierr);
  return 0;
}

// --- name routine ------------------------------------------------------------

int dsbBlockNumber(const char* name, int32_t* idblo, int32_t* ierr, int nameLen) {
  *ierr = 0;
  // Only the first 8 characters count. A blank name selects block 1, while an unknown one gives
  // error 1011 and leaves idblo unchanged.
  const std::string nm = dsbTrim(name, nameLen < 8 ? nameLen : 8);
  if (nm.find_first_not_of(' ') == std::string::npos) {
    *idblo = kBlocks;
    return 0;
  }
  if (nm == kBlockName) {
    *idblo = 1;
    return 0;
  }
  char field[8];
  dsbFillField(field, 8, name, nameLen);
  dsbErru(2, 1011, nullptr, nullptr, field, 8);
  *ierr = 1;
  return 0;
}

int dsbBlankName(char* name, int32_t* word1, int32_t* word2, int nameLen) {
  dsbFillField(name, nameLen, "", 0);
  *word1 = 0;
  *word2 = 0;
  return 0;
}

// Reports a bad number with status 1, not the 999 of the dispatchers, and then leaves name
// unfilled, so callers must test ierr before using it.
int dsbBlockName(int32_t* idblo, char* name, int32_t* ierr, int nameLen) {
  *ierr = 0;
  if (*idblo < 1 || *idblo > kBlocks) {
    const int32_t ints[2] = {*idblo, kBlocks};
    dsbErru(2, 1010, nullptr, ints, " ", 1);
    *ierr = 1;
    return 0;
  }
  dsbFillField(name, nameLen, kBlockName, 8);
  return 0;
}

int dsbSubroutineNames(int32_t* idblo, int32_t* n, char* subnam, int32_t* ierr, int subnamLen) {
  *ierr = 0;
  // The caller's table must have room for all 11 names. This is tested first, so a call with both
  // a short table and a bad block number reports only 1009.
  if (*n < 11) {
    const int32_t ints[2] = {*n, 11};
    dsbErru(2, 1009, nullptr, ints, " ", 1);
    *ierr = 1;
    return 0;
  }
  if (*idblo < 1 || *idblo > kBlocks) {
    const int32_t ints[2] = {*idblo, kBlocks};
    dsbErru(2, 1010, nullptr, ints, " ", 1);
    *ierr = 1;
    return 0;
  }
  for (int i = 0; i < 11; ++i) {
    // Names lie one after another in fields of subnamLen characters: with a length of 8, dsblockF
    // (i = 2) starts at offset 16.
    dsbFillField(subnam + static_cast<ptrdiff_t>(i) * subnamLen, subnamLen, kSubroutineNames[i], 8);
  }
  return 0;
}
