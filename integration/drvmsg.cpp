// Message services of the driver start-up and the settings check: numbered
// messages of the simulation catalogue, plain note lines, and the completion
// of method names.
#include "integration/drvmsg.h"

#include <cstring>

#include "driver/catalog.h"
#include "driver/classic.h"
#include "driver/msg.h"
#include "integration/drvcommon.h"

void drvReport(int level, int number, const double* reals, const int* ints, const char* text,
               int textLength) {
  static const char kBlank[] = " ";
  if (text == nullptr || textLength <= 0) {
    text = kBlank;
    textLength = 1;
  }
  dserrs_(&level, &number, reals, ints, text, &textLength);
}

void drvError(const char* text) { msgPrint(2, text); }

void drvNote(int blanks, const char* text) {
  msgPrintAfterBlank(&blanks, text, static_cast<int>(std::strlen(text)));
}

int drvCompleteMethodName(char* name, int nameLength, int mode) {
  // The table of the 15 names, blank-padded to 8 characters.
  char table[kMethodCount * kMethodNameLength];
  for (int m = 1; m <= kMethodCount; ++m) {
    const char* entry = drvMethodNameText(m);
    const size_t len = std::strlen(entry);
    char* field = table + (m - 1) * kMethodNameLength;
    std::memset(field, ' ', kMethodNameLength);
    std::memcpy(field, entry, len);
  }
  const int count = kMethodCount;
  int index = 0, ierr = 0;
  mstrCompleteKeyword(name, &mode, table, &count, &index, &ierr, nameLength, kMethodNameLength);
  if (ierr != 0 || index < 1) return 0;
  // The method is the entry now in NAME (with MODE < 0 the one after the match).
  for (int m = 1; m <= kMethodCount; ++m) {
    const char* field = table + (m - 1) * kMethodNameLength;
    bool same = true;
    for (int i = 0; i < nameLength || i < kMethodNameLength; ++i) {
      const char a = i < nameLength ? name[i] : ' ';
      const char b = i < kMethodNameLength ? field[i] : ' ';
      if (a != b) {
        same = false;
        break;
      }
    }
    if (same) return m;
  }
  return 0;
}
