// Helpers shared by the tests: temporary folders, files, and running the
// vantrel executable the way a user does.
#ifndef VANTREL_TESTS_TESTUTIL_H
#define VANTREL_TESTS_TESTUTIL_H

#include <cstdio>
#include <string>
#include <utility>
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

// Everything written to a temporary stream so far (flushes and rewinds it).
std::string readStream(FILE* f);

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
RunResult runProgram(const std::string& dir, const std::vector<std::string>& argv,
                     const std::string& stdinText = "");

// Runs a Python snippet with the interpreter that has numpy and scipy.
RunResult runPython(const std::string& dir, const std::string& code);

std::string sourceDir();  // the project's source folder

// The example experiment examples/boiler_dsin.txt with the values of the
// named settings replaced (each pair: setting name, value text).
std::string exampleInput(const std::vector<std::pair<std::string, std::string>>& changes);

}  // namespace tu

#endif
