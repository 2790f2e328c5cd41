#pragma once

// The command family of the movie object ("show"): the shared movie player.

namespace zel {

struct TObjectCommand;

// A row of the object command table; false when the command is not one of the family's.
bool MovieCommands(TObjectCommand& c);

}  // namespace zel
