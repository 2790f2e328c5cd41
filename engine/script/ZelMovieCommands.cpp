#include "engine/script/ZelMovieCommands.h"

#include "engine/movie/ZelDirectShow.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "\l:ムービーファイルのロードに失敗：" (the film could not be loaded)
constexpr char kLoadFailed[] =
    "\\l:\x83\x80\x81\x5b\x83\x72\x81\x5b\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x8d\x81\x5b"
    "\x83\x68\x82\xc9\x8e\xb8\x94\x73\x81\x46";

}  // namespace

bool MovieCommands(TObjectCommand& c) {
  TZelScript& t = c.Thread;
  TZelDirectShowPlayer* player = t.Shared.MoviePlayer;
  // Without a player every command still belongs to the family and does nothing.
  auto answer = [&](int32_t a, int32_t b, bool two) {
    t.ClearResults();
    t.SetResultInt("ResultInt", 0, a);
    if (two) t.SetResultInt("ResultInt", 1, b);
  };
  switch (c.Key) {
    case K("i"):
      if (player) player->Close();
      t.HoldLines(0);
      return true;
    case K("l"): {
      const std::string name = t.TextArg(c.Args, 1);
      // With the player's film decoder turned off (or no media library to decode with) a film
      // that is there is passed over without a word; one missing from the game stays an error.
      if (!player || player->Open(name) != 1) {
        if (!player || !player->FilmsOff() || TZelDirectShowPlayer::FilmFile(name).empty())
          LogError(kLoadFailed + name);
      }
      t.HoldLines(0);
      return true;
    }
    case K("p"):
      if (player) player->Play();
      t.HoldLines(0);
      return true;
    case K("s"):
      if (player) player->Pause();
      return true;
    case K("v"): {
      const int32_t v = t.IntArg(c.Args, 1);
      if (player) player->SetVolume(v);
      return true;
    }
    case K("sk"): {
      const int32_t ms = t.IntArg(c.Args, 1);
      if (player) player->Seek(ms);
      return true;
    }
    case K("pp"): {
      const int32_t x = t.IntArg(c.Args, 1), y = t.IntArg(c.Args, 2);
      if (player) player->SetPosition(x, y);
      return true;
    }
    case K("ss"): {
      const int32_t w = t.IntArg(c.Args, 1), h = t.IntArg(c.Args, 2);
      if (player) player->SetSize(w, h);
      return true;
    }
    case K("?l"):
    case K("?v"):
      t.ClearResults();
      t.SetResultStr("ResultStr", 0, player ? player->Record().Name : std::string());
      return true;
    case K("?p"):
      t.ClearResults();
      if (player && player->GetState() == 2) t.SetResultInt("ResultInt", 0, 1);
      return true;
    case K("tt"):
    case K("?tt"):
      answer(player ? player->GetDuration() : 0, 0, false);
      return true;
    case K("?sk"):
      answer(player ? player->GetPosition() : 0, 0, false);
      return true;
    case K("?pp"):
      answer(player ? player->Record().X : 0, player ? player->Record().Y : 0, true);
      return true;
    case K("?ss"):
      answer(player ? player->Record().Width : 0, player ? player->Record().Height : 0, true);
      return true;
    default:
      return false;
  }
}

}  // namespace zel
