#pragma once

#include <string>

// Stand-ins for engine modules that are not written yet. Each function carries the name of the
// call it stands for and is removed when that module arrives; the start-up sequence calls them
// so that it runs end to end today.
namespace zel::pending {

// Start-up settings dialog: confirmed.
bool RunStartupMenu();

}  // namespace zel::pending
