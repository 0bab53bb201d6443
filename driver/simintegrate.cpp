// The integration road of a simulation, shared by the driver main and the
// tests that run a fixture model through it.
#include "driver/interrupt.h"
#include "driver/report.h"
#include "driver/simmain.h"
#include "driver/terminal.h"
#include "files/result.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"

int simIntegrate() {
  int status = 0, ierr = 0;
  drvSetupGrid(&ierr);
  if (ierr == 0) {
    const int start = 0;
    simReport(&start);
    simKeepRowStart();
    simRun.integrationStarted = 1;
    for (;;) {
      aadsbs(&status);
      if (status != 0) break;
      if (resWriteRow() != 0) {
        status = 2;
        break;
      }
      if (driverCommon.outputRequest != 0) simKeepRow();
      simCheckSignals();
    }
  } else {
    status = 2;
  }
  simReport(&status);  // the end banner also decides the final status
  return status;
}
