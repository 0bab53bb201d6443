// The time table of the periphery fixture model (tests/periphery_model.cpp):
// column 1 the times, column 2 the values, stored column-wise. A jump at
// 1.0107; no table time lies on the 0.01 s step grid of the runs.
#ifndef VANTREL_TESTS_PERIPHERY_MODEL_H
#define VANTREL_TESTS_PERIPHERY_MODEL_H

constexpr int peripheryTableRows = 7;
inline constexpr double peripheryTable[2 * peripheryTableRows] = {
    0.0, 0.5, 1.0, 1.0, 1.7, 2.5, 3.0,  // times
    0.0, 1.0, 1.0, 3.0, 2.0, 2.0, 0.0,  // values
};

#endif
