// Message output, log file, numbered catalogues and classic-style utilities,
// checked on what reaches standard output, standard error and the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "driver/msg.h"
#include "files/amat.h"
#include "tests/testutil.h"

namespace {

// Redirects standard output and standard error into files while alive.
class Capture {
 public:
  // Flushing first sends text still buffered from before to its old destination instead of into
  // the capture files. The duplicates of descriptors 1 and 2 must be taken before freopen, because
  // afterwards nothing else refers to the original streams and they could not be restored.
  Capture() : out_(dir_.file("out")), err_(dir_.file("err")) {
    std::fflush(nullptr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    std::freopen(out_.c_str(), "w", stdout);
    std::freopen(err_.c_str(), "w", stderr);
  }
  // Restores the streams even when a failed ASSERT leaves the test before it reaches finish(), so
  // later tests and the test report still write to the real output.
  ~Capture() { finish(); }
  // Ends the capture and fills out and err, which stay empty until then, so a test calls it before
  // looking at either. The negative savedOut_ marks a finished capture and makes the second call,
  // from the destructor, do nothing.
  void finish() {
    if (savedOut_ < 0) return;
    // The buffered text has to reach the capture files before dup2 points the descriptors back.
    // Otherwise it would appear on the real streams and be absent from out and err.
    std::fflush(nullptr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
    out = tu::readFile(out_);
    err = tu::readFile(err_);
  }
  std::string out, err;

 private:
  // Declared ahead of out_ and err_ because members are initialized in declaration order and both
  // paths are built from this directory. It is also destroyed after them.
  tu::TempDir dir_;
  std::string out_, err_;
  int savedOut_ = -1, savedErr_ = -1;
};

// The message and classic-style modules keep their state in globals, so each test starts from a
// reset. TearDown resets once more, which closes a log still open before the member dir is
// destroyed.
class Msg : public ::testing::Test {
 protected:
  void SetUp() override {
    msgReset();
    classicReset();
  }
  void TearDown() override { msgReset(); }
  tu::TempDir dir;
};

// The name in both banners is the base name that the tests pass to msgOpenLog, so a test comparing
// against these constants has to open with a path ending in sim. The leading newline belongs to
// the banner.
const std::string warnBanner = "\n... Warning message from sim\n";
const std::string errorBanner = "\n... Error message from sim\n";

}  // namespace

// --- message output ---------------------------------------------------------

TEST_F(Msg, LevelsGoToTheirStreamsAndAllToTheLog) {
  // The same three messages are checked twice: on the console, split by level, and in the log,
  // where all of them appear in call order. The log header keeps the full program path, while the
  // banners show only its last part.
  std::string log = dir.file("log.txt");
  Capture c;
  ASSERT_EQ(msgOpenLog("/some/dir/sim", log.c_str()), 1);
  msgPrint(0, "plain\n");
  msgPrint(1, "careful\n");
  msgPrint(2, "broken\n");
  // The log is read back below, so it has to be closed first; text still in its buffer would be
  // missing from the file.
  msgReset();  // closes the log
  c.finish();
  EXPECT_EQ(c.out, "plain\n");
  EXPECT_EQ(c.err, warnBanner + "careful\n\n" + errorBanner + "broken\n\n");
  std::string text = tu::readFile(log);
  const std::string head = "Log-file of program /some/dir/sim\n(generated: ";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  // The date in its 24-character form, closed by ')', then a blank line.
  size_t close = text.find(")\n\n");
  // Has to be an ASSERT: with npos the sum close + 3 would wrap round to 2, and the comparison
  // below would run on an unrelated part of the text.
  ASSERT_NE(close, std::string::npos);
  // Counts the characters between the end of the header and the closing bracket. The usual ctime
  // text has 24 characters once its newline is dropped, so this also shows that the newline was
  // removed.
  EXPECT_EQ(close - head.size(), 24u);
  EXPECT_EQ(text.substr(close + 3),
            "plain\n" + warnBanner + "careful\n\n" + errorBanner + "broken\n\n");
}

// A null name, the special name nolog and a path that cannot be created all make msgOpenLog return
// 0. Messages must then still reach the console exactly once, and nolog must not be taken as a
// file name, which the last check confirms.
TEST_F(Msg, WithoutLogEachLevelReachesItsConsoleOnce) {
  struct Case {
    const char* logName;
  } cases[] = {{nullptr}, {"nolog"}, {"/nonexistent-dir/x/log.txt"}};
  for (const Case& k : cases) {
    msgReset();
    Capture c;
    EXPECT_EQ(msgOpenLog("sim", k.logName), 0);
    msgPrint(0, "text\n");
    msgPrint(1, "warn\n");
    c.finish();
    // The null case is replaced by a word because streaming a null char pointer is undefined.
    EXPECT_EQ(c.out, "text\n") << (k.logName ? k.logName : "null");
    EXPECT_EQ(c.err, warnBanner + "warn\n\n");
  }
  EXPECT_FALSE(tu::fileExists("nolog"));
}

// With the prefix on, even an unframed level 0 text stays off the console. The prefix is written
// at the start of each call and after each newline that has more text behind it, not after the
// last one. Since it does not depend on the column, "open" followed by " end\n" gives "sim |
// opensim |  end".
TEST_F(Msg, LinePrefixWritesToTheLogAloneAndPrefixesEveryLine) {
  std::string log = dir.file("log.txt");
  Capture c;
  msgOpenLog("sim", log.c_str());
  msgSetPrefix();
  msgPrint(0, "a\nb\n");
  msgText("open");
  msgText(" end\n");
  msgReset();
  c.finish();
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "");
  std::string text = tu::readFile(log);
  size_t body = text.find(")\n\n") + 3;
  EXPECT_EQ(text.substr(body), "sim | a\nsim | b\nsim | opensim |  end\n");
}

// Both kinds of slash separate directories, so "C:\\dir/sub\\sim.exe" gives sim.exe with its
// extension kept. Without a call to msgOpenLog no name is known, and the question marks take its
// place in the banner and in msgProgramName().
TEST_F(Msg, BannerNamesTheBaseNameOrPlaceholder) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{nullptr, "?????"}, {"C:\\dir/sub\\sim.exe", "sim.exe"}, {"plain", "plain"}};
  for (const Case& k : cases) {
    msgReset();
    Capture c;
    if (k.path) msgOpenLog(k.path, nullptr);
    msgPrint(2, "x\n");
    c.finish();
    EXPECT_EQ(c.err, std::string("\n... Error message from ") + k.name + "\nx\n\n");
    EXPECT_STREQ(msgProgramName(), k.name);
  }
}

