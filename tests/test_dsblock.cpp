// DSblock model interface: set-up of a fixture model through DSUSE (variable
// table, settings, work-storage positions, parameter vectors), the
// refusals of the settings, parameter, signal and set-up routines with their
// numbered texts, the dispatchers and the name routine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "files/dsin.h"
#include "files/vartab.h"

namespace {

// Builds the exact stderr text expected for one warning: a leading newline, the heading, the text
// and one more newline. The tests compare whole strings, so a text that itself ends in a newline
// gives an empty line at the end, and several warnings are expected as plain concatenations.
std::string warning(const std::string& text) {
  return "\n... Warning message from ?????\n" + text + "\n";
}
std::string error(const std::string& text) {
  return "\n... Error message from ?????\n" + text + "\n";
}

// Text arguments are passed as C strings with their length.
int L(const char* s) { return static_cast<int>(std::strlen(s)); }

// ---------------------------------------------------------------------------
// The fixture model. Its subroutine B announces and defines every kind of
// definition; tests change its answers through `fixture`.

struct FixtureConfig {
  // IOPT 2 answer; edited by the tests before DSUSE.
  int32_t info[3];
  // Signal counts in the order X, U, Y, Z, W, then parameters, alias definitions and alias
  // elements. The last two differ as soon as an alias is an array: the full model has 6 alias
  // definitions but 7 elements, because a_vec has two.
  int32_t sig[8];
  // Entries 0 to 4 hold the element counts of X, U, Y, Z and W, 5 to 7 those of double, integer
  // and logical parameters, 8 to 10 the lengths of DUSER, IUSER and LUSER, and 11 onwards the HDAE
  // part sizes. Messages count from one, so dim[17] is reported as DIM(18).
  int32_t dim[20];
  // IOPT 3 definitions (null: the full fixture model).
  void (*define)(double* t0, double* x0, double* dp, int32_t* ip, int32_t* lp, int32_t* iuser);
  // Model settings declared at IOPT 3.
  double stopTime, increment, startTime;
  int32_t nInterval;
  // Counts how often B was asked for start values. It stays 0 when the set-up stops at an earlier
  // step, which the failure tests rely on.
  int iopt4Calls;
  int32_t ierrAtIopt;  // IOPT at which B reports an error (0: never)
  // What the evaluating routines saw.
  double* seenDp;
  // Like the other seen pointers, this is recorded only to be compared with the address of the
  // matching work-storage block. It must not be followed after the storage has been reset.
  int32_t* seenIuser;
  double* seenDuser;
  int fCalls, stepCalls;
};
// One shared instance, because B, F and the step routine are plain function pointers and can't
// carry test state. fullDimensions clears it, so a test has to make its edits after SetUp and
// before setup().
FixtureConfig fixture;

// The order of the calls below fixes the order of records in the variable table and of elements
// within each vector. The row list, the record numbers and the start-value indices used in the
// tests all depend on it, as do the counts in fullDimensions, so a new definition means changing
// all of them together.
void defineFull(double* t0, double* x0, double* dp, int32_t* ip, int32_t* lp, int32_t* iuser) {
  int32_t one = 1, two = 2, three = 3, five = 5, six = 6, seven = 7;
  int16_t plus = 1, minus = -1;
  int32_t d2[1] = {2};
  int32_t d22[2] = {2, 2};
  *t0 = fixture.startTime;
  // The utility routines follow the Fortran convention of taking their scalars by address, hence
  // the named integer constants above. The first argument selects the setting: 1 is the stop time
  // and 2 the increment.
  BLO3DD(&one, &fixture.stopTime);
  BLO3DD(&two, &fixture.increment);
  BLO3DI(&six, &fixture.nInterval);
  BLO3DI(&five, &three);
  int32_t gu = 0, unused = 0, gxd = 1, kxd = 0;
  BLO3UX(&gu, &unused, &gxd, &kxd);
  // These sizes describe the fixture's own vectors: 3 state, 1 output, 6 auxiliary and 2 indicator
  // elements. IUSER has to be at least four long, which dim[9] = 4 provides.
  iuser[0] = 3;  // nx, ny, nw, nz
  iuser[1] = 1;
  iuser[2] = 6;
  iuser[3] = 2;

  // The two numbers at the end are the lengths of the name and of the description, since the texts
  // are passed without relying on a terminator. A length that is too short would cut the text.
  blo3pDouble("p", "gain [1]", 1, 8);
  dp[0] = 2.5;
  blo3tState("x", "position [m]", &one, d2, 1, 12);
  x0[0] = 1.0;
  x0[1] = 2.0;
  // Type 1 with index 2 selects the second X element, x(2). The index counts elements and not
  // signals; as a signal number, 2 would mean s.
  blo3sAlias("a_idx", "second position", &one, &two, &plus, 5, 15);
  blo3sState("s", "speed", 1, 5);
  // x takes elements 0 and 1 of X0, so the scalar s that follows lands in element 2. The values
  // are written by position, with no link to the name except the definition order.
  x0[2] = 3.0;
  blo3pInteger("n", "count", 1, 5);
  // Integer parameters are written to IP from its start, independent of the doubles in DP. The
  // set-up later places them behind the doubles in DP as well, so n = 5 ends up in dp[3].
  ip[0] = 5;
  blo3tDerivative("der(x)", "", &one, d2, 6, 0);
  blo3sDerivative("der(s)", "", 6, 0);
  blo3sInput("u", "input", 1, 5);
  blo3sAlias("a_early", "", &five, &two, &plus, 7, 0);  // w2, defined below
  blo3rDouble("pa", "", &one, d2, 2, 0);
  dp[1] = 0.1;
  dp[2] = 0.2;
  blo3sOutput("y", "", 1, 0);
  blo3tIndicator("Z", "Indicator signals", &one, d2, 1, 17);
  blo3sAuxiliary("w1", "aux 1", 2, 5);
  blo3sAuxiliary("w2   ", "constant   ", 5, 11);  // blank-padded fields
  double c = 4.5;
  // Applies to the signal defined last, which is w2. The call must therefore stay directly behind
  // that definition; the test finds the constant mark on w2 and none on w1.
  blo3co(&c);
  int32_t perf = 0x400;
  // The attribute word also goes to the latest signal, so it is w2 that carries 0x400 in the
  // table.
  blo3SignalAttribute(&perf);
  blo3sAliasByName("a_neg", "minus w1", "w1", &minus, 5, 8, 2);
  blo3rInteger("na", "", &one, d2, 2, 0);
  ip[1] = 6;
  ip[2] = 7;
  // Elements are numbered with the first index running fastest: wv(1,1), wv(2,1), wv(1,2),
  // wv(2,2). Together with w1 and w2 they fill the six announced W elements.
  blo3tAuxiliary("wv", "", &two, d22, 2, 0);
  blo3pLogical("b", "", 1, 0);
  lp[0] = 1;
  blo3sAlias("a_par", "", &seven, &two, &plus, 5, 0);  // parameter element 2: n
  blo3rLogical("ba", "", &one, d2, 2, 0);
  lp[1] = 0;
  lp[2] = 1;
  blo3tAlias("a_vec", "", &one, d2, &one, &one, &plus, 5, 0);
  blo3sAliasByName("a_bad", "", "nosuch", &plus, 5, 0, 6);
  double scales[3] = {10.0, 20.0, 30.0};
  // The length has to equal the number of state elements, here 3, or the whole vector is refused
  // with a warning. The call works only at IOPT 3, when the set-up has already provided the target
  // for the scales.
  BLO3DE(&one, scales, &three);
}

// Answers by the value of IOPT: 2 copies the announced sizes, 3 runs the definitions and 4
// supplies start values. IERR is written only to report the configured failure and is otherwise
// left as the caller set it.
int fixtureB(int32_t* iopt, int32_t* info, int32_t* sig, int32_t* dim, double* t0, double* x0,
             double* /*xd0*/, double* dp, int32_t* ip, int32_t* lp, double* /*duser*/,
             int32_t* iuser, int32_t* /*luser*/, int32_t* ierr) {
  if (*iopt == 2) {
    for (int i = 0; i < 3; ++i) info[i] = fixture.info[i];
    for (int i = 0; i < 8; ++i) sig[i] = fixture.sig[i];
    for (int i = 0; i < 20; ++i) dim[i] = fixture.dim[i];
  } else if (*iopt == 3) {
    (fixture.define ? fixture.define : defineFull)(t0, x0, dp, ip, lp, iuser);
  } else if (*iopt == 4) {
    // Counted for every model, while the start values below belong to the full model only, since
    // their indices refer to its elements.
    fixture.iopt4Calls += 1;
    if (fixture.define == nullptr) {
      // The first argument is a table category and not the type number used by the alias routines:
      // states are 2 here but 1 there, and auxiliaries are 6 here but 5 there. The second argument
      // is the one-based element within the category, so (2, 3) is s.
      vartabSetStartValue(2, 3, 3.0, 0.0, 10.0, 1.0, 0);  // s
      vartabSetStartValue(1, 1, 2.5, 0.0, 0.0, 0.0, 0);   // p
      vartabSetStartValue(6, 1, 0.5, 0.0, 0.0, 0.0, 2);   // w1 desired
    }
  }
  // Comes after the work for this IOPT, so with ierrAtIopt = 3 all definitions have been made
  // before the failure is reported. That is why the warning about the unknown alias target still
  // appears in that case.
  if (*iopt == fixture.ierrAtIopt) *ierr = 1;
  return 0;
}

int fixtureF(ModelCallControl* ctrl, double* /*t*/, double* x, double*, double*, double* dp,
             int32_t*, int32_t*, double* f, double* duser, int32_t* iuser, int32_t*,
             int32_t* ierr) {
  fixture.fCalls += 1;
  fixture.seenDp = dp;
  fixture.seenIuser = iuser;
  fixture.seenDuser = duser;
  for (int i = 0; i < 3; ++i) f[i] = dp[0] * x[i];
  // Written through the control block so that the test can see the block routine and the caller
  // share the same one.
  ctrl->computedLevel = 2;
  *ierr = 0;
  return 0;
}

int fixtureStep(double*, double*, double*, double*, double*, int32_t*, int32_t*, double*, double*,
                int32_t*, int32_t*) {
  fixture.stepCalls += 1;
  return 0;
}

// Describes the full model of defineFull. The numbers are counts of what that routine defines and
// must match it exactly, because the set-up refuses both a surplus and a shortage.
void fullDimensions() {
  // Clearing everything also sets define to null, which selects the full model, ierrAtIopt to 0,
  // which means no failure, and INFO(1) to 0, which is an ODE model.
  std::memset(&fixture, 0, sizeof fixture);
  const int32_t sig[8] = {2, 1, 1, 1, 3, 6, 6, 7};
  std::memcpy(fixture.sig, sig, sizeof sig);
  // Parameter elements are counted by data type: p and pa(1..2) are 3 doubles, n and na(1..2) are
  // 3 integers, b and ba(1..2) are 3 logicals.
  const int32_t dim[11] = {3, 1, 1, 2, 6, 3, 3, 3, 12, 4, 1};
  std::memcpy(fixture.dim, dim, sizeof dim);
  fixture.dim[11] = 3;  // F_1
  fixture.stopTime = 10.0;
  // The increment and the interval count disagree: 10 intervals over a span of 10 would give 1.0.
  // The set-up keeps the finer 0.3 and changes the count to 33.
  fixture.increment = 0.3;
  fixture.nInterval = 10;
}

// Holds everything DSUSE returns, plus the captured messages. The start values of -1 show up in a
// check if the routine leaves an output untouched.
struct SetupResult {
  int32_t ierr = -1;
  int32_t info[3] = {0, 0, 0};
  int32_t dim[20] = {0};
  double t0 = -1.0;
  int32_t x0pos = -1, xd0pos = -1, xspos = -1;
  // DSUSE returns each setting at the index of its type number, so the stop time is dvals[1].
  // dsbGetModelSettings returns the same settings from index 0, so there the stop time is
  // dvals[0].
  double dvals[9] = {0};
  int32_t ivals[7] = {0};
  int32_t gxd = -1, kxd = -1;
  std::string err;
};

class DsblockTest : public ::testing::Test {
 protected:
  // Brings all global state back to a known start and registers the fixture as the only block,
  // number 1. Tests that loop over cases call TearDown and SetUp themselves, so that each case
  // starts with empty storage and an unedited fixture.
  void SetUp() override {
    msgReset();
    workReset();
    vartabReset();
    dsbReset();
    fullDimensions();
    DsblockInterface iface;
    std::memset(&iface, 0, sizeof iface);
    iface.B = fixtureB;
    iface.F = fixtureF;
    iface.step = fixtureStep;
    dsbRegisterBlock(&iface);
  }
  // Drops the variable table, the block and the work storage that a set-up leaves behind. Without
  // it, positions and records from one case would still be there in the next.
  void TearDown() override {
    vartabReset();
    dsbReset();
    workReset();
  }

