// Result file, terminal section with the final states, initial value
// calculation and run report, on a small fixture model that goes through
// the real set-up (DSUSE, variable table) and the real driver loop:
//
//   parameter k = 1;  states x1' = -k x1 (x1(0) = 1), x2' = 1 (x2(0) = 0)
//   input u;  output y = 2 x1;  indicator z = x1 - zLevel
//   auxiliaries w1 = x1 + x2, w2 = 4.5 (constant), w3 = 3 x1 (performance
//   mark), w4 = x2 * x2 (never stored)
//   aliases a_neg = -x2, h1 = w4, h2 = w4, p_x1 = x1 (performance mark),
//   n_x1 = x1 (never stored)
//
// The result file is read back with atrajRead and, in binary form, with
// scipy; trajectories are checked against the analytic solution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/classic.h"
#include "driver/msg.h"
#include "driver/report.h"
#include "driver/simmain.h"
#include "driver/terminal.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "equations/blockwrap.h"
#include "files/amat.h"
#include "files/atraj.h"
#include "files/dsin.h"
#include "files/result.h"
#include "files/vartab.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "integration/ivc.h"
#include "integration/linearize.h"
#include "methods/machconst.h"
#include "model/mdlentry.h"
#include "tests/testutil.h"
#include "testutil.h"

