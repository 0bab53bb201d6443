// Linearization of the boiler end to end: vantrel -l writes dslin.mat
// (binary) or dslin.txt (lform 0) of class "AlinearSystem"; scipy loads the
// binary file, the text file carries its comments, and A agrees with the
// analytic heat-input slope and with an independent central difference of
// the model's derivatives, evaluated here through the model entry at the
// same start point with the relations held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "equations/las.h"
#include "equations/nls.h"
#include "equations/tbl.h"
#include "files/amat.h"
#include "model/boiler.h"
#include "model/mdlentry.h"
#include "model/vartable.h"
#include "source/dsblock5/timeevents.h"
#include "source/matrixop/arrays.h"
#include "testutil.h"

namespace {

// The example input with the result format lform set to LFORM.
std::string exampleWithLform(int lform) {
  std::string text = tu::readFile(tu::sourceDir() + "/examples/boiler_dsin.txt");
  const size_t at = text.find("# lform ");
  const size_t begin = text.rfind('\n', at) + 1;
  std::string field = " " + std::to_string(lform);
  field.resize(at - begin, ' ');
  return text.replace(begin, at - begin, field);
}

struct LinearFile {
  std::vector<std::string> cls, names;
  int nx = -1, rows = 0, cols = 0;
  std::vector<double> abcd;
};

// Reads a linearization file with the project's matrix reader.
LinearFile readLinear(const std::string& path) {
  LinearFile lf;
  AmatReadFile f;
  if (amatGetOpen(path.c_str(), "AlinearSystem", "1.0", &f) != 0) {
    ADD_FAILURE() << lastErrorMessage;
    return lf;
  }
  for (int k = 0; k < 3; ++k) {
    AmatMatrix m;
    amatInit(&m);
    if (amatGetNext(&f, &m) != 0) {
      ADD_FAILURE() << lastErrorMessage;
      break;
    }
    const std::string name = m.name ? m.name : "";
    if (name == "nx") lf.nx = m.type == integerMatrix ? static_cast<int*>(m.data)[0] : -2;
    if (name == "xuyName")
      for (int i = 0; i < m.nrow; ++i) {
        std::string s = static_cast<char**>(m.data)[i];
        lf.names.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
      }
    if (name == "ABCD") {
      EXPECT_EQ(m.type, doubleMatrix);
      lf.rows = m.nrow;
      lf.cols = m.ncol;
      const double* d = static_cast<const double*>(m.data);
      lf.abcd.assign(d, d + m.nrow * m.ncol);
    }
    amatFree(&m);
  }
  amatGetClose(&f);
  return lf;
}

// The boiler's derivatives through the model entry, at time 0.
struct BoilerPoint {
  std::vector<double> X = std::vector<double>(boilerStates, 0.0);
  std::vector<double> XD = std::vector<double>(boilerStates, 0.0);
  std::vector<double> F = std::vector<double>(boilerStates, 0.0);
  std::vector<double> W = std::vector<double>(boilerAuxiliaries, 0.0);
  std::vector<double> Z = std::vector<double>(boilerIndicators, 0.0);
  std::vector<double> DP = std::vector<double>(boilerParameters, 0.0);
  double U[1] = {0}, Y[1] = {0}, DUSER[1] = {0};
  int IP[1] = {0}, LP[1] = {0}, IUSER[1] = {0}, LUSER[1] = {0};