// The marker y at index 1200 lies beyond the cut and must not appear. The limit applies to the
// text alone, so msgLine still adds its newline after 998 characters. A counted text also ends at
// an embedded NUL: 7 bytes are passed, but only abc is printed.
TEST_F(Msg, CountedTextsAreCutAt998Characters) {
  std::string longText(1500, 'x');
  longText[1200] = 'y';
  std::string withNul = std::string("abc\0def", 7);
  Capture c;
  msgLine(longText.c_str());
  msgLineN("abcdef", 3);
  const int zero = 0;
  msgPrintN(&zero, withNul.data(), 7);
  // msgPrintN adds no newline of its own, so this empty line supplies the one that follows the
  // second abc in the expected text.
  msgLine("");
  c.finish();
  EXPECT_EQ(c.out, std::string(998, 'x') + "\n" + "abc\n" + "abc" + "\n");
}

namespace {
// A scripted clock: each reading returns the next entry. A test copies in at most 8 values and
// sets fakeIndex to 0 before installing the source, and its values have to match, in number and
// order, the readings its calls make.
double fakeClock[8];
int fakeIndex;
double fakeSource() { return fakeClock[fakeIndex++]; }
}  // namespace

// A reading below the previous one is taken as a wrap of a 32-bit counter, and 2^32 is added from
// then on: 4294967000 followed by 100 gives 4294967396. The reading -1 means no clock and yields
// 0. It must not count as a wrap or replace the previous reading, so 300 afterwards still carries
// a single wrap.
TEST_F(Msg, ClockTicksKeepIncreasingAcrossAWrap) {
  const double wrap = 4294967296.0;
  double seq[] = {4294967000.0, 100.0, 200.0, -1.0, 300.0};
  std::memcpy(fakeClock, seq, sizeof seq);
  fakeIndex = 0;
  msgSetClockSource(fakeSource);
  EXPECT_EQ(simClockTicks(), 4294967000.0);
  EXPECT_EQ(simClockTicks(), wrap + 100.0);
  EXPECT_EQ(simClockTicks(), wrap + 200.0);
  EXPECT_EQ(simClockTicks(), 0.0);  // clock unavailable
  EXPECT_EQ(simClockTicks(), wrap + 300.0);
}

// Mode 0 stores the raw millisecond count in start and returns it; mode 1 returns the seconds
// since then, here (3500 - 1000) / 1000 = 2.5. An unavailable clock gives 0 instead of a negative
// difference. The model stopwatch keeps its own start, so 5000 and then 7000 give 2 seconds.
TEST_F(Msg, CpuTimeCountsSecondsAndIsNeverNegative) {
  double seq[] = {1000.0, 3500.0, -1.0, 5000.0, 7000.0};
  std::memcpy(fakeClock, seq, sizeof seq);
  fakeIndex = 0;
  msgSetClockSource(fakeSource);
  double start = 0.0;
  EXPECT_EQ(simCpuTime(&start, 0), 1000.0);
  EXPECT_EQ(start, 1000.0);
  EXPECT_DOUBLE_EQ(simCpuTime(&start, 1), 2.5);
  EXPECT_EQ(simCpuTime(&start, 1), 0.0);  // unavailable clock: no negative time
  // The model stopwatch: the first call starts it, later calls give seconds.
  EXPECT_EQ(simModelCpuTime(), 5000.0);
  EXPECT_DOUBLE_EQ(simModelCpuTime(), 2.0);
}

TEST_F(Msg, ProcessorClockCountsMilliseconds) {
  // clock() counts CLOCKS_PER_SEC ticks per second (a million on Linux); the
  // adapter must give whole milliseconds of the same clock.
  volatile double s = 0.0;
  // Uses up some processor time so that the clock readings are likely to be above zero. The
  // volatile variable keeps the loop from being optimized away.
  for (int i = 0; i < 1000000; ++i) s = s + 1.0 / (i + 1.0);
  double before = simProcessorClockMs();
  std::clock_t raw = std::clock();
  // The raw reading is taken between two adapter readings, so it must lie between them. The upper
  // bound below allows one extra millisecond because the adapter drops the fraction: a raw 12.7 ms
  // may be seen as 12.
  double after = simProcessorClockMs();
  ASSERT_NE(raw, static_cast<std::clock_t>(-1));
  double rawMs = static_cast<double>(raw) * 1000.0 / CLOCKS_PER_SEC;
  EXPECT_LE(before, rawMs);
  EXPECT_GE(after + 1.0, rawMs);
  EXPECT_EQ(after, static_cast<double>(static_cast<long long>(after)));
}

