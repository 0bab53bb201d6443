// Share-info file ("dsshare.txt", class "UdsShare") and the realtime
// interface of grid = 5.
// Placeholder: writing the share-info file is not built yet (level-2 error,
// failure); the realtime part is not available on this machine.
#ifndef VANTREL_FILES_SHAREINFO_H
#define VANTREL_FILES_SHAREINFO_H

#include <cstdint>

struct ShareInfoRecord {
  int32_t ndp, nip, nlp;  // parameter counts
  int32_t memkey;
  int32_t nres;       // result columns including the time
  char** paramNames;  // ndp + nip + nlp names (not owned here)
  char** resNames;    // nres names (not owned here)
  double* param;      // the double parameter vector (not owned here)
};

// shareInfoClear: sets every field to 0.
void shareInfoClear(ShareInfoRecord* rec);
// shareInfoWrite: writes REC into NAME. 0 ok, 1 failure (printed at level 2).
int shareInfoWrite(const char* name, ShareInfoRecord rec, const char* description);
// rtStart: the realtime exchange of grid = 5; refuses (level-2 message), 1.
int rtStart(const ShareInfoRecord* rec, int shared, int debugLevel, double tscale, double increment,
            const void* settings, const double* param);
// rtStop: does nothing (no realtime exchange is ever started).
void rtStop();

#endif
