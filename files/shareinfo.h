// Share-info file ("dsshare.txt", a text matrix file of class "UdsShare"
// version "1.0") that describes the parameters and result variables of a
// simulation for a realtime or shared-memory peer, and the realtime
// interface of grid = 5, which this platform does not have: its entry
// points refuse.
//
// The file holds, in this order: dim (5 x 1 integers: ndp, nip, nlp, nres,
// memkey), param_names (ndp+nip+nlp text rows), param (ndp+nip+nlp x 1
// doubles), res_names (nres text rows).
//
// Ownership: a record filled by shareInfoRead owns its arrays and their
// texts (free them with shareInfoFree). A record the caller fills for
// shareInfoWrite may borrow arrays it does not own (the driver lends the
// variable table's names); such a record is never handed to shareInfoFree.
#ifndef VANTREL_FILES_SHAREINFO_H
#define VANTREL_FILES_SHAREINFO_H

#include <cstdint>

struct ShareInfoRecord {
  int32_t ndp, nip, nlp;  // numbers of double, integer and logical parameters
  int32_t nres;           // number of result variables (columns, time included)
  int32_t memkey;         // shared-memory key
  char** param_names;     // ndp + nip + nlp names
  char** res_names;       // nres names
  double* param;          // ndp + nip + nlp parameter values
};

// shareInfoWrite: writes REC into NAME as text with DESCRIPTION. 0 ok, 1
// failure (lastErrorMessage printed at level 2).
int shareInfoWrite(const char* name, ShareInfoRecord rec, const char* description);
// shareInfoRead: reads a "UdsShare" "1.0" file into *REC (owned arrays).
// The rows of param_names and of param must number ndp + nip + nlp of dim.
// 0 ok; 1 failure (message printed at level 2, *REC cleared).
int shareInfoRead(const char* name, ShareInfoRecord* rec);
// shareInfoNew: a zeroed record (free()), or null after "Not possible to
// allocate enough storage for UdsShare object:\n%s\n" at level 2.
ShareInfoRecord* shareInfoNew();
// shareInfoClear: sets every field to 0.
void shareInfoClear(ShareInfoRecord* rec);
// shareInfoFree: frees the texts and arrays of a record read by
// shareInfoRead, then clears it. A null record is accepted.
void shareInfoFree(ShareInfoRecord* rec);

// Realtime interface (grid = 5). rtStart prints "The realtime-part of
// vantrel is not available for the machine\nwhere vantrel is running (i.e.,
// grid=5 is not possible).\n" at level 2 and returns 1; rtExchange and
// rtExchangeParams refuse (1); rtStop does nothing. The remaining entry
// points of the interface: rtIsRunning answers 0, the others refuse (1).
int rtStart(const ShareInfoRecord* rec, int shared, int debugLevel, double tscale, double increment,
            const void* settings, const double* param);
int rtExchange(double* row, void* peer);
int rtExchangeParams(double* row, double* param, void* peer);
void rtStop();
int rtIsRunning();
int rtWaitForPeer(void* peer);
int rtSendRow(const double* row, void* peer);
int rtReceiveParams(double* param, void* peer);
int rtSetClock(double tscale);

#endif