// --- numbered catalogues -----------------------------------------------------

namespace {

// One call and its exact output. The integers and reals are separate lists, and each conversion in
// a template takes the next value from the list of its own type. textLen is the length of one
// fixed field, not of the whole text, which may hold several fields in a row.
struct CatalogueCase {
  int catalogue;  // MsgCatalogue
  int level;      // dserrs_/dserru_/dserrr_: the level; rpderr_: ignored
  int number;
  std::vector<int> ints;
  std::vector<double> reals;
  std::string text;  // the text argument
  int textLen;
  std::string expected;  // what reaches the stream, frame included
};

// Builds what a message of the given level looks like on its stream. The closing newline is added
// to whatever the body ends with, so a body with its own final newline is followed by a blank
// line. Level 0 has neither banner nor extra newline.
std::string frame(int level, const std::string& body) {
  if (level == 1) return warnBanner + body + "\n";
  if (level == 2) return errorBanner + body + "\n";
  return body;
}

// Calls the catalogue through its pointer-based entry and checks the return value: 1 for rpderr_,
// 0 for the others. Empty lists are passed as null, which also shows that texts without values do
// not need the arrays. The default branch is dserrr_.
void print(const CatalogueCase& k) {
  const int* ints = k.ints.empty() ? nullptr : k.ints.data();
  const double* reals = k.reals.empty() ? nullptr : k.reals.data();
  switch (k.catalogue) {
    case catalogueRpderr:
      EXPECT_EQ(rpderr_(&k.number, reals, ints), 1);
      break;
    case catalogueDserrs:
      EXPECT_EQ(dserrs_(&k.level, &k.number, reals, ints, k.text.data(), &k.textLen), 0);
      break;
    case catalogueDserru:
      EXPECT_EQ(dserru_(&k.level, &k.number, reals, ints, k.text.data(), &k.textLen), 0);
      break;
    default:
      EXPECT_EQ(dserrr_(&k.level, &k.number, reals, ints, k.text.data(), &k.textLen), 0);
      break;
  }
}

}  // namespace

