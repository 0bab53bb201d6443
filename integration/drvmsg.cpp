// Message services of the driver start-up and the settings check.
// Temporary forms until the message output and the catalogues are linked in.
#include "integration/drvmsg.h"

#include <cstdio>
#include <cstring>

#include "integration/drvcommon.h"

void drvReport(int level, int number, const double*, const int*, const char*, int) {
  std::printf("%s: message %d of the simulation catalogue\n", level >= 2 ? "Error" : "Warning",
              number);
}

void drvError(const char* text) { std::printf("Error: %s", text); }

void drvNote(int blanks, const char* text) {
  for (int i = 0; i < blanks; ++i) std::printf("\n");
  std::printf("%s\n", text);
}

int drvCompleteMethodName(char* name, int nameLength, int mode) {
  int len = nameLength;
  while (len > 0 && name[len - 1] == ' ') --len;
  if (len < 1) len = 1;
  if (len > kMethodNameLength) return 0;
  int index = 0, abbreviations = 0;
  for (int m = 1; m <= kMethodCount; ++m) {
    const char* entry = drvMethodNameText(m);
    const int elen = static_cast<int>(std::strlen(entry));
    if (elen < len || std::strncmp(entry, name, static_cast<size_t>(len)) != 0) continue;
    if (elen == len) {
      index = m;
      abbreviations = 1;
      break;
    }
    ++abbreviations;
    index = m;
  }
  if (abbreviations != 1) return 0;
  if (mode < 0) index = index % kMethodCount + 1;
  const char* chosen = drvMethodNameText(index);
  const int clen = static_cast<int>(std::strlen(chosen));
  for (int i = 0; i < nameLength; ++i) name[i] = i < clen ? chosen[i] : ' ';
  return index;
}
