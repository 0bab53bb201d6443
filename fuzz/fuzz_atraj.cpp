// The trajectory reader on any bytes: with and without class matrix (the
// reader decides), in double and float storage, and continued reading of a
// growing file: the first half of the input is opened for continued reading,
// then the second half is appended and read as new rows. An accepted file is
// checked to be consistent and to read the same in every storage.
#include <cstring>

#include "files/atraj.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_traj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzzWriteInput(data, size, ".mat");
  if (!path) return 0;
  atrajFree(fuzzReadTrajectory(path));

  size_t half = size / 2;
  path = fuzzWriteInput(data, half, ".mat");
  if (!path) return 0;
  TrajectoryOnline online;
  memset(&online, 0, sizeof online);
  TrajectoryRecord* t = atrajReadExt(path, atrajDoubleRow, &online);
  if (t) {
    atrajUpdate(&online);
    if (fuzzAppend(path, data + half, size - half)) {
      atrajUpdate(&online);
      atrajUpdate(&online);
    }
    atrajCloseUpdate(&online);
    atrajFree(t);
  }
  return 0;
}
