// Simulation input record and file (being completed).
#include "files/dsin.h"
#include "files/amat.h"
#include <cstdlib>
#include <cstring>
static int na(const char* f) { amatSetMessage("%s is not available yet.\n", f); return 1; }
SimInputRecord* dsinDefaults(SimInputRecord* r) { memset(r, 0, sizeof *r); r->nInterval = 100; r->Tolerance = 1e-4; r->Algorithm = 8; r->grid = 1; r->nt = 1; r->dense = 3; r->evgrid = 1; r->evu = 1; r->pdebug = 100; r->teps = 2e-14; r->eveps = 1e-10; r->eviter = 20; r->delaym = 1e-6; r->fexcep = 1; r->tscale = 1.0; r->shared = 1; r->memkey = 2473; r->lx = 1; r->ly = 1; r->lw = 1; r->la = 1; r->lres = 1; r->lform = 1; return r; }
SimInputRecord* dsinNew() { SimInputRecord* r = static_cast<SimInputRecord*>(malloc(sizeof *r)); if (r) dsinDefaults(r); return r; }
SimInputRecord* dsinCopy(const SimInputRecord*) { na("dsinCopy"); return nullptr; }
void dsinFree(SimInputRecord*) {}
void dsinDelete(SimInputRecord* r) { dsinFree(r); free(r); }
void dsinStateScales(const SimInputRecord* r, double* s) { int k = 0; for (int i = 0; i < r->ni; i++) if (r->entries[i].category == ivState) { s[k++] = r->entries[i].nominal > 0 ? r->entries[i].nominal : 1.0; } }
int dsinSetEntries(SimInputRecord*, int, int, int, int, int, char* const*, char* const*, const InitialValueEntry*) { return na("dsinSetEntries"); }
SimInputRecord* avantrelRead(const char*, SimInputRecord*) { na("avantrelRead"); return nullptr; }
int dsinWriteV14(const char*, int, const SimInputRecord*, const char*) { return na("dsinWriteV14"); }
int dsinWriteV11(const char*, int, const SimInputRecord*, const char*, const double*) { return na("dsinWriteV11"); }