// The expected texts are written out in full rather than taken from msgCatalogueText, so a changed
// blank or line break in a catalogue fails here.
TEST_F(Msg, CatalogueTextsExpandByteForByte) {
  const std::string methods =
      "Integration method 99 is not defined.\nAllowed integration methods are:\n\n"
      "        |         | model |       |        | dense | state |\n"
      "method  | imethod |  typ  | stiff | order  |output | event |\n"
      "--------+---------+-------+-------+--------+-------+-------+\n"
      "deabm   |    1    |  ode  |  no   |  1-12  |  yes  |  no   |\n"
      "lsode1  |    2    |  ode  |  no   |  1-12  |  yes  |  no   |\n"
      "lsode2  |    3    |  ode  |  yes  |  1-5   |  yes  |  no   |\n"
      "lsodar  |    4    |  ode  | both  |1-12,1-5|  yes  |  yes  |\n"
      "dopri5  |    5    |  ode  |  no   |   5    |  no   |  no   |\n"
      "dopri8  |    6    |  ode  |  no   |   8    |  no   |  no   |\n"
      "grk4t   |    7    |  ode  |  yes  |   4    |  no   |  no   |\n"
      "dassl   |    8    |  dae  |  yes  |  1-5   |  yes  |  yes  |\n"
      "odassl  |    9    | hdae  |  yes  |  1-5   |  yes  |  yes  |\n"
      "mexx    |   10    | hdae  |  no   |  2-24  |  no   |  no   |\n"
      "euler   |   11    |  ode  |  no   |   1    |  no   |  yes  |\n"
      "rkfix2  |   12    |  ode  |  no   |   2    |  no   |  yes  |\n"
      "rkfix3  |   13    |  ode  |  no   |   3    |  no   |  yes  |\n"
      "rkfix4  |   14    |  ode  |  no   |   4    |  no   |  yes  |\n"
      "--------+---------+-------+-------+--------+-------+-------+\n";
  // The cases cover normal texts, unassigned numbers inside a range and numbers just outside it.
  // In the utility catalogue an unassigned number is reported without its offset, 1012 as 12,
  // while 1000, 1054 and 101 are reported as given. Fixed fields lose their trailing blanks, but
  // an entirely blank one keeps a single blank.
  const CatalogueCase cases[] = {
      // integrator catalogue: level fixed by the number
      {catalogueRpderr, 0, 2, {-3}, {}, "", 0, frame(2, "Number of equations NEQ (=-3) <= 0.\n")},
      {catalogueRpderr,
       0,
       9,
       {},
       {1.5, 2.0},
       "",
       0,
       frame(2, "INFO(4) = 1 and TSTOP (=1.500000e+00) before TOUT (=2.000000e+00).\n")},
      {catalogueRpderr,
       0,
       34,
       {7},
       {0.25, -1e-300},
       "",
       0,
       frame(1,
             "At time T (=2.500000e-01), weighted error tolerance EWT(7) (=-1.000000e-300)\n"
             "has become less or equal 0.\n")},
      {catalogueRpderr,
       0,
       36,
       {},
       {3.0, 1e-17},
       "",
       0,
       frame(1,
             "At time T (=3.000000e+00) next step size H (=1.000000e-17) too small\n"
             "(T + H = T on the next step). Solver will continue.")},
      {catalogueRpderr,
       0,
       49,
       {},
       {1.0, 2.0, 3.0},
       "",
       0,
       frame(2,
             "Interpolation was required for a time instant T (=1.000000e+00), which\n"
             "is not in the current interval of integration\n"
             "TCUR - HU (=2.000000e+00) ... TCUR (=3.000000e+00), where\n"
             "TCUR is the current time instant and HU is the last stepsize used.\n")},
      {catalogueRpderr,
       0,
       50,
       {4},
       {},
       "",
       0,
       frame(1, "Above warning will be suppressed in the sequel, printed (4) times.\n")},
      {catalogueRpderr, 0, 30, {}, {}, "", 0, frame(2, "Wrong error text (number 30)\n")},
      {catalogueRpderr,
       0,
       0,
       {},
       {},
       "",
       0,
       frame(2, "No error text available (wrong error number 0).\n")},
      {catalogueRpderr,
       0,
       51,
       {},
       {},
       "",
       0,
       frame(2, "No error text available (wrong error number 51).\n")},
      // simulation catalogue: the caller's level
      {catalogueDserrs,
       2,
       3,
       {1, 0, 0},
       {},
       "DASSL   ",
       8,
       frame(2,
             "DAE integration method DASSL not allowed for overdetermined\n"
             "DAE with actual setting of F3/F4/F5\n(F3 = 1, F4 = 0, F5 = 0).\n")},
      {catalogueDserrs, 1, 10, {99}, {}, " ", 1, frame(1, methods)},
      {catalogueDserrs,
       2,
       37,
       {3, 4},
       {1.0, 0.5},
       " ",
       1,
       frame(2,
             "Time instants of communication time grid vector tCom\n"
             "are not strict monotonically increasing\n"
             "(tCom( 3 ) = 1.000000e+00,\n tCom( 4 ) = 5.000000e-01).\n")},
      {catalogueDserrs, 1, 39, {}, {}, " ", 1, frame(1, "Wrong error text (number 39)\n")},
      {catalogueDserrs,
       2,
       49,
       {2},
       {1.0, 1e-9},
       "x(2)    ",
       8,
       frame(2,
             "At current time T = 1.000000e+00\nthe error tolerances are too stringent. "
             "The tolerances were\nincreased to appropriate values.\n"
             "(e.g. x(2) (2) = 1.000000e-09).\n")},
      {catalogueDserrs,
       2,
       60,
       {5},
       {},
       "evgrid  ",
       8,
       frame(2, "Input parameter evgrid (= 5) must be 0 or 1.\n")},
      {catalogueDserrs,
       2,
       61,
       {},
       {1.0, 2.0},
       " ",
       1,
       frame(2,
             "The next discontinuous point of the input signals (= 1.000000e+00)\n"
             "is located before the current time instant (= 2.000000e+00).\n"
             "This is probably a programming error.\n")},
      {catalogueDserrs,
       1,
       74,
       {7},
       {},
       " ",
       1,
       frame(1,
             "Parameter \"shared\" (= 7) must be 0, 1 or 2. shared=1 assumed.\n"
             "(type of process communication, if grid = 5\n"
             " = 0: no communication (single process, no hardware clock)\n"
             " = 1: no communication (single process, hardware clock)\n"
             " = 2: shared memory (multiple processes, hardware clock)).\n")},
      {catalogueDserrs,
       2,
       76,
       {12, 10},
       {},
       " ",
       1,
       frame(2, "Programming error in aadsfi: nwiter (=12) > niter (10).\n")},
      {catalogueDserrs,
       0,
       79,
       {},
       {},
       " ",
       1,
       "Inline integration can only be combined with Euler.\n"},
      {catalogueDserrs,
       2,
       80,
       {},
       {},
       " ",
       1,
       frame(2, "No error text available (wrong error number 80).\n")},
      // DSblock utility catalogue: numbers 1001..1053
      {catalogueDserru,
       2,
       1008,
       {4},
       {},
       "boiler  ",
       8,
       frame(2,
             " Error in DSblock boiler, when calling subroutine blockB\n"
             "with iopt=2: Argument INFO(3) (= 4) has to be 0 or 1.\n")},
      {catalogueDserru,
       2,
       1012,
       {},
       {},
       " ",
       1,
       frame(2, "No error text available (wrong error number 12).\n")},
      {catalogueDserru,
       2,
       1039,
       {2, 0},
       {},
       "double  p       ",
       8,
       frame(2,
             "Error in DSblock utility subroutine BLO3Rx:\n"
             "Argument DIM(2) = 0 of double parameter p is wrong.\n"
             "Must be greater than zero.\n"
             "You have to modify your blockB subroutine correspondingly.\n")},
      {catalogueDserru,
       1,
       1053,
       {99},
       {},
       " ",
       1,
       frame(1,
             "Error in DSblock auxiliary subroutine BLOLUB:\n"
             "No more logical unit numbers available\n(maximum number of unit numbers: 99).\n")},
      {catalogueDserru,
       2,
       1000,
       {},
       {},
       " ",
       1,
       frame(2, "No error text available (wrong error number 1000).\n")},
      {catalogueDserru,
       2,
       1054,
       {},
       {},
       " ",
       1,
       frame(2, "No error text available (wrong error number 1054).\n")},
      {catalogueDserru,
       2,
       101,
       {},
       {},
       " ",
       1,
       frame(2, "No error text available (wrong error number 101).\n")},
      // storage and text-line catalogue
      {catalogueDserrr,
       2,
       1,
       {-4},
       {},
       "WORKAL    ",
       10,
       frame(2, "Error in storage management (-4 in WORKAL).\n")},
      {catalogueDserrr, 0, 6, {}, {}, " ", 1, "\n"},
      {catalogueDserrr, 0, 7, {}, {}, "a line   ", 9, "a line\n"},
      {catalogueDserrr, 0, 7, {}, {}, "     ", 5, " \n"},
      {catalogueDserrr,
       2,
       8,
       {},
       {},
       " ",
       1,
       frame(2, "No error text available (wrong error number 8).\n")},
  };
  for (const CatalogueCase& k : cases) {
    msgReset();
    Capture c;
    // Sets the program name that the banners in the expected texts carry; the null log name keeps
    // the output on the console alone.
    msgOpenLog("sim", nullptr);
    print(k);
    c.finish();
    // Level 0 goes to standard output, the rest to standard error. The integrator catalogue is the
    // exception: its cases carry a level of 0 that is never passed on, and the number decides,
    // with warnings and errors both going to standard error.
    const std::string& got = k.level == 0 && k.catalogue != catalogueRpderr ? c.out : c.err;
    EXPECT_EQ(got, k.expected) << "catalogue " << k.catalogue << " number " << k.number;
  }
}

