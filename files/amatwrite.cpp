// Matrix file writer (being completed).
#include "files/amat.h"
#include <cstring>
static int na(const char* f) { amatSetMessage("%s is not available yet.\n", f); return 1; }
int amatPutOpen(const char*, int, int, const char*, const char*, const char*, AmatWriteFile* file) { if (file) memset(file, 0, sizeof *file); return na("amatPutOpen"); }
int amatPutClose(AmatWriteFile*) { return 0; }
void amatPutAttach(FILE*, const char*, AmatWriteFile* file) { if (file) memset(file, 0, sizeof *file); }
int amatPutMatrix(AmatWriteFile*, const AmatMatrix*, const char*, const char* const*, int, char) { return na("amatPutMatrix"); }
int amatPutMatrixComment(AmatWriteFile* f, const AmatMatrix* m, const char* c, const char* const* r, int i) { return amatPutMatrix(f, m, c, r, i, ' '); }
int amatPutMatrixPlain(AmatWriteFile* f, const AmatMatrix* m) { return amatPutMatrix(f, m, nullptr, nullptr, 0, ' '); }
int amatPutMatrixPad(AmatWriteFile* f, const AmatMatrix* m, char p) { return amatPutMatrix(f, m, nullptr, nullptr, 0, p); }
int amatWriteOne(const char*, int, const AmatMatrix*) { return na("amatWriteOne"); }
int amatWriteAll(const char*, int, const char*, const char*, const char*, AmatWriteItem*, int) { return na("amatWriteAll"); }
int amatPutRinit(AmatWriteFile*, const char*, int, AmatMatrixType) { return na("amatPutRinit"); }
int amatPutRfloat(AmatWriteFile*, const float*) { return na("amatPutRfloat"); }
int amatPutRdouble(AmatWriteFile*, const double*) { return na("amatPutRdouble"); }
int amatPutRclose(AmatWriteFile*) { return 0; }
