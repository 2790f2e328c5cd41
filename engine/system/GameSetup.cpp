#include "engine/system/GameSetup.h"

#include "base/TextRoutines.h"
#include "engine/shell/FontSlotSeam.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"

namespace zel {

bool LoadGameSetup(TGameSetupWindow& window) {
  auto game = OpenGameFile("System\\etc\\Game.dat");
  if (!game) return false;
  LoadGameSettings(CurrentSystemData, game.get());
  game.reset();
  NameCaseMode = CurrentSystemData.OldFilePackMBCSMode ? 0 : 1;
  SetFontDefaultFace(CurrentSystemData.DefaultFont);
  if (auto config = OpenGameFile("System\\etc\\Config.txt")) {
    LoadUserConfig(DefaultSystemData, config.get());
    // The game's shipped settings are also where a first start begins (the player's file, read
    // next, replaces them when there is one), so that they and the reset buttons agree.
    config->Seek(0);
    LoadUserConfig(CurrentSystemData, config.get());
  }
  window.Title = CurrentSystemData.GameTitle;
  window.Icon = OpenGameFile("system\\etc\\icon.ico");
  return true;
}

}  // namespace zel
