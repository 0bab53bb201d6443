/*
 * Keeps one input file per process and extension, which fuzzWriteInput overwrites on each call and
 * fuzzAppend extends. The first fuzzWriteInput call also redirects standard output and registers
 * the removal of the files at exit. Failed checks add to a count that the replay driver reads
 * before and after each input; unless fuzzReplaying is set, the first one aborts.
 */
#include "fuzz/fuzz_input.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

bool fuzzReplaying = false;

namespace {

long failedChecks = 0;

std::string inputPath(const char* ext) {
  const char* dir = getenv("TMPDIR");
  std::string p = dir && *dir ? dir : "/tmp";
  p += "/vantrel-fuzz-" + std::to_string(static_cast<long>(getpid())) + ext;
  return p;
}

bool writeAll(const char* path, const char* mode, const uint8_t* data, size_t size) {
  FILE* f = fopen(path, mode);
  if (!f) return false;
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  // Closing comes first in the condition, so the file is closed even after a short write.
  return fclose(f) == 0 && ok;
}

}  // namespace

const char* fuzzWriteInput(const uint8_t* data, size_t size, const char* ext) {
  // Static, so the returned pointer stays valid until the next call.
  static std::string path;
  path = inputPath(ext);
  static bool cleanup = false;
  if (!cleanup) {
    cleanup = true;
    // The readers' notes go to standard output; thousands of runs need none.
    if (!freopen("/dev/null", "w", stdout)) return nullptr;
    atexit([] {
      for (const char* e : {".mat", ".txt"}) unlink(inputPath(e).c_str());
    });
  }
  return writeAll(path.c_str(), "wb", data, size) ? path.c_str() : nullptr;
}

bool fuzzAppend(const char* path, const uint8_t* data, size_t size) {
  return writeAll(path, "ab", data, size);
}

void fuzzCheck(bool ok, const char* format, ...) {
  if (ok) return;
  ++failedChecks;
  fprintf(stderr, "check failed: ");
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fprintf(stderr, "\n");
  if (!fuzzReplaying) abort();
}

long fuzzFailedChecks() { return failedChecks; }
