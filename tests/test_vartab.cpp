// Run-time variable table: registration, element names and positions,
// aliases, counter refusals, initial-value tables and lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/msg.h"
#include "files/dsin.h"
#include "files/vartab.h"

namespace {

// Registers signals, parameters and aliases in the run-time variable table and checks what it then
// holds. A test announces the parameter count, allocates the table from the counts per class,
// registers its variables through the aadcs_ and aadcp_ calls, and only then reads records, alias
// targets, start-value tables or lookups. All of this works on the one global vartab, so the
// fixture resets it before and after a test. Refusals are printed to standard error, where tests
// capture them and compare the whole text.
std::string warning(const std::string& text) {
  return "\n... Warning message from ?????\n" + text + "\n";
}
std::string error(const std::string& text) {
  return "\n... Error message from ?????\n" + text + "\n";
}

// A test calls allocate() before it registers anything, because the counts given there are the
// limits that later registrations are checked against. Record 0 is the time, so the first
// registered variable is rec(1).
class VartabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgReset();
    vartabReset();
  }
  void TearDown() override { vartabReset(); }

  // A table for `counts` (X U Y Z W D A) and `nParams` double parameters.
  void allocate(std::vector<int32_t> counts, int32_t nParams) {
    // The start value of -1 makes sure that the 0 checked below was written by the calls.
    int32_t ierr = -1;
    vartabSetParameterCount(nParams, 0, 0, &ierr);
    // The 1 is the time record. Parameters are left out of the total because the table adds them
    // itself: counts {1, 0, 0, 0, 2, 0, 0} with one parameter give 4 here and 5 records in the
    // table.
    int32_t total = 1;
    for (int32_t c : counts) total += c;
    vartabAllocate(total, counts.data(), &ierr);
    // A failing ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after the failure is recorded.
    ASSERT_EQ(ierr, 0);
  }
  const RunVariable& rec(int32_t i) { return vartab.runVariables[i]; }
};

TEST_F(VartabTest, VectorElementsGetSubscriptsWithTheFirstDimensionFastest) {
  allocate({6, 1, 0, 0, 0, 0, 0}, 0);
  int32_t ierr = -1;
  const int32_t dims[2] = {2, 3};
  aadcs_s_vector("x", "states", 1, 2, dims, 6, &ierr);
  ASSERT_EQ(ierr, 0);
  const char* names[6] = {"x(1,1)", "x(2,1)", "x(1,2)", "x(2,2)", "x(1,3)", "x(2,3)"};
  // The elements follow the time record, so element k is in record 1 + k. Its elementIndex is also
  // 1 + k, since time takes column 0 of the row and the states come next.
  for (int k = 0; k < 6; ++k) {
    EXPECT_STREQ(rec(1 + k).name, names[k]);
    EXPECT_STREQ(rec(1 + k).description, "states");
    EXPECT_EQ(rec(1 + k).category, rvState);
    EXPECT_EQ(rec(1 + k).elementIndex, 1 + k);
  }
  EXPECT_STREQ(rec(0).name, "Time");
  EXPECT_STREQ(rec(0).description, "Time in [s]");
  EXPECT_EQ(rec(0).category, rvTime);
}

