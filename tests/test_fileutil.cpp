// The directory stream with its errno codes and positions, directory
// listings, the line reader with its one-file cache, environment
// variables, and no file or directory left open when a failure ends the
// model evaluation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "eqcapture.h"
#include "model/mdlentry.h"
#include "modelica/fileutil.h"
#include "source/matrixop/stringarray.h"
#include "testutil.h"

namespace {

// Runs directory and text-file helpers against real files in a temporary directory and compares
// results, errno and error texts with fixed expectations. Failures surface in two ways: the dir
// functions return null or -1 with errno set, while fileListDirectory and fileReadLine raise a
// model error, whose text modelErrorReport hands back for comparison. The line reader keeps its
// file open between calls, and that state outlives a test. The fixture therefore closes it and
// resets the temporary memory on both sides of each test, so no test starts from another's
// position.
class FileUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    mdlStateReset();
    arrResetTemporaryMemory();
    fileCloseCache();
  }
  void TearDown() override {
    // The dir member is destroyed only after TearDown, so the kept stream is closed while the
    // directory still exists.
    fileCloseCache();
    arrResetTemporaryMemory();
  }
  tu::TempDir dir;
};

TEST_F(FileUtil, DirectoryStreamErrors) {
  tu::writeFile(dir.file("plain"), "x");
  const std::string plain = dir.file("plain");
  struct Case {
    const char* name;
    int error;
  } cases[] = {{nullptr, 14}, {"", 20}, {"/no/such/folder", 2}, {plain.c_str(), 20}};
  for (const Case& c : cases) {
    // A successful call need not clear errno, so a code left by the previous case could otherwise
    // pass for this one's.
    errno = 0;
    EXPECT_EQ(dirOpen(c.name), nullptr);
    EXPECT_EQ(errno, c.error) << (c.name ? c.name : "null");
  }
  EXPECT_EQ(dirRead(nullptr), nullptr);
  EXPECT_EQ(errno, 14);
  EXPECT_EQ(dirClose(nullptr), -1);
  EXPECT_EQ(errno, 14);
  EXPECT_EQ(dirTell(nullptr), -1);
  DirStream* s = dirOpen(dir.path().c_str());
  ASSERT_NE(s, nullptr);
  // Position -1 is accepted and means the end, so -2 is the nearest value that is refused.
  dirSeek(s, -2);
  EXPECT_EQ(errno, 22);
  s->entry.name = nullptr;  // a damaged stream
  EXPECT_EQ(dirRead(s), nullptr);
  EXPECT_EQ(errno, 22);
  // Points the entry back at the stream's own name buffer, so dirClose gets an intact stream.
  s->entry.name = s->findName;
  EXPECT_EQ(dirClose(s), 0);
}

