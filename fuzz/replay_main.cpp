// Plain driver for the fuzz targets: runs the target once on every file of
// the folders (or files) named on the command line, so the corpus of every
// target is replayed by the ordinary test run, without libFuzzer. The run
// fails when a target's checks fail on any input.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return true;
}

void collect(const std::string& path, std::vector<std::string>& files) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files.push_back(path);
    return;
  }
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "README.md") continue;
    collect(path + "/" + name, files);
  }
  closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) collect(argv[i], files);
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    fprintf(stderr, "no inputs found\n");
    return 1;
  }
  fuzzReplaying = true;
  std::vector<uint8_t> data;
  long failedInputs = 0;
  for (const std::string& f : files) {
    if (!readFile(f, data)) {
      fprintf(stderr, "cannot read %s\n", f.c_str());
      return 1;
    }
    const long before = fuzzFailedChecks();
    LLVMFuzzerTestOneInput(data.data(), data.size());
    if (fuzzFailedChecks() != before) {
      fprintf(stderr, "%ld checks failed on %s\n", fuzzFailedChecks() - before, f.c_str());
      ++failedInputs;
    }
  }
  fprintf(stderr, "%zu inputs replayed\n", files.size());
  return failedInputs ? 1 : 0;
}