TEST_F(VartabTest, ElementIndexFollowsTheResultRowLayout) {
  // Row: time, X(4), U(2), Y(1), Z(3), W(2), D(4).
  allocate({4, 2, 1, 3, 2, 4, 0}, 2);
  int32_t ierr = 0;
  const int32_t two[1] = {2};
  aadcs_s_vector("x", "", 1, 1, two, 2, &ierr);
  aadcs_s__("u", "", 2, &ierr);
  aadcs_s__("w", "", 5, &ierr);
  aadcs_s__("z", "", 4, &ierr);
  aadcs_s__("dx", "", 6, &ierr);
  aadcs_s__("y", "", 3, &ierr);
  aadcp_s_scalar("p1", "", 3, &ierr);
  aadcs_s__("u2", "", 2, &ierr);
  aadcp_s_scalar("p2", "", 3, &ierr);
  ASSERT_EQ(ierr, 0);
  struct Case {
    const char* name;
    int32_t category;
    int32_t elementIndex;
  };
  // With time at 0, the classes start at X 1, U 5, Y 7, Z 8, W 11 and D 13. An element's index is
  // its class start plus its place within the class, whatever the order of registration: u2 comes
  // after y but gets 5 + 1 = 6. Parameters are not part of the row and count from 0 on their own.
  // The indicator z carries the category rvTime.
  const Case cases[] = {
      {"x(1)", rvState, 1}, {"x(2)", rvState, 2},     {"u", rvInput, 5},  {"w", rvAuxiliary, 11},
      {"z", rvTime, 8},     {"dx", rvDerivative, 13}, {"y", rvOutput, 7}, {"p1", rvParameter, 0},
      {"u2", rvInput, 6},   {"p2", rvParameter, 1},
  };
  // The time, the two elements of x and eight scalars fill records 0 to 10, so the next free one
  // is 11.
  ASSERT_EQ(vartab.next, 11);
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(rec(i + 1).name, cases[i].name);
    EXPECT_EQ(rec(i + 1).category, cases[i].category) << cases[i].name;
    EXPECT_EQ(rec(i + 1).elementIndex, cases[i].elementIndex) << cases[i].name;
  }
  EXPECT_EQ(rec(8).isConstant, 1);  // parameters are constants
  EXPECT_EQ(vartabInputCount(), 2);
  // Inputs are numbered from 0 in the order in which they were registered.
  EXPECT_STREQ(vartabInputName(1), "u2");
  EXPECT_STREQ(vartabStateName(0), "x(1)");
  EXPECT_EQ(vartabStateName(2), nullptr);  // announced but not defined
}

TEST_F(VartabTest, AliasesKeepTheirTargetInTheirOwnFields) {
  allocate({2, 0, 0, 0, 3, 0, 6}, 1);
  int32_t ierr = 0;
  aadcs_sa__("early", "", 5, 3, 1, &ierr);  // auxiliary 3, defined later
  aadcs_s__("x1", "", 1, &ierr);
  aadcs_s__("x2", "", 1, &ierr);
  aadcp_s_scalar("p", "", 3, &ierr);
  aadcs_sa__("negx", "", 1, 2, -1, &ierr);
  aadcs_sa__("ap", "", 7, 1, 1, &ierr);
  aadcs_s__("w1", "", 5, &ierr);
  aadcs_s__("w2", "", 5, &ierr);
  aadcs_s__("w3", "", 5, &ierr);
  // A target given by name is looked up during the call, so w2 must be registered already. A
  // target given by class and index, as for "early", may follow later.
  aadcs_sa_byname("byname", "", "w2", -1, &ierr);
  const int32_t two[1] = {2};
  // The elements of a vector alias point at consecutive targets from the given index on: av(1) at
  // state 1 and av(2) at state 2.
  aadcs_sa_vector("av", "", 1, 1, 1, two, 2, 1, &ierr);
  ASSERT_EQ(ierr, 0);
  struct Case {
    const char* name;
    int32_t aliasType;
    int32_t aliasElement;
    int32_t sign;
    const char* target;
  };
  // Calls take element numbers from 1, while aliasElement counts from 0: "early" asks for
  // auxiliary 3 and stores 2.
  const Case cases[] = {
      {"early", vtW, 2, 1, "w3"},   {"negx", vtX, 1, -1, "x2"}, {"ap", vtP, 0, 1, "p"},
      {"byname", vtW, 1, -1, "w2"}, {"av(1)", vtX, 0, 1, "x1"}, {"av(2)", vtX, 1, 1, "x2"},
  };
  for (const Case& c : cases) {
    int32_t r = -1;
    // Aliases and their targets are mixed in the table, so the record is searched by name instead
    // of being computed from the case number.
    for (int32_t i = 1; i < vartab.next; ++i)
      if (std::string(rec(i).name) == c.name) r = i;
    ASSERT_GE(r, 1) << c.name;
    EXPECT_EQ(rec(r).category, rvAlias);
    EXPECT_EQ(rec(r).aliasType, c.aliasType) << c.name;
    EXPECT_EQ(rec(r).aliasElement, c.aliasElement) << c.name;
    EXPECT_EQ(rec(r).aliasSign, c.sign) << c.name;
    // The alias's own fields are untouched by its target data.
    EXPECT_EQ(rec(r).isConstant, 0);
    EXPECT_EQ(rec(r).resultColumn, 0);
    // The target record is asked for after all registrations, which is why "early" can reach w3
    // although w3 was defined after it.
    const int32_t t = vartabAliasTarget(r);
    ASSERT_GE(t, 1) << c.name;
    EXPECT_STREQ(rec(t).name, c.target);
  }
}

