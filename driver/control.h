// Control channel: stop requests and progress through request/status files.
// Placeholder, owner later: no channel files are read or written; without
// them no stop can be requested, so ctlPoll answers "no stop".
#ifndef VANTREL_DRIVER_CONTROL_H
#define VANTREL_DRIVER_CONTROL_H

// ctlPoll: *T the current time. 1 stop requested, 0 otherwise.
int ctlPoll(const double* t);
// ctlReportFinish: *STATUS 1 success ("Finished"), else "Failed".
void ctlReportFinish(const int* status);

#endif
