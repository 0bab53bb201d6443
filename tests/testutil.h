// Helpers shared by the tests: temporary folders, files, and running the
// vantrel executable the way a user does.
#ifndef VANTREL_TESTS_TESTUTIL_H
#define VANTREL_TESTS_TESTUTIL_H

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tu {

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);  // "" when missing
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);

// Everything written to a temporary stream so far (flushes and rewinds it,
// then leaves it positioned at its end for further writes).
std::string readStream(FILE* f);

// The number of file descriptors this process holds open (to catch leaks).
int openFileCount();

struct RunResult {
  int code = -1;    // exit code; 128+signal when killed by a signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the vantrel executable in folder dir with the given arguments
// (argv[0] is the executable path) and standard input from stdinText.
RunResult runVantrel(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& stdinText = "");

// Runs any program (argv[0] is looked up on PATH unless it holds a '/').
// FILEBYTES >= 0 limits every file the program writes to that size
// (RLIMIT_FSIZE, as ulimit -f sets it: SIGXFSZ keeps the action the
// program gives it); the captured standard output and error stay outside
// the limit.
RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& stdinText = "", long fileBytes = -1);

// Runs a Python snippet with the interpreter that has numpy and scipy.
RunResult runPython(const std::string& dir, const std::string& code);

// Loads DIR/dsres.mat with scipy and prints whether it has more than ten
// rows, from time 0 on, in time order, ending before 2000: "True True True
// True\n" for the rows of an interrupted boiler run (what python wrote to
// standard error when it failed).
std::string resultRowsSoFar(const std::string& dir);

std::string sourceDir();  // the project's source folder

// Input files: the value field of the line that names SETTING ("" when
// absent), and FILE with that value replaced by VALUE.
std::string settingValue(const std::string& file, const std::string& setting);
std::string withSetting(const std::string& file, const std::string& setting,
                        const std::string& value);
// Writes the boiler's template input file into DIR (vantrel -i) with the
// given settings changed; returns its text ("" when -i failed).
std::string boilerInput(const std::string& dir,
                        const std::vector<std::pair<std::string, std::string>>& settings);

// A vantrel run in the background in DIR, its standard output and error in
// DIR/stdout.txt and DIR/stderr.txt, standard input from /dev/null. The
// destructor kills a run that is still going.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& dir, const std::vector<std::string>& args);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  int pid() const { return pid_; }
  // The exit code once the run ended (128+signal when killed); -1 when it
  // is still running after SECONDS.
  int wait(double seconds);

 private:
  int pid_ = -1;
  int status_ = -1;
};

// Polls CONDITION every 5 ms for at most SECONDS; true once it holds.
template <class F>
bool waitUntil(F condition, double seconds) {
  for (long i = 0; i < static_cast<long>(seconds * 200); ++i) {
    if (condition()) return true;
    usleep(5000);
  }
  return condition();
}

}  // namespace tu

#endif
