#ifndef VANTREL_DRIVER_SIMMAIN_H
#define VANTREL_DRIVER_SIMMAIN_H

// The driver main: parses the command line, performs the action and returns
// the process exit code.
int simMain(int argc, char** argv);

#endif
