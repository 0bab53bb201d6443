// The terminal section that ends every run.
#include "driver/terminal.h"

#include <cstdlib>

#include "driver/control.h"
#include "driver/msg.h"
#include "driver/simmain.h"
#include "dsblock/dsblock.h"
#include "files/insig.h"
#include "files/result.h"
#include "files/shareinfo.h"
#include "files/vartab.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"

void simTerminal(int ok, SimInputRecord record, int action, int commandFlag,
                 const char* command) {
  (void)record;
  // Nothing of the model may be called or freed before its start-up
  // succeeded (-e, -h, option errors, a failed start-up).
  if (simRun.modelSetUp) {
    int32_t idblo = 1, reason = 0, ierr = 0;
    if (driverCommon.finalStatus == 0) {
      if (ok) ok = drvTerminate();
      dsblockC(&idblo, &reason, &ierr);
    } else {
      if (simRun.integrationStarted) {
        // The last row and the final states need the result file and the
        // final-state writer, which are not built yet.
        msgPrintf(2, "Writing the final states to \"%s\" is not available yet.\n",
                  simRun.finalStatesName);
      }
      if (action == simActionSimulate) {
        resClose();
        drvFreeStorage();
      }
      reason = 3;
      dsblockC(&idblo, &reason, &ierr);
      vartabFreeInitial();
    }
  }
  if (action == simActionSimulate && experimentCommon.grid == 5 && ok) rtStop();
  dsuFree();
  msgFlush(0);
  ctlReportFinish(&ok);
  if (commandFlag && command) {
    int ignored = std::system(command);
    (void)ignored;
  }
}