TEST_F(VartabTest, BadAliasesWarnAndStayUnresolved) {
  allocate({2, 0, 0, 0, 1, 0, 5}, 0);
  int32_t ierr = 0;
  aadcs_s__("x1", "", 1, &ierr);
  struct Case {
    const char* name;
    std::string message;
  };
  std::vector<Case> cases;
  std::string err;
  // Runs one call and leaves what it printed in err, replacing the text of the call before. A
  // silent call therefore leaves an empty string.
  auto capture = [&](auto call) {
    ::testing::internal::CaptureStderr();
    call();
    err = ::testing::internal::GetCapturedStderr();
  };
  capture([&] { aadcs_sa_byname("a1", "", "v", 1, &ierr); });
  EXPECT_EQ(err, warning("Reference name \"v\" for alias \"a1\" is unknown.\n"));
  capture([&] { aadcs_sa__("a2", "", 8, 1, 1, &ierr); });
  EXPECT_EQ(err, warning("Type (= 8) of alias signal \"a2\" not in range 1..7\n"));
  // The range in the message comes from the two announced states, not from the single one
  // registered so far.
  capture([&] { aadcs_sa__("a3", "", 1, 3, 1, &ierr); });
  EXPECT_EQ(err, warning("Index (= 3) of alias signal \"a3\" is not in\nrange 1..2\n"));
  capture([&] { aadcs_sa__("a4", "", 9999, 1, 1, &ierr); });
  EXPECT_EQ(err, "");  // the unresolved-reference mark is silent
  const int32_t two[1] = {2};
  // Two elements from index 2 on would cover states 2 and 3, and only two are announced. The whole
  // vector is refused, yet both of its elements still get a record.
  capture([&] { aadcs_sa_vector("a5", "", 1, 2, 1, two, 2, 1, &ierr); });
  EXPECT_EQ(err, warning("Index (= 2..3) of alias signal \"a5\" not in\nrange 1..2\n"));
  EXPECT_EQ(ierr, 0);  // warnings only
  // The time, x1, a1 to a4 and the two elements of a5 make eight records. A refused alias keeps
  // its place in the table, with sign 0 and element -1 to mark it as unresolved.
  ASSERT_EQ(vartab.next, 8);
  for (int32_t r = 2; r < 8; ++r) {
    EXPECT_EQ(rec(r).category, rvAlias);
    EXPECT_EQ(rec(r).aliasSign, 0) << rec(r).name;
    EXPECT_EQ(rec(r).aliasElement, -1);
    EXPECT_EQ(vartabAliasTarget(r), -1) << rec(r).name;
  }
  // An alias of a state element that is announced but never defined has no target.
  capture([&] { aadcs_sa__("a6", "", 1, 2, 1, &ierr); });
  EXPECT_EQ(err, "");
  // Record 8 is a6, the last of the 1 + 2 + 1 + 5 = 9 records. Its index 2 passes the range check
  // silently, but no record defines that state, so the search for the target gives -1.
  EXPECT_EQ(vartabAliasTarget(8), -1);
}