  // Runs the whole set-up through DSUSE and collects its results. It captures stderr itself, and
  // GoogleTest allows one capture at a time, so it must not be called while a test is capturing.
  SetupResult setup() {
    SetupResult r;
    int32_t idblo = 1, mode = -1;
    ::testing::internal::CaptureStderr();
    DSUSE(&idblo, &mode, r.info, r.dim, &r.t0, &r.x0pos, &r.xd0pos, &r.xspos, r.dvals, r.ivals,
          &r.gxd, &r.kxd, &r.ierr);
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
  }
  // Reads a record by its zero-based table position without a range check. The reference points
  // into the table and is void after vartabReset.
  static const RunVariable& rec(int32_t i) { return vartab.runVariables[i]; }
};

// ---------------------------------------------------------------------------
// The set-up of the fixture model

TEST_F(DsblockTest, FixtureModelRegistersEveryDefinitionInTheVariableTable) {
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  // The only message: the unresolved alias by name.
  EXPECT_EQ(r.err, warning("Reference name \"nosuch\" for alias \"a_bad\" is unknown.\n"));
  // One set-up asks for the start values exactly once.
  EXPECT_EQ(fixture.iopt4Calls, 1);

  struct Row {
    const char* name;
    int32_t category;
    // For signals this is the position in the result row, where time is 0. For parameters it is
    // the zero-based position in DP, so n, the second parameter defined, has index 3 because all
    // doubles come first.
    int32_t elementIndex;  // for aliases: -1
    const char* target;    // alias target name (null: none / unresolved)
    int32_t sign;
  };
  // Result row: time, X 1..3, U 4, Y 5, Z 6..7, W 8..13, D 14..16.
  // DP: doubles p, pa(1..2); integers n, na(1..2); logicals b, ba(1..2).
  const Row rows[] = {
      {"Time", rvTime, 0, nullptr, 0},
      {"p", rvParameter, 0, nullptr, 0},
      {"x(1)", rvState, 1, nullptr, 0},
      {"x(2)", rvState, 2, nullptr, 0},
      {"a_idx", rvAlias, -1, "x(2)", 1},
      {"s", rvState, 3, nullptr, 0},
      {"n", rvParameter, 3, nullptr, 0},
      {"der(x)(1)", rvDerivative, 14, nullptr, 0},
      {"der(x)(2)", rvDerivative, 15, nullptr, 0},
      {"der(s)", rvDerivative, 16, nullptr, 0},
      {"u", rvInput, 4, nullptr, 0},
      {"a_early", rvAlias, -1, "w2", 1},
      {"pa(1)", rvParameter, 1, nullptr, 0},
      {"pa(2)", rvParameter, 2, nullptr, 0},
      {"y", rvOutput, 5, nullptr, 0},
      {"Z(1)", rvTime, 6, nullptr, 0},
      {"Z(2)", rvTime, 7, nullptr, 0},
      {"w1", rvAuxiliary, 8, nullptr, 0},
      {"w2", rvAuxiliary, 9, nullptr, 0},
      {"a_neg", rvAlias, -1, "w1", -1},
      {"na(1)", rvParameter, 4, nullptr, 0},
      {"na(2)", rvParameter, 5, nullptr, 0},
      {"wv(1,1)", rvAuxiliary, 10, nullptr, 0},
      {"wv(2,1)", rvAuxiliary, 11, nullptr, 0},
      {"wv(1,2)", rvAuxiliary, 12, nullptr, 0},
      {"wv(2,2)", rvAuxiliary, 13, nullptr, 0},
      {"b", rvParameter, 6, nullptr, 0},
      {"a_par", rvAlias, -1, "n", 1},
      {"ba(1)", rvParameter, 7, nullptr, 0},
      {"ba(2)", rvParameter, 8, nullptr, 0},
      {"a_vec(1)", rvAlias, -1, "x(1)", 1},
      {"a_vec(2)", rvAlias, -1, "x(2)", 1},
      {"a_bad", rvAlias, -1, nullptr, 0},
  };
  const int32_t nrows = sizeof rows / sizeof rows[0];
  // Adds up as 1 for time, 16 signal elements, 7 alias elements and 9 parameter elements, which
  // makes 33. It is an assertion because the loop reads a record for each row and would run past a
  // shorter table.
  ASSERT_EQ(vartab.nrec, nrows);  // time + signals + alias elements + parameter elements
  ASSERT_EQ(vartab.next, nrows);
  for (int32_t i = 0; i < nrows; ++i) {
    const Row& w = rows[i];
    EXPECT_STREQ(rec(i).name, w.name) << i;
    EXPECT_EQ(rec(i).category, w.category) << w.name;
    if (w.category == rvAlias) {
      // Aliases are followed to their target record, and it is the target's name that is compared.
      // This also covers a_early, which was defined before w2 existed, so its reference must have
      // been resolved later.
      const int32_t t = vartabAliasTarget(i);
      if (w.target == nullptr) {
        EXPECT_EQ(t, -1) << w.name;
        // a_bad was defined with a positive sign. A sign of 0 in the table therefore marks an
        // alias without a target.
        EXPECT_EQ(rec(i).aliasSign, 0) << w.name;
      } else {
        // Record 0 is time and is not a target in this model, so valid targets start at 1. The
        // assertion also keeps a -1 from being used as an index on the next line.
        ASSERT_GE(t, 1) << w.name;
        EXPECT_STREQ(rec(t).name, w.target) << w.name;
        EXPECT_EQ(rec(i).aliasSign, w.sign) << w.name;
      }
    } else {
      EXPECT_EQ(rec(i).elementIndex, w.elementIndex) << w.name;
    }
  }
  EXPECT_STREQ(rec(2).description, "position [m]");
  // Both the name and the description of w2 were passed with trailing blanks included in their
  // lengths. The table holds them without that padding.
  EXPECT_STREQ(rec(18).description, "constant");
  EXPECT_EQ(rec(18).isConstant, 1);
  EXPECT_EQ(rec(18).attributes, 0x400);
  EXPECT_EQ(rec(17).isConstant, 0);
  // The type is only part of the attribute word, so it is masked out before comparing. Records 6
  // and 26 are the scalars n and b.
  EXPECT_EQ(rec(6).attributes & rvTypeMask, 2);   // integer
  EXPECT_EQ(rec(26).attributes & rvTypeMask, 1);  // boolean
  EXPECT_EQ(rec(20).attributes, 0);               // element of an integer array
}

TEST_F(DsblockTest, InitialValueTableHoldsParametersAndSignalsWithStartValues) {
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  int32_t np, nx, ny, nu, nw;
  InitialValueEntry* e = nullptr;
  // Returns the names and the entries as two parallel arrays, so that names[k] belongs to e[k],
  // and the counts per kind through the other arguments.
  char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &e);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(np, 9);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(ny, 1);
  EXPECT_EQ(nu, 1);
  EXPECT_EQ(nw, 6);
  // States count twice because every state has a derivative entry too: 9 + 2 * 3 + 1 + 1 + 6 = 23.
  // The assertion protects the loop over the 23 names.
  ASSERT_EQ(vartab.ni, np + 2 * nx + ny + nu + nw);
  // Table order without time, indicators and aliases.
  const char* order[23] = {"p",         "x(1)",    "x(2)",  "s",     "n",       "der(x)(1)",
                           "der(x)(2)", "der(s)",  "u",     "pa(1)", "pa(2)",   "y",
                           "w1",        "w2",      "na(1)", "na(2)", "wv(1,1)", "wv(2,1)",
                           "wv(1,2)",   "wv(2,2)", "b",     "ba(1)", "ba(2)"};
  for (int k = 0; k < 23; ++k) EXPECT_STREQ(names[k], order[k]) << k;
  // The start values of IOPT 4 landed on s, p and w1 despite the aliases.
  EXPECT_EQ(e[3].value, 3.0);
  EXPECT_EQ(e[3].max, 10.0);
  EXPECT_EQ(e[3].nominal, 1.0);
  // Entry 0 is p, since the table position of time is not taken over. Indices into this table and
  // into the variable table therefore differ.
  EXPECT_EQ(e[0].value, 2.5);
  EXPECT_EQ(e[12].value, 0.5);
  EXPECT_EQ(e[12].kind, ivDesired);
  // IOPT 4 passes no weight for w1, so this is the value the table fills in by itself.
  EXPECT_EQ(e[12].weight, 1.0);
  // x(1) got no start value at IOPT 4. The 1.0 that B wrote to X0 at IOPT 3 does not show up here;
  // it is found in the work storage only.
  EXPECT_EQ(e[1].value, 0.0);
  EXPECT_EQ(e[13].kind, ivFree);
  EXPECT_EQ(e[4].dataType, ivInteger);
  EXPECT_EQ(e[20].dataType, ivBoolean);
}

