// Shared by the fuzz targets: the readers take file names, so every input is
// written to a file of the process's own before a target reads it.
#ifndef VANTREL_FUZZ_FUZZ_INPUT_H
#define VANTREL_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

// Writes data[0..size) to this process's input file (extension ext, e.g.
// ".mat" or ".txt") and returns its path; absent when it cannot be written.
const char* fuzzWriteInput(const uint8_t* data, size_t size, const char* ext);
// Appends data to the file at path; false when it cannot.
bool fuzzAppend(const char* path, const uint8_t* data, size_t size);

// A property that must hold for every input the readers accept. A failed
// check prints its text; under libFuzzer it then aborts (a finding), in the
// corpus replay it is counted and the replay fails at its end.
void fuzzCheck(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Set by the replay driver: count failed checks instead of aborting.
extern bool fuzzReplaying;
// Failed checks so far.
long fuzzFailedChecks();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
