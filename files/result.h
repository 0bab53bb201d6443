// Result file ("dsres.mat"/"dsres.txt", class "Atrajectory"): opening,
// writing one row per output point, closing.
// Placeholder: the result file is not built yet; opening and writing print a
// level-2 error and fail, closing does nothing (nothing was opened).
#ifndef VANTREL_FILES_RESULT_H
#define VANTREL_FILES_RESULT_H

// 1 while the result store is open (the control channel's progress line).
extern int resultStoreOpen;

// resOpen: opens NAME for the run's results; INPUTHANDLE from the input
// signals. 0 ok, 1 failure (message printed).
int resOpen(const char* name, int inputHandle);
// resWriteRow: writes the pending result row(s). 0 ok, 1 failure (printed).
int resWriteRow();
// resClose: ends and closes the result file (nothing when none is open).
void resClose();
// resEnableReport: sets the report flag (start banner printed).
void resEnableReport();

#endif
