// Trajectory records and files (being completed).
#include "files/atraj.h"
#include <cstring>
static int na(const char* f) { amatSetMessage("%s is not available yet.\n", f); return 1; }
TrajectoryRecord* atrajNew(long, int) { na("atrajNew"); return nullptr; }
int atrajInit(TrajectoryRecord* t, long, int) { if (!t) return 0; memset(t, 0, sizeof *t); return na("atrajInit"); }
int atrajResize(TrajectoryRecord*, long, int) { return na("atrajResize"); }
void atrajClear(TrajectoryRecord*) {}
void atrajFree(TrajectoryRecord*) {}
void atrajEvalFree(TrajectoryRecord*) {}
TrajectoryRecord* atrajReadExt(const char*, int, TrajectoryOnline*) { na("atrajReadExt"); return nullptr; }
TrajectoryRecord* atrajRead(const char* p, int prec) { return atrajReadExt(p, prec, nullptr); }
long atrajUpdate(TrajectoryOnline*) { return 0; }
void atrajCloseUpdate(TrajectoryOnline*) {}
int atrajWriteBegin(const char*, TrajectoryRecord*, long, int, AmatWriteFile*) { return na("atrajWriteBegin"); }
int atrajPutRowR(AmatWriteFile* f, const float* r) { return amatPutRfloat(f, r); }
int atrajPutRowD(AmatWriteFile* f, const double* r) { return amatPutRdouble(f, r); }
int atrajWriteEnd(AmatWriteFile*, TrajectoryRecord*, long) { return na("atrajWriteEnd"); }
int atrajWrite(const char*, TrajectoryRecord*, int) { return na("atrajWrite"); }
