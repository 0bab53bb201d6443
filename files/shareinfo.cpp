// Share-info file (placeholder writer) and the realtime stubs.
#include "files/shareinfo.h"

#include "driver/msg.h"

void shareInfoClear(ShareInfoRecord* rec) {
  if (rec) *rec = ShareInfoRecord{0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
}

int shareInfoWrite(const char* name, ShareInfoRecord, const char*) {
  msgPrintf(2, "Writing the share-info file \"%s\" is not available yet.\n", name ? name : "");
  return 1;
}

int rtStart(const ShareInfoRecord*, int, int, double, double, const void*, const double*) {
  msgPrint(2,
           "The realtime-part of vantrel is not available for the machine\n"
           "where vantrel is running (i.e., grid=5 is not possible).\n");
  return 1;
}

void rtStop() {}
