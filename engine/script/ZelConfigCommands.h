#pragma once

// The command family of the configuration object ("cfg"): reads and writes the player's
// settings and their shipped defaults; writes the running engine has to act on call the
// thread's ApplyConfigHook.

namespace zel {

struct TObjectCommand;

// A row of the object command table; false when the command is not one of the family's.
bool ConfigCommands(TObjectCommand& c);

}  // namespace zel