TEST_F(DsblockTest, SettingsStartValuesAndStoragePositionsAfterSetUp) {
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  // The model's settings: nInterval made consistent with increment 0.3.
  EXPECT_EQ(r.dvals[1], 10.0);
  EXPECT_EQ(r.dvals[2], 0.3);
  // A span of 10 divided by 0.3 gives 33.3, and the count is the whole part of it. The 10
  // intervals declared by the model are replaced.
  EXPECT_EQ(r.ivals[6], 33);
  EXPECT_EQ(r.ivals[5], 3);     // double-precision results
  EXPECT_EQ(r.dvals[6], 1e-4);  // default tolerance
  EXPECT_EQ(r.ivals[4], 3);     // default dense output
  EXPECT_EQ(r.gxd, 1);
  EXPECT_EQ(r.kxd, 0);
  int32_t gu = -1, word = -1;
  dsbGetInputOption(&gu, &word);
  EXPECT_EQ(gu, 0);
  EXPECT_EQ(r.t0, 0.0);
  EXPECT_EQ(r.dim[0], 3);
  EXPECT_EQ(r.dim[8], 12);

  // Start vectors and scales.
  ASSERT_GE(r.x0pos, 1);
  // Positions in the work storage are one-based and 0 means that there is no block, so each one
  // must be at least 1 before workD is used on it.
  ASSERT_GE(r.xd0pos, 1);
  ASSERT_GE(r.xspos, 1);
  EXPECT_EQ(blockStorage.x0, r.x0pos);
  EXPECT_EQ(blockStorage.xScale, r.xspos);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(workD(r.x0pos)[i], i + 1.0);
    // B leaves the start derivatives alone, so the zeros come from the set-up.
    EXPECT_EQ(workD(r.xd0pos)[i], 0.0);
    EXPECT_EQ(workD(r.xspos)[i], 10.0 * (i + 1));
  }
  // Block work areas.
  EXPECT_EQ(blockStorage.nduser, 12);
  EXPECT_EQ(blockStorage.niuser, 4);
  EXPECT_EQ(blockStorage.nluser, 1);
  ASSERT_GE(blockStorage.iuser, 1);
  EXPECT_EQ(workI(blockStorage.iuser)[0], 3);
  EXPECT_EQ(workI(blockStorage.iuser)[2], 6);

  // Parameter vectors: DP = doubles, integers, logicals; IP = integers, logicals.
  const ParameterVector& pv = parameterVector;
  EXPECT_EQ(pv.ndp, 3);
  EXPECT_EQ(pv.nip, 3);
  EXPECT_EQ(pv.nlp, 3);
  // The three typed groups stand one behind the other: doubles at 0 to 2, integers at 3 to 5,
  // logicals at 6 to 8. Routines that see only doubles can thus reach every parameter in DP.
  const double dpWant[9] = {2.5, 0.1, 0.2, 5, 6, 7, 1, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(workD(pv.dp)[i], dpWant[i]) << i;
  const int32_t ipWant[6] = {5, 6, 7, 1, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(workI(pv.ip)[i], ipWant[i]) << i;

  // Every vector is a separate block of the work storage.
  const int32_t dblocks[] = {r.x0pos, r.xd0pos, r.xspos, blockStorage.duser, pv.dp};
  for (size_t a = 0; a < 5; ++a) {
    for (size_t b = a + 1; b < 5; ++b) EXPECT_NE(dblocks[a], dblocks[b]);
  }

  // The release frees all of it.
  dsbFreeBlockStorage();
  dsbParametersRelease();
  EXPECT_EQ(blockStorage.x0, 0);
  EXPECT_EQ(blockStorage.duser, 0);
  // Every block counted since the reset must be gone after the two release calls. One alone is not
  // enough, as the parameter vectors are released separately from the rest.
  EXPECT_EQ(workArea.liveBlocks, 0);
}

TEST_F(DsblockTest, ValuesSetInDpByTheInputFileAreNotOverwrittenByStaleCopies) {
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  const ParameterVector& pv = parameterVector;
  double* dp = workD(pv.dp);
  // The input file writes every parameter entry into DP (table order).
  dp[3] = 8.0;  // n
  dp[4] = 6.4;  // na(1): not a whole number
  dp[6] = 0.0;  // b := false
  dp[7] = 2.0;  // ba(1): any non-zero value is true
  // Carries the integer and logical parts of DP over to IP and LP and writes the converted values
  // back to DP. After a change in DP the typed vectors are out of date until this has run.
  blo3ParametersToDouble();
  // na(1) = 6.4 has become 6 in DP too, and ba(1) = 2.0 has become 1. All vectors then agree on
  // one value per parameter.
  const double dpWant[9] = {2.5, 0.1, 0.2, 8, 6, 7, 0, 1, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dp[i], dpWant[i]) << i;
  const int32_t ipWant[6] = {8, 6, 7, 0, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(workI(pv.ip)[i], ipWant[i]) << i;
  const int32_t lpWant[3] = {0, 1, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(workI(pv.lp)[i], lpWant[i]) << i;
}

TEST_F(DsblockTest, ExperimentSettingsAreReconciledWithTheStartTime) {
  struct Case {
    double stop, increment, t0;
    int32_t nInterval;
    double wantStop, wantIncrement;
    int32_t wantInterval;
  };
  // The finer of the declared increment and span / nInterval wins, and the count follows from it.
  // In the last row the span is 12 - 2 = 10, so 4 intervals would give 2.5; 0.25 is finer and
  // leads to 40 intervals. Had the span been taken from zero, the count would be 48.
  const Case cases[] = {
      {10, 0.3, 0, 10, 10, 0.3, 33},   // increment finer than span / nInterval
      {10, 2.0, 0, 10, 10, 1.0, 10},   // increment coarser: span / nInterval
      {0, 0, 0, 0, 0, 0, 100},         // neither given
      {10, 0, 0, 20, 10, 0, 20},       // intervals only
      {10, 0.5, 0, 0, 10, 0.5, 0},     // increment only
      {-5, 1.0, 2, 10, 2, 1.0, 10},    // stop before start: no span, both kept
      {12, 0.25, 2, 4, 12, 0.25, 40},  // span 10 from the start time
  };
  for (const Case& c : cases) {
    // A second set-up needs fresh storage and an empty table. The pair leaves the fixture set up
    // at the end of each round, which matches the TearDown that GoogleTest runs after the test.
    TearDown();
    SetUp();
    // These edits follow SetUp because it restores the default times through fullDimensions.
    fixture.stopTime = c.stop;
    fixture.increment = c.increment;
    fixture.startTime = c.t0;
    fixture.nInterval = c.nInterval;
    SetupResult r = setup();
    ASSERT_EQ(r.ierr, 0) << r.err;
    EXPECT_EQ(r.t0, c.t0);
    EXPECT_DOUBLE_EQ(r.dvals[1], c.wantStop) << c.stop << " " << c.increment;
    EXPECT_DOUBLE_EQ(r.dvals[2], c.wantIncrement) << c.stop << " " << c.increment;
    EXPECT_EQ(r.ivals[6], c.wantInterval) << c.stop << " " << c.increment;
  }
}

// A model the size of the boiler: 8 states, 8 derivatives, an indicator
// vector of 44, 249 auxiliaries, 141 parameters and 168 aliases, defined
// interleaved as a generated model does.
void defineBoilerSized(double*, double* x0, double* dp, int32_t*, int32_t*, int32_t* iuser) {
  iuser[0] = 8;
  int32_t one = 1, d44[1] = {44};
  blo3tIndicator("Z", "Indicator signals", &one, d44, 1, 17);
  int states = 0, derivs = 0, aux = 0, params = 0, aliases = 0;
  char name[32];
  // Each round defines at most one parameter, one alias and two auxiliaries, and every twentieth
  // round a state with its derivative. The last state comes in round 140, the last parameter in
  // the same round, and the aliases decide the end after 168 rounds.
  for (int step = 0; aliases < 168 || aux < 249 || params < 141 || states < 8; ++step) {
    if (params < 141) {
      std::snprintf(name, sizeof name, "comp%d.p", params);
      blo3pDouble(name, "parameter", L(name), 9);
      dp[params] = params;
      ++params;
    }
    if (states < 8 && step % 20 == 0) {
      std::snprintf(name, sizeof name, "comp%d.x", states);
      blo3sState(name, "state", L(name), 5);
      x0[states] = 0.5 * states;
      std::snprintf(name, sizeof name, "der(comp%d.x)", states);
      blo3sDerivative(name, "", L(name), 0);
      ++states;
      ++derivs;
    }
    // The second condition handles the odd total: 124 rounds define two auxiliaries each and the
    // next one defines the single one left.
    for (int k = 0; k < 2 && aux < 249; ++k) {
      std::snprintf(name, sizeof name, "comp%d.w", aux);
      blo3sAuxiliary(name, "auxiliary", L(name), 9);
      ++aux;
    }
    if (aliases < 168) {
      // Targets cycle through states, auxiliaries (also ones not yet
      // defined), derivatives and parameters.
      int32_t type = 0, index = 0;
      switch (aliases % 4) {
        case 0:
          type = 1;
          index = aliases % 8 + 1;
          break;
        case 1:
          type = 5;
          // The factor 7 spreads the targets and lets them run ahead of the definitions. Alias 1
          // refers to auxiliary 8 while only four exist at that moment, so it can be resolved only
          // later.
          index = (aliases * 7) % 249 + 1;
          break;
        case 2:
          type = 6;
          index = aliases % 8 + 1;
          break;
        default:
          type = 7;
          // The index counts parameters in definition order. All of them are doubles here, so it
          // agrees with the position in DP.
          index = aliases % 141 + 1;
          break;
      }
      int16_t sign = aliases % 3 == 0 ? -1 : 1;
      std::snprintf(name, sizeof name, "alias%d", aliases);
      blo3sAlias(name, "", &type, &index, &sign, L(name), 0);
      ++aliases;
    }
  }
}

TEST_F(DsblockTest, TableAsLargeAsTheBoilersRegistersWithoutOverflow) {
  std::memset(&fixture, 0, sizeof fixture);
  // Every alias is a scalar, so the numbers of alias definitions and alias elements are both 168.
  const int32_t sig[8] = {8, 0, 0, 1, 249, 141, 168, 168};
  std::memcpy(fixture.sig, sig, sizeof sig);
  fixture.dim[0] = 8;
  fixture.dim[3] = 44;
  fixture.dim[4] = 249;
  fixture.dim[5] = 141;
  // DUSER is given room for the states, indicators and auxiliaries, 301 in total.
  fixture.dim[8] = 8 + 44 + 249;
  fixture.dim[9] = 4;
  fixture.dim[11] = 8;
  fixture.define = defineBoilerSized;
  SetupResult r = setup();
  EXPECT_EQ(r.ierr, 0);
  EXPECT_EQ(r.err, "");  // no overflow or counter message
  // The sum is 1 + 8 + 8 + 44 + 249 + 141 + 168, in the order time, states, derivatives,
  // indicators, auxiliaries, parameters and aliases. Reaching it exactly means that the size
  // worked out in advance was neither too small nor too large.
  EXPECT_EQ(vartab.nrec, 619);
  EXPECT_EQ(vartab.next, 619);
  EXPECT_EQ(vartab.ni, 141 + 2 * 8 + 249);
  // Every alias is resolved and names a record of its target's category.
  int32_t resolved = 0;
  for (int32_t i = 1; i < vartab.next; ++i) {
    if (rec(i).category != rvAlias) continue;
    const int32_t t = vartabAliasTarget(i);
    ASSERT_GE(t, 1) << rec(i).name;
    // A target must itself be a real quantity. If aliases could point at aliases, a reader of the
    // table would have to follow a chain.
    EXPECT_NE(rec(t).category, rvAlias);
    ++resolved;
  }
  EXPECT_EQ(resolved, 168);
  // Looks at the last element of the vector, 0.5 * 7, as a shift or a short block would show there
  // first.
  EXPECT_EQ(workD(r.x0pos)[7], 3.5);
  EXPECT_EQ(workD(parameterVector.dp)[140], 140.0);
}

TEST_F(DsblockTest, SetUpWithoutARegisteredBlockFails) {
  dsbRegisterBlock(nullptr);
  SetupResult r = setup();
  EXPECT_EQ(r.ierr, 1);
  EXPECT_EQ(r.err, error("DSblock dsblock is not defined.\n"));
  // The refusal comes before anything is allocated, so there is nothing for the caller to release.
  EXPECT_EQ(workArea.liveBlocks, 0);
  EXPECT_EQ(vartab.runVariables, nullptr);
}

TEST_F(DsblockTest, ModelWithoutStatesGetsNoStartVectors) {
  std::memset(&fixture, 0, sizeof fixture);
  fixture.sig[4] = 1;  // one auxiliary, nothing else
  fixture.dim[4] = 1;
  fixture.define = [](double*, double* x0, double*, int32_t*, int32_t*, int32_t* iuser) {
    // Vectors of length zero are handed to B as null pointers. A model may write to them only if
    // it has announced a size.
    EXPECT_EQ(x0, nullptr);
    EXPECT_EQ(iuser, nullptr);
    blo3sAuxiliary("w", "", 1, 0);
  };
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  EXPECT_EQ(r.x0pos, 0);
  EXPECT_EQ(r.xd0pos, 0);
  EXPECT_EQ(r.xspos, 0);
  EXPECT_EQ(workArea.liveBlocks, 0);  // nothing but empty parameter vectors
  // Parameter vectors without elements get this fixed position and no block of their own, unlike
  // the start vectors, which get 0. It must not be taken as proof that storage exists.
  EXPECT_EQ(parameterVector.dp, 10000);
  EXPECT_EQ(parameterVector.ip, 10000);
  EXPECT_EQ(parameterVector.lp, 10000);
  // No IUSER area: the post-step call does nothing.
  double t = 0;
  postStepFlag = 0;
  // The null vectors are acceptable only because the call returns before it looks at them.
  dsbPostStep(&t, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(postStepFlag, 0);
  EXPECT_EQ(fixture.stepCalls, 0);
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(DsblockTest, DispatchersHandTheBlockStorageToTheBlockRoutines) {
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  int32_t idblo = 1, ierr = -1;
  ModelCallControl ctrl = {0, 0, 0};
  double t = 0.0, x[3] = {1.0, -2.0, 4.0}, xd[3] = {0}, u[1] = {0}, f[3] = {0};
  dsblockF(&idblo, &ctrl, &t, x, xd, u, f, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(fixture.fCalls, 1);
  // Compared with the position looked up now, so the dispatcher has to pass the block in the work
  // storage itself and not a copy.
  EXPECT_EQ(fixture.seenDp, workD(parameterVector.dp));
  EXPECT_EQ(fixture.seenIuser, workI(blockStorage.iuser));
  EXPECT_EQ(fixture.seenDuser, workD(blockStorage.duser));
  EXPECT_EQ(f[0], 2.5);
  EXPECT_EQ(f[1], -5.0);
  EXPECT_EQ(f[2], 10.0);
  EXPECT_EQ(ctrl.computedLevel, 2);
  // A block without a routine for G answers IERR 0 without doing anything.
  double y[1] = {7.0};
  // Set to -1 again because the previous call left 0, which would hide a dispatcher that does not
  // write IERR at all.
  ierr = -1;
  dsblockG(&idblo, &ctrl, &t, x, xd, u, y, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(y[0], 7.0);
  // The post-step call runs the block's update when it has states.
  postStepFlag = 0;
  double w[6] = {0};
  dsbPostStep(&t, x, xd, u, w);
  EXPECT_EQ(postStepFlag, 1);
  EXPECT_EQ(fixture.stepCalls, 1);
}

TEST_F(DsblockTest, UnknownBlockNumbersAreRefusedByEveryDispatcher) {
  // Just one block is registered, so the permitted range in the text is 1 to 1 and block number 2
  // is the first one outside it.
  const std::string msg = error(
      "Error should never occur:\nBlock identifier IDBLO (= 2) is not in the range\n"
      "1 <= IDBLO <= 1.\n");
  // The same few buffers serve as every vector argument. Overlap does no harm here, since the
  // block number is refused before any block routine is called.
  int32_t idblo = 2, ierr = 0, i1 = 0, iv[44] = {0};
  ModelCallControl ctrl = {0, 0, 0};
  double d = 0.0, v[44] = {0};
  void* p = nullptr;
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"B", [&] { dsblockB(&idblo, &i1, iv, iv, iv, &d, v, v, &ierr); }},
      {"C", [&] { dsblockC(&idblo, &i1, &ierr); }},
      {"F", [&] { dsblockF(&idblo, &ctrl, &d, v, v, v, v, &ierr); }},
      {"G", [&] { dsblockG(&idblo, &ctrl, &d, v, v, v, v, &ierr); }},
      {"H", [&] { dsblockH(&idblo, &ctrl, &d, v, v, v, v, &ierr); }},
      {"J", [&] { dsblockJ(&idblo, &ctrl, &d, v, v, v, &d, v, &i1, &ierr); }},
      {"K", [&] { dsblockK(&idblo, &ctrl, &d, v, v, v, &d, v, iv, iv, &i1, &ierr); }},
      {"P", [&] { dsblockP(&idblo, &ctrl, &d, v, v, v, v, &ierr); }},
      {"S", [&] { dsblockS(&idblo, &d, v, v, v, v, iv, iv, &ierr); }},
      {"T", [&] { dsblockT(&idblo, &i1, &d, v, v, v, &ierr); }},
      {"V", [&] { dsblockV(&idblo, &ctrl, &d, &d, v, v, v, v, iv, v, iv, iv, iv, &ierr); }},
      {"unnamed", [&] { dsbDispatchUnnamed(&idblo, p, p, p, p, p, p, p, &ierr); }},
  };
  for (const Case& c : cases) {
    // Reset for each dispatcher; otherwise the 999 of the previous one would pass for an answer of
    // this one.
    ierr = 0;
    ::testing::internal::CaptureStderr();
    c.call();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), msg) << c.name;
    // The dispatchers report a wrong block number as 999, whereas the name routines answer the
    // same mistake with 1.
    EXPECT_EQ(ierr, 999) << c.name;
  }
}

TEST_F(DsblockTest, NameRoutine) {
  int32_t idblo = 1, n = 11, ierr = -1;
  // Room for 11 names of 8 characters, packed without terminators. Strings for comparison are
  // therefore built with an explicit length, here 88.
  char names[11 * 8];
  dsbSubroutineNames(&idblo, &n, names, &ierr, 8);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(
      std::string(names, 88),
      "dsblockBdsblockCdsblockFdsblockGdsblockHdsblockJdsblockKdsblockPdsblockSdsblockTdsblockV");
  char name[8];
  dsbBlockName(&idblo, name, &ierr, 8);
  // The name has 7 characters and is filled up with a blank to the field length given as last
  // argument.
  EXPECT_EQ(std::string(name, 8), "dsblock ");
  int32_t number = 0;
  // An all-blank name is accepted and gives block 1. number is cleared before the next call so
  // that the answer for the written name is seen separately.
  dsbBlockNumber("        ", &number, &ierr, 8);
  EXPECT_EQ(number, 1);
  number = 0;
  dsbBlockNumber("dsblock ", &number, &ierr, 8);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(ierr, 0);
  int32_t w1 = 5, w2 = 6;
  dsbBlankName(name, &w1, &w2, 8);
  EXPECT_EQ(std::string(name, 8), "        ");
  EXPECT_EQ(w1 + w2, 0);

  struct Case {
    std::function<void(int32_t*)> call;
    std::string message;
  };
  const Case cases[] = {
      {[&](int32_t* e) {
         // The block number is kept valid here, so that the short vector is the only reason for
         // refusal. Since these calls change the shared variables, every case sets both n and
         // idblo when it uses them.
         n = 10;
         idblo = 1;
         dsbSubroutineNames(&idblo, &n, names, e, 8);
       },
       error("Vector SUBNAM too short to hold all subroutine names of a DSblock.\n"
             "(dim(SUBNAM) = 10; required dimensions = 11).\n")},
      {[&](int32_t* e) {
         n = 11;
         idblo = 0;
         dsbSubroutineNames(&idblo, &n, names, e, 8);
       },
       error("Error should never occur:\nBlock identifier IDBLO (= 0) is not in the range\n"
             "1 <= IDBLO <= 1.\n")},
      {[&](int32_t* e) {
         idblo = 3;
         dsbBlockName(&idblo, name, e, 8);
       },
       error("Error should never occur:\nBlock identifier IDBLO (= 3) is not in the range\n"
             "1 <= IDBLO <= 1.\n")},
      {[&](int32_t* e) { dsbBlockNumber("other   ", &number, e, 8); },
       error("DSblock other is not defined.\n")},
  };
  for (const Case& c : cases) {
    ierr = 0;
    ::testing::internal::CaptureStderr();
    // The error word is passed in rather than captured, which lets the same loop serve routines
    // with different argument lists.
    c.call(&ierr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(ierr, 1);
  }
}

// ---------------------------------------------------------------------------
// Refusals of the set-up: B's answer to IOPT 2

TEST_F(DsblockTest, DimensionChecksOfTheSetUp) {
  const std::string head =
      "Error in DSblock dsblock, when calling subroutine blockB\nwith iopt=2: ";
  // Each case changes one thing in a model that would otherwise pass, so the expected text can be
  // traced to that edit. Captureless lambdas convert to the plain function pointer used here.
  struct Case {
    void (*edit)(FixtureConfig&);
    std::string message;  // empty: the set-up passes
  };
  const Case cases[] = {
      {[](FixtureConfig& f) { f.info[0] = 4; },
       head + "Argument INFO(1) (= 4) has to be\nin the range 0 <= INFO(1) <= 3.\n"},
      {[](FixtureConfig& f) { f.info[1] = 2; },
       head + "Argument INFO(2) (= 2) has to be 0 or 1.\n"},
      {[](FixtureConfig& f) { f.info[2] = 2; },
       " " + head + "Argument INFO(3) (= 2) has to be 0 or 1.\n"},
      {[](FixtureConfig& f) { f.sig[6] = -1; },
       head + "Argument SIG(7) = -1.\nMust be greater than or equal to zero.\n"},
      {[](FixtureConfig& f) { f.dim[17] = -3; },
       head + "Argument DIM(18) = -3.\nMust be greater than or equal to zero.\n"},
      {[](FixtureConfig& f) {
         // Type 2 is an HDAE model, the type for which the part sizes are compared. Here 6 + 3 = 9
         // does not equal the 10 states announced.
         f.info[0] = 2;
         f.dim[0] = 10;
         f.dim[11] = 6;
         f.dim[12] = 3;
       },
       head + "Arguments DIM(1) (=10), DIM(12) (=6)\nand DIM(13) (=3) are not compatible to each "
              "other\n(if DIM(14)=0 and DIM(15)=0, DIM(12)+DIM(13) = DIM(1) required).\n"},
      {[](FixtureConfig& f) {
         // With DIM(14) given, it joins the sum: 6 + 3 + 2 = 11, again not 10, and the text names
         // the extra argument.
         f.info[0] = 2;
         f.dim[0] = 10;
         f.dim[11] = 6;
         f.dim[12] = 3;
         f.dim[13] = 2;
       },
       head + "Arguments DIM(1) (=10), DIM(12) (=6),\nDIM(13) (=3) and DIM(14) (=2) are not "
              "compatible\nto each other\n(if DIM(14) > 0, DIM(12)+DIM(13)+DIM(14) = DIM(1) "
              "required).\n"},
      {[](FixtureConfig& f) {
         f.info[0] = 2;
         f.dim[0] = 10;
         f.dim[11] = 6;
         f.dim[12] = 3;
         f.dim[14] = 2;
       },
       head + "Arguments DIM(1) (=10), DIM(12) (=6),\nDIM(13) (=3) and DIM(15) (=2) are not "
              "compatible\nto each other\n(if DIM(15) > 0, DIM(12)+DIM(13)+DIM(15) = DIM(1) "
              "required).\n"},
      // Both parts given: each sum must hold on its own.
      {[](FixtureConfig& f) {
         f.info[0] = 2;
         f.dim[0] = 10;
         f.dim[11] = 6;
         f.dim[12] = 3;
         // With 1 here the first sum holds, 6 + 3 + 1 = 10. Only the second one, 6 + 3 + 2 = 11,
         // fails, so the message must be the one for DIM(15).
         f.dim[13] = 1;
         f.dim[14] = 2;
       },
       head + "Arguments DIM(1) (=10), DIM(12) (=6),\nDIM(13) (=3) and DIM(15) (=2) are not "
              "compatible\nto each other\n(if DIM(15) > 0, DIM(12)+DIM(13)+DIM(15) = DIM(1) "
              "required).\n"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    // Runs after SetUp has restored the full model and before B is asked for its sizes at IOPT 2.
    c.edit(fixture);
    SetupResult r = setup();
    EXPECT_EQ(r.ierr, 1) << c.message;
    EXPECT_EQ(r.err, error(c.message));
  }

  // An ODE model with the HDAE part sizes that do not add up is accepted:
  // the sums are checked for HDAE models only.
  TearDown();
  SetUp();
  // INFO(1) is still 0 here. The parts add up to 9 while the model has 3 states, which an HDAE
  // model would not be allowed.
  fixture.dim[11] = 6;
  fixture.dim[12] = 3;
  SetupResult r = setup();
  EXPECT_EQ(r.ierr, 0) << r.err;
}

TEST_F(DsblockTest, AFailingDefinitionFailsTheSetUp) {
  struct Case {
    void (*edit)(FixtureConfig&);
    std::string message;
  };
  const Case cases[] = {
      // One state signal announced more than defined.
      {[](FixtureConfig& f) { f.sig[0] = 3; },
       "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: Not enough "
       "X-signals defined\n(number of defined signals : 2,\n number of required signals: 3)\n"},
      // A parameter announced but never defined.
      {[](FixtureConfig& f) { f.sig[5] = 7; },
       "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: Not enough "
       "parameters defined\n(number of defined parameters          : 6,\n number of required "
       "parameters (SIG(6)): 7)\n"},
      // B itself reports an error with IOPT 3.
      {[](FixtureConfig& f) { f.ierrAtIopt = 3; }, ""},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    // The definitions themselves stay those of the full model. Raising an announced count is
    // therefore enough to create a shortage, for example 3 X-signals required against the 2 that
    // are defined.
    c.edit(fixture);
    SetupResult r = setup();
    EXPECT_EQ(r.ierr, 1) << c.message;
    const std::string unresolved =
        warning("Reference name \"nosuch\" for alias \"a_bad\" is unknown.\n");
    // The definitions run to their end before the counts are compared, so the alias warning always
    // comes first. When B reports the error itself, the set-up fails without adding a text of its
    // own.
    EXPECT_EQ(r.err, unresolved + (c.message.empty() ? "" : error(c.message)));
    // A failure at IOPT 3 ends the set-up, so B is not called for start values on an incomplete
    // table.
    EXPECT_EQ(fixture.iopt4Calls, 0);
  }
}

// ---------------------------------------------------------------------------
// Settings utilities

TEST_F(DsblockTest, SettingsDeclarationsAndTheirWarnings) {
  int32_t ierr = -1;
  dsbSettingsDefaults(&ierr);
  EXPECT_EQ(ierr, 0);
  const std::string dd = "Warning in DSblock utility subroutine BLO3DD:\n";
  const std::string di = "Warning in DSblock utility subroutine BLO3DI:\n";
  const std::string de = "Warning in DSblock utility subroutine BLO3DE:\n";
  double scales[2] = {5.0, 6.0};
  // One declaration call: BLO3DD with DVAL = VALUE, BLO3DI with IVAL =
  // VALUE, or BLO3DE with the scaling vector and its length N = VALUE.
  struct Case {
    char routine;  // 'D', 'I' or 'E'
    int32_t type;
    // One double serves all three routines; it is cast to an integer for BLO3DI and BLO3DE.
    double value;
    std::string message;  // empty: accepted silently
  };
  // The order matters, as all cases work on the same settings. For type 5 the valid 7.0 comes
  // first and the refused values after it, which shows that a refusal keeps the earlier value. NaN
  // compares false with everything, so a test for values below zero would let it through.
  const Case cases[] = {
      {'D', 2, 0.0, ""},
      {'D', 1, -5.0, ""},  // stop time is not checked
      {'D', 9, 1.0,
       dd + "Argument TYPE (=9) out of range.\n1 <= TYPE <= 8 required. Call of BLO3DD is "
            "ignored.\n"},
      {'D', 0, 1.0,
       dd + "Argument TYPE (=0) out of range.\n1 <= TYPE <= 8 required. Call of BLO3DD is "
            "ignored.\n"},
      {'D', 5, 7.0, ""},
      {'D', 5, -1e-9,
       dd + "Argument DVAL (=-1.000000e-09) must be >= 0.0 for TYPE = 5.\nCall of BLO3DD is "
            "ignored.\n"},
      {'D', 5, std::nan(""),
       dd + "Argument DVAL (=nan) must be >= 0.0 for TYPE = 5.\nCall of BLO3DD is ignored.\n"},
      {'I', 5, 3, ""},
      {'I', 5, 1,
       di + "(TYPE = 5) Argument IVAL (=1) has to be 2 or 3.\nCall of BLO3DI is ignored.\n"},
      {'I', 7, 1,
       di + "Argument TYPE (=7) has to be in the range\n1 <= TYPE <= 6 (other argument "
            "IVAL=1).\nCall of BLO3DI is ignored.\n"},
      {'I', 1, 0, di + "(TYPE = 1) Argument IVAL (=0) > 0 required.\nCall of BLO3DI is ignored.\n"},
      {'I', 2, -1,
       di + "(TYPE = 2) Argument IVAL (=-1) >= 0 required.\nCall of BLO3DI is ignored.\n"},
      {'I', 3, 2,
       di + "(TYPE = 3) Argument IVAL (=2) has to be 0 or 1.\nCall of BLO3DI is ignored.\n"},
      {'I', 4, 0,
       di + "(TYPE = 4) Argument IVAL (=0) has to be 1, 2 or 3.\nCall of BLO3DI is ignored.\n"},
      {'I', 6, -2,
       di + "(TYPE = 6) Argument IVAL (=-2) >= 0 required.\nCall of BLO3DI is ignored.\n"},
      {'I', 1, 500, ""},
      // The state scaling vector before the set-up has announced the states.
      {'E', 1, 2,
       de + "BLO3DE has to be called in blockB subroutine, if IOPT=3.\nCall of BLO3DE is "
            "ignored.\n"},
  };
  for (const Case& c : cases) {
    int32_t t = c.type;
    double dv = c.value;
    // The value is not converted for BLO3DD cases, because one of them is NaN and casting that to
    // an integer is undefined.
    int32_t iv = c.routine == 'D' ? 0 : static_cast<int32_t>(c.value);
    ::testing::internal::CaptureStderr();
    if (c.routine == 'D')
      BLO3DD(&t, &dv);
    else if (c.routine == 'I')
      BLO3DI(&t, &iv);
    else
      BLO3DE(&t, scales, &iv);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message.empty() ? "" : warning(c.message));
  }
  // Eight doubles and six integers correspond to the type ranges 1 to 8 and 1 to 6, with type n
  // stored at index n - 1.
  double dvals[8];
  int32_t ivals[6], gxd, kxd;
  dsbGetModelSettings(dvals, ivals, &gxd, &kxd);
  EXPECT_EQ(dvals[0], -5.0);
  EXPECT_EQ(dvals[1], 0.0);
  EXPECT_EQ(dvals[4], 7.0);   // the refused values left it
  EXPECT_EQ(dvals[5], 1e-4);  // default tolerance
  EXPECT_EQ(ivals[0], 500);
  EXPECT_EQ(ivals[1], 0);
  // Type 4 was offered only the invalid 0, so this is still the default of 3.
  EXPECT_EQ(ivals[3], 3);
  EXPECT_EQ(ivals[4], 3);

  // Once the states are announced the scaling vector is checked and stored.
  int32_t ierrAlloc = 0;
  int32_t pos = workAllocateOne(2, workDouble, &ierrAlloc);
  int32_t two = 2;
  // Tells BLO3DE how many states there are and where their scales go. Before this call even a
  // correct vector is refused, as the last case above shows.
  dsbSetXScaleTarget(&two, &pos);
  struct DeCase {
    int32_t type, n;
    std::string message;
  };
  const DeCase deCases[] = {
      {2, 2, de + "Argument TYPE (=2) must be 1.\nCall of BLO3DE is ignored.\n"},
      {1, 3,
       de + "Length of x-scaling vector (=3) is wrong.\nHas to be 2. Call of BLO3DE is ignored.\n"},
      {1, 2, ""},
  };
  for (const DeCase& c : deCases) {
    int32_t type = c.type, len = c.n;
    ::testing::internal::CaptureStderr();
    BLO3DE(&type, scales, &len);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message.empty() ? "" : warning(c.message));
  }
  // The accepted call comes last, after two refusals, and its values are found at the position
  // given as target.
  EXPECT_EQ(workD(pos)[0], 5.0);
  EXPECT_EQ(workD(pos)[1], 6.0);
}

TEST_F(DsblockTest, InputOptionsAndSimulatorInquiries) {
  int32_t ierr = 0;
  dsbSettingsDefaults(&ierr);
  const std::string ux = "Warning in DSblock utility subroutine BLO3UX:\n";
  struct Case {
    int32_t gu, gxd, kxd;
    int32_t wantGu, wantGxd, wantKxd;
    std::string message;
  };
  // GU = 2 is permitted without a warning, yet it reads back as 1. In the second case two
  // arguments are wrong, and each gets its own warning, GU before GXD.
  const Case cases[] = {
      {2, 0, 5, 1, 0, 1, warning(ux + "Argument KXD (=5) has to be 0 or 1. KXD = 1 assumed.\n")},
      {3, 2, 0, 1, 1, 0,
       warning(ux + "Argument GU (=3) has to be 0, 1 or 2. GU = 1 assumed.\n") +
           warning(ux + "Argument GXD (=2) has to be 0 or 1. GXD = 1 assumed.\n")},
      {0, 1, 1, 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    // The second argument is given as 99 to show that it has no effect: the matching word reads
    // back as 0 in every case.
    int32_t gu = c.gu, unused = 99, gxd = c.gxd, kxd = c.kxd;
    ::testing::internal::CaptureStderr();
    BLO3UX(&gu, &unused, &gxd, &kxd);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    double dv[8];
    int32_t iv[6], g, k, word;
    dsbGetModelSettings(dv, iv, &g, &k);
    dsbGetInputOption(&gu, &word);
    EXPECT_EQ(gu, c.wantGu);
    EXPECT_EQ(g, c.wantGxd);
    EXPECT_EQ(k, c.wantKxd);
    EXPECT_EQ(word, 0);
  }

  // Simulator settings before the start of integration: the defaults.
  struct Inquiry {
    int32_t type;
    double dval;
    int32_t ival;
  };
  const Inquiry defaults[] = {
      {1, 0.0, 2}, {2, 0.0, 100}, {3, 0.0, 20}, {4, 1e-10, 0}, {5, 1e-4, 0}};
  for (const Inquiry& q : defaults) {
    int32_t type = q.type, e = -1, iv = -1;
    double dv = -1;
    BLO3SID(&type, &dv, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(dv, q.dval) << q.type;
    // Type 5 exists for the double inquiry only. Asking BLO3SII for it is an error, which is
    // tested further down.
    if (q.type <= 4) {
      BLO3SII(&type, &iv, &e);
      EXPECT_EQ(iv, q.ival) << q.type;
    }
  }
  double simD[5] = {2e-14, 1e-6, 10.0, 1e-9, 1e-6};
  int32_t simI[4] = {3, 0x46, 30, 1};
  dsbImportSimulatorSettings(simD, simI);
  // After the import both routines answer with the entry at TYPE - 1 of the imported arrays
  // instead of the defaults.
  for (int32_t type = 1; type <= 5; ++type) {
    int32_t e = -1, iv = -1;
    double dv = -1;
    BLO3SID(&type, &dv, &e);
    EXPECT_EQ(dv, simD[type - 1]);
    if (type <= 4) {
      BLO3SII(&type, &iv, &e);
      EXPECT_EQ(iv, simI[type - 1]);
    }
  }
  // Inquiries of unknown settings answer the fallback.
  int32_t bad = 0, e = 0, iv = 7;
  double dv = 7.0;
  ::testing::internal::CaptureStderr();
  BLO3SID(&bad, &dv, &e);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      warning(
          "Warning in DSblock utility subroutine BLO3SID:\nInput argument TYPE (=0) "
          "has to be 1, 2, 3, 4 or 5.\nOutput arguments are set to DVAL = 0.0 and IERR = 1.\n"));
  // The output variable held 7 before the call, so the 0 is a value that was really written. A
  // caller that ignores IERR gets a defined number.
  EXPECT_EQ(dv, 0.0);
  EXPECT_EQ(e, 1);
  bad = 5;
  ::testing::internal::CaptureStderr();
  BLO3SII(&bad, &iv, &e);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      warning("Warning in DSblock utility subroutine BLO3SII:\nInput argument TYPE (=5) "
              "has to be 1, 2, 3 or 4.\nOutput arguments are set to IVAL = 0 and IERR = 1.\n"));
  EXPECT_EQ(iv, 0);
  EXPECT_EQ(e, 1);

  // Sample time for the model-controlled grid.
  int32_t flag = -1;
  double ts = -1;
  dsbGetSampleTime(&flag, &ts);
  // The flag tells whether the model has set a sample time. While it is 0, the time itself should
  // not be relied on.
  EXPECT_EQ(flag, 0);
  double sample = 0.25;
  dsbSetSampleTime(&sample);
  dsbGetSampleTime(&flag, &ts);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ts, 0.25);
}

TEST_F(DsblockTest, DescriptionTextsAreBlankPaddedFields) {
  int32_t ierr = 0;
  dsbSettingsDefaults(&ierr);
  // The text fields are fixed-length character arrays without a terminator, so their length has to
  // accompany them in both directions.
  char help[10];
  dsbGetBlockHelp(help, sizeof help);
  EXPECT_EQ(std::string(help, 10), "          ");  // no help stored: one blank
  // The lengths of both texts follow at the end, in the order of the texts: 22 for the description
  // and 3 for the version.
  dsbSetBlockDescription("Boiler with controller", "1.2", 22, 3);
  dsbSetBlockHelp("See the manual", 14);
  // Block and model have separate texts. The block description read back below is unaffected by
  // this call.
  dsbSetModelDescription("model text", "v9", 10, 2);
  char descr[12], version[8];
  dsbGetBlockDescription(descr, version, sizeof descr, sizeof version);
  EXPECT_EQ(std::string(descr, 12), "Boiler with ");  // cut to the field
  EXPECT_EQ(std::string(version, 8), "1.2     ");     // padded
  dsbGetBlockHelp(help, sizeof help);
  EXPECT_EQ(std::string(help, 10), "See the ma");
  dsbGetModelDescription(descr, version, sizeof descr, sizeof version);
  EXPECT_EQ(std::string(descr, 12), "model text  ");
  // No model help was set in this test, and the block help stored above does not stand in for it.
  dsbGetModelHelp(help, sizeof help);
  EXPECT_EQ(std::string(help, 10), "          ");
  char name[6];
  int32_t len = 0, kind = -1;
  dsbGetModelName(name, &len, &kind, sizeof name);
  // An unset model name is reported with length 1 and not 0, as a single blank, while the field is
  // still filled with blanks to its full size.
  EXPECT_EQ(len, 1);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(std::string(name, 6), "      ");
}

// ---------------------------------------------------------------------------
// Parameter and signal definitions, checked in count mode (no table).

struct DefinitionCase {
  const char* what;
  std::function<void()> calls;
  std::string message;  // printed error text (empty: none)
  int32_t checkIerr;    // error word of the completeness check
};

// Runs each case as begin, definitions, completeness check. begin restarts the counters, so an
// error state left by one case does not silence the messages of the next.
void runDefinitionCases(const DefinitionCase* cases, size_t n, const std::function<void()>& begin,
                        const std::function<void(int32_t*)>& check) {
  for (size_t i = 0; i < n; ++i) {
    const DefinitionCase& c = cases[i];
    begin();
    ::testing::internal::CaptureStderr();
    c.calls();
    int32_t ierr = -1;
    // Inside the capture because the text may come from a definition or from this check. After a
    // refused definition it adds no second message and only passes the error on through IERR.
    check(&ierr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message.empty() ? "" : error(c.message)) << c.what;
    EXPECT_EQ(ierr, c.checkIerr) << c.what;
  }
}

TEST_F(DsblockTest, ParameterDefinitionRefusals) {
  int32_t one = 1, two = 2, seven = 7;
  int32_t d20[2] = {2, 0}, d22[2] = {2, 2}, d3[1] = {3}, d2[1] = {2};
  // Three parameters: three double, one integer and one logical element.
  int32_t np = 3;
  // Elements by type in the order double, integer, logical. The definitions have to match both
  // this and the number of parameters, which are checked separately.
  int32_t ndims[3] = {3, 1, 1};
  // Captures np and ndims by reference, so the change to zero parameters near the end of the test
  // takes effect without a second lambda.
  auto begin = [&] {
    int32_t idblo = 1, mode = 0, ierr = -1;
    dsbParametersBegin("dsblock ", &idblo, &np, ndims, &mode, &ierr, 8);
    // An assertion in a lambda leaves only the lambda. The case would still go on to its
    // definitions after a failed start.
    ASSERT_EQ(ierr, 0);
  };
  auto check = [](int32_t* ierr) { dsbParametersCheck(ierr); };
  const std::string rx = "Error in DSblock utility subroutine BLO3Rx:\n";
  const std::string tail = "You have to modify your blockB subroutine correspondingly.\n";
  const std::string after =
      "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: ";
  const DefinitionCase cases[] = {
      {"complete",
       [&] {
         blo3rDouble("pa", "", &one, d3, 2, 0);
         blo3pInteger("n", "", 1, 0);
         blo3pLogical("b", "", 1, 0);
       },
       "", 0},
      {"ndim 7", [&] { blo3rDouble("arr", "", &seven, d22, 3, 0); },
       rx +
           "Argument NDIM (= 7) of DOUBLE parameter arr is wrong.\nMust be in the range 1 <= "
           "NDIM <= 6.\n" +
           tail,
       1},
      {"dim zero", [&] { blo3rDouble("arr", "", &two, d20, 3, 0); },
       rx + "Argument DIM(2) = 0 of DOUBLE parameter arr is wrong.\nMust be greater than zero.\n" +
           tail,
       1},
      {"2 x 2 doubles where 3 are announced", [&] { blo3rDouble("m", "", &two, d22, 1, 0); },
       rx +
           "Definition of DOUBLE parameter m with its\n4 array elements is rejected, since "
           "more\nparameter elements defined as required\n(number of already defined parameter "
           "elements: 0,\n maximum number of parameter elements        : 3).\n" +
           tail,
       1},
      {"one parameter too many; later definitions silent",
       [&] {
         // The first three definitions use up all that is announced. q is refused with a message,
         // while r after it is refused silently, so one mistake does not cause a series of texts.
         blo3rDouble("pa", "", &one, d3, 2, 0);
         blo3pInteger("n", "", 1, 0);
         blo3pLogical("b", "", 1, 0);
         blo3pInteger("q", "", 1, 0);
         blo3pInteger("r", "", 1, 0);
       },
       "Error in DSblock utility subroutine BLO3Px/BLO3Rx:\nDefinition of INTEGER parameter q "
       "is rejected, since all\nrequired 3 parameters are already defined.\n" +
           tail,
       1},
      {"too few parameters", [&] { blo3pLogical("b", "", 1, 0); },
       after + "Not enough parameters defined\n(number of defined parameters          : 1,\n "
               "number of required parameters (SIG(6)): 3)\n",
       1},
      {"integer elements are checked first",
       [&] {
         // Two doubles from pa and one from c make the 3 required, and the logical is there too.
         // The number of parameters is also right, which leaves the integer element, 0 of 1, as
         // the only shortage.
         blo3rDouble("pa", "", &one, d2, 2, 0);
         blo3pLogical("b", "", 1, 0);
         blo3pDouble("c", "", 1, 0);
       },
       after +
           "Not enough parameter elements defined\n(number of defined parameter elements : 0,\n "
           "number of required parameter elements: 1)\n",
       1},
      {"double elements missing",
       [&] {
         // Three parameters are defined, as announced, so the first count passes. The shortage
         // shows only in the elements: 1 double of the 3 required.
         blo3pDouble("a", "", 1, 0);
         blo3pInteger("n", "", 1, 0);
         blo3pLogical("b", "", 1, 0);
       },
       after +
           "Not enough parameter elements defined\n(number of defined parameter elements : 1,\n "
           "number of required parameter elements: 3)\n",
       1},
  };
  runDefinitionCases(cases, sizeof cases / sizeof cases[0], begin, check);

  // NP = 0 defines nothing: the check passes and the vectors are empty.
  np = 0;
  ndims[0] = ndims[1] = ndims[2] = 0;
  const DefinitionCase none[] = {{"no parameters", [] {}, "", 0}};
  runDefinitionCases(none, 1, begin, check);
  EXPECT_EQ(parameterVector.dp, 10000);
  EXPECT_EQ(parameterVector.ip, 10000);
  EXPECT_EQ(parameterVector.lp, 10000);
}

TEST_F(DsblockTest, SignalDefinitionRefusals) {
  int32_t one = 1, two = 2, seven = 7;
  int32_t d30[2] = {3, 0}, d3[1] = {3}, d44[1] = {44}, d2[1] = {2};
  // X: 1 signal of 2 elements (so D too); Z: 1 of 44; W: 2 of 2; A: 1 of 1.
  int32_t sigs[7] = {1, 0, 0, 1, 2, 1, 1};
  // Element counts in the order X, U, Y, Z, W, D and aliases. D has to equal X, as every state has
  // a derivative.
  int32_t dims[7] = {2, 0, 0, 44, 2, 2, 1};
  auto begin = [&] {
    int32_t mode = 0, ierr = -1;
    dsbSignalsBegin(sigs, dims, &mode, &ierr);
    ASSERT_EQ(ierr, 0);
  };
  auto check = [](int32_t* ierr) { dsbSignalsCheck(ierr); };
  // The one set of definitions that fits the announced counts. It captures by reference and is
  // also run after an error, to show that the correct definitions which follow are silent.
  auto complete = [&] {
    blo3tState("x", "", &one, d2, 1, 0);
    blo3tDerivative("der(x)", "", &one, d2, 6, 0);
    blo3tIndicator("Z", "", &one, d44, 1, 0);
    blo3sAuxiliary("w1", "", 2, 0);
    blo3sAuxiliary("w2", "", 2, 0);
    int32_t type = 1, index = 1;
    int16_t sign = -1;
    blo3sAlias("a", "", &type, &index, &sign, 1, 0);
  };
  const std::string tx = "Error in DSblock utility subroutine BLO3Tx:\n";
  const std::string tail = "You have to modify your blockB subroutine correspondingly.\n";
  const std::string after =
      "Error in DSblock, after subroutine blockB has been called\nwith iopt=2: ";
  const DefinitionCase cases[] = {
      {"complete, one indicator vector of 44", complete, "", 0},
      {"ndim 7", [&] { blo3tState("xs", "", &seven, d3, 2, 0); },
       tx + "Argument NDIM (= 7) of X-signal xs is wrong.\nMust be in the range 1 <= NDIM <= 6.\n" +
           tail,
       1},
      {"dim zero", [&] { blo3tIndicator("zz", "", &two, d30, 2, 0); },
       tx + "Argument DIM(2) = 0 of Z-signal zz is wrong.\nMust be greater than zero.\n" + tail, 1},
      {"second indicator signal",
       [&] {
         // The single Z signal announced is used up by this vector of 44, so z2 is refused for the
         // number of signals and not for the number of elements.
         blo3tIndicator("Z", "", &one, d44, 1, 0);
         blo3sIndicator("z2", "", 2, 0);
         complete();  // silent after the error
       },
       "Error in DSblock utility subroutine BLO3Sx/BLO3Tx:\nDefinition of Z-signal z2 is "
       "rejected, since all\nrequired 1 signals are already defined.\n" +
           tail,
       1},
      {"too many auxiliary elements", [&] { blo3tAuxiliary("wv", "", &one, d3, 2, 0); },
       "Error in DSblock utility subroutine BLO3Sx:\nDefinition of signal \"wv\" is rejected "
       "since for this signal\ncategory already 0 elements defined, which is the maximum.\n" +
           tail,
       1},
      {"states missing", [] {},
       after + "Not enough X-signals defined\n(number of defined signals : 0,\n number of "
               "required signals: 1)\n",
       1},
      {"derivative elements missing",
       [&] {
         blo3tState("x", "", &one, d2, 1, 0);
         // A scalar derivative for a state of two elements: the number of D-signals is right at 1,
         // but only 1 of 2 elements exists. The alias is left out as well, yet the exact
         // comparison allows only the text about the D elements.
         blo3sDerivative("der(x)", "", 6, 0);
         blo3tIndicator("Z", "", &one, d44, 1, 0);
         blo3sAuxiliary("w1", "", 2, 0);
         blo3sAuxiliary("w2", "", 2, 0);
       },
       after + "Not enough D-signal elements defined\n(number of defined signal elements : 1,\n "
               "number of required signal elements: 2)\n",
       1},
  };
  runDefinitionCases(cases, sizeof cases / sizeof cases[0], begin, check);
}

TEST_F(DsblockTest, BlockReportListsTheDescription) {
  SetupResult r = setup();
  ASSERT_EQ(r.ierr, 0) << r.err;
  // Block 1 is printed. The report goes to stdout, unlike the messages, so the other capture is
  // used.
  int32_t n = 1, a = 0;
  ::testing::internal::CaptureStdout();
  dsbDescriptionPrint(&n, &a, &a);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Fragments that are searched for separately, so text between them is free to change. They cover
  // both kinds of counts: 2 state signals, x and s, but 3 elements in the vector X.
  const char* lines[] = {
      "\nDSblock                    : dsblock\n",
      "   Instantiation type      : Only one model of DSblock possible\n",
      "   Model type              : explicit Ordinary Differential Equation (ODE)\n",
      "   Step events             : no\n",
      "\nNumber of signals\n   State/descriptor        : 2\n   Input                   : 1\n",
      "   Parameter               : 6\n",
      "\nDimensions of vectors\n   State/descriptor   X    : 3\n",
      "   Integer work array IUSER: 4\n",
      "   HDAE right hand side F_1: 3\n",
      "\nSignal definitions:\n",
      "\nModel parameters:\n",
  };
  // Prints the missing fragment together with the whole report, as the spacing must match exactly
  // and a difference is hard to find otherwise.
  for (const char* l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n---\n" << out;
}

}  // namespace
