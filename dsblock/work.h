// Work storage: the index-addressed store in which the DSblock utilities, the
// DSblock set-up, the integration driver and the integrators keep all their
// vectors of variable length.
//
// Positions are 32-bit integers, 1-based, relative to one base address that
// is shared by three views of the same memory:
//   double view:  element k is a 64-bit real   at base + 8*(k-1)
//   integer view: element k is a 32-bit int    at base + 4*(k-1)
//   real view:    element k is a 32-bit float  at base + 4*(k-1)
// Position k of the double view and position k of the integer view name
// different memory: a position is meaningful only together with the type of
// the block it names. Element i of a block at position p is element p+i-1 of
// its view.
//
// The store is one arena, reserved once and never moved, so a position keeps
// naming the same memory until its block is released. Blocks are handed out
// zero-filled and 8-byte aligned; the "non-portable pointer difference"
// refusals (ierr 4..6) therefore cannot occur in this realisation.
//
// Storage types: 1 integer, 2 real (4-byte float), 3 double.
#ifndef VANTREL_DSBLOCK_WORK_H
#define VANTREL_DSBLOCK_WORK_H

#include <cstddef>
#include <cstdint>

enum { workInteger = 1, workReal = 2, workDouble = 3 };

// The three views. `base` is the address of element 1 of every view; it is
// set when the arena is first used and never changes afterwards.
struct WorkArea {
  unsigned char* base;  // element 1 of all views; null before first use
  size_t capacity;      // bytes reserved behind base
  size_t inUse;         // bytes held by live blocks (with their headers)
  int32_t liveBlocks;   // number of live blocks
};
extern WorkArea workArea;

// Element access by position (one addition, no checks).
inline double* workD(int32_t pos) {
  return reinterpret_cast<double*>(workArea.base + 8 * (static_cast<ptrdiff_t>(pos) - 1));
}
inline int32_t* workI(int32_t pos) {
  return reinterpret_cast<int32_t*>(workArea.base + 4 * (static_cast<ptrdiff_t>(pos) - 1));
}
inline float* workR(int32_t pos) {
  return reinterpret_cast<float*>(workArea.base + 4 * (static_cast<ptrdiff_t>(pos) - 1));
}
// As workD/workI, but a position below 1 (no block) gives a null pointer.
inline double* workDOrNull(int32_t pos) { return pos >= 1 ? workD(pos) : nullptr; }
inline int32_t* workIOrNull(int32_t pos) { return pos >= 1 ? workI(pos) : nullptr; }

// workAllocate: allocates *count blocks of one type, in order; positions[i]
// receives the position of block i (lengths[i] elements).
//   *type: 1 integer, 2 real, 3 double.
//   *ierr: 0 all allocated; 1 a length below 1; 2 a type other than 1..3;
//          3 the store is exhausted; 4..6 never occur here.
// On an error the blocks allocated before it stay allocated (their positions
// are stored); the failing block gets none. Each refusal prints its message
// once, straight to standard error. Returns 0.
int workAllocate(int32_t* positions, const int32_t* lengths, const int32_t* count,
                 const int32_t* type, int32_t* ierr);
// The classic name of the allocator: the same as workAllocate.
int rsyaux(int32_t* positions, const int32_t* lengths, const int32_t* count, const int32_t* type,
           int32_t* ierr);

// workFree: releases *count blocks of one type (lengths is not read; types 1
// and 2 release alike). A position that does not name a live block of a type
// of that element size, and any type other than 1..3, release nothing. No
// message. Returns 0.
int workFree(const int32_t* positions, const int32_t* lengths, const int32_t* count,
             const int32_t* type);

// Convenience forms for one block: the position, or 0 after a refusal (then
// *ierr holds the code and the message was printed).
int32_t workAllocateOne(int32_t length, int32_t type, int32_t* ierr);
void workFreeOne(int32_t pos, int32_t type);

// Releases every block (tests start clean with it). The arena stays where it is.
void workReset();

// Fixed-length blank-padded texts (not NUL-terminated).
// 1-based position of the first non-blank character; 0 when all are blanks
// or length is 0.
int32_t mstrFirstNonBlank(const char* text, int32_t length);
// 1-based position of the last non-blank character; 0 when all are blanks.
int32_t mstrLastNonBlank(const char* text, int32_t length);

#endif
