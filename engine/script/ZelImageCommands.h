#pragma once

// The image command family of scene images ("img", "simg", the cursor images; text windows and
// buttons are scene images too), the common hit query "\?hit" and the screen manager's "eff"
// family.

#include "engine/script/ZelObjectCommands.h"

namespace zel {

bool ImageCommands(TObjectCommand& command);
bool HitQueryCommand(TObjectCommand& command);
bool EffectCommands(TObjectCommand& command);

}  // namespace zel