TEST_F(VartabTest, CounterOverrunsAreErrors) {
  std::string err;
  int32_t ierr = 0;
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so each call carries its own
    // dimensions and gets ierr as its argument.
    void (*call)(int32_t*);
    std::string message;
  };
  const Case cases[] = {
      {"second state", [](int32_t* e) { aadcs_s__("s2", "", 1, e); },
       error(
           "Error should never occur. Wrong counters.\ntyp = 1, ndim = 0, idim = 0, name = s2\n")},
      {"vector too long",
       [](int32_t* e) {
         const int32_t d[1] = {3};
         aadcs_s_vector("v", "", 5, 1, d, 3, e);
       },
       error("Error should never occur. Wrong counters.\ntyp = 5, ndim = 1, idim = 0, nelem = 3, "
             "name = v\n")},
      {"second parameter", [](int32_t* e) { aadcp_s_scalar("q", "", 3, e); },
       error("Error should never occur, too many parameters.\n")},
      {"parameter array too long",
       [](int32_t* e) {
         const int32_t d[1] = {2};
         aadcp_s__("pa", "", 3, 1, d, 2, e);
       },
       error("Error should never occur. Wrong counters.\ntyp = 3, npdim = 1, ipdim = 1, nelem = 2, "
             "name = pa\n")},
      {"parameter type", [](int32_t* e) { aadcp_s__("pt", "", 2, 0, nullptr, 1, e); },
       error("Error should never occur, typ information of parameter is wrong.\n")},
  };
  // One state, two auxiliaries and one parameter are allowed. The state and the parameter are used
  // up at once, so the next of either kind must fail, and a vector of three auxiliaries is too
  // long from the start.
  allocate({1, 0, 0, 0, 2, 0, 0}, 1);
  aadcs_s__("s1", "", 1, &ierr);
  aadcp_s_scalar("p", "", 3, &ierr);
  ASSERT_EQ(ierr, 0);
  for (const Case& c : cases) {
    // Cleared for each case, because the refusal before it left a 1 that would hide a call that
    // reports nothing.
    ierr = 0;
    ::testing::internal::CaptureStderr();
    c.call(&ierr);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.message) << c.what;
    EXPECT_EQ(ierr, 1) << c.what;
  }
  // Still the time, s1 and p: a refused registration must not take up a record, not even part of a
  // vector.
  EXPECT_EQ(vartab.next, 3);

  // A full table refuses a parameter even when the count allows it.
  vartabReset();
  allocate({0, 0, 0, 0, 0, 0, 0}, 0);
  // The limit is raised by hand after the allocation, so the count check passes. The only record
  // is taken by the time, and it is the check for room in the table that must refuse the
  // parameter.
  vartab.maxCount[vtP] = 1;  // count allows one, the table has no room
  ::testing::internal::CaptureStderr();
  aadcp_s_scalar("p", "", 3, &ierr);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            error("Error should never occur, too many of something detected for parameters\n"));
}

TEST_F(VartabTest, ConstantMarksAndAttributes) {
  allocate({1, 0, 0, 0, 2, 0, 0}, 0);
  int32_t ierr = 0;
  aadcs_s__("w1", "", 5, &ierr);
  // The constant mark and the attribute word both go to the signal registered last, here w1. They
  // must therefore follow its registration directly, before x is added.
  vartabMarkConstant(3.0, &ierr);
  vartabSetSignalAttributes(0x202);
  aadcs_s__("x", "", 1, &ierr);
  ::testing::internal::CaptureStderr();
  // The signal registered last is now the state x. The refusal is only a warning: ierr stays 0 and
  // record 2 keeps isConstant at 0.
  vartabMarkConstant(2.5, &ierr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, warning("Function \"blo3co\" in DSblock is called to define a\nstate or state "
                         "derivative constant (\"x=2.500000e+00\").\nThis is not possible.\n"));
  EXPECT_EQ(ierr, 0);
  vartabSetSignalAttributes(0);  // a word of 0 changes nothing
  aadcs_s__("w2", "", 5, &ierr);
  EXPECT_EQ(rec(1).isConstant, 1);
  EXPECT_EQ(rec(1).attributes, 0x202);
  EXPECT_EQ(rec(2).isConstant, 0);
  EXPECT_EQ(rec(2).attributes, 0);
  EXPECT_EQ(rec(3).isConstant, 0);
}

