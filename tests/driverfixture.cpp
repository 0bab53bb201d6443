#include "tests/driverfixture.h"

#include <cstdint>

#include "driver/classic.h"
#include "driver/msg.h"
#include "dsblock/dsblock.h"
#include "dsblock/work.h"
#include "integration/aadsbs.h"
#include "integration/drvcommon.h"
#include "methods/machconst.h"

namespace df {

void freshMessageStreams(FILE** errorOut, FILE** textOut) {
  msgReset();
  if (*errorOut) std::fclose(*errorOut);
  *errorOut = std::tmpfile();
  msgState.errorStream = *errorOut;
  if (textOut) {
    if (*textOut) std::fclose(*textOut);
    *textOut = std::tmpfile();
    msgState.textStream = *textOut;
  }
}

void methodCleanStart(FILE** errorOut) {
  freshMessageStreams(errorOut);
  classicReset();
  drvCommonReset();
  drvSetMachineConstants();
}

void driverCleanStart(FILE** textOut, FILE** errorOut) {
  freshMessageStreams(errorOut, textOut);
  classicReset();
  workReset();
  dsbReset();
  drvFreeStorage();
  drvCommonReset();
  drvSetMachineConstants();
  driverCommon.UROUND = machineConstants.UROUND;
  driverCommon.IDBLO = 1;
}

void allocateStartStates(int nx) {
  int32_t e = 0;
  driverCommon.posX0 = workAllocateOne(nx, workDouble, &e);
  driverCommon.posXD0 = workAllocateOne(nx, workDouble, &e);
  driverCommon.posXScale = workAllocateOne(nx, workDouble, &e);
}

}  // namespace df
