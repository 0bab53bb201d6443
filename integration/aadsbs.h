// The integration driver: start of integration, communication grid, the
// main loop aadsbs (reverse communication with the driver main), events and
// output points, the model's terminal section and the release of the
// driver's storage.
//
// All state is process-wide in driverCommon / experimentCommon
// (integration/drvcommon.h); drvCommonReset() clears it for tests. Classic
// calling style: every argument by address; 1-based positions in comments.
//
// Sequence of a simulation: drvStartIntegration (through the initial-value
// calculation), drvSetupGrid, then aadsbs repeatedly, writing the pending
// rows (driverCommon.outputRequest) after every STATUS 0, until STATUS != 0;
// then the terminal section with drvTerminate and drvFreeStorage.
#ifndef VANTREL_INTEGRATION_AADSBS_H
#define VANTREL_INTEGRATION_AADSBS_H

// drvStartIntegration: hands the simulator settings to the model, checks
// the method against inline integration, clears HCROSS, calls subroutine S
// (consistent start values x0, xd0, first time event, crossing directions,
// dimensions NX, NZ) and checks what it returned (errors 42, 43, 44).
// IERR out: 0 ok, 1 failure (message printed).
int drvStartIntegration(int* IERR);

// drvSetupGrid: communication step DT (errors and notes of the grid
// set-up), the first and last grid time, method work arrays and INFO
// vector, tolerance vectors, counters, event state and start vectors.
// IERR out: 0 ok, 1 failure (method work arrays freed).
int drvSetupGrid(int* IERR);

// aadsbs: advances the simulation until a result row is ready or the run
// ends. STATUS out: 0 a row is ready (driverCommon.outputRequest tells 1:
// the current row, 2: the pre-event row then the current row; call again
// after writing), 1 the run ended normally, 2 the run failed, 4 the ACTION
// state was invalid (error 46). With STATUS 1 or 2 driverCommon.finalStatus
// is set to the same value.
int aadsbs(int* STATUS);

// drvNextEvent: merges the next input discontinuity TU (HASINPUT != 0) and
// the model's time event TEV(1..2) (HASTIME != 0; TEV(2) is raised to at
// least TEV(1)) into NEXT = (TEVENT, TSTOPB). ORDER out: 0 one source, 1 the
// input discontinuity first, 2 both at the same time (within teps), 3 the
// model's event first. STATE in/out: the event state; 0 when no source
// exists, otherwise an event stays pending (a state of 0 becomes 2 so that
// the next target time is compared with the event again).
int drvNextEvent(const int* HASINPUT, const int* HASTIME, const double* TU, double* TEV, int* ORDER,
                 int* STATE, double* NEXT);

// drvOutputPoint: fills the result row at T with outputs, indicators and
// auxiliaries. MODE 1 takes the derivatives as they are, MODE 2 recomputes
// them when they are stored or needed. STATUS out: 0 a row is ready, 1 the
// point was skipped (a model failure after a post-step update), 2 failure.
// OUTSTATUS out: 0 continue, 2 the run fails after the row is written.
int drvOutputPoint(const int* MODE, int* STATUS, int* OUTSTATUS);

// drvEvent: handles a time, state, step or input event at T: left-limit
// row, event iteration through subroutine V, restart of the method,
// consistent derivatives and right-limit row. STATUS out: -1 no row, 0 rows
// are ready, 1 the run ends, 2 failure. OUTSTATUS out: 0 continue, 1 the run
// ends after the pending rows, 2 the run fails after the pending rows.
int drvEvent(int* STATUS, int* OUTSTATUS);

// drvTerminate: the model's terminal subroutine with the final status;
// frees the method's work arrays when the final status is non-zero.
// Returns 1 when the terminal subroutine succeeded or requested
// termination, else 0.
int drvTerminate();

// drvFreeStorage: frees the result and pre-event rows, x0, xd0, xScale,
// the integrator vectors, HCROSS, JROOT, the parameter and signal
// definitions and DUSER, IUSER, LUSER, and zeroes their positions.
void drvFreeStorage();

// The writer of pending result rows that drvEvent calls when the model
// terminates at an event with evgrid = 1 (the rows must reach the file
// before the run ends). Default: resWriteRow of the result file. Returns 0
// ok, non-zero on a write failure. A null pointer restores the default.
typedef int (*DrvRowWriter)();
void drvSetRowWriter(DrvRowWriter writer);

#endif
