#include "driver/simmain.h"

#include <cstdio>

int simMain(int, char**) {
  std::fprintf(stderr, "vantrel: the driver main is not built yet\n");
  return 2;
}