// Walks the whole number range of each catalogue, so unassigned numbers are checked through their
// replacement texts as well. Whoever extends a catalogue has to extend its range here too.
TEST_F(Msg, EveryCatalogueEntryIsAWellFormedTemplate) {
  struct Range {
    int catalogue, first, last;
  } ranges[] = {{catalogueRpderr, 0, 50},
                {catalogueDserrs, 0, 79},
                {catalogueDserru, 1001, 1053},
                {catalogueDserrr, 0, 7}};
  for (const Range& r : ranges) {
    for (int n = r.first; n <= r.last; ++n) {
      std::string t = msgCatalogueText(r.catalogue, n);
      ASSERT_FALSE(t.empty());
      // Every text ends its last line, except the step-size warning that
      // relies on the trailer.
      if (!(r.catalogue == catalogueRpderr && n == 36)) {
        EXPECT_EQ(t.back(), '\n') << n;
      }
      for (size_t i = 0; i < t.size(); ++i) {
        // The cast keeps bytes above 0x7f from becoming negative where char is signed. The two
        // bounds keep out tabs, NUL and anything beyond ASCII, while newlines pass.
        EXPECT_GE(static_cast<unsigned char>(t[i]), 0x0a) << r.catalogue << " " << n;
        EXPECT_LT(static_cast<unsigned char>(t[i]), 0x7f) << r.catalogue << " " << n;
        // The only conversions allowed are %d, %e and %s. A percent sign at the very end fails the
        // ASSERT, which also protects the access to the next character.
        if (t[i] == '%') {
          ASSERT_LT(i + 1, t.size());
          EXPECT_NE(std::string("des").find(t[i + 1]), std::string::npos)
              << "catalogue " << r.catalogue << " number " << n << ": " << t;
          // Steps over the conversion letter so that the pair is examined as one unit.
          ++i;
        }
      }
    }
  }
  // Numbers 41 and 61 share one text. Number 0 yields the template for unknown numbers, with its
  // %d still unexpanded.
  EXPECT_STREQ(msgCatalogueText(catalogueDserrs, 61), msgCatalogueText(catalogueDserrs, 41));
  EXPECT_STREQ(msgCatalogueText(catalogueDserrs, 0),
               "No error text available (wrong error number %d).\n");
}

// A positive textLen makes the text a row of fields of that length, one for each %s; with 0 the
// fields are separated by NULs. Only %d, %e and %s are expanded, so even a doubled percent sign
// comes out doubled.
TEST_F(Msg, ExpanderFieldsAndBounds) {
  struct Case {
    const char* templ;
    std::string text;
    int textLen;
    const char* expected;
  } cases[] = {
      {"[%s|%s]", std::string("ab  cd  "), 4, "[ab|cd]"},         // list of fixed fields
      {"[%s]", std::string("ab\0zz ", 6), 6, "[ab]"},             // NUL met from the end
      {"[%s]", std::string("    "), 4, "[ ]"},                    // all blank: one blank
      {"[%s][%s]", std::string("one\0two", 8), 0, "[one][two]"},  // NUL-separated texts
      {"100%% %x %", std::string(" "), 1, "100%% %x %"},          // other pairs copied
  };
  char out[64];
  for (const Case& k : cases) {
    // The integer and real lists may be null here because none of these templates has a %d or %e.
    msgExpandText(k.templ, nullptr, nullptr, k.text.data(), k.textLen, out, sizeof out);
    EXPECT_STREQ(out, k.expected) << k.templ;
  }
  // A text longer than the buffer is cut, never overrun.
  std::string huge(5000, 'q');
  char small[16];
  std::memset(small, '#', sizeof small);
  // The size of 10 includes the terminating NUL, so 9 characters are stored and 9 is returned. The
  // array is larger than the size passed, and the byte at index 10 shows that nothing was written
  // past the limit.
  int n = msgExpandText("%s", nullptr, nullptr, huge.c_str(), 0, small, 10);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(std::string(small), std::string(9, 'q'));
  EXPECT_EQ(small[10], '#');
}

