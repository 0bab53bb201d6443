// Work storage: one arena reserved once (address space only; pages arrive on
// first touch), carved into 8-byte aligned blocks. Bookkeeping lives outside
// the arena, so a stray write into a block cannot corrupt the allocator.
#include "dsblock/work.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>

// Hands out zeroed blocks of one address range as positions that count from 1 in elements of the
// block's own size. workAllocate takes a range from the free list or the unused top and records it
// by offset; workFree turns the position back into that offset and returns the range. Both need
// the matching type, because the same position means different offsets for 4-byte and 8-byte
// elements. All of them share one set of unlocked records, so calls must not overlap in several
// threads.
WorkArea workArea = {nullptr, 0, 0, 0};

namespace {

struct LiveBlock {
  size_t bytes;
  int32_t type;
};

// Free ranges touch neither each other nor top: giveBack merges neighbours, and a range ending at
// top lowers top instead.
struct WorkBook {
  std::map<size_t, LiveBlock> live;     // data offset -> block
  std::map<size_t, size_t> freeRanges;  // offset -> bytes, coalesced
  size_t top = 0;                       // first byte never handed out
};
WorkBook& book() {
  static WorkBook b;
  return b;
}

// Integer positions reach 8 GiB behind the base; the arena stays below that.
const size_t kReserveTries[] = {size_t(4) << 30, size_t(1) << 30, size_t(256) << 20,
                                size_t(64) << 20};

// Settles for the first size the system grants. Once set, the base stays where it is, so pointers
// into the arena remain valid when more blocks are added.
bool ensureArena() {
  if (workArea.base != nullptr) return true;
  for (size_t bytes : kReserveTries) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      workArea.base = static_cast<unsigned char*>(p);
      workArea.capacity = bytes;
      return true;
    }
  }
  return false;
}

size_t elementBytes(int32_t type) { return type == workDouble ? 8 : 4; }

// Takes `bytes` (a multiple of 8) from the free ranges or the top; returns
// false when the arena cannot hold them.
bool takeRange(size_t bytes, size_t* offset) {
  WorkBook& b = book();
  for (auto it = b.freeRanges.begin(); it != b.freeRanges.end(); ++it) {
    // The lowest range that is large enough is used. Taking 24 bytes from 64 at offset 128 leaves
    // 40 at offset 152. The numbers are read before the erase, which makes the iterator invalid.
    if (it->second >= bytes) {
      *offset = it->first;
      size_t rest = it->second - bytes;
      size_t restAt = it->first + bytes;
      b.freeRanges.erase(it);
      if (rest > 0) b.freeRanges[restAt] = rest;
      return true;
    }
  }
  // Subtracting is possible without wrapping because top does not exceed the capacity, whereas
  // adding to top could wrap.
  if (bytes > workArea.capacity - b.top) return false;
  *offset = b.top;
  b.top += bytes;
  return true;
}

void giveBack(size_t offset, size_t bytes) {
  WorkBook& b = book();
  // With free ranges of 16 bytes at 0 and at 48, returning 32 bytes at 16 leaves a single range of
  // 64 bytes at 0.
  auto next = b.freeRanges.lower_bound(offset);
  if (next != b.freeRanges.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      bytes += prev->second;
      b.freeRanges.erase(prev);
    }
  }
  if (next != b.freeRanges.end() && offset + bytes == next->first) {
    bytes += next->second;
    b.freeRanges.erase(next);
  }
  if (offset + bytes == b.top) {
    b.top = offset;
  } else {
    b.freeRanges[offset] = bytes;
  }
}

}  // namespace

