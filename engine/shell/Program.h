#pragma once

#include "base/Edition.h"

namespace zel {

// The engine's program entry for one edition: module start-up, the single-instance guard, the
// main window and its message loop, the shutdown order. Returns the process exit code.
int RunEngine(int argc, char** argv, TEdition edition);

}  // namespace zel
