// The boiler trimmed and linearized with the vantrel executable: wall time
// of a trim by the equation solver, of a trim by the min-max optimizer (two
// free states, one fixed pressure) and of a linearization, each from the
// example input, with the model evaluations the trims report.
//
// Usage: bench_trim [repeats]   (default 20; the mean of the runs)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets kind and value of the initialValue row of NAME (the row above the
// line that ends in "# NAME").
void setRow(std::string* text, const std::string& name, const std::string& kindValue) {
  const size_t at = text->find("   # " + name + "\n");
  if (at == std::string::npos) {
    std::fprintf(stderr, "no row %s\n", name.c_str());
    std::exit(1);
  }
  const size_t rowEnd = text->rfind('\n', at);
  const size_t rowStart = text->rfind('\n', rowEnd - 1) + 1;
  std::istringstream row(text->substr(rowStart, rowEnd - rowStart));
  std::string kind, value, min, max;
  row >> kind >> value >> min >> max;
  text->replace(rowStart, rowEnd - rowStart, " " + kindValue + "  " + min + "  " + max);
}

// Mean wall time in ms of `vantrel ARGS` in DIR; the log of the last run
// is left in dslog.txt.
double timeRuns(const std::string& dir, const std::string& args, int repeats) {
  const std::string cmd = "cd " + dir + " && " + VANTREL_EXE + " " + args + " > /dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < repeats; ++k) {
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      std::exit(1);
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / repeats;
}

std::string evaluationsOf(const std::string& log) {
  const size_t at = log.find("model evaluations");
  if (at == std::string::npos) return "";
  const size_t begin = log.rfind('\n', at) + 1;
  return log.substr(begin, log.find('\n', at) - begin);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 20;
  char dirTemplate[] = "/tmp/bench_trim_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) return 1;
  const std::string base = readAll(std::string(VANTREL_SOURCE_DIR) + "/examples/boiler_dsin.txt");
  const std::string molG = "steamPowerBoilerOpen1.Planta.vapor.molG[1]";
  const std::string tempG = "steamPowerBoilerOpen1.Planta.vapor.tempG";
  const std::string pressG = "steamPowerBoilerOpen1.Planta.valveG.inMol.pressG";
  struct Case {
    const char* what;
    std::string input, args;
  } cases[3];
  cases[0] = {"trim, equation solver (1 x 1)", base, "-t"};
  setRow(&cases[0].input, molG, "0  0");
  setRow(&cases[0].input, pressG, "-1  200000");
  cases[1] = {"trim, optimizer (2 tuners, 1 equality)", base, "-t"};
  setRow(&cases[1].input, molG, "0  0");
  setRow(&cases[1].input, tempG, "0  450");
  setRow(&cases[1].input, pressG, "-1  200000");
  cases[2] = {"linearization (8 states)", base, "-l"};
  std::printf("%-40s %10s  %s\n", "run", "ms/run", "reported");
  for (const Case& c : cases) {
    std::ofstream(std::string(dir) + "/dsin.txt") << c.input;
    const double ms = timeRuns(dir, c.args, repeats);
    const std::string log = readAll(std::string(dir) + "/dslog.txt");
    std::printf("%-40s %10.2f  %s\n", c.what, ms, evaluationsOf(log).c_str());
  }
  std::system((std::string("rm -rf ") + dir).c_str());
  return 0;
}
