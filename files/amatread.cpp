// Matrix file reader (being completed).
#include "files/amat.h"
#include <cstring>
static int na(const char* f) { amatSetMessage("%s is not available yet.\n", f); return 4; }
int amatGetOpen(const char*, const char*, const char*, AmatReadFile* file) { if (file) memset(file, 0, sizeof *file); na("amatGetOpen"); return 5; }
void amatGetClose(AmatReadFile*) {}
char* amatGetClassName(AmatReadFile*) { return nullptr; }
char* amatGetVersion(AmatReadFile*) { return nullptr; }
char* amatGetDescription(AmatReadFile*) { return nullptr; }
int amatGetMatrix(AmatReadFile*, AmatMatrix*, AmatMatrixType, const AmatFilePos*, int) { return na("amatGetMatrix"); }
int amatGetNext(AmatReadFile* f, AmatMatrix* m) { return amatGetMatrix(f, m, voidMatrix, nullptr, 1); }
int amatGetMatrixAs(AmatReadFile* f, AmatMatrix* m, AmatMatrixType t) { return amatGetMatrix(f, m, t, nullptr, 1); }
int amatGetMatrixAt(AmatReadFile* f, AmatMatrix* m, AmatMatrixType t, const AmatFilePos* p) { return amatGetMatrix(f, m, t, p, 1); }
char* amatGetName(AmatReadFile*, int* atEnd) { if (atEnd) *atEnd = 0; na("amatGetName"); return nullptr; }
int amatReadAll(AmatReadFile*, AmatReadItem*, int) { na("amatReadAll"); return 5; }
int amatReadAllFile(const char*, const char*, const char*, AmatReadItem*, int) { na("amatReadAllFile"); return 5; }
int amatReadFirst(const char*, AmatMatrix*) { na("amatReadFirst"); return 1; }
AmatFilePos amatGetPosition(AmatReadFile*) { return -1; }
