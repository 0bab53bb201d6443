// Time delays (not built yet, see delay.h): with no delay buffers there is
// nothing to restart or release.
#include "equations/delay.h"

void dlyRestartCallOrder() {}

void dlyFreeAll() {}
