// Driver start-up and the method table: names and descriptions, default
// method, work sizes against each method's own length check, option vectors,
// derivatives at output points, and the defaults taken from the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/drvcommon.h"
#include "methods/machconst.h"
#include "model/mdlentry.h"

namespace {

// Both accessors return references to the shared common blocks, so what a test writes through E()
// or D() is what the driver functions then read, and their results are read back the same way.
ExperimentCommon& E() { return experimentCommon; }
DriverCommon& D() { return driverCommon; }

// Tests share global state, so each one starts from here. The fields of D() are written only after
// drvCommonReset, and UROUND is copied only after drvSetMachineConstants has run. A test that
// needs a model block must register it after this call, because dsbReset runs here too.
void cleanStart() {
  msgReset();
  workReset();
  dsbReset();
  drvCommonReset();
  drvSetMachineConstants();
  D().UROUND = machineConstants.UROUND;
  D().IDBLO = 1;
}

}  // namespace

TEST(MethodTable, NamesAndDescriptions) {
  struct Row {
    int number;
    const char* name;
    const char* description;
  };
  const std::vector<Row> rows = {
      {1, "DEABM", "Multi-step solver for non-stiff ODE's (deabm of Varkoll/Brenwick/Telmar)"},
      {2, "LSODE1", "Multi-step solver for non-stiff ODE's (lsode of ODEPACK)"},
      {3, "LSODE2", "Multi-step solver for stiff ODE's (lsode of ODEPACK)"},
      {4, "LSODAR",
       "Multi-step solver for stiff and non-stiff ODE's with root finder (lsodar of ODEPACK)"},
      {5, "DOPRI5",
       "One-step solver. Runge-Kutta method with 4/5 order formulae of Prince-Dormand."},
      {6, "DOPRI8",
       "One-step solver. Runge-Kutta method with 7/8 order formulae of Prince-Dormand."},
      {7, "GRK4T",
       "One-step solver for stiff and oscillating ODEs. Generalized Runge-Kutta of order 3/4 "
       "(grk4t of Vull/Sarnick)"},
      {8, "DASSL", "DAE multi-step solver (dassl/dasslrt of Marvesk modified by Halvery)"},
      {9, "ODASSL", "HDAE multi-step solver (odassl of Kestrin based on dassl of Marvesk)"},
      {10, "MEXX", "HDAE extrapolation solver (mexx-variant of Orvath)"},
      {11, "EULER", "One-step solver with fixed stepsize and order 1"},
      {12, "RKFIX2", "One-step solver with fixed stepsize and order 2"},
      {13, "RKFIX3", "One-step solver with fixed stepsize and order 3"},
      {14, "RKFIX4", "One-step solver with fixed stepsize and order 4"},
      {15, "IDASSL", "DAE multi-step solver with inline integration (inline dassl)"},
  };
  cleanStart();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(drvMethodNameText(r.number), r.name);
    EXPECT_STREQ(drvMethodDescriptionText(r.number), r.description);
    // selecting the method writes the blank-padded fields
    int ierr = -1, mode = 0;
    // The buffer is filled with '#' and has no terminator, so a byte the selection leaves
    // unwritten shows up in the comparison. DASSL must come back as its five letters followed by
    // five blanks.
    char name[10];
    std::memset(name, '#', sizeof name);
    drvMethodSelect(&r.number, name, &mode, &ierr, 10);
    EXPECT_EQ(ierr, 0);
    std::string padded(r.name);
    padded.resize(10, ' ');
    EXPECT_EQ(std::string(name, 10), padded);
    // The common block keeps only eight characters of the name, so it is compared with the first
    // eight of the ten-character padded text.
    EXPECT_EQ(std::string(D().methodName, 8), padded.substr(0, 8));
    // With a null output argument, the description is checked through the copy in the common
    // block, which is blank-padded to kMethodDescriptionLength.
    drvMethodDescribe(nullptr, &ierr);
    std::string descr(r.description);
    descr.resize(kMethodDescriptionLength, ' ');
    EXPECT_EQ(std::string(D().methodDescription, kMethodDescriptionLength), descr);
    EXPECT_EQ(E().Algorithm, r.number);
  }
  // Valid numbers run from 1 to 15. The two neighbours of that range must give a null pointer
  // rather than the text of some other row.
  EXPECT_EQ(drvMethodNameText(0), nullptr);
  EXPECT_EQ(drvMethodNameText(16), nullptr);
}

