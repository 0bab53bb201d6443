// The process-wide state of the block wrappers, in a unit of its own: code
// that only reads or sets it (the initial-value calculation, the terminal
// section, their tests) links without the model entry.
#include <cstring>

#include "equations/blockwrap.h"

BlockWrapState blockWrap = {nullptr, nullptr, {nullptr, 0, nullptr, nullptr, nullptr, 0}, 0};

void blockWrapReset() { std::memset(&blockWrap, 0, sizeof blockWrap); }
