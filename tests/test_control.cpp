// The control channel: the poll's throttle with a fake clock, stop requests
// and their files, the end report, and boiler runs that a controlling
// program watches and stops through the channel files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/control.h"
#include "driver/msg.h"
#include "driver/simmain.h"
#include "driver/terminal.h"
#include "files/dsin.h"
#include "files/result.h"
#include "integration/drvcommon.h"
#include "tests/testutil.h"

namespace {

double fakeClock = 0.0;
double readFakeClock() { return fakeClock; }

// Runs a test inside a fresh folder with a fresh channel and a fake clock.
class ChannelFolder {
 public:
  ChannelFolder() {
    char* cwd = getcwd(nullptr, 0);
    old_ = cwd ? cwd : ".";
    std::free(cwd);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    ctlReset();
    fakeClock = 0.0;
    msgSetClockSource(readFakeClock);
    resultStoreOpen = 1;
  }
  ~ChannelFolder() {
    resultStoreOpen = 0;
    msgSetClockSource(nullptr);
    ctlReset();
    EXPECT_EQ(chdir(old_.c_str()), 0);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Every file of the folder, for "nothing was touched".
  bool empty() const { return !tu::fileExists(file("status.")) && names() == 0; }
  int names() const {
    int n = 0;
    for (const char* name :
         {"request.", "request.bak", "stop.", "stop.bak", "success.", "failure."})
      n += tu::fileExists(file(name)) ? 1 : 0;
    return n;
  }

 private:
  tu::TempDir dir_;
  std::string old_;
};

int pollTimes(int n, double t) {
  int result = 0;
  for (int i = 0; i < n; ++i) result = ctlPoll(&t);
  return result;
}

}  // namespace

TEST(Control, PollActsFromTheTenthCallAndAtMostOncePerThousandTicks) {
  ChannelFolder folder;
  // The first nine polls touch no file, whatever lies there.
  tu::writeFile(folder.file("stop."), "");
  EXPECT_EQ(pollTimes(9, 1.0), 0);
  EXPECT_TRUE(tu::fileExists(folder.file("stop.")));
  EXPECT_FALSE(tu::fileExists(folder.file("status.")));
  // The 10th call reads the clock: less than 1000 ticks since the first
  // poll, nothing happens.
  fakeClock = 999.0;
  EXPECT_EQ(ctlPoll(&fakeClock), 0);
  EXPECT_TRUE(tu::fileExists(folder.file("stop.")));
  // Each row: the clock for the next ten polls and whether the tenth acts
  // (a stop. file is consumed, the progress line written).
  struct Row {
    double clock;
    bool acts;
  } rows[] = {
      {1000.0, true},                   // 1000 ticks since the first poll
      {1999.0, false},                  // throttled
      {2000.0, true},  {150.0, true},   // the clock wrapped
      {-1.0, true},                     // unavailable: every tenth call acts
      {-1.0, true},    {500.0, false},  // 501 ticks after the unavailable reading
  };
  double t = 2.0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.clock);
    fakeClock = r.clock;
    std::remove(folder.file("status.").c_str());
    EXPECT_EQ(pollTimes(9, t), 0);
    EXPECT_FALSE(tu::fileExists(folder.file("status.")));
    EXPECT_EQ(ctlPoll(&t), r.acts ? 1 : 0);
    EXPECT_EQ(tu::fileExists(folder.file("stop.")), !r.acts);
    EXPECT_EQ(
        tu::readFile(folder.file("status.")),
        r.acts ? "Simulating: Time= " + std::to_string(static_cast<int>(t)) + "         \n\n" : "");
    EXPECT_FALSE(tu::fileExists(folder.file("stop.bak")));
    if (r.acts) tu::writeFile(folder.file("stop."), "");
    t += 1.0;
  }
}

TEST(Control, StopRequests) {
  struct Case {
    const char* request;  // content of request. (null: none)
    const char* stop;     // content of stop. (null: none)
    int result;           // of the acting poll
    int later;            // of the next acting poll without files (sticky)
  } cases[] = {
      {"Stop", nullptr, 1, 1},     {"Stop\n", nullptr, 1, 1},
      {"Stop\r\n", nullptr, 1, 1}, {"Simulate\nStop\n", nullptr, 1, 1},
      {"stop", nullptr, 0, 0},     {"Stop now\n", nullptr, 0, 0},
      {"", nullptr, 0, 0},         {nullptr, "", 1, 0},  // stop. is consumed and not sticky
      {nullptr, "anything", 1, 0}, {"Simulate\n", "", 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.request ? k.request : "-") + "|" + (k.stop ? k.stop : "-"));
    ChannelFolder folder;
    resultStoreOpen = 0;  // no progress line before the result store opens
    if (k.request) tu::writeFile(folder.file("request."), k.request);
    if (k.stop) tu::writeFile(folder.file("stop."), k.stop);
    EXPECT_EQ(pollTimes(9, 3.0), 0);
    fakeClock = 1000.0;
    EXPECT_EQ(ctlPoll(&fakeClock), k.result);
    EXPECT_EQ(folder.names(), 0) << "message files are consumed";
    EXPECT_FALSE(tu::fileExists(folder.file("status.")));
    fakeClock = 2000.0;
    EXPECT_EQ(pollTimes(10, 4.0), k.later);
  }
}