TEST(MethodTable, SelectByNumberAndName) {
  struct Case {
    const char* name;
    int number;  // 0: by name
    const char* text;
    int mode;
    int ierr;
    int selected;       // Algorithm afterwards
    const char* field;  // NAME afterwards (8 characters)
  };
  // LSODA fits only LSODAR and is completed, while LSODE fits both LSODE1 and LSODE2 and gives
  // error 2. With a negative mode the name is resolved first and then the next number is taken:
  // IDA means method 15, whose successor wraps to method 1, DEABM.
  const std::vector<Case> cases = {
      {"number 16", 16, "        ", 1, 2, METHOD_DOPRI8, "        "},
      {"exact name", 0, "DASSL   ", 1, 0, METHOD_DASSL, "DASSL   "},
      {"unique abbreviation", 0, "LSODA   ", 1, 0, METHOD_LSODAR, "LSODAR  "},
      {"ambiguous abbreviation", 0, "LSODE   ", 1, 2, METHOD_DOPRI8, "LSODE   "},
      {"unknown name", 0, "XYZ     ", 1, 2, METHOD_DOPRI8, "XYZ     "},
      {"negative mode steps to the next", 0, "DASSL   ", -1, 0, METHOD_ODASSL, "ODASSL  "},
      {"negative mode wraps around", 0, "IDA     ", -1, 0, METHOD_DEABM, "DEABM   "},
      {"mode 0 changes nothing", 0, "EULER   ", 0, 0, METHOD_DOPRI8, "EULER   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    // DOPRI8 is selected by number before each case. A refused call and a call with mode 0 must
    // both leave that choice standing, which the value of Algorithm then shows.
    int six = METHOD_DOPRI8, ierr = -1, mode = 1;
    drvMethodSelect(&six, nullptr, &mode, &ierr, 0);
    char name[8];
    // Exactly eight characters are copied, without a terminating null. The field has a fixed
    // length that is passed as the last argument, so each text in the table must be padded to
    // eight.
    std::memcpy(name, c.text, 8);
    drvMethodSelect(&c.number, name, &c.mode, &ierr, 8);
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(E().Algorithm, c.selected);
    EXPECT_EQ(std::string(name, 8), c.field);
    // Selecting a method also copies its properties into the common block. The order stands for
    // that copy, and it must belong to the method that is in force after the call, including the
    // refused cases.
    EXPECT_EQ(E().method.order, drvMethodPropertiesOf(c.selected)->order);
  }
}

TEST(MethodTable, DefaultMethodForTheModel) {
  struct Case {
    const char* name;
    int ftype, nz, stiff;
    int inlineFlag;
    double inlineStep;
    int method;
    double maxFixedStep;
  };
  // The inline flag comes first and gives EULER even for a model with indicators. Otherwise FTYPE
  // 1, 2 and 3 lead to DASSL, ODASSL and IDASSL. For an ODE, indicators lead to LSODAR whatever
  // the stiffness hint says; only without them does the hint choose between DEABM and LSODE2.
  const std::vector<Case> cases = {
      {"ODE with indicators", 0, 44, 0, 0, 0.0, METHOD_LSODAR, 0.5},
      {"ODE with indicators and the stiffness hint", 0, 44, 1, 0, 0.0, METHOD_LSODAR, 0.5},
      {"ODE without indicators", 0, 0, 0, 0, 0.0, METHOD_DEABM, 0.5},
      {"stiff ODE without indicators", 0, 0, 1, 0, 0.0, METHOD_LSODE2, 0.5},
      {"DAE", 1, 3, 0, 0, 0.0, METHOD_DASSL, 0.5},
      {"HDAE", 2, 0, 1, 0, 0.0, METHOD_ODASSL, 0.5},
      {"inline DAE", 3, 0, 0, 0, 0.0, METHOD_IDASSL, 0.5},
      {"inline integration with a step", 0, 44, 1, 1, 0.01, METHOD_EULER, 0.01},
      {"inline integration without a step", 1, 0, 0, 1, 0.0, METHOD_EULER, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    D().FTYPE = c.ftype;
    D().NZ = D().NZMAX = c.nz;
    // The preset 0.5 makes a change visible: only the row with inline step 0.01 may replace it,
    // while an inline step of 0 must leave it alone.
    E().MaxFixedStep = 0.5;
    inlineIntegrationFlag = c.inlineFlag;
    inlineIntegrationStep = c.inlineStep;
    int ierr = -1;
    drvMethodDefault(&c.stiff, &ierr);
    // The inline settings are globals outside the two common blocks, so they are put back to zero
    // by hand before the next row or test runs.
    inlineIntegrationFlag = 0;
    inlineIntegrationStep = 0.0;
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(E().Algorithm, c.method);
    EXPECT_EQ(E().MaxFixedStep, c.maxFixedStep);
    // The stored name is blank-padded, so only as many characters as the plain name has are
    // compared.
    EXPECT_EQ(std::string(D().methodName, std::strlen(drvMethodNameText(c.method))),
              drvMethodNameText(c.method));
    EXPECT_EQ(E().method.modelClass, drvMethodPropertiesOf(c.method)->modelClass);
  }
}

namespace {

// What each method's own first-call length check requires, written from the
// method's storage partition (not from the driver's table).
struct Need {
  // Minimum lengths of the integer and the double work array.
  long liw, lrw;
};

struct Problem {
  // An ordmax of 0 means no limit was given, and each method then uses its own highest or default
  // order.
  int n, nz, ordmax;
  int nf[5];  // active HDAE parts (ODE: n, 0, 0, 0, 0)
};

// The number of equations can exceed the number of states. Parts {4, 0, 0, 2, 1} belong to 6
// states but give 7 equations; for the ODE layout the sum is simply n.
int neqOf(const Problem& p) { return p.nf[0] + p.nf[1] + p.nf[2] + p.nf[3] + p.nf[4]; }

// These formulas are kept independent of the driver's table so that a mistake there cannot confirm
// itself. They cover the variable-step methods only; fixed-step methods are tried against their
// real check in rpdof1AcceptsLength.
Need required(int method, const Problem& p) {
  const long n = p.n, ng = p.nz;
  const int om = p.ordmax;
  switch (method) {
    case METHOD_DEABM:
      return {50, 130 + 21 * n};
    case METHOD_LSODE1: {  // Adams, functional iteration: no matrix
      // A limit above 12 is cut to 12 and 0 also means 12. For 8 states without a limit this gives
      // 20 + 13*8 + 3*8 = 148 doubles.
      const long maxord = om > 0 ? std::min(om, 12) : 12;
      return {20, 20 + (maxord + 1) * n + 3 * n};
    }
    case METHOD_LSODE2: {  // BDF, dense chord iteration
      // BDF stops at order 5, so a limit of 7 counts as 5. For 8 states the length is 20 + 6*8 +
      // 66 + 24 = 158, where 66 is the 8 by 8 matrix with its two extra elements.
      const long maxord = om > 0 ? std::min(om, 5) : 5;
      return {20 + n, 20 + (maxord + 1) * n + (n * n + 2) + 3 * n};
    }
    case METHOD_LSODAR: {  // full lengths for both methods
      // The method can switch between its two families while running, so the larger partition
      // counts. With 8 states and 44 indicators the stiff one wins, 266 against 256, and 3*8 more
      // gives 290. With a single state and no order limit the non-stiff one is larger, because its
      // 13 history columns outweigh the tiny matrix.
      const long mxordn = om > 0 ? std::min(om, 12) : 12;
      const long mxords = om > 0 ? std::min(om, 5) : 5;
      const long len1n = 20 + 3 * ng + (mxordn + 1) * n;
      const long len1s = 20 + 3 * ng + (mxords + 1) * n + (n * n + 2);
      return {20 + n, std::max(len1n, len1s) + 3 * n};
    }
    case METHOD_DOPRI5:  // Y', H, the last step, 4 stages, the new solution, RTOL, ATOL
      return {6, 6 * n + 4};
    case METHOD_DOPRI8:  // the same with 6 stages
      return {6, 8 * n + 4};
    case METHOD_GRK4T:
      // For 8 states this is 21 integers and 2*8*11 + 3 = 179 doubles.
      return {n + 13, 2 * n * (n + 3) + 3};
    case METHOD_DASSL: {  // root-finding driver whenever indicators exist
      // The order limit is not cut here, because the caller leaves out limits above 5 for this
      // family. For 2 states and 3 indicators the base is 9*2 + 4 = 22, so 50 + 9 + 22 = 81
      // doubles are needed.
      const long maxord = om > 0 ? om : 5;
      const long base = (maxord + 4) * n + n * n;
      return {n + 20, ng > 0 ? 50 + 3 * ng + base : 40 + base};
    }
    case METHOD_ODASSL: {
      // The matrix is sized by equations and the history by states, so the two counts must not be
      // mixed up. Parts {4, 0, 0, 2, 1} with n = 6 and no indicators give 7 + 8*6 + 7*9 = 118,
      // plus 40.
      const long neq = neqOf(p), maxord = om > 0 ? om : 5;
      const long base = neq + (maxord + 3) * n + neq * (neq + 2);
      return {neq + 22, ng > 0 ? 50 + 3 * ng + base : 40 + base};
    }
    case METHOD_MEXX: {
      // Only parts 1, 4 and 5 enter the lengths; parts 2 and 3 have no share in them.
      const long nf1 = p.nf[0], nf4 = p.nf[3], nf5 = p.nf[4], nt = nf1 + nf4 + nf5;
      long km = 12;
      // The number of extrapolation columns is half the order limit, kept between 2 and 12. Limits
      // 1, 2 and 3 all give 2, while 24, 30 and no limit give 12. With 8 states in part 1 and
      // limit 1 the length is 8 + 2*16 + 1 + 64 + 32 = 137.
      if (om >= 1) km = std::min(12L, std::max(2L, static_cast<long>(std::max(om, 2) / 2)));
      return {nt,
              nf1 + km * (nf4 + 2 * nf1) + 1 + nt * nt + nf1 * (nf4 + nf5) + nf4 * nf4 + 4 * nt};
    }
    case METHOD_IDASSL: {  // DASSL's partition plus the inline block 5*NEQ + 1
      // Indicators do not enter this length, unlike that of DASSL.
      const long maxord = om > 0 ? om : 5;
      return {n + 20, 40 + (maxord + 4) * n + n * n + 5 * n + 1};
    }
  }
  // Fixed-step methods have no case above, and the caller handles them before asking. A new
  // variable-step method needs its own case, because -1 demands nothing of the sizes.
  return {-1, -1};
}

bool isFixedStep(int method) { return drvMethodPropertiesOf(method)->fixedStep == 1; }

// Serves calls that should evaluate nothing, so it writes no derivatives and just returns 1.
int failingRhs(ModelCallControl*, const double*, const double*, double*, double*, int*) {
  return 1;
}

// The fixed-step methods check their work length themselves: true when
// RPDOF1's first call with LRW doubles for N states passes that check (a
// call at its target time returns right after the checks, evaluating
// nothing); false when it is refused with message 4.
bool rpdof1AcceptsLength(int n, int order, int lrw) {
  // The message goes to a temporary file so that its text can be read back and the reason for a
  // refusal checked.
  FILE* err = std::tmpfile();
  msgState.errorStream = err;
  IntegratorInfo info{};
  info.info[8] = 1;  // INFO(9): the order is given
  IntegratorSettings settings{};
  IntegratorStatistics stats{};
  stats.MAXORD = order;
  // At least one element is allocated so that the array has storage even for a length of 0 or
  // below. The method is still told the unchanged lrw.
  std::vector<double> y(n, 1.0), rwork(lrw > 0 ? lrw : 1, 0.0);
  // Start and target time are equal, which lets the call end right after its checks.
  double t = 0.0, tout = 0.0, rpar = 0.0;
  int ipar = 0, nz = 0, ngeval = 0, idid = 0;
  const int result = RPDOF1(failingRhs, &n, &t, y.data(), &tout, &info, &settings, &stats, &idid,
                            rwork.data(), &lrw, &rpar, &ipar, nullptr, nullptr, &nz, &ngeval);
  std::fflush(err);
  std::rewind(err);
  char text[512] = {0};
  const size_t got = std::fread(text, 1, sizeof text - 1, err);
  text[got] = '\0';
  std::fclose(err);
  // The stream has just been closed, so the message state must not keep pointing at it.
  msgState.errorStream = nullptr;
  // Acceptance takes two signs together: the stop status in idid and no message at all. A call
  // that succeeds but prints something does not count as accepted.
  if (result == 0) return idid == IDID_TSTOP && got == 0;
  // A refusal for any other reason also returns nonzero. Looking for the length message keeps such
  // a refusal from passing as proof that the array was too short.
  EXPECT_NE(std::strstr(text, "Length needed for double precision work array DUM is"), nullptr)
      << text;
  return false;
}

}  // namespace

// The work arrays the driver sizes for every method are at least what that
// method's own length check requires; a fixed-step method gets exactly what
// its check asks for (one double less is refused).
TEST(MethodTable, WorkSizesCoverEachMethodsLengthCheck) {
  std::vector<Problem> problems;
  // The order limits include 0 for no limit, values within reach of each method, and 30, which is
  // beyond them all, so the clamping is exercised at both ends.
  for (int n : {1, 8, 30})
    for (int nz : {0, 1, 44})
      for (int ordmax : {0, 1, 2, 3, 4, 5, 7, 12, 30}) {
        problems.push_back({n, nz, ordmax, {n, 0, 0, 0, 0}});
      }
  // HDAE part layouts (NF_1 + NF_2 + NF_3 = n or with NF_4 / NF_5)
  for (int ordmax : {0, 1, 3, 24})
    for (int nz : {0, 5}) {
      // The parts give 6, 7 and 11 equations for 6, 6 and 9 states, so sizes that confuse
      // equations with states are likely to show up.
      problems.push_back({6, nz, ordmax, {4, 0, 2, 0, 0}});
      problems.push_back({6, nz, ordmax, {4, 0, 0, 2, 1}});
      problems.push_back({9, nz, ordmax, {5, 1, 3, 0, 2}});
    }
  for (int method = 1; method <= kMethodCount; ++method) {
    for (const Problem& p : problems) {
      // the DAE solvers refuse orders above 5; the HDAE layouts are for the HDAE methods
      const bool dasslFamily =
          method == METHOD_DASSL || method == METHOD_ODASSL || method == METHOD_IDASSL;
      if (dasslFamily && p.ordmax > 5) continue;
      // In the ODE layout part 1 holds all states, so a first part smaller than n marks an HDAE
      // layout.
      const bool hdaeLayout = p.nf[0] != p.n;
      if (hdaeLayout && method != METHOD_ODASSL && method != METHOD_MEXX) continue;
      SCOPED_TRACE(std::string(drvMethodNameText(method)) + " n=" + std::to_string(p.n) +
                   " nz=" + std::to_string(p.nz) + " ordmax=" + std::to_string(p.ordmax) +
                   " nf1=" + std::to_string(p.nf[0]));
      int liw = -1, lrw = -1;
      // A failed sizing leaves nothing useful to compare, so the test stops here instead of going
      // on with the preset -1.
      ASSERT_EQ(drvMethodWorkSizes(method, p.n, p.nz, p.ordmax, p.nf, neqOf(p), &liw, &lrw), 0);
      if (isFixedStep(method)) {
        const int order = drvMethodPropertiesOf(method)->order;
        EXPECT_EQ(liw, 0);
        EXPECT_TRUE(rpdof1AcceptsLength(p.n, order, lrw));
        // Together with the line above this pins the size exactly: the given length passes and one
        // double less is refused.
        EXPECT_FALSE(rpdof1AcceptsLength(p.n, order, lrw - 1));
        continue;
      }
      const Need need = required(method, p);
      // The driver may reserve more than needed, so only a lower bound is tested. LSODAR with 8
      // states and 44 indicators gets 354 doubles where 290 would do.
      EXPECT_GE(liw, need.liw);
      EXPECT_GE(lrw, need.lrw);
    }
  }
  int liw, lrw;
  // Numbers on either side of the table must be refused by the return value. The parts are null
  // and the two lengths are not read afterwards.
  EXPECT_EQ(drvMethodWorkSizes(0, 1, 0, 0, nullptr, 1, &liw, &lrw), -1);
  EXPECT_EQ(drvMethodWorkSizes(16, 1, 0, 0, nullptr, 1, &liw, &lrw), -1);
}

TEST(MethodTable, KnownWorkSizes) {
  struct Case {
    const char* name;
    int method, n, nz, ordmax;
    int liw, lrw;
  };
  // Exact sizes are pinned here, where the test above sets only a lower bound for most methods.
  // MEXX at its highest order comes to 64 + 232 + 1 = 297 doubles, and RKFIX4 takes seven doubles
  // per state.
  const std::vector<Case> cases = {
      // max(8*16 + 132 + 20, 8*(5 + 16 + 4) + 132 + 22) = max(280, 354)
      {"LSODAR 8 states 44 indicators", METHOD_LSODAR, 8, 44, 0, 28, 354},
      // the boiler's 8 states with MEXX and a low order limit: 137 doubles
      {"MEXX ordmax 1", METHOD_MEXX, 8, 0, 1, 8, 137},
      {"MEXX ordmax 2", METHOD_MEXX, 8, 0, 2, 8, 137},
      {"MEXX ordmax 3", METHOD_MEXX, 8, 0, 3, 8, 137},
      {"MEXX ordmax 0 uses the highest order", METHOD_MEXX, 8, 0, 0, 8, 8 * 8 + 29 * 8 + 1},
      {"MEXX ordmax 30 is limited like 24", METHOD_MEXX, 8, 0, 30, 8, 8 * 8 + 29 * 8 + 1},
      {"EULER without states", METHOD_EULER, 0, 0, 0, 0, 0},
      {"RKFIX4 8 states", METHOD_RKFIX4, 8, 0, 0, 0, 56},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int nf[5] = {c.n, 0, 0, 0, 0};
    // Starting from -1 keeps a call that writes nothing from matching the row that expects two
    // zeros.
    int liw = -1, lrw = -1;
    drvMethodWorkSizes(c.method, c.n, c.nz, c.ordmax, nf, c.n, &liw, &lrw);
    EXPECT_EQ(liw, c.liw);
    EXPECT_EQ(lrw, c.lrw);
  }
}

// The allocation asks the store only for lengths of at least 1, and sizes
// the arrays by the indicators the model declared.
TEST(MethodTable, AllocateAndFree) {
  struct Case {
    const char* name;
    int method, nx, nzmax, nz;
    bool iwork, rwork;
    int liw, lrw;
  };
  // The last row has NZMAX 3 but NZ 0. Its length of 22 + 9 + 50 = 81 still holds the share of
  // three indicators, so the declared maximum decides and not the current count.
  const std::vector<Case> cases = {
      {"EULER without states", METHOD_EULER, 0, 0, 0, false, false, 0, 0},
      {"RKFIX4 with states", METHOD_RKFIX4, 3, 0, 0, false, true, 0, 21},
      {"MEXX without states", METHOD_MEXX, 0, 0, 0, false, true, 0, 1},
      {"LSODAR with indicators", METHOD_LSODAR, 8, 44, 44, true, true, 28, 354},
      {"DASSL after the indicators went to 0", METHOD_DASSL, 2, 3, 0, true, true, 22,
       2 * (2 + 5 + 4) + 3 * 3 + 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    D().NX = D().NXMAX = c.nx;
    D().NZ = c.nz;
    D().NZMAX = c.nzmax;
    E().Algorithm = c.method;
    int ierr = -1;
    std::string out;
    drvMethodAllocate(&ierr);
    EXPECT_EQ(ierr, 0);
    // Position 0 means that no block was taken, which is the right result for a length of 0.
    EXPECT_EQ(D().posIWORK != 0, c.iwork);
    EXPECT_EQ(D().posRWORK != 0, c.rwork);
    EXPECT_EQ(D().LIW, c.liw);
    EXPECT_EQ(D().LRW, c.lrw);
    EXPECT_EQ(D().NEQ, c.nx);
    // The arrays must start out zeroed. For a length of 0 the loop does not run, so position 0 is
    // not looked up.
    for (int i = 0; i < D().LRW; ++i) ASSERT_EQ(workD(D().posRWORK)[i], 0.0);
    for (int i = 0; i < D().LIW; ++i) ASSERT_EQ(workI(D().posIWORK)[i], 0);
    // The count is taken after the allocation and compared as a difference, so freeing must give
    // back exactly the blocks this method took, which is none for EULER without states.
    const int live = workArea.liveBlocks;
    drvMethodFree();
    EXPECT_EQ(workArea.liveBlocks, live - (c.iwork ? 1 : 0) - (c.rwork ? 1 : 0));
    EXPECT_EQ(D().posIWORK, 0);
    EXPECT_EQ(D().posRWORK, 0);
    EXPECT_EQ(D().LIW + D().LRW, 0);
  }
}

TEST(MethodTable, OptionVectorForANewIntegration) {
  struct Case {
    const char* name;
    int method;
    // Lambdas without captures convert to plain function pointers; they reach the driver's state
    // through E() and D().
    void (*setup)();
    std::vector<int> infoSet;  // INFO(k) that are 1; all others 0
    void (*verify)();
  };
  const std::vector<Case> cases = {
      {"DEABM defaults", METHOD_DEABM, [] {}, {2, 4}, [] {}},
      {"grid 3 with DASSL returns after every step",
       METHOD_DASSL,
       [] { E().grid = 3; },
       {2, 3, 4},
       [] { EXPECT_EQ(E().grid, 3); }},
      {"grid 3 with EULER becomes grid 1",
       METHOD_EULER,
       [] {
         // A fixed-step method cannot return at its own steps here, so grid 3 turns into 1 and
         // INFO(3) stays 0. The step and the order of the method are passed on as HMAX and MAXORD,
         // which sets INFO(7) and INFO(9).
         E().grid = 3;
         E().MaxFixedStep = 0.01;
       },
       {2, 4, 7, 9},
       [] {
         EXPECT_EQ(E().grid, 1);
         EXPECT_EQ(D().settings.HMAX, 0.01);
         EXPECT_EQ(D().stats.MAXORD, 1);
       }},
      {"grid 4 with dense 3 gives no TSTOP", METHOD_LSODE1, [] { E().grid = 4; }, {2}, [] {}},
      {"grid 4 with dense 2 gives TSTOP",
       METHOD_LSODE1,
       [] {
         // Compared with the row before, only dense differs, and that alone decides whether
         // INFO(4) is set for grid 4.
         E().grid = 4;
         E().dense = 2;
       },
       {2, 4},
       [] {}},
      {"step limits",
       METHOD_LSODAR,
       [] {
         // Each limit that is not zero needs both its value and its option flag; a value without
         // the flag would go unused by the integrator. The order limit is stored twice, in MAXORD
         // and MAXORD2.
         E().hmax = 0.5;
         E().hmin = 1e-8;
         E().h0 = 1e-3;
         E().ordmax = 4;
       },
       {2, 4, 7, 8, 9, 19},
       [] {
         EXPECT_EQ(D().settings.HMAX, 0.5);
         EXPECT_EQ(D().settings.HMIN, 1e-8);
         EXPECT_EQ(D().settings.H0, 1e-3);
         EXPECT_EQ(D().stats.MAXORD, 4);
         EXPECT_EQ(D().stats.MAXORD2, 4);
       }},
      {"MEXX order 1 becomes 2",
       METHOD_MEXX,
       [] { E().ordmax = 1; },
       {2, 4, 9},
       [] {
         EXPECT_EQ(D().stats.MAXORD, 2);
         // The fixture has 4 states and FTYPE 0, so all of them fall into the first part and the
         // other two dimensions stay 0.
         EXPECT_EQ(D().mexxDims[0], 4);
         EXPECT_EQ(D().mexxDims[1], 0);
         EXPECT_EQ(D().mexxDims[2], 0);
       }},
      {"RKFIX3 takes its order whatever ordmax is",
       METHOD_RKFIX3,
       [] {
         E().ordmax = 7;
         E().MaxFixedStep = 0.2;
       },
       {2, 4, 7, 9},
       [] {
         EXPECT_EQ(D().stats.MAXORD, 3);
         EXPECT_EQ(D().settings.HMAX, 0.2);
       }},
      {"Jacobian, BDF and step events",
       METHOD_LSODE2,
       [] {
         E().jac = 2;
         D().stepEvents = 1;
       },
       {2, 4, 5, 16, 18},
       [] {}},
      {"inline DAE model",
       METHOD_IDASSL,
       [] { D().FTYPE = 3; },
       {2, 4, 20},
       [] {
         // For FTYPE 3 the second dimension is 0 and INFO(20) is set. The next row runs the same
         // method on an ODE model, where the second dimension is 4 and INFO(20) stays clear.
         EXPECT_EQ(D().idasslDims[0], 4);
         EXPECT_EQ(D().idasslDims[1], 0);
       }},
      {"IDASSL dimensions of an ODE model",
       METHOD_IDASSL,
       [] {},
       {2, 4},
       [] { EXPECT_EQ(D().idasslDims[1], 4); }},
      {"HDAE flags and active parts",
       METHOD_ODASSL,
       [] {
         D().FTYPE = 2;
         const int nf[5] = {2, 1, 1, 3, 2};
         // These are the declared part sizes. The active sizes in NF are derived from them and
         // from the flags f3 to f5, so switching f3 off must empty part 3 without touching the
         // declaration.
         for (int k = 0; k < 5; ++k) D().NFDECL[k] = nf[k];
         E().f3 = 0;
         E().f4 = 1;
         E().f5 = 1;
       },
       {2, 4},
       [] {
         const int flags[5] = {1, 1, 0, 1, 1};
         for (int k = 0; k < 5; ++k) EXPECT_EQ(D().hdaeFlags[k], flags[k]) << k;
         EXPECT_EQ(D().NF[2], 0);
         // Part 3 is declared with one equation but is inactive, so 8 equations remain of the 9
         // declared.
         EXPECT_EQ(D().NEQ, 2 + 1 + 3 + 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    D().NX = D().NXMAX = 4;
    E().Algorithm = c.method;
    // The method is put in place directly, without drvMethodSelect, so the row tests only how the
    // option vector is built.
    E().method = *drvMethodPropertiesOf(c.method);
    E().grid = 1;
    E().dense = 3;
    E().StartTime = 2.5;
    // Every option starts at 7, a value no option may keep. An entry the call forgets to write
    // then fails both as a 0 and as a 1.
    for (int k = 0; k < kIntegratorInfoLength; ++k) D().info.info[k] = 7;
    // Statistics, step sizes and evaluation control are filled with leftovers of an earlier run,
    // which a new integration must clear.
    D().stats.ORDLAST = D().stats.NFE = D().stats.NGE = 9;
    D().settings.HLAST = D().settings.HMINUSED = D().settings.HMAXUSED = 1.0;
    D().ctrl = {4, 1, 1};
    // The row's own settings come after the common ones, so they can override grid and dense.
    c.setup();
    int ierr = -1;
    drvMethodSetInfo(&ierr);
    EXPECT_EQ(ierr, 0);
    // The loop counts from 1 like the INFO(k) numbers in the table, hence the shift by one in the
    // array index.
    for (int k = 1; k <= kIntegratorInfoLength; ++k) {
      const bool set = std::find(c.infoSet.begin(), c.infoSet.end(), k) != c.infoSet.end();
      EXPECT_EQ(D().info.info[k - 1], set ? 1 : 0) << "INFO(" << k << ")";
    }
    EXPECT_EQ(D().ctrl.computedLevel + D().ctrl.auxStored + D().ctrl.eventPoll, 0);
    EXPECT_EQ(D().stats.ORDLAST + D().stats.NFE + D().stats.NGE, 0);
    EXPECT_EQ(D().settings.HLAST + D().settings.HMINUSED + D().settings.HMAXUSED, 0.0);
    EXPECT_EQ(D().settings.TCUR, 2.5);
    c.verify();
  }
}

TEST(MethodTable, RestartResetsTheBaseline) {
  cleanStart();
  E().StartTime = 1.0;
  D().info.info[0] = 1;
  D().info.info[4] = 1;
  D().stats.ORDLAST = 3;
  D().stats.NFE = 40;
  D().stats.NGE = 12;
  D().stats.NSTEP = 17;
  D().settings.HLAST = 0.1;
  drvMethodRestart();
  // INFO(1) at 0 tells the integrator that its next call is the first one of an integration.
  EXPECT_EQ(D().info.info[0], 0);
  EXPECT_EQ(D().info.info[4], 1);  // the options stay
  EXPECT_EQ(D().stats.ORDLAST + D().stats.NFE + D().stats.NGE, 0);
  EXPECT_EQ(D().settings.HLAST, 0.0);
  // The current time goes back to the start time along with the counters.
  EXPECT_EQ(D().settings.TCUR, 1.0);
}

// ---------------------------------------------------------------------------
// Defaults from the model
// ---------------------------------------------------------------------------

TEST(DriverDefaults, FromTheModelAndTheDriver) {
  cleanStart();
  // An ODE model: 3 states, 1 input, 2 outputs, 4 indicators, 5 auxiliaries,
  // analytic Jacobian; its settings as declared.
  const int info[3] = {0, 1, 1};
  int dim[20] = {3, 1, 2, 4, 5, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
  // Entry 0 is not a setting; -1 fills it so that each index equals the number of the model's
  // setting. The same holds for the integers below.
  const double dvals[9] = {-1, 10.0, 0.1, 1e-3, 1e-9, 0.5, 1e-6, 2e-7, 0.01};
  const int ivals[7] = {-1, 5000, 4, 1, 2, 2, 100};
  int ierr = -1;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  ASSERT_EQ(ierr, 0);
  const ExperimentCommon& e = E();
  const DriverCommon& d = D();
  EXPECT_EQ(d.FTYPE, 0);
  EXPECT_EQ(d.stepEvents, 1);
  EXPECT_EQ(d.analyticJac, 1);
  // The row holds the time, states and derivatives, inputs, outputs, indicators and auxiliaries: 1
  // + 6 + 1 + 2 + 4 + 5 = 19.
  EXPECT_EQ(d.NROW, 1 + 2 * 3 + 1 + 2 + 4 + 5);
  // model doubles 1..8 and integers 1, 2, 4, 6
  EXPECT_EQ(e.StopTime, 10.0);
  EXPECT_EQ(e.Increment, 0.1);
  EXPECT_EQ(e.h0, 1e-3);
  EXPECT_EQ(e.hmin, 1e-9);
  EXPECT_EQ(e.hmax, 0.5);
  EXPECT_EQ(e.Tolerance, 1e-6);
  EXPECT_EQ(e.delaym, 2e-7);
  EXPECT_EQ(e.MaxFixedStep, 0.01);
  EXPECT_EQ(e.fmax, 5000);
  EXPECT_EQ(e.ordmax, 4);
  EXPECT_EQ(e.dense, 2);
  EXPECT_EQ(e.nInterval, 100);
  // fixed driver defaults
  EXPECT_EQ(e.grid + e.nt + e.evgrid + e.evu + e.fexcep + e.shared, 6);
  EXPECT_EQ(e.error + e.xd0c + e.evuord + e.debug, 0);
  EXPECT_EQ(e.jac, 1);
  EXPECT_EQ(e.f3 + e.f4 + e.f5, 0);
  EXPECT_EQ(e.pdebug, 100);
  EXPECT_EQ(e.eviter, 20);
  EXPECT_DOUBLE_EQ(e.teps, 1e-12);
  EXPECT_EQ(e.eveps, 1e-10);
  EXPECT_EQ(e.tscale, 1.0);
  EXPECT_EQ(e.memkey, 2473);
  // indicators: LSODAR despite the stiffness hint
  EXPECT_EQ(e.Algorithm, METHOD_LSODAR);
  EXPECT_EQ(std::string(d.methodDescription, 10), "Multi-step");
  // single-precision request of the model
  EXPECT_EQ(e.lprec, 0);
  const int ones = e.lx + e.lu + e.ly + e.lw + e.la + e.lres + e.lform;
  const int zeros = e.lxd + e.lz + e.lperf + e.levent + e.lshare;
  EXPECT_EQ(ones, 7);
  EXPECT_EQ(zeros, 0);

  // the vectors: rows with their parts, integrator vectors, crossing flags
  EXPECT_EQ(d.posRowX, d.posRowTime + 1);
  // Counted from the time, the parts begin at 1 for x, 4 for u, 5 for y, 7 for z, 11 for w and 16
  // for xd. The derivatives come last, not next to the states.
  EXPECT_EQ(d.posRowU, d.posRowX + 3);
  EXPECT_EQ(d.posRowY, d.posRowU + 1);
  EXPECT_EQ(d.posRowZ, d.posRowY + 2);
  EXPECT_EQ(d.posRowW, d.posRowZ + 4);
  EXPECT_EQ(d.posRowXD, d.posRowW + 5);
  // The row of the previous point must have the same layout as the current one, so that one offset
  // serves both.
  EXPECT_EQ(d.posPreXD - d.posPreTime, d.posRowXD - d.posRowTime);
  // The allocated row is longer than the NROW values: 19 + 15 + 1 = 35.
  EXPECT_EQ(d.lenRow, d.NROW + 5 * 3 + 1);
  for (int i = 0; i < d.lenRow; ++i) ASSERT_EQ(workD(d.posRow)[i], 0.0);
  for (int pos : {d.posV1, d.posXS, d.posXDS, d.posATOL, d.posRTOL}) EXPECT_GT(pos, 0);
  EXPECT_EQ(d.lenV1, 3);
  EXPECT_GT(d.posHCROSS, 0);
  EXPECT_GT(d.posJROOT, 0);
  // 2 rows + 5 vectors + 2 flag vectors
  EXPECT_EQ(workArea.liveBlocks, 9);
}

TEST(DriverDefaults, ModelsWithoutStatesOrIndicators) {
  struct Case {
    const char* name;
    int info[3];
    int dim[20];
    int stiff;
    int method;
    int jac;
    int f345;
    int blocks;  // live blocks afterwards
  };
  // Missing entries of info and dim are zero. The two rows are allocated in each case and five
  // vectors are added once there are states, which gives 2 or 7 blocks. Without indicators there
  // are no crossing flag vectors.
  const std::vector<Case> cases = {
      {"no states, no indicators", {0, 0, 0}, {0, 2, 1}, 0, METHOD_DEABM, 0, 0, 2},
      {"stiff hint", {0, 0, 0}, {2}, 1, METHOD_LSODE2, 0, 0, 7},
      {"HDAE model loses the analytic Jacobian",
       {2, 0, 1},
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 1, 0},
       0,
       METHOD_ODASSL,
       0,
       2,
       7},
      {"DAE model keeps the analytic Jacobian", {1, 0, 1}, {2}, 0, METHOD_DASSL, 1, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanStart();
    const double dvals[9] = {0, 1, 0, 0, 0, 0, 1e-4, 0, 0};
    const int ivals[7] = {0, 0, 0, c.stiff, 3, 3, 0};
    int ierr = -1;
    drvSetDefaults(c.info, c.dim, dvals, ivals, &ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(E().Algorithm, c.method);
    EXPECT_EQ(E().jac, c.jac);
    EXPECT_EQ(E().f3 + E().f4 + E().f5, c.f345);
    // The integer setting 5 is 3 here and gives lprec 1, whereas the value 2 in the test above
    // gives 0.
    EXPECT_EQ(E().lprec, 1);
    EXPECT_EQ(workArea.liveBlocks, c.blocks);
    if (c.dim[0] == 0) {
      EXPECT_EQ(D().posV1 + D().posXS + D().posXDS + D().posATOL + D().posRTOL, 0);
    }
    EXPECT_EQ(D().posHCROSS + D().posJROOT, 0);
  }
}

// ---------------------------------------------------------------------------
// Derivatives at an output point through the block's subroutine F
// ---------------------------------------------------------------------------

namespace {

int fixtureFailF = 0;
double fixtureSeenT = 0.0;
std::vector<double> fixtureSeenX;

// xd = (-x1, 2*x2); fails on request.
int fixtureF(ModelCallControl*, double* t, double* x, double*, double*, double*, int32_t*, int32_t*,
             double* f, double*, int32_t*, int32_t*, int32_t* ierr) {
  // Time and states are recorded before the failure switch is looked at, so a failed evaluation
  // leaves its trace too.
  fixtureSeenT = *t;
  fixtureSeenX.assign(x, x + 2);
  if (fixtureFailF) {
    *ierr = 1;
    return 0;
  }
  f[0] = -x[0];
  f[1] = 2.0 * x[1];
  *ierr = 0;
  return 0;
}

void setupTwoStates() {
  cleanStart();
  DsblockInterface block = {};
  block.F = fixtureF;
  // Registration has to follow cleanStart, which resets the DSblock layer.
  dsbRegisterBlock(&block);
  const int info[3] = {0, 0, 0};
  const int dim[20] = {2};
  const double dvals[9] = {0, 1, 0, 0, 0, 0, 1e-4, 0, 0};
  const int ivals[7] = {0, 0, 0, 0, 3, 3, 10};
  int ierr = -1;
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  // A fatal assertion leaves only this helper, not the test that called it; it also requires the
  // helper to return void.
  ASSERT_EQ(ierr, 0);
  int32_t err = 0;
  // drvSetDefaults does not allocate the scale vector, so it is added by hand. States and
  // derivatives are stored divided by these scales.
  D().posXScale = workAllocateOne(2, workDouble, &err);
  workD(D().posXScale)[0] = 2.0;
  workD(D().posXScale)[1] = 4.0;
  workD(D().posXS)[0] = 1.5;   // x1 = 3
  workD(D().posXS)[1] = -0.5;  // x2 = -2
  // A marker for the integrator's own scaled derivative. If it turned up in the result, the model
  // would not have been evaluated.
  workD(D().posXDS)[0] = 99.0;
  D().T = 0.75;
}

}  // namespace

TEST(MethodDerivatives, ScaledDerivativesOfTheModel) {
  setupTwoStates();
  fixtureFailF = 0;
  int pos = -1, ierr = -1;
  drvMethodDerivatives(&pos, &ierr);
  EXPECT_EQ(ierr, 0);
  // Fresh derivatives are delivered in the work vector V1, so the integrator's vector at posXDS is
  // not overwritten.
  EXPECT_EQ(pos, D().posV1);
  EXPECT_EQ(fixtureSeenT, 0.75);
  EXPECT_EQ(fixtureSeenX, (std::vector<double>{3.0, -2.0}));
  // The model works on unscaled states. They are computed into the row, 1.5*2 = 3 and -0.5*4 = -2,
  // and must be left there.
  EXPECT_EQ(workD(D().posRowX)[0], 3.0);
  EXPECT_EQ(workD(D().posRowX)[1], -2.0);
  // xd = (-3, -4) scaled by (2, 4)
  EXPECT_EQ(workD(pos)[0], -1.5);
  EXPECT_EQ(workD(pos)[1], -1.0);
}

TEST(MethodDerivatives, FailedEvaluationFails) {
  setupTwoStates();
  fixtureFailF = 1;
  // The error starts at 0, so a nonzero value can only come from the call.
  int pos = -1, ierr = 0;
  drvMethodDerivatives(&pos, &ierr);
  // The switch is global, so it is cleared before the results are checked and later tests get a
  // working model.
  fixtureFailF = 0;
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(pos, D().posXDS);  // the scaled derivatives of the integrator stay in use
}

TEST(MethodDerivatives, NoStatesNoEvaluation) {
  cleanStart();
  DsblockInterface block = {};
  block.F = fixtureF;
  dsbRegisterBlock(&block);
  // The time -1 is a marker: it survives only if the model function was not called.
  fixtureSeenT = -1.0;
  D().NX = 0;
  D().posXDS = 0;
  int pos = -1, ierr = -1;
  drvMethodDerivatives(&pos, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(fixtureSeenT, -1.0);
}

// ---------------------------------------------------------------------------
// Start-up through the DSblock set-up with a fixture block
// ---------------------------------------------------------------------------

namespace {

int fixtureJacobianFlag = 0;  // INFO(3) answered with IOPT 2
int fixtureCloseReason = 0;

// One state x with its derivative, one output y, one double parameter k;
// the model declares stop time 10, increment 0.3, nInterval 10, tolerance
// 1e-6 and the stiffness hint.
int fixtureB(int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* t0, double* x0,
             double*, double*, int32_t*, int32_t*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  // The set-up calls this function in stages: 1 asks for the model class, 2 for signals and
  // dimensions, and 3 for names, settings and start values.
  if (*iopt == 1) {
    info[0] = 0;
  } else if (*iopt == 2) {
    info[0] = 0;
    info[1] = 0;
    info[2] = fixtureJacobianFlag;
    sig[0] = 1;  // X
    sig[2] = 1;  // Y
    sig[5] = 1;  // parameters
    dim[0] = 1;
    dim[2] = 1;
    dim[5] = 1;  // one double parameter
  } else if (*iopt == 3) {
    // The two trailing numbers are the lengths of the name and the description, here 1 and 4. They
    // must be changed together with the texts.
    blo3pDouble("k", "rate", 1, 4);
    blo3sState("x", "state", 1, 5);
    blo3sDerivative("der(x)", "derivative", 6, 10);
    blo3sOutput("y", "output", 1, 6);
    // The type number selects the setting that the value belongs to: 1 is the stop time, 2 the
    // increment and 6 the tolerance, the same numbering as in the vectors passed to
    // drvSetDefaults.
    int32_t type = 1;
    double v = 10.0;
    BLO3DD(&type, &v);
    type = 2;
    v = 0.3;
    BLO3DD(&type, &v);
    type = 6;
    v = 1e-6;
    BLO3DD(&type, &v);
    // Integer settings have their own numbering: 6 is nInterval and 3 the stiffness hint.
    int32_t itype = 6, iv = 10;
    BLO3DI(&itype, &iv);
    itype = 3;
    iv = 1;
    BLO3DI(&itype, &iv);
    *t0 = 0.0;
    x0[0] = 2.5;
  }
  return 0;
}

int fixtureC(int32_t* reason, double*, int32_t*, int32_t*, int32_t* ierr) {
  fixtureCloseReason = *reason;
  *ierr = 0;
  return 0;
}

void registerFixture() {
  DsblockInterface block = {};
  block.B = fixtureB;
  block.C = fixtureC;
  block.F = fixtureF;
  dsbRegisterBlock(&block);
}

}  // namespace

TEST(DriverStartUp, ThroughTheBlockSetUp) {
  cleanStart();
  // This second reset follows the values cleanStart wrote, so the IDBLO and UROUND checked below
  // have to come from drvInitialize itself.
  drvCommonReset();
  registerFixture();
  fixtureJacobianFlag = 0;
  const int idblo = 1, mode = -1;
  int ierr = -1;
  // The node name is passed with its length of 4 and is blank-padded to 8 characters in the common
  // block.
  drvInitialize(&idblo, &mode, "++++", &ierr, 4);
  ASSERT_EQ(ierr, 0);
  const ExperimentCommon& e = E();
  const DriverCommon& d = D();
  EXPECT_EQ(std::string(d.NODE, 8), "++++    ");
  EXPECT_EQ(d.IDBLO, 1);
  EXPECT_EQ(d.UROUND, 1e-14);
  EXPECT_EQ(d.NX, 1);
  EXPECT_EQ(d.NY, 1);
  // Time, the state with its derivative, and one output make four values.
  EXPECT_EQ(d.NROW, 1 + 2 + 1);
  EXPECT_GT(d.posX0, 0);
  EXPECT_GT(d.posXScale, 0);
  EXPECT_EQ(workD(d.posX0)[0], 2.5);
  // the set-up reconciles 10 / 0.3 with nInterval 10: nInterval 33
  EXPECT_EQ(e.StartTime, 0.0);
  EXPECT_EQ(e.StopTime, 10.0);
  EXPECT_EQ(e.Increment, 0.3);
  EXPECT_EQ(e.nInterval, 33);
  EXPECT_EQ(e.Tolerance, 1e-6);
  EXPECT_EQ(e.Algorithm, METHOD_LSODE2);  // the stiffness hint, no indicators
  EXPECT_EQ(e.jac, 0);
  EXPECT_EQ(e.dense, 3);
  EXPECT_EQ(e.lprec, 0);  // the model's default result precision is single
  EXPECT_EQ(fixtureCloseReason, 0);
}

TEST(DriverStartUp, RefusedDimensionsEndTheStartUp) {
  cleanStart();
  drvCommonReset();
  registerFixture();
  fixtureJacobianFlag = 2;  // INFO(3) must be 0 or 1
  const int idblo = 1, mode = -1;
  int ierr = 0;
  drvInitialize(&idblo, &mode, "++++", &ierr, 4);
  // The flag is restored at once so that other tests find a model with acceptable dimensions.
  fixtureJacobianFlag = 0;
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(D().posRow, 0);  // the driver's vectors were not allocated
  // The start-up must end before a method is chosen, so Algorithm keeps its reset value.
  EXPECT_EQ(E().Algorithm, 0);
}

// A result row the store cannot hold ends the start-up with IERR 1 (the
// allocator prints its own message).
TEST(DriverDefaults, StorageFailureFails) {
  cleanStart();
  const int info[3] = {0, 0, 0};
  int dim[20] = {1, 600000000};  // 600 million inputs: more than the store holds
  const double dvals[9] = {0, 1, 0, 0, 0, 0, 1e-4, 0, 0};
  const int ivals[7] = {0, 0, 0, 0, 3, 3, 0};
  int ierr = 0;
  // Capturing stderr keeps the expected message out of the test output and allows its exact text
  // to be compared.
  testing::internal::CaptureStderr();
  drvSetDefaults(info, dim, dvals, ivals, &ierr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ierr, 1);
  // The requested length follows the layout of a result row: 1 for the time, 2 for the state and
  // its derivative, the inputs, then 5 per state and 1 more, 600000009 in total.
  EXPECT_EQ(err, "Not possible to allocate storage for " +
                     std::to_string(1 + 2 + 600000000 + 5 + 1) + " numeric elements.\n");
  // After the failure the position must read 0, so that the row does not look allocated.
  EXPECT_EQ(D().posRow, 0);
}