TEST_F(VartabTest, InitialTablesSkipTimeIndicatorsAndAliasesAndTakeStartValues) {
  // Parameters: double scalar, integer scalar, logical scalar, integer array.
  int32_t ierr = 0;
  // One double, three integers (n and the two elements of na) and one logical, five parameters in
  // all.
  vartabSetParameterCount(1, 3, 1, &ierr);
  int32_t counts[7] = {2, 1, 0, 2, 1, 2, 3};
  // These are 12 records without the parameters; the table adds the five, which gives 17.
  vartabAllocate(1 + 2 + 1 + 2 + 1 + 2 + 3, counts, &ierr);
  ASSERT_EQ(ierr, 0);
  const int32_t two[1] = {2};
  aadcs_sa__("aw", "", 5, 1, 1, &ierr);
  aadcs_s_vector("x", "", 1, 1, two, 2, &ierr);
  aadcs_s_vector("Z", "", 4, 1, two, 2, &ierr);
  aadcp_s_scalar("n", "", 1, &ierr);
  aadcs_sa__("ax", "", 1, 1, -1, &ierr);
  aadcs_s_vector("der(x)", "", 6, 1, two, 2, &ierr);
  aadcp_s_scalar("b", "", -1, &ierr);
  aadcs_s__("u", "", 2, &ierr);
  aadcs_sa__("ap", "", 7, 2, 1, &ierr);
  aadcp_s_scalar("p", "", 3, &ierr);
  aadcp_s__("na", "", 1, 1, two, 2, &ierr);
  aadcs_s__("w", "", 5, &ierr);
  ASSERT_EQ(ierr, 0);
  // All 17 announced records must be in use here, so that the start-value tables are built from a
  // complete table.
  ASSERT_EQ(vartab.next, vartab.nrec);
  ASSERT_EQ(vartabAllocateInitial(), 0);

  int32_t np, nx, ny, nu, nw;
  InitialValueEntry* e = nullptr;
  char** names = vartabInitialTables(&np, &nx, &ny, &nu, &nw, &e);
  EXPECT_EQ(np, 5);
  EXPECT_EQ(nx, 2);
  EXPECT_EQ(ny, 0);
  EXPECT_EQ(nu, 1);
  EXPECT_EQ(nw, 1);
  // States count twice, once for the value and once for the derivative: 5 + 2 * 2 + 0 + 1 + 1 =
  // 11.
  ASSERT_EQ(vartab.ni, np + 2 * nx + ny + nu + nw);
  struct Case {
    const char* name;
    int32_t category;
    int32_t dataType;
    int32_t kind;
  };
  // The entries keep the order of registration, with time, indicators and aliases left out.
  // States, inputs and parameters begin as fixed, derivatives and auxiliaries as free.
  const Case cases[] = {
      {"x(1)", ivState, ivReal, ivFixed},
      {"x(2)", ivState, ivReal, ivFixed},
      {"n", ivParameter, ivInteger, ivFixed},
      {"der(x)(1)", ivStateDerivative, ivReal, ivFree},
      {"der(x)(2)", ivStateDerivative, ivReal, ivFree},
      {"b", ivParameter, ivBoolean, ivFixed},
      {"u", ivInput, ivReal, ivFixed},
      {"p", ivParameter, ivReal, ivFixed},
      {"na(1)", ivParameter, ivReal, ivFixed},
      {"na(2)", ivParameter, ivReal, ivFixed},
      {"w", ivAuxiliary, ivReal, ivFree},
  };
  ASSERT_EQ(vartab.ni, 11);
  for (int k = 0; k < 11; ++k) {
    EXPECT_STREQ(names[k], cases[k].name);
    EXPECT_EQ(e[k].category, cases[k].category) << cases[k].name;
    EXPECT_EQ(e[k].dataType, cases[k].dataType) << cases[k].name;
    EXPECT_EQ(e[k].kind, cases[k].kind) << cases[k].name;
    EXPECT_EQ(e[k].value, 0.0);
  }

  // Start values land on their element's entry although aliases and
  // indicators are interleaved; parameters count by definition order.
  vartabSetStartValue(2, 2, 1.5, -1.0, 9.0, 2.0, 0);  // x(2)
  // The class numbers here differ from those used for registration: 1 is a parameter, 2 a state, 3
  // a derivative, 5 an input and 6 an auxiliary. The last argument sets the kind: 1 fixed, 2
  // desired, 3 free; with 0 the state x(2) stays fixed. The parameters are n, b, p, na(1), na(2),
  // so the fourth is na(1), which is entry 8.
  vartabSetStartValue(1, 4, 4.0, 0.0, 0.0, 0.0, 3);   // 4th parameter element: na(1)
  vartabSetStartValue(6, 1, 7.0, 0.0, 0.0, 0.0, 2);   // w, desired
  vartabSetStartValue(3, 1, -2.0, 0.0, 0.0, 0.0, 1);  // der(x)(1), fixed
  vartabSetStartValue(2, 3, 99.0, 0.0, 0.0, 0.0, 0);  // no third state: ignored
  EXPECT_EQ(e[1].value, 1.5);
  EXPECT_EQ(e[1].min, -1.0);
  EXPECT_EQ(e[1].max, 9.0);
  EXPECT_EQ(e[1].nominal, 2.0);
  EXPECT_EQ(e[1].kind, ivFixed);
  EXPECT_EQ(e[8].value, 4.0);
  EXPECT_EQ(e[8].kind, ivFree);
  EXPECT_EQ(e[10].value, 7.0);
  EXPECT_EQ(e[10].kind, ivDesired);
  // No weight had been set for w, so making it a desired value gave it the weight 1.
  EXPECT_EQ(e[10].weight, 1.0);
  EXPECT_EQ(e[3].value, -2.0);
  EXPECT_EQ(e[3].kind, ivFixed);
  // These are the entries that no call above addressed; a wrong offset would show up here as a
  // stray value.
  for (int k : {0, 2, 4, 5, 6, 7, 9}) EXPECT_EQ(e[k].value, 0.0) << k;
  // A desired value keeps a weight that is already set.
  e[6].weight = 0.5;
  vartabSetStartValue(5, 1, 3.0, 0.0, 0.0, 0.0, 2);
  EXPECT_EQ(e[6].weight, 0.5);
  EXPECT_EQ(e[6].kind, ivDesired);

  // Aliases point at the right records, also at parameters.
  int32_t t, el, sign;
  vartabFindAlias("ap", &t, &el, &sign);
  EXPECT_EQ(t, vtP);
  // Parameter elements count from 0 in order of definition, so the alias to parameter 2 gives
  // element 1, which is b.
  EXPECT_EQ(el, 1);
  EXPECT_STREQ(rec(vartabRecordOf(t, el)).name, "b");
  // The double p has index 0 and the integers have 1 to 3, so the logical b gets 4 although it was
  // defined second.
  EXPECT_EQ(rec(vartabRecordOf(vtP, 1)).elementIndex, 4);  // DP: doubles, integers, logicals

  // The tables hand out the table's own texts (the input record copies them).
  EXPECT_EQ(names[2], rec(vartabRecordOf(vtP, 0)).name);
  EXPECT_EQ(vartabInitialDescriptions()[2], rec(vartabRecordOf(vtP, 0)).description);
  vartabFreeInitial();
  EXPECT_EQ(vartabInitialTables(&np, &nx, &ny, &nu, &nw, &e), nullptr);
}

