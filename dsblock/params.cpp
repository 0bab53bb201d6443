// DSblock parameter definitions: checks every scalar and array parameter of
// type DOUBLE, INTEGER or LOGICAL against the announced counts, registers it
// in the run-time variable table and keeps the values in DP, IP and LP.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "dsblock/dsblock.h"
#include "dsblock/dsbmsg.h"
#include "dsblock/dsbprivate.h"
#include "dsblock/work.h"
#include "files/vartab.h"

// Collects the parameter definitions of a block in phases: dsbParametersBegin records the
// announced counts and allocates the value vectors, the blo3p and blo3r entries funnel into
// define, dsbParametersCheck compares totals and merges the values into DP, and
// dsbParametersRelease frees the vectors. The phases share defs and parameterVector. An error sets
// defs.errorFlag, which turns later definitions into no-ops and makes dsbParametersCheck fail. The
// vectors overlap in content: DP holds doubles, integers, then logicals; IP holds integers, then
// logicals; LP holds logicals alone.
ParameterVector parameterVector;

namespace {

// Position that names an empty parameter vector; never dereferenced.
const int32_t kNoVector = 10000;

// Progress of one definition pass, cleared when dsbParametersBegin starts the next. The
// three-element arrays are indexed by slotOf, not by the type code. Only mode -1 touches the
// run-time variable table; other modes just check and count.
struct ParameterDefinitions {
  char block[8];
  int32_t idblo;
  int32_t mode;
  int32_t np;
  int32_t announced[3];  // double, integer, logical elements
  int32_t defined;       // parameters defined so far
  int32_t elements[3];   // elements defined so far per type
  int32_t largestNdim;
  int32_t errorFlag;
};
ParameterDefinitions defs;

// Type names indexed by code + 1 (codes -1..3).
const char* const kTypeName[5] = {"LOGICAL ", "        ", "INTEGER ", "        ", "DOUBLE  "};

int slotOf(int32_t code) { return code == dsbDouble ? 0 : (code == dsbInteger ? 1 : 2); }

// Builds two consecutive 80-character fields, type name then parameter name, which is why the text
// length passed on is 80 and not 160.
void errorWithTexts(int number, const int32_t* ints, int32_t code, const std::string& name) {
  char texts[160];
  dsbField80(texts, kTypeName[code + 1]);
  dsbField80(texts + 80, name);
  dsbErru(2, number, nullptr, ints, texts, 80);
}

void define(int32_t code, const char* name, const char* descr, int32_t ndim, const int32_t* dims,
            int nameLen, int descrLen) {
  if (defs.errorFlag) return;
  const std::string nm = dsbTrim(name, nameLen);
  int32_t nelem = 1, ints[2] = {0, 0};
  const int bad = dsbCheckDimensions(ndim, dims, &nelem, ints);
  if (bad != 0) {  // 1038: NDIM out of range, 1039: a dimension below 1
    // Message 1038 needs just the NDIM value, while 1039 takes the dimension's number and value
    // from ints.
    errorWithTexts(bad == 1 ? 1038 : 1039, bad == 1 ? &ndim : ints, code, nm);
    defs.errorFlag = 1;
    return;
  }
  if (defs.defined >= defs.np) {
    errorWithTexts(1040, &defs.np, code, nm);
    defs.errorFlag = 1;
    return;
  }
  const int s = slotOf(code);
  // Refused before any counter changes. With 10 elements announced and 8 defined, a parameter of 3
  // elements gives 11 > 10 and reports 3, 8 and 10.
  if (static_cast<long>(defs.elements[s]) + nelem > defs.announced[s]) {
    const int32_t counts[3] = {nelem, defs.elements[s], defs.announced[s]};
    errorWithTexts(1041, counts, code, nm);
    defs.errorFlag = 1;
    return;
  }
  if (ndim > defs.largestNdim) defs.largestNdim = ndim;
  // A parameter counts once here but with all its elements below: a 2 by 3 array adds 1 and 6.
  // dsbParametersCheck compares both totals.
  defs.defined += 1;
  defs.elements[s] += nelem;
  if (defs.mode == -1) {
    const std::string ds = dsbTrim(descr, descrLen);
    int32_t ierr = 0;
    if (ndim == 0) {
      aadcp_s_scalar(nm.c_str(), ds.c_str(), code, &ierr);
    } else {
      aadcp_s__(nm.c_str(), ds.c_str(), code, ndim, dims, nelem, &ierr);
    }
    if (ierr != 0) defs.errorFlag = 1;
  }
}

// Rounds to the nearest integer, with NaN giving 0 and values beyond the range clamped to its
// ends. In the default rounding mode ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives
// 4.
int32_t toInteger(double v) {
  if (!(v == v)) return 0;
  const double r = std::nearbyint(v);
  // The limits are tested while the value is still a double, because converting an out-of-range
  // double to int32_t is undefined.
  if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

void dsbParametersResetAll() {
  std::memset(&defs, 0, sizeof defs);
  std::memset(&parameterVector, 0, sizeof parameterVector);
}

int dsbParametersBegin(const char* block, int32_t* idblo, int32_t* np, int32_t* ndims,
                       int32_t* mode, int32_t* ierr, int blockLen) {
  *ierr = 0;
  std::memset(&defs, 0, sizeof defs);
  dsbFillField(defs.block, sizeof defs.block, block, blockLen);
  defs.idblo = *idblo;
  defs.np = *np;
  defs.mode = *mode;
  for (int i = 0; i < 3; ++i) defs.announced[i] = ndims[i];
  if (defs.np < 0) {
    // *ierr stays 0 here; the flag makes dsbParametersCheck report the failure.
    defs.errorFlag = 1;
    return 0;
  }
  const int32_t ndp = ndims[0], nip = ndims[1], nlp = ndims[2];
  if (defs.mode == -1) {
    vartabSetParameterCount(ndp, nip, nlp, ierr);
    if (*ierr != 0) {
      defs.errorFlag = 1;
      return 0;
    }
  }
  int32_t pos[3] = {kNoVector, kNoVector, kNoVector};
  // Each vector also has room for the types after its own. With 3 doubles, 2 integers and 1
  // logical the lengths are 6, 3 and 1.
  const int32_t lengths[3] = {ndp + nip + nlp, nip + nlp, nlp};
  const int32_t types[3] = {workDouble, workInteger, workInteger};
  for (int i = 0; i < 3; ++i) {
    if (lengths[i] <= 0) continue;
    pos[i] = workAllocateOne(lengths[i], types[i], ierr);
    if (*ierr != 0) {
      // Gives back the vectors obtained earlier in this call. parameterVector and blockStorage are
      // assigned only after the loop, so they never hold these freed positions.
      for (int j = 0; j < i; ++j) {
        if (lengths[j] > 0) workFreeOne(pos[j], types[j]);
      }
      defs.errorFlag = 1;
      *ierr = 1;
      return 0;
    }
  }
  parameterVector.dp = pos[0];
  parameterVector.ip = pos[1];
  parameterVector.lp = pos[2];
  parameterVector.ndp = ndp;
  parameterVector.nip = nip;
  parameterVector.nlp = nlp;
  // blockStorage mirrors the positions, so both records must change together, as they do in
  // dsbParametersRelease.
  blockStorage.dp = pos[0];
  blockStorage.ip = pos[1];
  blockStorage.lp = pos[2];
  return 0;
}

int dsbParametersRelease() {
  const ParameterVector& pv = parameterVector;
  // The conditions repeat the length rules of dsbParametersBegin, so an empty vector is not freed.
  // Zeroing the counts afterwards keeps a second call from freeing the vectors again.
  if (pv.ndp + pv.nip + pv.nlp > 0 && pv.dp != kNoVector) workFreeOne(pv.dp, workDouble);
  if (pv.nip + pv.nlp > 0 && pv.ip != kNoVector) workFreeOne(pv.ip, workInteger);
  if (pv.nlp > 0 && pv.lp != kNoVector) workFreeOne(pv.lp, workInteger);
  parameterVector.dp = parameterVector.ip = parameterVector.lp = kNoVector;
  parameterVector.ndp = parameterVector.nip = parameterVector.nlp = 0;
  blockStorage.dp = blockStorage.ip = blockStorage.lp = kNoVector;
  if (defs.mode == -1) vartabReleaseParameters();
  return 0;
}

int BLO3MD(double*, double*, int32_t*, int32_t*) { return 0; }
int BLO3MI(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }

int blo3pDouble(const char* name, const char* descr, int nameLen, int descrLen) {
  // With NDIM 0 the dimensions are not read, so a null pointer will do, and the element count is
  // 1.
  define(dsbDouble, name, descr, 0, nullptr, nameLen, descrLen);
  return 0;
}
int blo3pInteger(const char* name, const char* descr, int nameLen, int descrLen) {
  define(dsbInteger, name, descr, 0, nullptr, nameLen, descrLen);
  return 0;
}
int blo3pLogical(const char* name, const char* descr, int nameLen, int descrLen) {
  define(dsbLogical, name, descr, 0, nullptr, nameLen, descrLen);
  return 0;
}
int blo3rDouble(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                int descrLen) {
  define(dsbDouble, name, descr, *ndim, dims, nameLen, descrLen);
  return 0;
}
int blo3rInteger(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                 int descrLen) {
  define(dsbInteger, name, descr, *ndim, dims, nameLen, descrLen);
  return 0;
}
int blo3rLogical(const char* name, const char* descr, int32_t* ndim, int32_t* dims, int nameLen,
                 int descrLen) {
  define(dsbLogical, name, descr, *ndim, dims, nameLen, descrLen);
  return 0;
}

int blo3ParameterAttribute(int32_t* attr) {
  if (defs.errorFlag || defs.mode != -1) return 0;
  vartabSetParameterAttributes(*attr);
  return 0;
}

int dsbParametersCheck(int32_t* ierr) {
  *ierr = defs.errorFlag;
  if (*ierr != 0) return 0;
  if (defs.defined != defs.np) {
    const int32_t ints[2] = {defs.defined, defs.np};
    dsbErru(2, 1042, nullptr, ints, " ", 1);
    *ierr = 1;
    return 0;
  }
  // Only the first mismatch is reported, so this order decides which type is named when several
  // disagree.
  const int order[3] = {1, 0, 2};  // integer, double, logical
  for (int s : order) {
    if (defs.elements[s] != defs.announced[s]) {
      const int32_t ints[2] = {defs.elements[s], defs.announced[s]};
      dsbErru(2, 1043, nullptr, ints, " ", 1);
      *ierr = 1;
      return 0;
    }
  }
  // Merge the integer and logical values into DP; from here on DP owns them.
  const ParameterVector& pv = parameterVector;
  // Logicals must enter IP before IP is copied to DP, since the second loop carries them along.
  // With 3 doubles, 2 integers and 1 logical, lp[0] goes to ip[2] and from there to dp[5].
  if (pv.nlp > 0) {
    int32_t* ip = workI(pv.ip);
    const int32_t* lp = workI(pv.lp);
    for (int32_t j = 0; j < pv.nlp; ++j) ip[pv.nip + j] = lp[j] != 0 ? 1 : 0;
  }
  if (pv.nip + pv.nlp > 0) {
    double* dp = workD(pv.dp);
    const int32_t* ip = workI(pv.ip);
    for (int32_t i = 0; i < pv.nip + pv.nlp; ++i) dp[pv.ndp + i] = ip[i];
  }
  return 0;
}

// Works opposite to the merge in dsbParametersCheck: reads integers and logicals from DP,
// refreshes IP and LP, and writes the converted values back so that all copies agree. A value of
// 2.6 in DP becomes 3 in IP and 3.0 in DP.
int blo3ParametersToDouble() {
  const ParameterVector& pv = parameterVector;
  if (pv.nip + pv.nlp <= 0) return 0;
  double* dp = workD(pv.dp);
  int32_t* ip = workI(pv.ip);
  for (int32_t i = 0; i < pv.nip; ++i) {
    ip[i] = toInteger(dp[pv.ndp + i]);
    dp[pv.ndp + i] = ip[i];
  }
  if (pv.nlp > 0) {
    int32_t* lp = workI(pv.lp);
    for (int32_t j = 0; j < pv.nlp; ++j) {
      // Anything other than zero is true, including NaN, which compares unequal to 0.0.
      const int32_t v = dp[pv.ndp + pv.nip + j] != 0.0 ? 1 : 0;
      lp[j] = v;
      ip[pv.nip + j] = v;
      dp[pv.ndp + pv.nip + j] = v;
    }
  }
  return 0;
}

int dsbParametersHook(const char*, const char*, const char*, int32_t* ierr, int, int, int) {
  if (ierr != nullptr) *ierr = 0;
  return 0;
}