// Callers of these forwarders count from -1 for plain text, 0 for a warning and 1 for an error,
// while the catalogues use 0, 1 and 2. A caller's 0 therefore prints with the warning banner. The
// short description passed along, such as "jac wrong", does not appear in the output.
TEST_F(Msg, ForwardersAddOneToTheLevel) {
  const int number = 20, jac = 3, warn = 0, error = 1, text = -1;
  struct Case {
    const int* level;
    bool numberOnly;
    std::string out, err;
  } cases[] = {
      {&warn, false, "", frame(1, "Parameter Jac = 3, must be 0 or 1.\n")},
      {&error, false, "", frame(2, "Parameter Jac = 3, must be 0 or 1.\n")},
      {&text, false, "Parameter Jac = 3, must be 0 or 1.\n", ""},
  };
  for (const Case& k : cases) {
    msgReset();
    Capture c;
    msgOpenLog("sim", nullptr);
    const int one = 1;
    msgDserrs(&number, "jac wrong", k.level, &jac, nullptr, " ", &one);
    c.finish();
    EXPECT_EQ(c.out, k.out);
    EXPECT_EQ(c.err, k.err);
  }
  msgReset();
  Capture c;
  msgOpenLog("sim", nullptr);
  const int n1017 = 1017;
  // The variants without values take the number, the description and the level in the same order.
  // Both calls share one capture, so the order of the two messages is checked along with their
  // frames.
  msgDserruNumber(&n1017, "BLO3DE misplaced", &warn);
  const int n40 = 40;
  msgDserrsNumber(&n40, "dT and nCom zero", &error);
  c.finish();
  EXPECT_EQ(c.err, frame(1,
                         "Warning in DSblock utility subroutine BLO3DE:\n"
                         "BLO3DE has to be called in blockB subroutine, if IOPT=3.\n"
                         "Call of BLO3DE is ignored.\n") +
                       frame(2,
                             "Parameters dT (communication grid-size) and nCom (number of\n"
                             "communication intervals) are both zero. This is not allowed.\n"
                             "Integration will be terminated. Modify dT or nCom to prevent this\n"
                             "message.\n"));
}

// The text passed in selects the message: NOT and YES lead to different character storage errors,
// and the word ILLEGAL after the asterisks separates a bad location from exhausted space. Only
// msgStorageError prints its argument, without the trailing blank.
TEST_F(Msg, StorageErrorsChooseTheirMessage) {
  Capture c;
  msgOpenLog("sim", nullptr);
  const int code = 3;
  msgStorageError(&code, "ALLOC ", 6);
  msgCharStorageError("NOT  ", 5);
  msgCharStorageError("YES", 3);
  msgNumStorageError("***** ILLEGAL", 13);
  msgNumStorageError("*****", 5);
  c.finish();
  EXPECT_EQ(c.err, frame(2, "Error in storage management (3 in ALLOC).\n") +
                       frame(2, "Not enough character work space\n") +
                       frame(2,
                             "Error in storage management: returned character\n"
                             "address is out of range.\n") +
                       frame(2, "Error in storage management: illegal memory location.\n") +
                       frame(2, "Work space not large enough. Storage exceeded.\n"));
}

// This message is kept in lastErrorMessage instead of being printed. The width is exact in both
// directions: 6 cuts abcdefgh to abcdef, and 5 pads ab with three blanks.
TEST(Catalogue, OptimizerErrorGoesToTheMessageStore) {
  const int code = 12, width = 6;
  EXPECT_EQ(RPERRT(&code, "abcdefgh", &width), 1);
  EXPECT_STREQ(lastErrorMessage, "\nRPERRT ERROR 12: abcdef\n");
  EXPECT_EQ(optimizerErrorCode, 12);
  const int wide = 5;
  RPERRT(&code, "ab", &wide);
  EXPECT_STREQ(lastErrorMessage, "\nRPERRT ERROR 12: ab   \n");
  // A width beyond the store is cut to it.
  std::string big(2000, 'z');
  const int huge = 2000;
  RPERRT(&code, big.c_str(), &huge);
  // The store is filled to its last usable byte and still ends with a NUL. This relies on
  // lastErrorMessage being an array, since sizeof a pointer would give a different number.
  EXPECT_EQ(std::strlen(lastErrorMessage), sizeof lastErrorMessage - 1);
}

