// Shared by the trajectory fuzz targets: reading a trajectory file with the
// properties every accepted file must have checked.
#ifndef VANTREL_FUZZ_FUZZ_TRAJ_H
#define VANTREL_FUZZ_FUZZ_TRAJ_H

#include "files/atraj.h"

// Reads path in double storage and, when that succeeds, checks that the
// record is consistent (names, dataInfo rows and references, data matrices)
// and that float and row storage read the same file to the same signals and
// values. Returns the double record (the caller frees it) or absent.
TrajectoryRecord* fuzzReadTrajectory(const char* path);

// Value of element (i, j) of a data matrix as a double.
double fuzzDataValue(const AmatMatrix& m, long i, long j);

#endif
