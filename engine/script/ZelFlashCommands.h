#pragma once

// The command families of the "flash" objects (the engine's Flash player) and the "reg"
// objects (the registry store).

#include "engine/script/ZelObjectCommands.h"

namespace zel {

bool FlashCommands(TObjectCommand& c);
bool RegistryCommands(TObjectCommand& c);

}  // namespace zel