TEST_F(VartabTest, LookupsByName) {
  allocate({2, 1, 1, 0, 1, 0, 2}, 2);
  int32_t ierr = 0;
  aadcs_s__("a.b", "", 1, &ierr);
  aadcs_s__("x2", "", 1, &ierr);
  aadcs_s__("y", "", 3, &ierr);
  aadcs_s__("u", "", 2, &ierr);
  aadcp_s_scalar("k", "", 3, &ierr);
  aadcs_sa__("minus", "", 1, 2, -1, &ierr);
  aadcs_sa_byname("lost", "", "nothing", 1, &ierr);
  aadcp_s_scalar("m", "", 3, &ierr);
  aadcs_s__("w", "", 5, &ierr);
  struct Case {
    const char* name;
    bool blanksIgnored;
    int32_t type, element, sign;
  };
  // vartabFindAlias skips blanks and follows an alias to its target, so "minus" gives state
  // element 1 with sign -1. An unresolved alias looks just like an unknown name: -1, -1 and sign
  // 0.
  const Case cases[] = {
      {"a.b", false, vtX, 0, 1},     {"a. b", true, vtX, 0, 1},   {"x2", false, vtX, 1, 1},
      {"m", false, vtP, 1, 1},       {"minus", true, vtX, 1, -1}, {"lost", true, -1, -1, 0},
      {"nothing", false, -1, -1, 0}, {"y", false, vtY, 0, 1},
  };
  for (const Case& c : cases) {
    int32_t t, el, sign;
    vartabFindAlias(c.name, &t, &el, &sign);
    EXPECT_EQ(t, c.type) << c.name;
    EXPECT_EQ(el, c.element) << c.name;
    EXPECT_EQ(sign, c.sign) << c.name;
    // The flag marks the rows left out of the exact search: the name with a blank, and also the
    // aliases, which vartabFind does not return.
    if (!c.blanksIgnored) {
      vartabFind(c.name, &t, &el);
      EXPECT_EQ(t, c.type) << c.name;
      EXPECT_EQ(el, c.element) << c.name;
    }
  }
  int32_t t, el;
  vartabFind("a. b", &t, &el);  // exact names only
  EXPECT_EQ(t, -1);
  vartabFind("minus", &t, &el);  // aliases are not found
  EXPECT_EQ(t, -1);

  char** p = vartabParameterNames();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p[0], "k");
  EXPECT_STREQ(p[1], "m");
  // The caller releases the array of pointers with std::free, but not the names in it.
  std::free(p);
  char** xuy = vartabXuyNames();
  ASSERT_NE(xuy, nullptr);
  // The order is states, inputs, outputs, not that of registration: y was registered before u but
  // comes last.
  const char* expected[4] = {"a.b", "x2", "u", "y"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(xuy[i], expected[i]);
  std::free(xuy);
}

TEST_F(VartabTest, EmptyAndFailedTables) {
  int32_t ierr = 0;
  int32_t zero[7] = {0, 0, 0, 0, 0, 0, 0};
  ::testing::internal::CaptureStderr();
  // A total of 0 leaves no room even for the time record.
  vartabAllocate(0, zero, &ierr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, error("No signal elements defined.\n"));
  EXPECT_EQ(ierr, 1);
  // A model with parameters only still gets its time record.
  vartabSetParameterCount(2, 0, 0, &ierr);
  // ierr was 1 after the refusal above, so the 0 below also shows that an old error does not
  // stick. The table gets 1 + 2 = 3 records, as the parameters are added to the total.
  vartabAllocate(1, zero, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(vartab.nrec, 3);
}

}  // namespace