  BoilerPoint() {
    msgReset();
    mdlStateReset();
    mdlResetMemory();
    evtTimeEventsReset();
    tblFreeAll();
    nlsReset();
    lasReset();
    arrReset();
    dsbReset();
    double d[5] = {1e-12, 0, 2000, 1e-10, 1e-4};
    int32_t i[4] = {2, 0, 25, 0};
    dsbImportSimulatorSettings(d, i);
    int w = 0;
    for (const ModelVariableEntry& e : boilerVariableTable) {
      if (mdlEntryKind(e) == mdlKindParameter) DP[e.index] = e.value;
      if (mdlEntryKind(e) == mdlKindState) X[e.index] = e.value;
      if (mdlEntryKind(e) == mdlKindAuxiliary) W[w++] = e.value;
    }
  }
  // One evaluation at T (default the start time 0). A fresh call at the
  // start time is an event call that decides the relations afresh; a call
  // just after it keeps the relations as the start decided them.
  int call(int level, const std::vector<double>& x, double t = 0.0) {
    std::vector<double> xs = x;
    int computed = 0, error = 0;
    ::testing::internal::CaptureStdout();
    mdlEvaluate(&level, &computed, &t, xs.data(), XD.data(), U, DP.data(), IP, LP, F.data(), Y,
                W.data(), Z.data(), DUSER, IUSER, LUSER, &error);
    ::testing::internal::GetCapturedStdout();
    if (level == mdlLevelStart) X = xs;  // the start values the model computed
    return error;
  }
};

TEST(Linearize, BoilerFilesLoadAndAgreeWithCentralDifferences) {
  tu::TempDir bin, txt;
  tu::writeFile(bin.file("dsin.txt"), exampleWithLform(1));
  tu::writeFile(txt.file("dsin.txt"), exampleWithLform(0));
  tu::RunResult rb = tu::runVantrel(bin.path(), {"-l"});
  ASSERT_EQ(rb.code, 0) << rb.out << rb.err;
  EXPECT_EQ(rb.out,
            "vantrel started\n"
            "... \"dsin.txt\" loading (vantrel input file)\n"
            "... linearize\n"
            "    (relative precision = 1.00e-06, relative stepsize=1.00e-06)\n"
            "... \"dslin.mat\" creating (result of linearization)\n");
  EXPECT_EQ(rb.err, "");
  EXPECT_FALSE(tu::fileExists(bin.file("dslin.txt")));
  tu::RunResult rt = tu::runVantrel(txt.path(), {"-l"});
  ASSERT_EQ(rt.code, 0) << rt.out << rt.err;
  EXPECT_NE(rt.out.find("... \"dslin.txt\" creating (result of linearization)\n"),
            std::string::npos);
  EXPECT_FALSE(tu::fileExists(txt.file("dslin.mat")));
  // A linearization writes no simulation result and no final states.
  EXPECT_FALSE(tu::fileExists(bin.file("dsres.mat")));
  EXPECT_FALSE(tu::fileExists(bin.file("dsfinal.txt")));

  // scipy reads the binary file as a user would.
  tu::RunResult py = tu::runPython(bin.path(), R"(
import scipy.io, numpy
d = scipy.io.loadmat('dslin.mat')
c = [s.rstrip() for s in d['Aclass']]
assert c[:3] == ['AlinearSystem', '1.0', 'Generated by Vantrel'], c
assert d['nx'].shape == (1, 1) and int(d['nx'][0, 0]) == 8, d['nx']
names = [s.rstrip() for s in d['xuyName']]
assert len(names) == 8 and names[0] == 'steamPowerBoilerOpen1.Planta.vapor.molG[1]', names
a = d['ABCD']
assert a.shape == (8, 8) and a.dtype == numpy.float64, (a.shape, a.dtype)
assert numpy.isfinite(a).all()
print('ok')
)");
  EXPECT_EQ(py.code, 0) << py.out << py.err;
  EXPECT_EQ(py.out, "ok\n");

  // The text file: the comments in front of the matrices, the same numbers.
  const std::string text = tu::readFile(txt.file("dslin.txt"));
  for (const char* comment : {"\n#  Number of states\nint nx(1,1)\n",
                              "\n#  Names of states, inputs and outputs\nchar xuyName(8,",
                              "\n#  Linear system matrix [A B;C D]\ndouble ABCD(8,8)\n"})
    EXPECT_NE(text.find(comment), std::string::npos) << comment << text.substr(0, 400);
  const LinearFile lb = readLinear(bin.file("dslin.mat"));
  const LinearFile lt = readLinear(txt.file("dslin.txt"));
  ASSERT_EQ(lb.rows, 8);
  ASSERT_EQ(lb.cols, 8);
  EXPECT_EQ(lb.nx, 8);
  EXPECT_EQ(lt.nx, 8);
  EXPECT_EQ(lt.names, lb.names);
  ASSERT_EQ(lt.abcd.size(), lb.abcd.size());
  for (size_t k = 0; k < lb.abcd.size(); ++k)
    EXPECT_NEAR(lt.abcd[k], lb.abcd[k], 1e-14 * std::fabs(lb.abcd[k])) << k;

  // The heat input of the controller on the limiter's linear branch:
  // d der(water.tempL) / d FlowVaporControl.x[1] = (b[2] - b[1] / a[1]) /
  // (massL * Cp); d der(water.tempL) / d molG is -0.00956 there. The start
  // point lies 4.7e-10 above the limiter's lower limit, so a difference that
  // decided the limiter afresh at each perturbed point gives half of each.
  const int n = boilerStates;
  ASSERT_EQ(lb.names[3], "steamPowerBoilerOpen1.Planta.water.tempL");
  ASSERT_EQ(lb.names[5], "FlowVaporControl.x[1]");
  const double heat = (15e6 - 44e6 / 7.87) / (1600.0 * 4180.0);
  EXPECT_NEAR(lb.abcd[3 + 5 * n], heat, 1e-6 * heat);
  EXPECT_NEAR(lb.abcd[3 + 0 * n], -0.00956, 1e-5);

  // Independent central differences of the derivatives around the start
  // point with the relations held as the start decided them (evaluated
  // just after the start time), at three step sizes; every entry of A above
  // 1e-8 of the largest agrees with the reference of one of them to 1e-5.
  BoilerPoint m;
  ASSERT_EQ(m.call(mdlLevelStart, m.X), 0);
  const std::vector<double> x0 = m.X;
  const double held = std::nextafter(0.0, 1.0);
  const double rels[3] = {1e-3, 1e-4, 1e-5};
  std::vector<std::vector<double>> ref(3, std::vector<double>(n * n, 0.0));
  for (int s = 0; s < 3; ++s) {
    for (int j = 0; j < n; ++j) {
      const double h = rels[s] * (std::fabs(x0[j]) + 0.001);
      std::vector<double> x = x0;
      x[j] = x0[j] + h;
      ASSERT_EQ(m.call(mdlLevelDerivatives, x, held), 0);
      const std::vector<double> fp = m.F;
      x[j] = x0[j] - h;
      ASSERT_EQ(m.call(mdlLevelDerivatives, x, held), 0);
      for (int i = 0; i < n; ++i) ref[s][i + j * n] = (fp[i] - m.F[i]) / (2 * h);
    }
  }
  double largest = 0.0;
  for (double v : lb.abcd) largest = std::fmax(largest, std::fabs(v));
  ASSERT_GT(largest, 0.0);
  int compared = 0;
  for (int k = 0; k < n * n; ++k) {
    const double a = lb.abcd[k];
    if (std::fabs(a) <= 1e-8 * largest) {
      for (int s = 0; s < 3; ++s) EXPECT_LE(std::fabs(ref[s][k]), 1e-6 * largest) << k;
      continue;
    }
    ++compared;
    double best = 1e300;
    for (int s = 0; s < 3; ++s) best = std::fmin(best, std::fabs(a - ref[s][k]) / std::fabs(a));
    EXPECT_LE(best, 1e-5) << "row " << k % n << " column " << k / n << ": " << a;
  }
  EXPECT_GE(compared, 10);
}

TEST(Linearize, OctaveLoadsTheBinaryFile) {
  if (tu::runProgram("/", {"sh", "-c", "command -v octave-cli"}).code != 0)
    GTEST_SKIP() << "octave-cli is not installed";
  tu::TempDir dir;
  tu::writeFile(dir.file("dsin.txt"), exampleWithLform(1));
  ASSERT_EQ(tu::runVantrel(dir.path(), {"-l"}).code, 0);
  tu::RunResult r = tu::runProgram(
      dir.path(), {"octave-cli", "--no-gui", "--quiet", "--norc", "--eval",
                   "load('dslin.mat'); printf('%s|%d|%d|%d|%.17g|%s\\n', strtrim(Aclass(1,:)), "
                   "nx, rows(ABCD), columns(ABCD), ABCD(4,6), strtrim(xuyName(8,:)))"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const LinearFile lf = readLinear(dir.file("dslin.mat"));
  ASSERT_EQ(lf.abcd.size(), 64u);
  char expected[200];
  std::snprintf(expected, sizeof expected, "AlinearSystem|8|8|8|%.17g|PID_Volume.D.x\n",
                lf.abcd[3 + 5 * 8]);
  EXPECT_EQ(r.out, expected);
}

TEST(Linearize, AnalyticJacobianOnlyWhereTheModelHasOne) {
  // The boiler supplies no Jacobian of its own: jac = 1 in the input file
  // still gives difference quotients.
  tu::TempDir dir;
  std::string text = exampleWithLform(1);
  const size_t at = text.find("# jac ");
  const size_t begin = text.rfind('\n', at) + 1;
  std::string field = " 1";
  field.resize(at - begin, ' ');
  text.replace(begin, at - begin, field);
  tu::writeFile(dir.file("dsin.txt"), text);
  tu::RunResult r = tu::runVantrel(dir.path(), {"-l"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("used analytic Jacobian"), std::string::npos) << r.out;
  const LinearFile lf = readLinear(dir.file("dslin.mat"));
  double largest = 0.0;
  for (double v : lf.abcd) largest = std::fmax(largest, std::fabs(v));
  EXPECT_GT(largest, 1.0);
}

TEST(Linearize, FailureEndsWithExitCodeTwoAndNoFile) {
  // One mole of vapour: the model refuses the start point.
  tu::TempDir dir;
  std::string text = exampleWithLform(1);
  const std::string key = "   # steamPowerBoilerOpen1.molVaporInitial\n";
  const size_t at = text.find(key);
  const size_t rowEnd = text.rfind('\n', at);
  const size_t rowStart = text.rfind('\n', rowEnd - 1) + 1;
  text.replace(rowStart, rowEnd - rowStart, " -1  1  0  0");
  tu::writeFile(dir.file("dsin.txt"), text);
  tu::writeFile(dir.file("dslin.mat"), "stale");
  tu::RunResult r = tu::runVantrel(dir.path(), {"-l"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_FALSE(tu::fileExists(dir.file("dslin.mat")));
  EXPECT_FALSE(tu::fileExists(dir.file("dslin.txt")));
  // A result that cannot be written is reported with the writer's reason.
  tu::TempDir dir2;
  tu::writeFile(dir2.file("dsin.txt"), exampleWithLform(0));
  r = tu::runVantrel(dir2.path(), {"-l", "dsin.txt", "missing/lin.txt"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("... \"missing/lin.txt\" creating (result of linearization)\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("Error opening file \"missing/lin.txt\": No such file or directory\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