// Stops at the first failure. Blocks allocated for earlier entries stay live and their positions
// stay valid, so the caller has to release them.
int workAllocate(int32_t* positions, const int32_t* lengths, const int32_t* count,
                 const int32_t* type, int32_t* ierr) {
  for (int32_t i = 0; i < *count; ++i) {
    const long len = lengths[i];
    if (len < 1) {
      std::fprintf(stderr, "Storage to be allocated is zero or negativ (len=%ld).\n", len);
      *ierr = 1;
      return 0;
    }
    if (*type != workInteger && *type != workReal && *type != workDouble) {
      std::fprintf(stderr, "Storage type (= %ld) to be allocated must be 1, 2 or 3.\n",
                   static_cast<long>(*type));
      *ierr = 2;
      return 0;
    }
    const size_t eb = elementBytes(*type);
    // Rounding up to 8 keeps every offset aligned for doubles: 3 integers take 12 bytes and get
    // 16.
    const size_t bytes = (static_cast<size_t>(len) * eb + 7) & ~size_t(7);
    size_t offset = 0;
    if (!ensureArena() || !takeRange(bytes, &offset)) {
      std::fprintf(stderr, "Not possible to allocate storage for %ld numeric elements.\n", len);
      *ierr = 3;
      return 0;
    }
    // A reused range still holds the data of its former block.
    std::memset(workArea.base + offset, 0, bytes);
    book().live[offset] = LiveBlock{bytes, *type};
    workArea.inUse += bytes;
    workArea.liveBlocks += 1;
    // Offset 16 becomes position 3 for doubles and 5 for integers.
    positions[i] = static_cast<int32_t>(offset / eb + 1);
  }
  *ierr = 0;
  return 0;
}

int rsyaux(int32_t* positions, const int32_t* lengths, const int32_t* count, const int32_t* type,
           int32_t* ierr) {
  return workAllocate(positions, lengths, count, type, ierr);
}

int workFree(const int32_t* positions, const int32_t* /*lengths*/, const int32_t* count,
             const int32_t* type) {
  if (*type != workInteger && *type != workReal && *type != workDouble) return 0;
  if (workArea.base == nullptr) return 0;
  const size_t eb = elementBytes(*type);
  WorkBook& b = book();
  for (int32_t i = 0; i < *count; ++i) {
    // Positions below 1 mean no block. A position that does not start a live block, such as one
    // already released, is skipped as well.
    if (positions[i] < 1) continue;
    const size_t offset = static_cast<size_t>(positions[i] - 1) * eb;
    auto it = b.live.find(offset);
    // Integer and real blocks share their element size and release alike.
    if (it == b.live.end() || elementBytes(it->second.type) != eb) continue;
    const size_t bytes = it->second.bytes;
    b.live.erase(it);
    workArea.inUse -= bytes;
    workArea.liveBlocks -= 1;
    giveBack(offset, bytes);
  }
  return 0;
}

int32_t workAllocateOne(int32_t length, int32_t type, int32_t* ierr) {
  int32_t pos = 0;
  const int32_t one = 1;
  workAllocate(&pos, &length, &one, &type, ierr);
  return *ierr == 0 ? pos : 0;
}

void workFreeOne(int32_t pos, int32_t type) {
  const int32_t one = 1;
  // workFree does not read the lengths; the size comes from its own records.
  const int32_t len = 0;
  workFree(&pos, &len, &one, &type);
}

// Makes all positions handed out so far invalid. Pages given back read as zero when touched again.
void workReset() {
  WorkBook& b = book();
  if (workArea.base != nullptr && b.top > 0) {
    // Give the touched pages back; the address range stays reserved.
    madvise(workArea.base, b.top, MADV_DONTNEED);
  }
  b.live.clear();
  b.freeRanges.clear();
  b.top = 0;
  workArea.inUse = 0;
  workArea.liveBlocks = 0;
}

// The result counts from 1, so 0 can mean that the text is blank or empty: two blanks followed by
// ab give 3.
int32_t mstrFirstNonBlank(const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (text[i] != ' ') return i + 1;
  }
  return 0;
}

// The result is also the length without trailing blanks: ab followed by two blanks gives 2.
int32_t mstrLastNonBlank(const char* text, int32_t length) {
  for (int32_t i = length; i > 0; --i) {
    if (text[i - 1] != ' ') return i;
  }
  return 0;
}