TEST(Control, LineFilesAndTheControllerSide) {
  ChannelFolder folder;
  char line[100];
  EXPECT_EQ(ctlTakeLine("request.", line), 0);  // absent
  ctlSendSimulate();
  EXPECT_EQ(tu::readFile(folder.file("request.")), "Simulate\n");
  EXPECT_EQ(tu::readFile(folder.file("status.")), " \n");
  ASSERT_EQ(ctlTakeLine("request.", line), 1);
  EXPECT_STREQ(line, "Simulate\n");
  EXPECT_FALSE(tu::fileExists(folder.file("request.")));
  ctlSendStop();
  EXPECT_EQ(ctlPollRequest(), 1);
  EXPECT_EQ(ctlDeleteFile("stop."), 0);
  EXPECT_EQ(ctlDeleteFile("stop."), 0);  // missing counts as removed
  // A long line is cut to 99 characters.
  tu::writeFile(folder.file("request."), std::string(150, 'x') + "\n");
  ASSERT_EQ(ctlTakeLine("request.", line), 1);
  EXPECT_EQ(std::string(line), std::string(99, 'x'));
}

TEST(Control, EndReportSaysFailedForEveryEndButANormalOne) {
  struct Case {
    int action, ok, finalStatus;
    const char* file;
    const char* text;
  } cases[] = {
      {simActionSimulate, 1, 1, "success.", "Finished\n\n"},
      // The driver ended with an unexpected status: exit code 1, not a
      // normal end.
      {simActionSimulate, 1, 2, "failure.", "Failed\n\n"},
      {simActionSimulate, 0, 2, "failure.", "Failed\n\n"},
      {simActionGenerate, 1, 0, "success.", "Finished\n\n"},
      {simActionTrim, 0, 0, "failure.", "Failed\n\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.action) + "/" + std::to_string(k.finalStatus));
    ChannelFolder folder;
    // The end report of an earlier run in the folder.
    tu::writeFile(folder.file(std::string(k.file) == "success." ? "failure." : "success."),
                  "stale\n");
    simRunReset();  // the model was never set up: only the report remains
    driverCommon.finalStatus = k.finalStatus;
    SimInputRecord rec;
    dsinDefaults(&rec);
    simTerminal(k.ok, rec, k.action, 0, nullptr);
    dsinFree(&rec);
    EXPECT_EQ(tu::readFile(folder.file(k.file)), k.text);
    EXPECT_EQ(tu::readFile(folder.file("status.")), k.text);
    EXPECT_EQ(folder.names(), 1);
    driverCommon.finalStatus = 0;
  }
}

namespace {

// A boiler run of about ten seconds that reports progress through the
// channel.
void longBoilerRun(const tu::TempDir& dir, const char* intervals = "800000") {
  ASSERT_NE(tu::boilerInput(dir.path(),
                            {{"StopTime", "2000"}, {"nInterval", intervals}, {"Algorithm", "14"}}),
            "");
  // As the controller does before it starts a run: the end report of the
  // template run goes.
  for (const char* name : {"success.", "failure.", "status."}) std::remove(dir.file(name).c_str());
}

// The progress times written into status. so far (one per reading).
std::vector<double> progressTimes(const tu::TempDir& dir, int wanted, double seconds) {
  std::vector<double> times;
  const std::string head = "Simulating: Time= ";
  tu::waitUntil(
      [&] {
        const std::string s = tu::readFile(dir.file("status."));
        if (s.rfind(head, 0) == 0 && s.size() > head.size()) {
          const double t = std::stod(s.substr(head.size()));
          if (times.empty() || t != times.back()) times.push_back(t);
        }
        return static_cast<int>(times.size()) >= wanted;
      },
      seconds);
  return times;
}

}  // namespace

TEST(ControlRun, ProgressAdvancesAndAStopRequestEndsTheRunAsFailed) {
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {
      {"request.", "Stop\r\n"},
      {"stop.", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    tu::TempDir dir;
    longBoilerRun(dir);
    tu::BackgroundRun run(dir.path(), {});
    // The progress lines advance in time.
    const std::vector<double> times = progressTimes(dir, 2, 60.0);
    ASSERT_GE(times.size(), 2u) << tu::readFile(dir.file("stdout.txt"));
    EXPECT_GT(times[1], times[0]);
    EXPECT_GT(times[0], 0.0);
    EXPECT_LT(times[1], 2000.0);
    tu::writeFile(dir.file(k.file), k.text);
    ASSERT_EQ(run.wait(60.0), 2) << tu::readFile(dir.file("stdout.txt"));
    EXPECT_EQ(tu::readFile(dir.file("failure.")), "Failed\n\n");
    EXPECT_EQ(tu::readFile(dir.file("status.")), "Failed\n\n");
    EXPECT_FALSE(tu::fileExists(dir.file("success.")));
    EXPECT_FALSE(tu::fileExists(dir.file(k.file)));
    EXPECT_EQ(tu::resultRowsSoFar(dir.path()), "True True True True\n");
    const std::string out = tu::readFile(dir.file("stdout.txt"));
    EXPECT_NE(out.find("Integration terminated before reaching \"StopTime\""), std::string::npos);
    EXPECT_NE(out.find("... \"dsfinal.txt\" creating (final states)\n"), std::string::npos);
  }
}

TEST(ControlRun, LowerCaseStopIsNoRequestAndTheRunEndsFinished) {
  tu::TempDir dir;
  longBoilerRun(dir, "300000");
  tu::writeFile(dir.file("request."), "stop\n");
  tu::RunResult r = tu::runVantrel(dir.path(), {});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(tu::readFile(dir.file("success.")), "Finished\n\n");
  EXPECT_EQ(tu::readFile(dir.file("status.")), "Finished\n\n");
  EXPECT_FALSE(tu::fileExists(dir.file("failure.")));
  EXPECT_FALSE(tu::fileExists(dir.file("request.")));  // read, and ignored
}
