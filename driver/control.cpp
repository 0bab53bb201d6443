// Placeholder of the control channel.
#include "driver/control.h"

int ctlPoll(const double*) { return 0; }

void ctlReportFinish(const int*) {}
