// Array pools, marks, subscript offsets and the subscript-list parser.
#include "source/matrixop/arrays.h"

#include "driver/msg.h"
#include "modelica/strings.h"
#include "source/dsblock5/modelerror.h"

// Serves the temporary arrays of model code from four static pools, with currentMark as the one
// shared record of how far each pool is used. An allocation hands out the current place and moves
// it on without clearing the elements. Single arrays are not given back: storage returns when a
// saved mark is restored, the places are rewound to lastMark, or everything is reset. Marks
// therefore have to be released in the reverse order of taking them. The index conversion and the
// subscript parser stand apart from the pools, the parser filling one static table of its own.
double Realbuffer[arrRealCapacity];
int Integerbuffer[arrIntegerCapacity];
int Sizebuffer[arrSizeCapacity];
char* Stringbuffer[arrStringCapacity];

// lastMark also starts at the pool starts, so arrResetToMark without an earlier arrMark empties
// the pools.
const ArrayMark initialMark = {{Realbuffer, Integerbuffer, Sizebuffer, Stringbuffer},
                               {Realbuffer, Integerbuffer, Sizebuffer, Stringbuffer}};
ArrayMark currentMark = {{Realbuffer, Integerbuffer, Sizebuffer, Stringbuffer},
                         {Realbuffer, Integerbuffer, Sizebuffer, Stringbuffer}};

// One table shared by all parses: a parsed list must be used up before the next call of
// arrParseSubscripts overwrites it.
VaEntry VA_handler[arrVaCapacity];

void arrAssertionFailed(const char* condition, const char* message) {
  char line[600];
  snprintf(line, sizeof line, "Assertion failed: %s", condition);
  msgLine(line);
  msgModelError(message);
}

namespace {

// Bump allocation shared by the four pools: the place advances by n and must
// stay strictly before the pool's end. A negative count would move the place
// backwards over storage still in use, so it is refused.
template <typename T>
T* poolTake(T*& place, T* poolStart, int capacity, int n, const char* condition,
            const char* message) {
  if (n < 0) arrAssertionFailed("n>=0", "Negative number of array elements requested");
  T* start = place;
  const long used = static_cast<long>(place - poolStart);
  // Counts are compared before the place moves. With 990 of 1000 strings used, a request for 9
  // gives 999 and succeeds, while 10 gives 1000 and is refused. A request for 0 returns the
  // current place, which the next allocation returns again.
  if (used + static_cast<long>(n) < static_cast<long>(capacity)) {
    place = place + n;
    return start;
  }
  // Exhausted: the pool counts as full until the next release or reset.
  place = poolStart + capacity;
  arrAssertionFailed(condition, message);
}

}  // namespace

double* arrAllocReals(int n) {
  return poolTake(
      currentMark.place.Realbuffer, Realbuffer, arrRealCapacity, n,
      "currentMark.place.Realbuffer<(Realbuffer+sizeof(Realbuffer)/sizeof(*Realbuffer))",
      "Out of memory for reals\nIt could due to too large matrices, infinite "
      "recursion, or uninitialized variables.\nYou can increase the size of "
      "'Realbuffer' in korvex/source/matrixop.");
}

int* arrAllocIntegers(int n) {
  return poolTake(currentMark.place.Integerbuffer, Integerbuffer, arrIntegerCapacity, n,
                  "currentMark.place.Integerbuffer<(Integerbuffer+sizeof(Integerbuffer)/"
                  "sizeof(*Integerbuffer))",
                  "Out of memory for integers\nIt could due to too large matrices, infinite "
                  "recursion, or uninitialized variables.\nYou can increase the size of "
                  "'Integerbuffer' in korvex/source/matrixop.");
}

int* arrAllocSizes(int n) {
  return poolTake(
      currentMark.place.Sizebuffer, Sizebuffer, arrSizeCapacity, n,
      "currentMark.place.Sizebuffer<(Sizebuffer+sizeof(Sizebuffer)/sizeof(*Sizebuffer))",
      "Out of memory for array dimensions\nIt could due to too many matrices, "
      "infinite recursion, or uninitialized variables.\nYou can increase the size "
      "of 'Sizebuffer' in korvex/source/matrixop.");
}

char** arrAllocStrings(int n) {
  return poolTake(currentMark.place.Stringbuffer, Stringbuffer, arrStringCapacity, n,
                  "currentMark.place.Stringbuffer<(Stringbuffer+sizeof(Stringbuffer)/"
                  "sizeof(*Stringbuffer))",
                  "Out of memory for strings\nIt could due to too large matrices, infinite "
                  "recursion, or uninitialized variables.\nYou can increase the size of "
                  "'Stringbuffer' in korvex/source/matrixop.");
}

// The returned copy keeps the outer lastMark, which makes nesting work. With 10 reals used and
// lastMark at 0, the caller gets {10, 0} and the live state becomes {10, 10}; releasing the copy
// later restores both.
ArrayMark arrMark() {
  const ArrayMark previous = currentMark;
  currentMark.lastMark = currentMark.place;
  return previous;
}

// Arrays taken after the mark lose their storage here: later allocations hand the same elements
// out again.
void arrRelease(ArrayMark mark) { currentMark = mark; }

// lastMark stays as it is, so the rewind can be repeated, for instance once per round of a loop.
void arrResetToMark() { currentMark.place = currentMark.lastMark; }

void arrResetTemporaryMemory() {
  currentMark = initialMark;
  strResetPool();
}

void arrReset() { arrResetTemporaryMemory(); }

int arrElementCount(int ndims, const int* dims) {
  // Starting at 1 gives a scalar array its one element; a single size of 0 makes the whole count
  // 0.
  int count = 1;
  for (int j = 0; j < ndims; ++j) count *= dims[j];
  return count;
}

int arrLinearIndex(int ndims, const int* dims, const int* indices) {
  int offset = 0;
  for (int j = 0; j < ndims; ++j) {
    const int i = indices[j];
    if (i < 1 || i > dims[j]) arrAssertionFailed("(j>=1)&&(j<=dim)", "Index out of bounds");
    // Each step scales the offset so far by the next dimension. For dims {2, 3} and indices {2, 1}
    // it becomes 0*2+2-1 = 1, then 1*3+1-1 = 3.
    offset = offset * dims[j] + i - 1;
  }
  return offset;
}

VaEntry* arrParseSubscripts(va_list* args) {
  for (int i = 0;; ++i) {
    if (i + 4 >= arrVaCapacity)
      arrAssertionFailed("i+4<sizeof(VA_handler)/sizeof(*VA_handler)", "Out of memory for va_list");
    VaEntry& e = VA_handler[i];
    // Clears what an earlier parse left, so words that a tag does not carry read as 0.
    e = VaEntry{};
    e.kind = va_arg(*args, int);
    switch (e.kind) {
      case arrSubAll:
        break;
      case arrSubRange:
        e.a = va_arg(*args, int);
        // The implied step is stored, so a range can be walked like a stepped one, although kind
        // still tells them apart.
        e.b = 1;
        e.c = va_arg(*args, int);
        break;
      case arrSubStep:
        e.a = va_arg(*args, int);
        // The three words are read in separate statements because they must leave the list in the
        // order start, step, stop.
        e.b = va_arg(*args, int);
        e.c = va_arg(*args, int);
        break;
      case arrSubVector:
        e.vector = va_arg(*args, IntegerArray);
        break;
      case arrSubIndex:
        e.a = va_arg(*args, int);
        break;
      default:
        // arrSubEnd (generated code produces no other tag): ends the list.
        e.kind = arrSubEnd;
        return VA_handler;
    }
  }
}
