// Work storage: positions, views, zero-filling, release and reuse, the
// allocator's refusals, and the blank-padded text helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dsblock/work.h"

namespace {

// Checks the storage that hands out blocks as numbered positions, and two helpers for blank-padded
// text. A block is allocated by length and type, reached through the typed view that turns its
// position into a pointer, and released by position and type. All blocks live in the global
// workArea, so the fixture resets it around a test. The text helpers use no storage and are tested
// without the fixture.
class WorkTest : public ::testing::Test {
 protected:
  void SetUp() override { workReset(); }
  void TearDown() override { workReset(); }
};

// Allocates blocks of one type and returns ierr; stderr is captured into *err.
int32_t allocate(std::vector<int32_t>& pos, const std::vector<int32_t>& len, int32_t type,
                 std::string* err) {
  // Cleared first, so that a position still 0 afterwards belongs to a block that was not
  // allocated.
  pos.assign(len.size(), 0);
  const int32_t count = static_cast<int32_t>(len.size());
  int32_t ierr = -1;
  ::testing::internal::CaptureStderr();
  // The return value is 0 even when a request is refused; the refusal is reported through ierr
  // alone.
  EXPECT_EQ(workAllocate(pos.data(), len.data(), &count, &type, &ierr), 0);
  *err = ::testing::internal::GetCapturedStderr();
  return ierr;
}

TEST_F(WorkTest, BlocksOfEachTypeAreZeroFilledDisjointAndAddressedFromOneBase) {
  std::string err;
  std::vector<int32_t> dpos, ipos, rpos;
  ASSERT_EQ(allocate(dpos, {3, 5, 1}, workDouble, &err), 0);
  ASSERT_EQ(allocate(ipos, {7, 2}, workInteger, &err), 0);
  ASSERT_EQ(allocate(rpos, {4}, workReal, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(workArea.liveBlocks, 6);

  // Positions are 1-based offsets from the base in elements of their view.
  for (int32_t p : dpos) {
    EXPECT_GE(p, 1);
    // The step depends on the view: position 3 is 16 bytes from the base for doubles but 8 bytes
    // for integers. A position is therefore only meaningful together with its type.
    EXPECT_EQ(reinterpret_cast<unsigned char*>(workD(p)), workArea.base + 8 * (p - 1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(workD(p)) % 8, 0u);
  }
  for (int32_t p : ipos) {
    EXPECT_EQ(reinterpret_cast<unsigned char*>(workI(p)), workArea.base + 4 * (p - 1));
  }
  EXPECT_EQ(reinterpret_cast<unsigned char*>(workR(rpos[0])), workArea.base + 4 * (rpos[0] - 1));

  // Zero before first use.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(workD(dpos[1])[i], 0.0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(workI(ipos[0])[i], 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(workR(rpos[0])[i], 0.0f);

  // Filling every block with its own pattern leaves the others intact.
  const int32_t dlen[3] = {3, 5, 1};
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < dlen[b]; ++i) workD(dpos[b])[i] = 100 * b + i;
  for (int i = 0; i < 7; ++i) workI(ipos[0])[i] = -i;
  for (int i = 0; i < 2; ++i) workI(ipos[1])[i] = 1000 + i;
  for (int i = 0; i < 4; ++i) workR(rpos[0])[i] = 0.5f * i;
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < dlen[b]; ++i) EXPECT_EQ(workD(dpos[b])[i], 100 * b + i);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(workI(ipos[0])[i], -i);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(workI(ipos[1])[i], 1000 + i);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(workR(rpos[0])[i], 0.5f * i);
}

TEST_F(WorkTest, ReleasedStorageIsReusedZeroFilledAndBlocksNeverMove) {
  std::string err;
  std::vector<int32_t> a, b;
  // Three blocks, so that releasing the middle one leaves a gap between two that are still in use.
  ASSERT_EQ(allocate(a, {10, 10, 10}, workDouble, &err), 0);
  double* keep = workD(a[2]);
  // Leaves values behind, so that the later check for zeros can tell a cleared block from one that
  // was merely reused.
  for (int i = 0; i < 10; ++i) workD(a[1])[i] = 7.0;
  const int32_t one = 1, type = workDouble, len = 10;
  workFree(&a[1], &len, &one, &type);
  EXPECT_EQ(workArea.liveBlocks, 2);
  ASSERT_EQ(allocate(b, {4}, workDouble, &err), 0);
  // The freed range is used again and handed out zero-filled.
  EXPECT_EQ(b[0], a[1]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(workD(b[0])[i], 0.0);
  // Other blocks stay where their positions say.
  EXPECT_EQ(workD(a[2]), keep);
  // Releasing with the wrong type, an unknown position or type 4 releases nothing.
  const int32_t itype = workInteger, rtype = workReal, badType = 4;
  workFree(&a[2], &len, &one, &itype);
  workFree(&a[2], &len, &one, &badType);
  // This position lies inside the live block a[2] but is not its start, and only the start
  // identifies a block.
  const int32_t unknown = a[2] + 1;
  workFree(&unknown, &len, &one, &type);
  // The live blocks are a[0], a[2] and b[0].
  EXPECT_EQ(workArea.liveBlocks, 3);
  // Integer and real blocks are released alike.
  int32_t ierr = -1;
  const int32_t ipos = workAllocateOne(6, workInteger, &ierr);
  // The block has 6 elements but the length passed is 10, and it is still released: position and
  // type decide.
  workFree(&ipos, &len, &one, &rtype);
  EXPECT_EQ(workArea.liveBlocks, 3);
}

TEST_F(WorkTest, RefusalsPrintTheirMessageAndKeepEarlierBlocks) {
  struct Case {
    std::vector<int32_t> lengths;
    int32_t type;
    int32_t ierr;
    int allocatedBefore;  // blocks of the call that got a position
    std::string message;
  };
  // Blocks are allocated in turn until one is refused. With lengths 4, 0, 3 the first keeps its
  // storage, the second sets ierr to 1 and the third is not tried.
  const Case cases[] = {
      {{4, 0, 3}, workDouble, 1, 1, "Storage to be allocated is zero or negativ (len=0).\n"},
      {{-5}, workInteger, 1, 0, "Storage to be allocated is zero or negativ (len=-5).\n"},
      {{2}, 0, 2, 0, "Storage type (= 0) to be allocated must be 1, 2 or 3.\n"},
      {{2}, 4, 2, 0, "Storage type (= 4) to be allocated must be 1, 2 or 3.\n"},
      // The length is checked before the type.
      {{0}, 4, 1, 0, "Storage to be allocated is zero or negativ (len=0).\n"},
      {{1, 2147483647},
       workDouble,
       3,
       1,
       "Not possible to allocate storage for 2147483647 numeric elements.\n"},
  };
  for (const Case& c : cases) {
    // Needed for each case, because a refused call keeps the blocks allocated before the refusal
    // and they would add to the next count.
    workReset();
    std::vector<int32_t> pos;
    std::string err;
    EXPECT_EQ(allocate(pos, c.lengths, c.type, &err), c.ierr) << c.message;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(workArea.liveBlocks, c.allocatedBefore) << c.message;
    for (int i = 0; i < c.allocatedBefore; ++i) EXPECT_GE(pos[i], 1);
    for (size_t i = c.allocatedBefore; i < pos.size(); ++i) EXPECT_EQ(pos[i], 0);
  }
}

TEST_F(WorkTest, SingleBlockFormsAndNullViews) {
  int32_t ierr = -1;
  const int32_t p = workAllocateOne(3, workInteger, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(workIOrNull(p), workI(p));
  // Positions start at 1, so 0 can stand for "no block", and the OrNull views turn it into a null
  // pointer.
  EXPECT_EQ(workIOrNull(0), nullptr);
  EXPECT_EQ(workDOrNull(0), nullptr);
  ::testing::internal::CaptureStderr();
  // A refused single block gives position 0, which those views accept.
  EXPECT_EQ(workAllocateOne(0, workInteger, &ierr), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ierr, 1);
  workFreeOne(p, workInteger);
  EXPECT_EQ(workArea.liveBlocks, 0);
  // The amount in use must return to zero together with the number of blocks.
  EXPECT_EQ(workArea.inUse, 0u);
}

TEST(WorkText, FirstAndLastNonBlank) {
  struct Case {
    const char* text;
    int32_t length;
    int32_t first;
    int32_t last;
  };
  // Results count from 1, and 0 means that there is no non-blank character. Blanks inside the text
  // do not matter: " a b " gives 2 and 4. Only the given length is looked at, so "abc" with length
  // 2 ends at 2.
  const Case cases[] = {
      {"abc     ", 8, 1, 3}, {"        ", 8, 0, 0}, {"  x", 3, 3, 3},
      {"", 0, 0, 0},         {" a b ", 5, 2, 4},    {"abc", 2, 1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mstrFirstNonBlank(c.text, c.length), c.first) << '"' << c.text << '"';
    EXPECT_EQ(mstrLastNonBlank(c.text, c.length), c.last) << '"' << c.text << '"';
  }
}

}  // namespace