// Numbers that do not fit fill the whole field with asterisks instead of being cut to a wrong
// value. The fields get no NUL, so the checks build strings from an explicit length, and the #
// behind each field reveals a write past its end.
TEST(Catalogue, FieldWritersStayInTheirField) {
  struct IntCase {
    int value, length;
    const char* expected;
  } ints[] = {{42, 6, "42    "}, {-7, 2, "-7"}, {12345, 4, "****"}, {0, 1, "0"}};
  for (const IntCase& k : ints) {
    char field[16];
    std::memset(field, '#', sizeof field);
    msgIntToField(&k.value, field, k.length);
    EXPECT_EQ(std::string(field, k.length), k.expected);
    EXPECT_EQ(field[k.length], '#');
  }
  // The number is right-aligned in width, and the rest of length is filled with blanks: 1.5 with 4
  // digits takes 10 characters, so width 12 puts two blanks before it and length 14 two after. A
  // width above the length, or 40 digits in 10 places, gives asterisks.
  struct RealCase {
    double value;
    int width, digits, length;
    const char* expected;
  } reals[] = {{1.5, 12, 4, 14, "  1.5000e+00  "},
               {-2.0, 9, 2, 9, "-2.00e+00"},
               {1.0, 12, 4, 8, "********"},
               {1.0, 0, 40, 10, "**********"}};
  for (const RealCase& k : reals) {
    char field[32];
    std::memset(field, '#', sizeof field);
    msgRealToField(&k.value, &k.width, &k.digits, field, k.length);
    EXPECT_EQ(std::string(field, k.length), k.expected);
    EXPECT_EQ(field[k.length], '#');
  }
}

// --- classic-style utilities -------------------------------------------------

TEST_F(Msg, TextLinesDropTrailingBlanks) {
  Capture c;
  msgOpenLog("sim", nullptr);
  // Starts at a nonzero value so that the later check proves the call stored 0.
  int ierr = 9;
  const int two = 2, zero = 0, one = 1, nu0 = 0, nu3 = 3;
  msgPrintAfterBlank(&two, "abc       ", 10, &ierr);
  EXPECT_EQ(ierr, 0);
  // A zero flag suppresses everything, whatever the second argument says; the expected output has
  // no trace of this call. The next call shows the same function printing.
  msgPrintIfFlag(&zero, &one, "hidden", 6);
  msgPrintIfFlag(&one, &zero, "shown ", 6);
  msgBlankLines(&one);
  msgInputNote(&nu0);
  msgInputNote(&nu3);
  c.finish();
  EXPECT_EQ(c.out, "\n\nabc\nshown\n\n... No signal U defined\n... All U signals are zero.\n");
}

TEST_F(Msg, WrappedTextBreaksAtPunctuationWithinEightyColumns) {
  // 120 characters: words of 9 letters and a blank, a comma at column 55.
  std::string text;
  // Each word takes ten columns including its separator, so word i starts at index 10 * i and the
  // separator after the eighth word falls exactly on column 80, the edge case of the line limit.
  for (int i = 0; i < 12; ++i)
    text += std::string(9, static_cast<char>('a' + i)) + (i == 5 ? ',' : ' ');
  // Removes the blank after the last word, which leaves 119 characters and a text that does not
  // end in a separator.
  text.pop_back();
  const int one = 1, zero = 0, indent = 5, noIndent = 0;
  Capture c;
  msgOpenLog("sim", nullptr);
  msgPrintWrapped(&one, &one, text.c_str(), static_cast<int>(text.size()), &indent);
  msgPrintWrapped(&one, &zero, "short text", 10, &noIndent);
  c.finish();
  // First line: up to the last blank at or before column 80 (column 80 is
  // the blank after the eighth word); the rest from column 5.
  std::string first = text.substr(0, 79);
  // An indent of 5 names the column where text starts, hence four blanks. The blank at the break,
  // index 79, is dropped, so the second line continues at index 80.
  std::string second = "    " + text.substr(80);
  EXPECT_EQ(c.out, "\n" + first + "\n" + second + "\n" + "short text\n");
}

// With no blank or punctuation to break at, lines are cut at the limit, and the indent counts
// towards it: 80 characters, then 10 blanks with 70, then 10 blanks with the remaining 50, which
// adds up to 200.
TEST_F(Msg, WrappedTextWithoutBreakCutsAtColumnEighty) {
  std::string text(200, 'x');
  const int one = 1, zero = 0, indent = 11;
  Capture c;
  msgOpenLog("sim", nullptr);
  msgPrintWrapped(&one, &zero, text.c_str(), 200, &indent);
  c.finish();
  std::string pad(10, ' ');
  EXPECT_EQ(c.out, std::string(80, 'x') + "\n" + pad + std::string(70, 'x') + "\n" + pad +
                       std::string(50, 'x') + "\n");
}

