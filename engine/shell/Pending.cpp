/*
 * Answers the start-up settings dialog as confirmed, showing nothing.
 */
#include "engine/shell/Pending.h"

namespace zel::pending {

bool RunStartupMenu() { return true; }

}  // namespace zel::pending