namespace {

DriverCommon& D() { return driverCommon; }
ExperimentCommon& E() { return experimentCommon; }

// ---------------------------------------------------------------------------
// The fixture model
// ---------------------------------------------------------------------------
struct ModelControl {
  double failAfter = 1e300;  // derivatives fail for t > failAfter
  double zLevel = -10.0;     // indicator z = x1 - zLevel
  int crossing = 0;          // HCROSS of the indicator from subroutine S
  int eventCalls = 0;
  double jumpAtEvent = 0.0;  // added to x2 by every state event
  int fEvaluations = 0;
  int terminalCalls = 0;
  int terminateRequest = 0;         // derivatives answer with a terminate request (-999)
  bool exponentialRate = false;     // x1' = -exp(k) x1: der(x1) = 0 has no solution
  double inputGain = 0.0;           // x2' = 1 + g u, y = 2 x1 + 3 g u
  double failAboveX2 = 1e300;       // derivatives fail for x2 > failAboveX2
  bool withoutInputOutput = false;  // no input u and no output y
  bool jacobian = false;            // subroutine J, announced in INFO(3)
  bool jacobianFails = false;       // J answers with an error
  int jacobianCalls = 0;
};
ModelControl mc;

int modelB(int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double*, double* x0, double*,
           double* dp, int32_t*, int32_t*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (*iopt == 2) {
    info[0] = info[1] = 0;
    info[2] = mc.jacobian ? 1 : 0;
    const int32_t io = mc.withoutInputOutput ? 0 : 1;
    const int32_t s[8] = {1, io, io, 1, 4, 1, 5, 5};
    std::memcpy(sig, s, sizeof s);
    for (int i = 0; i < 20; ++i) dim[i] = 0;
    dim[0] = 2;   // X
    dim[1] = io;  // U
    dim[2] = io;  // Y
    dim[3] = 1;   // Z
    dim[4] = 4;   // W
    dim[5] = 1;   // DP
  } else if (*iopt == 3) {
    int32_t one = 1, two = 2;
    int32_t d2[1] = {2};
    int16_t plus = 1, minus = -1;
    blo3pDouble("k", "decay rate [1/s]", 1, 16);
    dp[0] = 1.0;
    blo3tState("x", "state", &one, d2, 1, 5);
    x0[0] = 1.0;
    x0[1] = 0.0;
    blo3tDerivative("der(x)", "derivative", &one, d2, 6, 10);
    if (!mc.withoutInputOutput) {
      blo3sInput("u", "input", 1, 5);
      blo3sOutput("y", "output 2*x1", 1, 11);
    }
    blo3sIndicator("z", "indicator", 1, 9);
    blo3sAuxiliary("w1", "x1+x2", 2, 5);
    blo3sAuxiliary("w2", "constant", 2, 8);
    double c = 4.5;
    blo3co(&c);
    blo3sAuxiliary("w3", "performance", 2, 11);
    int32_t perf = 0x400;
    blo3SignalAttribute(&perf);
    blo3sAuxiliary("w4", "hidden", 2, 6);
    int32_t never = 0x200;
    blo3SignalAttribute(&never);
    blo3sAlias("a_neg", "minus x2", &one, &two, &minus, 5, 8);
    blo3sAliasByName("h1", "alias of w4", "w4", &plus, 2, 11, 2);
    blo3sAliasByName("h2", "alias of w4", "w4", &plus, 2, 11, 2);
    // The alias's own attribute word decides, whatever its target's is.
    blo3sAliasByName("p_x1", "performance alias of x1", "x(1)", &plus, 4, 23, 4);
    blo3SignalAttribute(&perf);
    blo3sAliasByName("n_x1", "hidden alias of x1", "x(1)", &plus, 4, 18, 4);
    blo3SignalAttribute(&never);
  }
  return 0;
}

// Derivatives; like generated code, nothing is recomputed while the
// control word says the level is reached.
int modelF(ModelCallControl* ctrl, double* t, double* x, double*, double* u, double* dp, int32_t*,
           int32_t*, double* f, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  if (ctrl->eventPoll == 1) {
    ctrl->eventPoll = 0;
    return 0;
  }
  static double cached[2] = {0.0, 0.0};
  if (ctrl->computedLevel < 2) {
    if (mc.terminateRequest) {
      *ierr = -999;
      return 0;
    }
    if (*t > mc.failAfter || x[1] > mc.failAboveX2) {
      *ierr = 1;
      return 0;
    }
    ++mc.fEvaluations;
    cached[0] = (mc.exponentialRate ? -std::exp(dp[0]) : -dp[0]) * x[0];
    cached[1] = 1.0 + mc.inputGain * u[0];
    ctrl->computedLevel = 2;
  }
  f[0] = cached[0];
  f[1] = cached[1];
  return 0;
}

int modelG(ModelCallControl*, double*, double* x, double*, double* u, double*, int32_t*, int32_t*,
           double* y, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  y[0] = 2.0 * x[0] + 3.0 * mc.inputGain * u[0];
  return 0;
}

// The Jacobian of the derivatives, df/dx = [-k 0; 0 0].
int modelJ(ModelCallControl*, double*, double*, double*, double*, double* dp, int32_t*, int32_t*,
           double*, double* pd, int32_t* ldpd, double*, int32_t*, int32_t*, int32_t* ierr) {
  ++mc.jacobianCalls;
  *ierr = mc.jacobianFails ? 1 : 0;
  if (mc.jacobianFails) return 0;
  const int ld = *ldpd;
  pd[0] = -dp[0];
  pd[1] = 0.0;
  pd[ld] = 0.0;
  pd[ld + 1] = 0.0;
  return 0;
}

int modelH(ModelCallControl*, double*, double* x, double*, double*, double*, int32_t*, int32_t*,
           double* z, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  z[0] = x[0] - mc.zLevel;
  return 0;
}

int modelP(ModelCallControl*, double*, double* x, double*, double*, double*, int32_t*, int32_t*,
           double* w, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  w[0] = x[0] + x[1];
  w[1] = 4.5;
  w[2] = 3.0 * x[0];
  w[3] = x[1] * x[1];
  return 0;
}

int modelS(double* t, double*, double*, double*, double*, int32_t*, int32_t*, double* tevent,
           int32_t* hcross, int32_t*, double*, int32_t*, int32_t*, int32_t* ierr) {
  *ierr = 0;
  tevent[0] = tevent[1] = *t - 1.0;  // no time event
  hcross[0] = mc.crossing;
  return 0;
}

int modelT(int32_t*, double*, double*, double*, double*, double*, int32_t*, int32_t*, double*,
           int32_t*, int32_t*, int32_t* ierr) {
  ++mc.terminalCalls;
  *ierr = 0;
  return 0;
}

int modelV(ModelCallControl*, double*, double*, double* x, double*, double*, double*, int32_t*,
           int32_t*, double*, int32_t*, double* tevent, int32_t*, int32_t*, int32_t*, double*,
           int32_t*, int32_t*, int32_t* info) {
  ++mc.eventCalls;
  tevent[0] = tevent[1] = -1.0;
  *info = 0;
  if (mc.jumpAtEvent != 0.0) {
    x[1] += mc.jumpAtEvent;
    *info = 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Set-up and run, in the order of the driver main
// ---------------------------------------------------------------------------
FILE* textOut = nullptr;
FILE* errorOut = nullptr;

struct Settings {
  double start = 0.0, stop = 10.0, increment = 1.0;
  int lprec = 0, lform = 0, lres = 1;
  int lx = 1, lxd = 1, lu = 1, ly = 1, lw = 1, la = 1, lperf = 0;
};

class ResultTest : public ::testing::Test {
 public:
  tu::TempDir dir;
  SimInputRecord rec;
  std::string finalName;

  void SetUp() override {
    mc = ModelControl();
    msgReset();
    if (textOut) std::fclose(textOut);
    if (errorOut) std::fclose(errorOut);
    textOut = std::tmpfile();
    errorOut = std::tmpfile();
    msgState.textStream = textOut;
    msgState.errorStream = errorOut;
    classicReset();
    resReset();
    simReportReset();
    drvFreeStorage();
    vartabReset();
    workReset();
    dsbReset();
    drvCommonReset();
    simRunReset();
    blockWrapReset();
    mdlStateReset();
    dsinDefaults(&rec);
    finalName = dir.file("dsfinal.txt");
    simRun.finalStatesName = finalName.c_str();
  }
  void TearDown() override {
    resReset();
    dsinFree(&rec);
    drvFreeStorage();
    vartabReset();
    dsbReset();
    workReset();
    simReportReset();
  }

  std::string out() { return tu::readStream(textOut); }
  std::string err() { return tu::readStream(errorOut); }

  // Start-up, record and input as the driver main does them; returns the
  // error word of the start-up.
  int startUp(const Settings& s) {
    DsblockInterface b = {};
    b.B = modelB;
    b.F = modelF;
    b.G = modelG;
    b.H = modelH;
    if (mc.jacobian) b.J = modelJ;
    b.P = modelP;
    b.S = modelS;
    b.T = modelT;
    b.V = modelV;
    dsbRegisterBlock(&b);
    drvSetMachineConstants();
    const int block = 1, mode = -1;
    int ierr = 0;
    D().IDBLO = 1;
    drvInitialize(&block, &mode, "++++    ", &ierr, 8);
    if (ierr != 0) return ierr;
    simRun.modelSetUp = 1;
    E().StartTime = s.start;
    E().StopTime = s.stop;
    E().Increment = s.increment;
    E().nInterval = 0;
    E().Algorithm = METHOD_RKFIX4;
    E().MaxFixedStep = 0.05;
    E().lprec = s.lprec;
    E().lform = s.lform;
    E().lres = s.lres;
    E().lx = s.lx;
    E().lxd = s.lxd;
    E().lu = s.lu;
    E().ly = s.ly;
    E().lw = s.lw;
    E().la = s.la;
    E().lperf = s.lperf;
    D().T = s.start;
    drvCheckSettings(&ierr);
    if (ierr != 0) return ierr;
    // The record from the model's defaults and the initial-value tables.
    rec.StartTime = s.start;
    rec.StopTime = s.stop;
    rec.Increment = s.increment;
    rec.Algorithm = METHOD_RKFIX4;
    int32_t np = 0, nx = 0, ny = 0, nu = 0, nw = 0;
    InitialValueEntry* entries = nullptr;
    char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &entries);
    if (dsinSetEntries(&rec, np, nx, ny, nu, nw, names, vartabInitialDescriptions(), entries))
      return 1;
    for (int i = 0; i < rec.ni; ++i) {
      InitialValueEntry& e = rec.entries[i];
      if (e.category == ivParameter) e.value = 1.0;
      if (e.category == ivState) e.value = std::strcmp(rec.names[i], "x(1)") == 0 ? 1.0 : 0.0;
    }
    return 0;
  }

  InitialValueEntry& entry(const char* name) {
    for (int i = 0; i < rec.ni; ++i)
      if (std::strcmp(rec.names[i], name) == 0) return rec.entries[i];
    ADD_FAILURE() << "no entry " << name;
    static InitialValueEntry none;
    return none;
  }
  double* dp() { return workD(parameterVector.dp); }
  double* x0() { return workD(D().posX0); }

  // The simulation road of the driver main, then the terminal section.
  // Returns the status of the loop; *rowsWritten the rows before the
  // terminal section.
  int simulate(const std::string& file, long* rowsWritten = nullptr) {
    int ok = 0, status = 2;
    if (ivcCalculate(&rec, 0) == 0 && resOpen(file.c_str(), 0) == 0) {
      status = simIntegrate();
      ok = status == 1;
    }
    if (rowsWritten) *rowsWritten = resultState.rowsWritten;
    simTerminal(ok, rec, simActionSimulate, 0, nullptr);
    return status;
  }

  // Names of a trajectory's name matrix.
  static std::vector<std::string> namesOf(const TrajectoryRecord* t) {
    std::vector<std::string> v;
    char** rows = static_cast<char**>(t->name.data);
    for (int i = 0; i < t->name.nrow; ++i) v.push_back(rows[i] ? rows[i] : "");
    return v;
  }
  static std::vector<int> infoRow(const TrajectoryRecord* t, int i) {
    const int32_t* d = static_cast<const int32_t*>(t->info.data);
    const int n = t->info.nrow;
    return {d[i], d[i + n], d[i + 2 * n], d[i + 3 * n]};
  }
  // Element (row, col) of a data matrix (0-based).
  static double at(const AmatMatrix& m, int row, int col) {
    const long k = row + static_cast<long>(col) * m.nrow;
    if (m.type == doubleMatrix) return static_cast<const double*>(m.data)[k];
    return static_cast<const float*>(m.data)[k];
  }
};

// ---------------------------------------------------------------------------
// Selection of the stored variables
// ---------------------------------------------------------------------------
TEST_F(ResultTest, SelectionByResultFlagsAndAttributes) {
  using Info = std::vector<int>;
  struct Case {
    const char* what;
    Settings s;
    std::vector<std::string> names;
    std::vector<Info> info;  // dataInfo rows after the time row
  };
  Settings all;
  Settings noStates = all;
  noStates.lx = 0;
  Settings perf = all;
  perf.lperf = 1;
  Settings onlyStates = all;
  onlyStates.lxd = onlyStates.lu = onlyStates.ly = onlyStates.lw = onlyStates.la = 0;
  Settings noAliases = all;
  noAliases.la = 0;
  Settings noAuxiliaries = all;
  noAuxiliaries.lw = 0;
  Settings single = all;
  single.stop = 0.0;
  const std::vector<Case> cases = {
      {"everything",
       all,
       {"Time", "k", "x(1)", "x(2)", "der(x)(1)", "der(x)(2)", "u", "y", "w1", "w2", "a_neg", "h1",
        "h2"},
       {{1, 2, 0, 0},
        {2, 2, 0, -1},
        {2, 3, 0, -1},
        {2, 4, 0, -1},
        {2, 5, 0, -1},
        {2, 6, 0, -1},
        {2, 7, 0, -1},
        {2, 8, 0, -1},
        {1, 3, 0, 0},
        {2, -3, 0, -1},
        {2, 9, 0, -1},
        {2, 9, 0, -1}}},
      {"states off: the negated alias goes with them",
       noStates,
       {"Time", "k", "der(x)(1)", "der(x)(2)", "u", "y", "w1", "w2", "h1", "h2"},
       {{1, 2, 0, 0},
        {2, 2, 0, -1},
        {2, 3, 0, -1},
        {2, 4, 0, -1},
        {2, 5, 0, -1},
        {2, 6, 0, -1},
        {1, 3, 0, 0},
        {2, 7, 0, -1},
        {2, 7, 0, -1}}},
      {"performance variables with lperf",
       perf,
       {"Time", "k", "x(1)", "x(2)", "der(x)(1)", "der(x)(2)", "u", "y", "w1", "w2", "w3", "a_neg",
        "h1", "h2", "p_x1"},
       {{1, 2, 0, 0},
        {2, 2, 0, -1},
        {2, 3, 0, -1},
        {2, 4, 0, -1},
        {2, 5, 0, -1},
        {2, 6, 0, -1},
        {2, 7, 0, -1},
        {2, 8, 0, -1},
        {1, 3, 0, 0},
        {2, 9, 0, -1},
        {2, -3, 0, -1},
        {2, 10, 0, -1},
        {2, 10, 0, -1},
        {2, 2, 0, -1}}},
      {"auxiliaries off: the aliases of a hidden auxiliary go with them",
       noAuxiliaries,
       {"Time", "k", "x(1)", "x(2)", "der(x)(1)", "der(x)(2)", "u", "y", "a_neg"},
       {{1, 2, 0, 0},
        {2, 2, 0, -1},
        {2, 3, 0, -1},
        {2, 4, 0, -1},
        {2, 5, 0, -1},
        {2, 6, 0, -1},
        {2, 7, 0, -1},
        {2, -3, 0, -1}}},
      {"only parameters and states",
       onlyStates,
       {"Time", "k", "x(1)", "x(2)"},
       {{1, 2, 0, 0}, {2, 2, 0, -1}, {2, 3, 0, -1}}},
      {"aliases off: the hidden target is not stored",
       noAliases,
       {"Time", "k", "x(1)", "x(2)", "der(x)(1)", "der(x)(2)", "u", "y", "w1", "w2"},
       {{1, 2, 0, 0},
        {2, 2, 0, -1},
        {2, 3, 0, -1},
        {2, 4, 0, -1},
        {2, 5, 0, -1},
        {2, 6, 0, -1},
        {2, 7, 0, -1},
        {2, 8, 0, -1},
        {1, 3, 0, 0}}},
      {"StartTime = StopTime", single, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(startUp(c.s), 0) << err();
    ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
    int nres = 0;
    const int32_t* list = nullptr;
    TrajectoryRecord* t = resDescribe(&nres, &list, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(infoRow(t, 0), (Info{0, 1, 0, -1}));
    const AmatMatrix& d1 = t->data[0];
    if (c.names.empty()) {
      EXPECT_EQ(d1.nrow, 1);  // one row: StartTime only
      EXPECT_EQ(at(d1, 0, 0), 0.0);
      continue;
    }
    EXPECT_EQ(namesOf(t), c.names);
    for (size_t i = 0; i < c.info.size(); ++i)
      EXPECT_EQ(infoRow(t, static_cast<int>(i) + 1), c.info[i]) << c.names[i + 1];
    // data_1: StartTime and StopTime, then the constants (k = 1, w2 = 4.5).
    ASSERT_EQ(d1.nrow, 2);
    EXPECT_EQ(at(d1, 0, 0), 0.0);
    EXPECT_EQ(at(d1, 1, 0), 10.0);
    EXPECT_EQ(at(d1, 0, 1), 1.0);
    EXPECT_EQ(at(d1, 1, 1), 1.0);
    if (d1.ncol > 2) {
      EXPECT_EQ(at(d1, 1, 2), 4.5);
    }
    // The column list points into the result row: time, x, u, y, z, w, xd.
    int maxColumn = 1;
    for (const Info& r : c.info)
      if (r[0] == 2 && std::abs(r[1]) > maxColumn) maxColumn = std::abs(r[1]);
    EXPECT_EQ(nres, maxColumn);
    if (c.s.lx && nres >= 3) {
      EXPECT_EQ(list[0], 1);  // x[1]
      EXPECT_EQ(list[1], 2);  // x[2]
    }
    EXPECT_EQ(t->data[1].ncol, nres);
    resClearDescription();
  }
  // An indexed input-signal file names the first result variable "Index".
  int nres = 0;
  TrajectoryRecord* t = resDescribe(&nres, nullptr, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(namesOf(t)[0], "Index");
  EXPECT_STREQ(static_cast<char**>(t->description.data)[0], "Time in [s]");
}

// ---------------------------------------------------------------------------
// The written file, read back
// ---------------------------------------------------------------------------
TEST_F(ResultTest, WrittenFileReadsBackInEveryFormAndPrecision) {
  struct Case {
    int lform, lprec;
    const char* file;
    AmatMatrixType type;
    double tol;  // float storage rounds to about 6e-8 relative
  };
  const Case cases[] = {{0, 0, "dsres.txt", realMatrix, 1e-6},
                        {0, 1, "dsres.txt", doubleMatrix, 1e-7},
                        {1, 0, "dsres.mat", realMatrix, 1e-6},
                        {1, 1, "dsres.mat", doubleMatrix, 1e-7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.lprec ? " double" : " float"));
    TearDown();
    SetUp();
    Settings s;
    s.lform = c.lform;
    s.lprec = c.lprec;
    ASSERT_EQ(startUp(s), 0);
    const std::string path = dir.file(c.file);
    ASSERT_EQ(simulate(path), 1) << err();
    TrajectoryRecord* t = atrajRead(path.c_str(), c.lprec ? atrajDouble : atrajFloat);
    ASSERT_NE(t, nullptr) << lastErrorMessage;
    ASSERT_EQ(t->nData, 2);
    const AmatMatrix& d2 = t->data[1];
    // 11 output points and the final row of the terminal section.
    ASSERT_EQ(d2.nrow, 12);
    ASSERT_EQ(d2.ncol, 9);
    EXPECT_EQ(t->data[0].type, c.type);
    EXPECT_EQ(d2.type, c.type);
    EXPECT_EQ(namesOf(t)[2], "x(1)");
    char** desc = static_cast<char**>(t->description.data);
    EXPECT_STREQ(desc[0], "Time in [s]");
    EXPECT_STREQ(desc[1], "decay rate [1/s]");
    for (int r = 0; r < d2.nrow; ++r) {
      const double time = at(d2, r, 0);
      EXPECT_NEAR(time, r < 11 ? r : 10.0, 1e-12);
      // RKFIX4 with step 0.05 on x1' = -x1: error below 1e-7 over 10 s.
      EXPECT_NEAR(at(d2, r, 1), std::exp(-time), c.tol);
      EXPECT_NEAR(at(d2, r, 2), time, 1e-6);
      EXPECT_NEAR(at(d2, r, 3), -std::exp(-time), c.tol);           // der(x[1])
      EXPECT_NEAR(at(d2, r, 6), 2.0 * std::exp(-time), 2 * c.tol);  // y
      EXPECT_NEAR(at(d2, r, 8), time * time, 1e-4);                 // w4 through h1, h2
    }
    atrajFree(t);
  }
}

TEST_F(ResultTest, EventRowsHoldBothLimits) {
  // x1 = exp(-t) falls through 0.5 at t = ln 2; the event adds 1 to x2.
  mc.zLevel = 0.5;
  mc.jumpAtEvent = 1.0;
  ASSERT_EQ(startUp(Settings()), 0);
  E().evgrid = 1;
  const std::string path = dir.file("dsres.txt");
  ASSERT_EQ(simulate(path), 1) << err();
  EXPECT_EQ(mc.eventCalls, 1);
  TrajectoryRecord* t = atrajRead(path.c_str(), atrajDouble);
  ASSERT_NE(t, nullptr) << lastErrorMessage;
  const AmatMatrix& d2 = t->data[1];
  // 11 output points, the left and right limit at the event, the final row.
  ASSERT_EQ(d2.nrow, 14);
  int pairs = 0, right = -1;
  for (int r = 1; r < d2.nrow - 1; ++r)
    if (at(d2, r, 0) == at(d2, r - 1, 0)) {
      ++pairs;
      right = r;
    }
  ASSERT_EQ(pairs, 1);
  const double te = at(d2, right, 0);
  // The fixed-step method finds the sign change at the end of its step.
  EXPECT_GE(te, std::log(2.0));
  EXPECT_LE(te, std::log(2.0) + 0.05);
  EXPECT_EQ(at(d2, right, 1), at(d2, right - 1, 1));  // x1 continuous
  // x2 = t before the event (left limit included), t + 1 from its right limit on.
  for (int r = 0; r < d2.nrow; ++r)
    EXPECT_NEAR(at(d2, r, 2), at(d2, r, 0) + (r >= right ? 1.0 : 0.0), 1e-5) << r;
  EXPECT_NEAR(at(d2, d2.nrow - 1, 2), 11.0, 1e-5);
  atrajFree(t);
}

TEST_F(ResultTest, BinaryResultLoadsInScipy) {
  Settings s;
  s.lform = 1;
  s.lprec = 1;
  ASSERT_EQ(startUp(s), 0);
  ASSERT_EQ(simulate(dir.file("dsres.mat")), 1) << err();
  // The rows of a result file are stored transposed (written row by row).
  tu::RunResult py = tu::runPython(dir.path(),
                                   "import scipy.io, numpy as np\n"
                                   "m = scipy.io.loadmat('dsres.mat', chars_as_strings=False)\n"
                                   "names = [''.join(r).rstrip() for r in m['name'].T]\n"
                                   "print(names[0], names[2], names[-1])\n"
                                   "print(''.join(m['Aclass'][0]).strip(), m['dataInfo'].T.shape)\n"
                                   "d = m['data_2'].T\n"
                                   "print(d.shape, abs(d[:,1] - np.exp(-d[:,0])).max() < 1e-7)\n"
                                   "print(m['data_1'].T.tolist())\n");
  ASSERT_EQ(py.code, 0) << py.err;
  EXPECT_EQ(
      py.out,
      "Time x(1) h2\nAtrajectory (13, 4)\n(12, 9) True\n[[0.0, 1.0, 4.5], [10.0, 1.0, 4.5]]\n");
}

TEST_F(ResultTest, NoResultFileWithLresZero) {
  Settings s;
  s.lres = 0;
  ASSERT_EQ(startUp(s), 0);
  const std::string path = dir.file("dsres.txt");
  EXPECT_EQ(simulate(path), 1) << err();
  EXPECT_FALSE(tu::fileExists(path));
  EXPECT_EQ(resultStoreOpen, 1);  // the progress report of the control channel still starts
  // The final states are written all the same.
  EXPECT_TRUE(tu::fileExists(finalName));
}

// ---------------------------------------------------------------------------
// Terminal section, final states, failed runs
// ---------------------------------------------------------------------------
TEST_F(ResultTest, FailedRunKeepsEveryRowAndWritesFinalStatesFromTheReachedTime) {
  Settings s;
  ASSERT_EQ(startUp(s), 0);
  E().Increment = 0.2;
  // The last stage of the step 4.15 -> 4.2 fails; the fixed-step method
  // then reports the start of that step with its state: the run ends at
  // T = 4.15 with x = exp(-4.15).
  mc.failAfter = 4.18;
  const std::string path = dir.file("dsres.txt");
  long rowsBefore = 0;
  EXPECT_EQ(simulate(path, &rowsBefore), 2);
  EXPECT_NEAR(D().T, 4.15, 1e-12);
  EXPECT_EQ(D().finalStatus, 2);
  EXPECT_EQ(mc.terminalCalls, 0);  // no terminal section of the model after a failure
  const std::string text = out();
  EXPECT_NE(text.find("Integration terminated before reaching \"StopTime\" at T = 4.15\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Calling terminal section\n"), std::string::npos);
  EXPECT_NE(text.find("\"" + finalName + "\" creating (final states)\n"), std::string::npos);

  // Every row written before the failure (0, 0.2, ..., 4.0) and the final row.
  EXPECT_EQ(rowsBefore, 21);
  TrajectoryRecord* t = atrajRead(path.c_str(), atrajDouble);
  ASSERT_NE(t, nullptr) << lastErrorMessage;
  const AmatMatrix& d2 = t->data[1];
  ASSERT_EQ(d2.nrow, 22);
  for (int r = 0; r < 21; ++r) {
    EXPECT_NEAR(at(d2, r, 0), 0.2 * r, 1e-6);
    EXPECT_NEAR(at(d2, r, 1), std::exp(-0.2 * r), 1e-6);
  }
  EXPECT_NEAR(at(d2, 21, 0), 4.15, 1e-6);
  const double lastX1 = at(d2, 21, 1);
  EXPECT_NEAR(lastX1, std::exp(-4.15), 1e-6);
  atrajFree(t);

  SimInputRecord* fin = avantrelRead(finalName.c_str(), nullptr);
  ASSERT_NE(fin, nullptr) << lastErrorMessage;
  EXPECT_NEAR(fin->StartTime, 4.15, 1e-12);
  EXPECT_NEAR(fin->StopTime, 14.15, 1e-12);
  int states = 0;
  for (int i = 0; i < fin->ni; ++i) {
    const InitialValueEntry& e = fin->entries[i];
    const std::string name = fin->names[i];
    if (e.category == ivState) {
      ++states;
      EXPECT_EQ(e.kind, ivContinue) << name;
    }
    if (name == "x(1)") {
      EXPECT_NEAR(e.value, lastX1, 1e-6);  // the state of the last row
    }
    if (e.category == ivParameter || e.category == ivInput) {
      EXPECT_EQ(e.kind, ivFixed) << name;
    }
    if (name == "y") {
      EXPECT_NEAR(e.value, 2.0 * lastX1, 2e-6);
    }
  }
  EXPECT_EQ(states, 2);
  EXPECT_NE(tu::readFile(finalName).find("Final state generated by Vantrel"), std::string::npos);
  dsinDelete(fin);
}

TEST_F(ResultTest, SuccessfulRunEndsThroughTheModelsTerminalSection) {
  Settings s;
  ASSERT_EQ(startUp(s), 0);
  long rowsBefore = 0;
  EXPECT_EQ(simulate(dir.file("dsres.txt"), &rowsBefore), 1);
  EXPECT_EQ(rowsBefore, 11);
  EXPECT_EQ(mc.terminalCalls, 1);
  EXPECT_EQ(D().finalStatus, 1);
  const std::string text = out();
  const size_t ended = text.find("Integration terminated successfully at T = 10\n");
  const size_t terminal = text.find("Calling terminal section\n");
  ASSERT_NE(ended, std::string::npos) << text;
  ASSERT_NE(terminal, std::string::npos);
  EXPECT_LT(ended, terminal);
  SimInputRecord* fin = avantrelRead(finalName.c_str(), nullptr);
  ASSERT_NE(fin, nullptr) << lastErrorMessage;
  EXPECT_EQ(fin->StartTime, 10.0);
  EXPECT_EQ(fin->StopTime, 20.0);
  dsinDelete(fin);
  // Everything is released and closed: a second close does nothing.
  EXPECT_EQ(resultState.fileOpen, 0);
  resClose();
}

TEST_F(ResultTest, ResultFileOpenedBeforeAFailedStartIsEnded) {
  Settings s;
  ASSERT_EQ(startUp(s), 0);
  ASSERT_EQ(ivcCalculate(&rec, 0), 0);
  const std::string path = dir.file("dsres.txt");
  ASSERT_EQ(resOpen(path.c_str(), 0), 0);
  EXPECT_EQ(resultState.fileOpen, 1);
  const std::string before = tu::readFile(path);
  // The run fails before integrating (as after a refused share-info file).
  simTerminal(0, rec, simActionSimulate, 0, nullptr);
  EXPECT_EQ(resultState.fileOpen, 0);
  // The text file was ended: the row-wise matrix got its closing empty line.
  const std::string text = tu::readFile(path);
  EXPECT_NE(text.find("float data_2(0,9)"), std::string::npos) << text;
  EXPECT_GT(text.size(), before.size());
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  EXPECT_FALSE(tu::fileExists(finalName));  // no integration: no final states
}

TEST_F(ResultTest, ResultFileThatCannotBeCreatedFailsTheOpening) {
  ASSERT_EQ(startUp(Settings()), 0);
  ASSERT_EQ(ivcCalculate(&rec, 0), 0);
  const std::string path = dir.file("no/such/folder/dsres.txt");
  EXPECT_EQ(resOpen(path.c_str(), 0), 1);
  const std::string e = err();
  EXPECT_EQ(e.find("\n... Error message from ?????\n"), 0u) << e;
  EXPECT_NE(e.find(path), std::string::npos) << e;
  EXPECT_EQ(resultStoreOpen, 0);
  EXPECT_EQ(resultState.fileOpen, 0);
  EXPECT_EQ(resultState.rowDouble, nullptr);  // the row buffers are released
  EXPECT_EQ(vartab.result.name.nrow, 0);      // and the description cleared
}

TEST_F(ResultTest, FinalStatesInTheOldFormat) {
  Settings s;
  ASSERT_EQ(startUp(s), 0);
  simRun.oldInputFormat = 1;
  EXPECT_EQ(simulate(dir.file("dsres.txt")), 1);
  SimInputRecord* fin = avantrelRead(finalName.c_str(), nullptr);
  ASSERT_NE(fin, nullptr) << lastErrorMessage;
  EXPECT_EQ(fin->StartTime, 10.0);
  const std::string text = tu::readFile(finalName);
  EXPECT_NE(text.find("\nAvantrel\n1.1\nFinal state generated by Vantrel\n"), std::string::npos)
      << text.substr(0, 200);
  dsinDelete(fin);
}

TEST_F(ResultTest, FinalStateThatIsNotANumberIsWrittenAsNaNWithAWarning) {
  // A state that became not-a-number is written as NaN (no made-up number
  // that a later run would start from); the input reader refuses it, and
  // the user is told so when the file is written.
  Settings s;
  ASSERT_EQ(startUp(s), 0);
  ASSERT_EQ(ivcCalculate(&rec, 0), 0);
  ASSERT_EQ(resOpen(dir.file("dsres.txt").c_str(), 0), 0);
  ASSERT_EQ(simIntegrate(), 1);
  workD(D().posRowX)[1] = NAN;
  simWriteFinalStates(rec);
  resClose();
  const std::string text = tu::readFile(finalName);
  EXPECT_NE(text.find("NaN"), std::string::npos);
  EXPECT_EQ(text.find("1.797693134862316E+308"), std::string::npos);
  const std::string warning = err();
  EXPECT_NE(warning.find("1 of the final states in \"" + finalName +
                         "\" are not a number (written as NaN), the first\n\"x(2)\"."),
            std::string::npos)
      << warning;
  EXPECT_EQ(avantrelRead(finalName.c_str(), nullptr), nullptr);
  EXPECT_NE(std::string(lastErrorMessage).find("is not a number (NaN)"), std::string::npos)
      << lastErrorMessage;
}

// ---------------------------------------------------------------------------
// Initial value calculation
// ---------------------------------------------------------------------------
TEST_F(ResultTest, NothingFreeEvaluatesOnceAndTakesTheOutputs) {
  ASSERT_EQ(startUp(Settings()), 0);
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  EXPECT_EQ(out(), "");
  EXPECT_EQ(entry("y").value, 2.0);
  EXPECT_EQ(entry("w1").value, 1.0);
  EXPECT_EQ(entry("der(x)(1)").value, -1.0);
}

TEST_F(ResultTest, FreeParameterSolvedForAFixedDerivative) {
  ASSERT_EQ(startUp(Settings()), 0);
  // der(x1) = -k x1 with x1 = 1 must be -0.5: k = 0.5.
  entry("k").kind = ivFree;
  entry("der(x)(1)").kind = ivFixed;
  entry("der(x)(1)").value = -0.5;
  entry("w1").kind = ivDesired;  // ignored by the equation solver
  entry("w1").weight = 1.0;
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  EXPECT_NEAR(entry("k").value, 0.5, 1e-8);
  EXPECT_NEAR(dp()[0], 0.5, 1e-8);
  EXPECT_NEAR(entry("der(x)(1)").value, -0.5, 1e-8);
  const std::string text = out();
  EXPECT_EQ(text.find("... solving initial value problem with non-linear equation solver\n"
                      "    (1 non-linear equations, tolerance=1.000000e-04,\n"
                      "     1 desired values are ignored).\n"),
            0u)
      << text;
  EXPECT_NE(text.find("... initial value problem successfully solved with "), std::string::npos);
}

TEST_F(ResultTest, DebugSwitchesReportTheSolution) {
  ASSERT_EQ(startUp(Settings()), 0);
  // debug bit 0 with pdebug 10 gives the solution report (0x40); 0x100
  // adds the dump of the problem.
  E().debug = 0x101;
  E().pdebug = 10;
  entry("k").kind = ivFree;
  entry("der(x)(1)").kind = ivFixed;
  entry("der(x)(1)").value = -0.5;
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  const std::string text = out();
  EXPECT_NE(text.find("\nInitial value data structure:\n\n  number of tuners           : 1\n"
                      "  number of residue equations: 1\n  number of desired values   : 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n... Initial tuner values:\n"), std::string::npos);
  EXPECT_NE(text.find("\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n"
                      "    tuners    values      |tuner-initial| | residues from  residue values\n"
                      "    ---------------------------------------------------------------------\n"
                      "    k      "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  Norm of residue vector (should be close to zero) = "), std::string::npos);
  EXPECT_NEAR(entry("k").value, 0.5, 1e-8);
}

TEST_F(ResultTest, FreeStateSolvedWithDefaultWeightsWrittenBack) {
  ASSERT_EQ(startUp(Settings()), 0);
  // y = 2 x1 must be 3: x1 = 1.5.
  entry("x(1)").kind = ivFree;
  entry("y").kind = ivFixed;
  entry("y").value = 3.0;
  ASSERT_EQ(ivcCalculate(&rec, 1), 0) << err();
  EXPECT_NEAR(entry("x(1)").value, 1.5, 1e-8);
  EXPECT_NEAR(x0()[0], 1.5, 1e-8);
  // Option -n: the default kinds with weight 0.
  EXPECT_EQ(entry("x(1)").kind, ivFixed);
  EXPECT_EQ(entry("y").kind, ivFree);
  EXPECT_EQ(entry("y").weight, 0.0);
}

TEST_F(ResultTest, CalculatedValueOutsideItsRangeIsReported) {
  ASSERT_EQ(startUp(Settings()), 0);
  entry("x(1)").kind = ivFree;
  entry("x(1)").min = 0.0;
  entry("x(1)").max = 1.2;
  entry("y").kind = ivFixed;
  entry("y").value = 3.0;
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  EXPECT_NE(err().find("\n... Warning message from ?????\nCalculated value x(1) = 1.500000e+00 is "
                       "not in the\nrequired range 0.000000e+00 ... 1.200000e+00\n"),
            std::string::npos)
      << err();
}

TEST_F(ResultTest, InitialValueRefusals) {
  struct Case {
    const char* what;
    void (*edit)(ResultTest*);
    int result;
    const char* message;  // expected in the error output
  };
  const Case cases[] = {
      {"more residues than tuners", [](ResultTest* t) { t->entry("y").kind = ivFixed; }, 1,
       "Initial value problem is not well-defined:\n   Number of free or desired\n       states, "
       "parameters and inputs     = 0 (nTuner)\n"},
      {"a fixed value that no tuner changes",
       [](ResultTest* t) {
         t->entry("k").kind = ivFree;
         t->entry("x(2)").kind = ivFree;
         t->entry("y").kind = ivFixed;
       },
       1, "\n... Error message from ?????\nSOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n"},
      {"value far outside its range",
       [](ResultTest* t) {
         InitialValueEntry& e = t->entry("k");
         e.min = 0.0;
         e.max = 0.99;
       },
       1,
       "Initial value k = 1.000000e+00 is not in the\ndefined range 0.000000e+00 ... "
       "9.900000e-01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(startUp(Settings()), 0);
    c.edit(this);
    EXPECT_EQ(ivcCalculate(&rec, 0), c.result);
    const std::string e = err();
    EXPECT_NE(e.find(c.message), std::string::npos) << e;
  }
}

TEST_F(ResultTest, MoreTunersThanResiduesAreSolvedByTheOptimizer) {
  ASSERT_EQ(startUp(Settings()), 0);
  // y = 2 x1 must be 3 (x1 = 1.5) while k stays at its desired 0.5: two
  // tuners, one equality constraint; der(x1) = -k x1 follows.
  entry("x(1)").kind = ivFree;
  entry("k").kind = ivDesired;
  entry("k").weight = 1.0;
  entry("k").value = 0.5;
  entry("y").kind = ivFixed;
  entry("y").value = 3.0;
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  EXPECT_NEAR(entry("x(1)").value, 1.5, 1.5e-4);
  EXPECT_NEAR(entry("k").value, 0.5, 0.5e-4);
  EXPECT_NEAR(entry("y").value, 3.0, 3e-4);
  // The entries hold the values of the model at the point found.
  EXPECT_NEAR(entry("der(x)(1)").value, -entry("k").value * entry("x(1)").value, 1e-15);
  const std::string text = out();
  EXPECT_EQ(text.find("... solving initial value problem via optimization with\n"
                      "    2 tuners and 1 equality constraints (tolerance=1.000000e-04).\n"
                      "... initial value problem successfully solved\n    ("),
            0u)
      << text;
  EXPECT_EQ(err(), "");
}

TEST_F(ResultTest, DesiredValueIsApproachedByTheOptimizer) {
  // Nothing fixed: the criterion (y/3 - 1)^2 alone is minimized.
  ASSERT_EQ(startUp(Settings()), 0);
  entry("x(1)").kind = ivFree;
  entry("y").kind = ivDesired;
  entry("y").weight = 1.0;
  entry("y").value = 3.0;
  E().debug = 0x101;
  E().pdebug = 10;
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  EXPECT_NEAR(entry("x(1)").value, 1.5, 1.5e-3);
  const std::string text = out();
  EXPECT_NE(text.find("\n... initial call of optimizer for initial value calculation\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n... iteration 2 of initial value calculation\n"), std::string::npos);
  EXPECT_NE(text.find("    scaled criteria = "), std::string::npos);
  EXPECT_NE(text.find("\nINITIAL VALUE PROBLEM SUCCESSFULLY SOLVED\n  Solution:\n"),
            std::string::npos);
  EXPECT_NE(text.find("  Number of iterations for optimization            = "), std::string::npos);
}

TEST_F(ResultTest, ValueJustOutsideItsRangeIsMovedIn) {
  ASSERT_EQ(startUp(Settings()), 0);
  InitialValueEntry& e = entry("k");
  e.value = 1.0 + 1e-6;
  e.min = 0.0;
  e.max = 1.0;
  ASSERT_EQ(ivcCalculate(&rec, 0), 0);
  EXPECT_NE(err().find("Moving into range.\n"), std::string::npos);
  EXPECT_EQ(entry("k").value, 1.0);
  EXPECT_EQ(dp()[0], 1.0);
}

TEST_F(ResultTest, ContinueValuesAreTakenAsKnown) {
  ASSERT_EQ(startUp(Settings()), 0);
  entry("x(1)").kind = ivContinue;
  entry("x(1)").value = 0.25;
  entry("y").kind = ivFixed;  // would be overconstrained without the continue entry
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  EXPECT_EQ(out(), "... starting from known values.\n");
  EXPECT_EQ(blockWrap.continueSimulationFlag, 1);
  EXPECT_EQ(x0()[0], 0.25);
  EXPECT_EQ(entry("y").value, 0.5);
  EXPECT_EQ(mc.eventCalls, 1);  // the start event of a continued simulation
}

TEST_F(ResultTest, UnsolvableEquationUsesUpTheSolversBudget) {
  // der(x1) = -exp(k) = 0: every Newton step lowers k by one and the
  // residual by a factor e, so the solver runs out of its 200 * (n + 1)
  // evaluations long before the residual underflows.
  mc.exponentialRate = true;
  ASSERT_EQ(startUp(Settings()), 0);
  entry("k").kind = ivFree;
  entry("der(x)(1)").kind = ivFixed;
  entry("der(x)(1)").value = 0.0;
  // The optimizer then gets the same problem at the point reached, where
  // the residue no longer depends on k at all.
  EXPECT_EQ(ivcCalculate(&rec, 0), 1);
  const std::string e = err();
  EXPECT_NE(e.find("  Initial value problem not well-defined (residue equations singular)\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("SOLUTION TO INITIAL VALUE PROBLEM NOT FOUND\n   Number of model evaluations "
                   "                     = 400\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("Number of calls to nonlinear equation solver has reached or exceeded\nthe "
                   "maximum allowed number of function calls = 400\n"),
            std::string::npos)
      << e;
  EXPECT_NE(e.find("NON LINEAR SOLVER FAILED TRYING OPTIMIZATION ROUTINE\n"), std::string::npos);
  EXPECT_NE(out().find("\n... Solution to initial value problem found so far (before error "
                       "occured):\n"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Linearization
// ---------------------------------------------------------------------------
TEST_F(ResultTest, LinearizationGivesTheMatricesOfTheModel) {
  // x1' = -k x1, x2' = 1 + u, y = 2 x1 + 3 u with k = 1:
  // [A B; C D] = [-1 0 0; 0 0 1; 2 0 3]. The derivatives are cached by the
  // model while its control word says they are computed.
  mc.inputGain = 1.0;
  ASSERT_EQ(startUp(Settings()), 0);
  ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
  LinearizationResult r;
  linClearResult(&r);
  ASSERT_EQ(linLinearize(&rec, &r), 0) << err();
  EXPECT_EQ(out(),
            "... linearize\n    (relative precision = 1.00e-04, relative stepsize=1.00e-06)\n");
  EXPECT_EQ(jacobianFlag, 0);
  ASSERT_EQ(r.nx, 2);
  ASSERT_EQ(r.nu, 1);
  ASSERT_EQ(r.ny, 1);
  ASSERT_NE(r.names, nullptr);
  const std::vector<std::string> names(r.names, r.names + 4);
  EXPECT_EQ(names, (std::vector<std::string>{"x(1)", "x(2)", "u", "y"}));
  // The input at 0 is perturbed by 1e-6 * 0.001: rounding of the values
  // near 1 limits B and D to about 1e-7.
  const double expected[9] = {-1, 0, 2, 0, 0, 0, 0, 1, 3};  // by columns
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r.ABCD[k], expected[k], k < 6 ? 1e-8 : 1e-6) << k;
  linFreeResult(&r);
  EXPECT_EQ(r.ABCD, nullptr);
  EXPECT_EQ(r.names, nullptr);
}

TEST_F(ResultTest, LinearizationFailures) {
  struct Case {
    const char* what;
    void (*edit)(ResultTest*);
    const char* message;
  } cases[] = {
      {"an evaluation at a perturbed point fails", [](ResultTest*) { mc.failAboveX2 = 0.0; },
       "error when evaluating model.\n"},
      {"the record does not fit the model", [](ResultTest* t) { t->rec.nx = 3; },
       "internal error due to incompatible dimensions\n(number of states = 3 and 2\n number of "
       "inputs = 1 and 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(startUp(Settings()), 0);
    ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
    c.edit(this);
    LinearizationResult r;
    EXPECT_EQ(linLinearize(&rec, &r), 1);
    EXPECT_NE(err().find(c.message), std::string::npos) << err();
    EXPECT_EQ(jacobianFlag, 0);
    EXPECT_EQ(r.ABCD, nullptr);
    EXPECT_EQ(r.nx, 0);
  }
}

TEST_F(ResultTest, AnalyticJacobianOnlyForAModelWithoutInputsAndOutputs) {
  // x1' = -k x1, x2' = 1: A = [-1 0; 0 0] by either road.
  struct Case {
    const char* what;
    bool jacobian, withoutInputOutput, fails;
    int jac;
    int calls;  // of subroutine J
    bool analytic;
  } cases[] = {
      {"J, no inputs or outputs, jac = 1", true, true, false, 1, 1, true},
      {"J, no inputs or outputs, jac = 0", true, true, false, 0, 0, false},
      {"J with an input and an output, jac = 1", true, false, false, 1, 0, false},
      {"J fails: difference quotients", true, true, true, 1, 1, false},
      {"no J, jac = 1", false, true, false, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    mc.jacobian = c.jacobian;
    mc.withoutInputOutput = c.withoutInputOutput;
    mc.jacobianFails = c.fails;
    ASSERT_EQ(startUp(Settings()), 0);
    ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
    rec.jac = c.jac;
    const int calls = mc.jacobianCalls;
    LinearizationResult r;
    linClearResult(&r);
    ASSERT_EQ(linLinearize(&rec, &r), 0) << err();
    EXPECT_EQ(mc.jacobianCalls - calls, c.calls);
    EXPECT_EQ(out().find("... used analytic Jacobian\n") != std::string::npos, c.analytic) << out();
    EXPECT_EQ(jacobianFlag, 0);
    const int rows = r.nx + r.ny;
    ASSERT_EQ(r.nx, 2);
    EXPECT_EQ(r.nu + r.ny, c.withoutInputOutput ? 0 : 2);
    EXPECT_NEAR(r.ABCD[0], -1.0, 1e-8);
    EXPECT_EQ(r.ABCD[1], 0.0);
    EXPECT_EQ(r.ABCD[rows], 0.0);
    EXPECT_EQ(r.ABCD[rows + 1], 0.0);
    linFreeResult(&r);
  }
}

TEST(LinearizationStep, PerturbationOfOneVariable) {
  struct Case {
    const char* what;
    double value, min, max, nominal;
    int oneSided;
    double step;
  } cases[] = {
      {"inside the range", 0.5, 0.0, 1.0, 1.0, 0, 5.01e-7},
      {"at the maximum", 1.0, 0.0, 1.0, 1.0, 1, -1.001e-7},
      {"at the minimum", 0.0, 0.0, 1.0, 1.0, 1, 1e-10},
      {"no range", 0.0, 0.0, 0.0, 0.0, 0, 1e-9},
      {"outside the range", 2.0, 0.0, 1.0, 1.0, 0, 2.001e-6},
      {"range narrower than the step", 0.5, 0.5, 0.5 + 1e-7, 1.0, 0, 5.01e-7},
      {"nominal value as base", 0.0, -1.0, 1.0, 100.0, 0, 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int oneSided = -1;
    double step = 0.0;
    linPerturbation(c.value, c.min, c.max, c.nominal, 1e-6, &oneSided, &step);
    EXPECT_EQ(oneSided, c.oneSided);
    EXPECT_NEAR(step, c.step, 1e-15 * std::fabs(c.step) + 1e-30);
  }
}

TEST_F(ResultTest, TerminateRequestAtTheStartPoint) {
  // Ignored when the run continues from known values, an error otherwise.
  struct Case {
    bool continuing;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {true, 0, "Ignoring terminate at starting point and continuing simulating.\n"},
      {false, 1, "Error: Terminate command at starting point.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.continuing);
    TearDown();
    SetUp();
    ASSERT_EQ(startUp(Settings()), 0);
    if (c.continuing) entry("x(1)").kind = ivContinue;
    mc.terminateRequest = 1;
    EXPECT_EQ(ivcCalculate(&rec, 0), c.result);
    EXPECT_NE(out().find(c.text), std::string::npos) << out();
    const bool reported = err().find("error when evaluating model.\n") != std::string::npos;
    EXPECT_EQ(reported, c.result != 0) << err();
  }
}

TEST_F(ResultTest, StartEventCountsCrossingsInTheirDirection) {
  // The indicator x1 - 1.2 is negative at x1 = 1; the solve moves x1 to 1.5
  // (y = 3), so it rises through zero at the start point.
  struct Case {
    int crossing;
    bool event;
  };
  for (const Case& c : {Case{1, true}, Case{0, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.crossing);
    TearDown();
    SetUp();
    mc.zLevel = 1.2;
    mc.crossing = c.crossing;
    ASSERT_EQ(startUp(Settings()), 0);
    entry("x(1)").kind = ivFree;
    entry("y").kind = ivFixed;
    entry("y").value = 3.0;
    ASSERT_EQ(ivcCalculate(&rec, 0), 0) << err();
    const bool handled = out().find("Handling event during initialization\n") != std::string::npos;
    EXPECT_EQ(handled, c.event);
    EXPECT_EQ(mc.eventCalls, c.event ? 1 : 0);
    EXPECT_NEAR(entry("x(1)").value, 1.5, 1e-8);
  }
}

// ---------------------------------------------------------------------------
// Run report
// ---------------------------------------------------------------------------
TEST_F(ResultTest, EndBannerCountsAndProbeChangesNothing) {
  ASSERT_EQ(startUp(Settings()), 0);
  ASSERT_EQ(ivcCalculate(&rec, 0), 0);
  ASSERT_EQ(resOpen(dir.file("dsres.txt").c_str(), 0), 0);
  int ierr = 0;
  drvSetupGrid(&ierr);
  ASSERT_EQ(ierr, 0);
  const int start = 0;
  simReport(&start);
  int status = 0;
  do {
    aadsbs(&status);
  } while (status == 0);
  ASSERT_EQ(status, 1);
  D().finalStatus = 0;
  const long steps = D().totalNSTEP + D().stats.NSTEP;
  const long runSteps = D().totalNSTEP, lastSteps = D().stats.NSTEP;
  ASSERT_GT(lastSteps, 0);
  const int probe = 3;
  // The probe shows the counts so far and moves no counter.
  for (int i = 0; i < 2; ++i) {
    simReport(&probe);
    EXPECT_EQ(D().finalStatus, 0);
    EXPECT_EQ(D().totalNSTEP, runSteps);
    EXPECT_EQ(D().stats.NSTEP, lastSteps);
  }
  const std::string probed = out();
  EXPECT_NE(probed.find("Integration status probed at T = 10\n"), std::string::npos) << probed;
  EXPECT_NE(probed.find("   Number of (successful) steps  : 200\n"), std::string::npos);
  simReport(&status);
  EXPECT_EQ(D().finalStatus, 1);
  EXPECT_EQ(D().totalNSTEP, steps);
  const std::string text = out();
  EXPECT_EQ(text.find("\nIntegration started at T = 0 using integration method RKFIX4\n("), 0u)
      << text;
  EXPECT_NE(text.find("Integration status probed at T = 10\n"), std::string::npos);
  EXPECT_NE(text.find("   Number of result points       : 11\n"
                      "   Number of GRID   points       : 11\n"
                      "   Number of (successful) steps  : 200\n"
                      "   Number of F-evaluations       : "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("   Number of state    events     : 0\n"), std::string::npos);
  EXPECT_NE(text.find("   Number of H-evaluations       : "), std::string::npos);
  EXPECT_EQ(resultState.reportEnabled, 1);
}

TEST_F(ResultTest, OnlyANormalEndCountsAsSuccess) {
  struct Case {
    int grid, status, finalStatus;
    const char* line;
  };
  const Case cases[] = {
      {1, 1, 1, "Integration terminated successfully at T = 4.25\n"},
      {1, 2, 2, "Integration terminated before reaching \"StopTime\" at T = 4.25\n"},
      {4, 2, 2, "Integration terminated before reaching \"StopTime\" at T = 4.25\n"},
      {5, 2, 2, "Integration terminated before reaching \"StopTime\" at T = 4.25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid * 10 + c.status);
    TearDown();
    SetUp();
    E().grid = c.grid;
    D().T = 4.25;
    simReport(&c.status);
    EXPECT_EQ(D().finalStatus, c.finalStatus);
    EXPECT_EQ(out().find(c.line), 0u);
  }
}

TEST_F(ResultTest, EventWarnings) {
  const std::string endHint =
      "  Enable logging of event in Simulation/Setup/Debug/Events during simulation\n";
  const std::string probeHint =
      "  Enable logging of events by pressing ctrl-c twice and then: log event true\ncontinue\n";
  struct Case {
    const char* what;
    int mode, steps, stateEvents, timeEvents, inputEvents, fixedStep;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"state events", 1, 30, 4, 0, 0, 0,
       "  WARNING: You have many state events. It might be due to chattering.\n" + endHint},
      {"state events, probed", 3, 30, 4, 0, 0, 0,
       "  WARNING: You have many state events. It might be due to chattering.\n" + probeHint},
      {"few steps", 1, 20, 19, 0, 0, 0, ""},
      {"time events", 2, 30, 0, 3, 0, 0,
       "  WARNING: You have many time events. This is probably due to fast sampling.\n" + endHint},
      {"time events, fixed step", 1, 30, 0, 3, 0, 1, ""},
      {"input events", 1, 30, 0, 0, 3, 0,
       "  WARNING: You have many input events. This is probably due to fast sampling of "
       "input.\n  If you have smooth input please contact Halvery.\n"},
      {"input events, fixed step", 1, 30, 0, 0, 3, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    D().totalNSTEP = c.steps;
    D().nStateEvents = c.stateEvents;
    D().nTimeEvents = c.timeEvents;
    D().nInputEvents = c.inputEvents;
    E().method.fixedStep = c.fixedStep;
    simReport(&c.mode);
    const std::string text = out();
    if (!c.warning.empty())
      EXPECT_NE(text.find(c.warning), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
    // No model was set up: no states, no indicators, so no lines of their
    // evaluations.
    EXPECT_EQ(text.find("F-evaluations"), std::string::npos) << text;
    EXPECT_EQ(text.find("H-evaluations"), std::string::npos) << text;
    EXPECT_EQ(text.find("Jacobian-evaluations"), std::string::npos) << text;
  }
}

TEST_F(ResultTest, ErrorNormStatistics) {
  ASSERT_EQ(startUp(Settings()), 0);
  const double a[2] = {2.0, 0.1}, b[2] = {1.0, 1.0};
  // Switched off: nothing counted, nothing printed.
  simNormStatsAdd(2, a, b, 1.0, 1.0, 0);
  simNormStatsPrint();
  EXPECT_EQ(reportState.limitCount[0], 0);
  EXPECT_EQ(out(), "");
  modelState.debugFlags = 0x8000;
  for (int i = 0; i < 12; ++i) simNormStatsAdd(2, a, b, 1.0, 1.0, 0);
  // e = (2, 0.1) against the norm 1: component 1 limits the step, dominates
  // and exceeds 10% of the norm (0.1 is not above 0.1).
  simNormStatsAdd(2, a, b, 0.5, 1.0, 1);  // divide: e = (0.5, 10) against 0.5
  EXPECT_EQ(reportState.limitCount[0], 12);
  EXPECT_EQ(reportState.limitCount[1], 1);
  EXPECT_EQ(reportState.dominateCount[0], 12);
  EXPECT_EQ(reportState.dominateCount[1], 1);
  EXPECT_EQ(reportState.exceedCount[0], 13);
  EXPECT_EQ(reportState.exceedCount[1], 1);
  simNormStatsPrint();
  EXPECT_EQ(out(),
            "  Limit stepsize, Dominate error, Exceeds 10% of error Component (#number)\n"
            "  12 12 13 x(1) (#  1) \n"
            "   1  1  1 x(2) (#  2) \n");
  simNormStatsReset();
  EXPECT_EQ(reportState.dominateCount[0], 0);
  modelState.debugFlags = 0;
}

}  // namespace