TEST_F(FileUtil, DirectoryStreamPositions) {
  for (const char* f : {"c", "a", "b"}) tu::writeFile(dir.file(f), f);
  DirStream* s = dirOpen(dir.path().c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(dirTell(s), 0);
  std::vector<std::string> all;
  while (DirEntry* e = dirRead(s)) {
    EXPECT_EQ(e->nameLength, static_cast<int>(std::strlen(e->name)));
    // The entry belongs to the stream, so the name is copied out instead of keeping its pointer
    // across reads.
    all.push_back(e->name);
  }
  // Null means both end and failure; errno 0 tells that this was the end.
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(dirTell(s), -1);
  EXPECT_EQ(dirRead(s), nullptr);
  // The platform's order, "." and ".." included.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{".", "..", "a", "b", "c"}));
  // The set above would hide a name returned twice; the size rules that out and makes all[0] and
  // all[2] valid.
  ASSERT_EQ(all.size(), 5u);
  dirRewind(s);
  for (int k = 0; k < 3; ++k) ASSERT_NE(dirRead(s), nullptr);
  EXPECT_EQ(dirTell(s), 3);
  dirRewind(s);
  EXPECT_EQ(std::string(dirRead(s)->name), all[0]);
  // A position counts the entries before it: after seeking to 2, the next read gives the third
  // name, all[2].
  dirSeek(s, 2);
  EXPECT_EQ(dirTell(s), 2);
  EXPECT_EQ(std::string(dirRead(s)->name), all[2]);
  dirSeek(s, -1);
  EXPECT_EQ(dirRead(s), nullptr);
  EXPECT_EQ(dirClose(s), 0);
}

TEST_F(FileUtil, ListingADirectory) {
  for (const char* f : {"b", "a"}) tu::writeFile(dir.file(f), f);
  const std::string path = dir.path();
  const StringArray names = extReadDirectoryCall(path.c_str(), 2);
  ASSERT_EQ(StringNrElements(names), 2);
  std::vector<std::string> got{names.data[0], names.data[1]};
  // The listing leaves out "." and "..", but its order is the platform's, so the names are sorted
  // before comparing.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  // A third file makes the true count 3, so asking for 4 finds too few and asking for 1 finds too
  // many. It also serves as the path that is not a directory.
  tu::writeFile(dir.file("notADir"), "x");
  const std::string file = dir.file("notADir");
  const std::string missing = dir.file("gone");
  struct Case {
    std::string directory;
    int n;
    std::string text;
  } cases[] = {
      {path, 4,
       "Not possible to get file names of \"" + path +
           "\":\nLess files (= 3) found as defined by argument nNames (= 4)"},
      {path, 1,
       "Not possible to get file names of \"" + path +
           "\":\nMore files in this directory as reported by nFiles (= 1)"},
      {missing, 1,
       "1: Not possible to get file names of \"" + missing + "\":\nNo such file or directory"},
      {file, 1, "1: Not possible to get file names of \"" + file + "\":\nNot a directory"},
  };
  const int before = tu::openFileCount();
  for (const Case& c : cases) {
    char* slots[4] = {};
    EXPECT_EQ(modelErrorReport([&] { fileListDirectory(c.directory.c_str(), c.n, slots); }),
              errorAtTimeZero(c.text));
  }
  EXPECT_EQ(tu::openFileCount(), before);  // every failure closed its directory
}

TEST_F(FileUtil, LinesReadInOrderOpenTheFileOnce) {
  const std::string longLine(250, 'L');
  const std::string path = dir.file("lines.txt");
  // Six lines: 2 and 4 end in \r\n, which must be stripped whole, 3 is empty, and 6 has no line
  // end but still counts as a line.
  tu::writeFile(path, "one\ntwo\r\n\n" + longLine + "\r\nafter long\nlast");
  int eof = -1;
  EXPECT_EQ(std::string(fileReadLine(path.c_str(), 1, &eof)), "one");
  EXPECT_EQ(eof, 0);
  // The kept stream serves the next lines: the file is no longer needed.
  ASSERT_EQ(unlink(path.c_str()), 0);
  const char* expect[] = {"two", "", longLine.c_str(), "after long", "last"};
  // An unlinked file stays readable through its open stream, so a reopen at any of these lines
  // would fail.
  for (int line = 2; line <= 6; ++line) {
    const ExtReadLineResult r = extReadLineCall(path.c_str(), line);
    EXPECT_EQ(std::string(r.string), expect[line - 2]) << line;
    EXPECT_EQ(r.endOfFile, 0);
  }
  // Past the end: empty, end of file, and the file is closed.
  EXPECT_EQ(std::string(fileReadLine(path.c_str(), 7, &eof)), "");
  EXPECT_EQ(eof, 1);
  const std::string opened = modelErrorReport([&] { fileReadLine(path.c_str(), 8, &eof); });
  EXPECT_EQ(opened, errorAtTimeZero("Not possible to open file \"" + path +
                                    "\" for reading:\nNo such file or directory\n"));
}

TEST_F(FileUtil, EarlierLineOrAnotherFileReopens) {
  const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
  tu::writeFile(a, "a1\na2\na3\n");
  tu::writeFile(b, "b1\nb2\n");
  int eof = 0;
  EXPECT_EQ(std::string(fileReadLine(a.c_str(), 2, &eof)), "a2");
  EXPECT_EQ(std::string(fileReadLine(a.c_str(), 1, &eof)), "a1");
  EXPECT_EQ(std::string(fileReadLine(b.c_str(), 2, &eof)), "b2");
  EXPECT_EQ(std::string(fileReadLine(a.c_str(), 3, &eof)), "a3");
  EXPECT_EQ(std::string(fileReadLine(a.c_str(), 3, &eof)), "a3");
  // Line numbers before the first line skip nothing (no overflow for the
  // smallest one, which the sanitizer build checks).
  for (int line : {0, -5, INT_MIN}) {
    EXPECT_EQ(std::string(fileReadLine(b.c_str(), line, &eof)), "b1") << line;
    EXPECT_EQ(eof, 0);
  }
  const int before = tu::openFileCount();
  // Ten failures in a row would raise the count by ten if each left a file open.
  for (int k = 0; k < 10; ++k)
    modelErrorReport([&] { fileReadLine(dir.file("none").c_str(), 1, &eof); });
  EXPECT_EQ(tu::openFileCount(), before);
}

TEST_F(FileUtil, EnvironmentVariables) {
  ASSERT_EQ(setenv("VANTREL_TEST_PATH", "C:\\a\\b", 1), 0);
  int exist = -1;
  // The second argument 1 turns backslashes into slashes; 0 below returns the value unchanged.
  EXPECT_EQ(std::string(ModelicaInternal_getenv("VANTREL_TEST_PATH", 1, &exist)), "C:/a/b");
  EXPECT_EQ(exist, 1);
  EXPECT_EQ(std::string(ModelicaInternal_getenv("VANTREL_TEST_PATH", 0, &exist)), "C:\\a\\b");
  unsetenv("VANTREL_TEST_PATH");
  // An unset variable yields an empty string, so only exist tells it from one set to nothing.
  const ExtGetenvResult r = extGetenvCall("VANTREL_TEST_PATH", 1);
  EXPECT_EQ(std::string(r.content), "");
  EXPECT_EQ(r.exist, 0);
  EXPECT_EQ(modelState.callStack, nullptr);  // the wrapper's record is gone again
}

}  // namespace
