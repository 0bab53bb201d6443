// Runtime start-up: hands the command line to the driver main.
#include "driver/simmain.h"

int main(int argc, char** argv) { return simMain(argc, argv); }
