#pragma once

#include <memory>
#include <string>

#include "base/Stream.h"

namespace zel {

// What the game settings ask of the main window: its title and icon.
struct TGameSetupWindow {
  std::string Title;                   // "GameTitle", bytes in the edition's encoding
  std::unique_ptr<TMemoryStream> Icon;  // "system\etc\icon.ico", when the game has one
};

// Reads the game settings "System\etc\Game.dat" into CurrentSystemData and the default player
// settings "System\etc\Config.txt" into DefaultSystemData and, as the settings a first start
// begins with, into CurrentSystemData; sets the name case rule and the fonts' default face.
// False only when "Game.dat" cannot be opened.
bool LoadGameSetup(TGameSetupWindow& window);

}  // namespace zel