TEST(Classic, ErrorControlKeepsTheLevel) {
  // These tests do not use the Msg fixture, so the stored error level has to be cleared here.
  classicReset();
  const int two = 2, one = 1, zero = 0;
  EXPECT_EQ(msgErrorTrace("RPDOF1", 6), 0);
  EXPECT_EQ(msgErrorSignal(&two, "x", 1), 1);
  int level = -1;
  // Exactly the field length, with no room for a NUL; the query pads with blanks, so the content
  // is compared by length.
  char name[6];
  EXPECT_EQ(msgErrorQuery(&one, &level, name, 6), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(std::string(name, 6), "      ");
  msgErrorQuery(&zero, &level, name, 6);
  EXPECT_EQ(level, 0);
  const int big = 12345;
  EXPECT_EQ(msgErrorSetLevel(&big), 1);
  // The level is stored as given, without being limited to the small values used by the message
  // functions.
  EXPECT_EQ(lastErrorLevel, 12345);
}

TEST(Classic, KeywordMatching) {
  // Entries stand back to back in fixed fields of 8 characters, without separators; the 8 passed
  // to the matcher is what divides them.
  const char list[] = "DASSL   DEABM   DOPRI5  ";
  const int count = 3;
  // Result 4 is an exact match, 3 a unique abbreviation, 2 an ambiguous one and 1 no match. The
  // index counts from 1 and is 0 unless one entry was found. D begins all three keywords and is
  // ambiguous, while DOPRI5XYZ is longer than an entry and matches none.
  struct Case {
    const char* abbrev;
    int result, index;
  } cases[] = {{"DA      ", 3, 1}, {"D       ", 2, 0}, {"DASSL   ", 4, 1},
               {"X       ", 1, 0}, {"DOPRI5  ", 4, 3}, {"DOPRI5XYZ", 1, 0}};
  for (const Case& k : cases) {
    int result = -1, index = -1;
    mstrMatchKeyword(k.abbrev, list, &count, &result, &index,
                     static_cast<int>(std::strlen(k.abbrev)), 8);
    EXPECT_EQ(result, k.result) << k.abbrev;
    EXPECT_EQ(index, k.index) << k.abbrev;
  }
  const int none = 0;
  // The index starts at 5 to show that an empty list also sets it, to 0.
  int result = 0, index = 5;
  mstrMatchKeyword("DA", list, &none, &result, &index, 2, 8);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(index, 0);
}

TEST(Classic, KeywordCompletion) {
  const char list[] = "DASSL   DEABM   DOPRI5  ";
  const int count = 3;
  // Mode 1 replaces an abbreviation by its full keyword, mode 0 only looks it up, and mode -1
  // moves on to the following keyword, going from the last to the first: DO means DOPRI5, entry 3,
  // and becomes DASSL, entry 1. An ambiguous D leaves the field alone and returns index 0 with
  // ierr 2.
  struct Case {
    const char* abbrev;
    int mode;
    const char* field;
    int index, ierr;
  } cases[] = {{"DE      ", 1, "DEABM   ", 2, 0},
               {"DO      ", -1, "DASSL   ", 1, 0},
               {"DA      ", 0, "DA      ", 1, 0},
               {"D       ", 1, "D       ", 0, 2},
               {"DASSL   ", -1, "DEABM   ", 2, 0}};
  for (const Case& k : cases) {
    char field[9];
    // Copies 8 characters and the NUL, so every abbreviation in the table has to be padded to 8. A
    // copy is needed because the call rewrites its field.
    std::memcpy(field, k.abbrev, 9);
    int index = -1, ierr = -1;
    mstrCompleteKeyword(field, &k.mode, list, &count, &index, &ierr, 8, 8);
    EXPECT_EQ(std::string(field, 8), k.field) << k.abbrev << " mode " << k.mode;
    EXPECT_EQ(index, k.index) << k.abbrev;
    EXPECT_EQ(ierr, k.ierr) << k.abbrev;
  }
}

TEST(Classic, FixedLengthTextHelpers) {
  // The length returned counts the characters of the number without padding, or the whole field
  // when it is filled with asterisks: -12345 needs 6 places, so a field of 4 gives **** and 4. The
  // smallest int is written as a difference because 2147483648 does not fit an int, and its 11
  // characters fill the field exactly.
  struct IntCase {
    int value, fieldLen;
    const char* field;
    int length;
  } ints[] = {{-12345, 4, "****", 4},
              {-12345, 8, "-12345  ", 6},
              {7, 3, "7  ", 1},
              {-2147483647 - 1, 11, "-2147483648", 11}};
  for (const IntCase& k : ints) {
    char field[16];
    int length = -1;
    mstrIntToText(&k.value, field, &length, k.fieldLen);
    EXPECT_EQ(std::string(field, k.fieldLen), k.field);
    EXPECT_EQ(length, k.length);
  }
  char marker[6];
  int length = 0;
  const int on = 1, off = 0;
  // The marker is cut to the field and the length follows: four plus signs in a field of 6, two in
  // a field of 2. When switched off, the field is blank but the length is 1, the same minimum that
  // mstrTrimmedLength gives for an all-blank text.
  mstrLogicalMarker(&on, marker, &length, 6);
  EXPECT_EQ(std::string(marker, 6), "++++  ");
  EXPECT_EQ(length, 4);
  mstrLogicalMarker(&on, marker, &length, 2);
  EXPECT_EQ(std::string(marker, 2), "++");
  EXPECT_EQ(length, 2);
  mstrLogicalMarker(&off, marker, &length, 6);
  EXPECT_EQ(std::string(marker, 6), "      ");
  EXPECT_EQ(length, 1);
  mstrTrimmedLength("ab   ", &length, 5);
  EXPECT_EQ(length, 2);
  mstrTrimmedLength("    ", &length, 4);
  EXPECT_EQ(length, 1);
  EXPECT_STREQ(mstrBaseName("C:\\dir/sub\\sim.exe"), "sim.exe");
  // A path ending in a separator has an empty base name; the last directory is not used in its
  // place.
  EXPECT_STREQ(mstrBaseName("/usr/bin/"), "");
  EXPECT_STREQ(mstrBaseName("vantrel"), "vantrel");
}
