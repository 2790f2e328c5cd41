/*
 * Turns script commands aimed at sound objects and at the key-binding object into calls on a
 * streamed-sound store, a static-sound store or the system-key table. Each public entry point
 * receives a TObjectCommand and uses dynamic_cast to check the object's kind and that its store is
 * attached. It then reads the channel number from the object's name and passes the packed key and
 * the arguments to a switch. That switch either acts or writes ResultInt and ResultStr on the
 * thread. Queries whose name starts with "?" clear earlier results before writing. A false return
 * means no case here matched the key.
 */
#include "engine/script/ZelScriptSound.h"

#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/SystemData.h"

namespace zel {

namespace {

// Packs a command name into the integer the switches compare against; being constexpr, it can
// serve as a case label.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "サウンドデータのロードに失敗：" (the sound data could not be loaded)
constexpr char kLoadFailed[] =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x66\x81\x5b\x83\x5e\x82\xcc\x83\x8d\x81\x5b\x83\x68\x82"
    "\xc9\x8e\xb8\x94\x73\x81\x46";

// Indexed by a play state already clamped to 0..3.
const char* const kStateWords[] = {"NoFile", "Stop", "Play", "LoopPlay"};

using TArgs = TCommandArgs;

// Writes the state both as a number and as a word. The clamp keeps the table index in range, so a
// state of 7 reports 3 with "LoopPlay" and -1 reports 0 with "NoFile".
void PlayStateResults(TZelScript& thread, int32_t state) {
  state = std::clamp(state, 0, 3);
  thread.SetResultInt("ResultInt", 0, state);
  thread.SetResultStr("ResultStr", 0, kStateWords[state]);
}

// Handles commands for streamed slot n. Setters write no results, the "g" getters write without
// clearing, and the "?" queries clear first. A load failure is logged and never returned to the
// script.
bool StreamCommand(TZelScript& thread, TSSound& s, int32_t n, int32_t key, const TArgs& a) {
  switch (key) {
    case K("i"): s.Clear(n); return true;
    case K("l"): {
      const std::string file = a.File(1);
      bool loaded = false;
      // The opener may throw; its text is logged and loaded stays false, so the generic failure
      // line below is logged as well.
      try {
        loaded = s.Load(n, file, 0, false, 0);
      } catch (const EOggOpenError& e) {
        LogError(e.Text);
      }
      // The message names the command and the file that could not be loaded.
      if (!loaded) LogError(std::string("\\l\x81\x46") + kLoadFailed + file);
      AfterLoad(thread);
      return true;
    }
    // Only an argument of exactly 1 sets the flag; 2 or -1 both count as false.
    case K("p"): s.Play(n, a.Int(1) == 1); return true;
    case K("s"):
      // Any nonzero argument 1 pauses instead of stopping.
      if (a.Int(1) != 0)
        s.Pause(n);
      else
        s.Stop(n);
      return true;
    case K("t"):
    case K("vtn"): s.SetGroup(n, a.Int(1)); return true;
    case K("v"):
      s.SetVolume(n, a.Int(1), a.Int(2));
      AfterLoad(thread);
      return true;
    case K("sk"): s.Seek(n, a.Int(1)); return true;
    case K("sv"): s.SkipSilence(n, a.Int(1)); return true;
    case K("eq"): {
      int32_t g[8];
      // The highest written argument picks the band count. With argument 7 empty, arguments 2..5
      // are four gains. With 7 written but 10 empty, arguments 2..9 are eight gains. Argument 1 is
      // passed last in both calls.
      if (!a.Written(7)) {
        for (int i = 0; i < 4; ++i) g[i] = a.Int(static_cast<size_t>(2 + i));
        s.SetEqualizer4(n, g, a.Int(1));
      } else if (!a.Written(10)) {
        for (int i = 0; i < 8; ++i) g[i] = a.Int(static_cast<size_t>(2 + i));
        s.SetEqualizer8(n, g, a.Int(1));
      }
      AfterLoad(thread);
      return true;
    }
    case K("agc"):
      // With argument 4 written, the values go in the order 2, 3, 1, 4; otherwise argument 1
      // selects a preset.
      if (a.Written(4))
        s.SetAGC(n, a.Int(2), a.Int(3), a.Int(1), a.Int(4));
      else
        s.SetAGCPreset(n, a.Int(1));
      return true;
    case K("sw"):
      // Both indexes are clamped to 0..kSlots-1, so a script value of -5 or 999 swaps an end slot
      // rather than indexing outside the store.
      s.SwapSlots(std::clamp(a.Int(1), 0, TSSound::kSlots - 1), std::clamp(a.Int(2), 0, TSSound::kSlots - 1));
      return true;
    case K("gf"):
      // Gives 1 when the slot has a file name and 0 when the name is empty.
      thread.SetResultInt("ResultInt", 0, s.GetFileName(n).empty() ? 0 : 1);
      thread.SetResultStr("ResultStr", 0, s.GetFileName(n));
      return true;
    case K("?l"):
      thread.ClearResults();
      thread.SetResultStr("ResultStr", 0, s.GetFileName(n));
      return true;
    case K("gp"): PlayStateResults(thread, s.GetPlayState(n)); return true;
    case K("?p"): {
      thread.ClearResults();
      const int32_t st = s.GetPlayState(n);
      // Collapses play states for the script: state 2 gives 1, state 3 gives 2, and every other
      // state gives 0.
      thread.SetResultInt("ResultInt", 0, st == 2 ? 1 : st == 3 ? 2 : 0);
      return true;
    }
    case K("?t"):
    case K("?vtn"):
      thread.ClearResults();
      // A slot without a record reports group 0 here, and volume 255 in "?v".
      thread.SetResultInt("ResultInt", 0, s.Record(n) ? s.Record(n)->Group : 0);
      return true;
    case K("gt"):
      thread.SetResultInt("ResultInt", 0, s.GetLength(n));
      thread.SetResultStr("ResultStr", 0, "");
      return true;
    case K("tt"):
    case K("?tt"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, s.GetLength(n));
      return true;
    case K("?v"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, s.Record(n) ? s.Record(n)->Volume : 255);
      return true;
    case K("gv"):
      thread.SetResultInt("ResultInt", 0, s.GetVolume(n));
      thread.SetResultStr("ResultStr", 0, "");
      return true;
    case K("?sk"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, s.GetPosition(n));
      return true;
    case K("?nt"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, s.GetAudiblePosition(n));
      return true;
    case K("?nv"): {
      const int32_t side = a.Int(1);
      thread.ClearResults();
      // Scales the level by 256 and rounds half to even: 0.5 gives 128, while 1/512 gives exactly
      // 0.5, which rounds to 0.
      thread.SetResultInt("ResultInt", 0, static_cast<int32_t>(RoundHalfEven(s.GetLevel(n, side) * 256)));
      return true;
    }
    case K("?agc"): {
      thread.ClearResults();
      // Without a record, all four results stay cleared.
      if (const StreamSlotRecord* r = s.Record(n)) {
        thread.SetResultInt("ResultInt", 0, r->AgcTarget);
        thread.SetResultInt("ResultInt", 1, r->AgcStart);
        thread.SetResultInt("ResultInt", 2, r->AgcRate);
        thread.SetResultInt("ResultInt", 3, r->AgcQuiet);
      }
      return true;
    }
    default: return false;
  }
}

// Handles commands for static channel n. It has no pause, seek, equalizer or AGC, and its load is
// not wrapped in a try block.
bool StaticCommand(TZelScript& thread, TDSound& d, int32_t n, int32_t key, const TArgs& a) {
  switch (key) {
    case K("i"): d.Clear(n); return true;
    case K("l"): {
      const std::string file = a.File(1);
      if (!d.Load(n, file, 0, false, 0)) LogError(std::string("\\l:") + kLoadFailed + file);
      AfterLoad(thread);
      return true;
    }
    case K("p"): d.Play(n, a.Int(1) == 1, 0); return true;
    case K("s"): d.Stop(n); return true;
    case K("t"):
    case K("vtn"): d.SetGroup(n, a.Int(1)); return true;
    case K("v"):
    // "v" and "mv" are the same command here, each taking a single volume argument.
    case K("mv"): d.SetVolume(n, a.Int(1)); return true;
    case K("gf"):
    case K("?l"):
      thread.ClearResults();
      thread.SetResultStr("ResultStr", 0, d.GetFileName(n));
      return true;
    case K("gp"): PlayStateResults(thread, d.GetPlayState(n)); return true;
    case K("?p"): {
      thread.ClearResults();
      const int32_t st = d.GetPlayState(n);
      thread.SetResultInt("ResultInt", 0, st == 2 ? 1 : st == 3 ? 2 : 0);
      return true;
    }
    case K("?t"):
    case K("?vtn"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, d.GetGroup(n));
      return true;
    case K("?v"):
    case K("gv"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, d.GetVolume(n));
      return true;
    default: return false;
  }
}

}  // namespace

// Takes the text between the first and second commas: "bgm,3,x" gives 3 and "bgm,5" gives 5. "bgm"
// with no comma gives 0, and "bgm,abc" gives 0 through the parse default.
int32_t ChannelOfName(std::string_view name) {
  const size_t comma = name.find(',');
  if (comma == std::string_view::npos) return 0;
  std::string_view rest = name.substr(comma + 1);
  rest = rest.substr(0, rest.find(','));
  return StrToIntDef(rest, 0);
}

// Returns false both when the object is not a streamed-sound object and when it has no store, so
// other families can still claim the key.
bool StreamSoundCommands(TObjectCommand& c) {
  auto* object = dynamic_cast<TZelObjectDataSound*>(&c.Object);
  if (!object || !object->Streams) return false;
  return StreamCommand(c.Thread, *object->Streams, ChannelOfName(c.Object.Name()), c.Key,
                       TArgs{c.Thread, c.Args});
}

bool StaticSoundCommands(TObjectCommand& c) {
  auto* object = dynamic_cast<TZelObjectDataDirectSound*>(&c.Object);
  if (!object || !object->Statics) return false;
  return StaticCommand(c.Thread, *object->Statics, ChannelOfName(c.Object.Name()), c.Key,
                       TArgs{c.Thread, c.Args});
}

// Swaps the slots named by the channels of the two objects, using only this object's store.
// Returns false when the other object is of a different kind or this object has no store.
bool TZelObjectDataSound::SwapContents(TZelObjectDataCustom& other) {
  auto* o = dynamic_cast<TZelObjectDataSound*>(&other);
  if (!o || !Streams) return false;
  Streams->SwapSlots(ChannelOfName(Name()), ChannelOfName(o->Name()));
  return true;
}

bool TZelObjectDataDirectSound::SwapContents(TZelObjectDataCustom& other) {
  auto* o = dynamic_cast<TZelObjectDataDirectSound*>(&other);
  if (!o || !Statics) return false;
  Statics->SwapChannels(ChannelOfName(Name()), ChannelOfName(o->Name()));
  return true;
}

// "キーの割り当てが多すぎます:" (too many key bindings)
constexpr char kTooManyKeys[] =
    "\x83\x4c\x81\x5b\x82\xcc\x8a\x84\x82\xe8\x93\x96\x82\xc4\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82"
    "\xdc\x82\xb7\x3a";

// Handles the key-binding commands. It returns false when the target has no key table, so the
// command falls through to other families.
bool SystemKeyCommands(TObjectCommand& c) {
  TZelScript& thread = c.Thread;
  TZelSystemKey* keys = c.Target.SystemKeys.get();
  if (!keys) return false;
  const TArgs a{thread, c.Args};
  switch (c.Key) {
    case K("a"):
      // Argument 4 is passed as decimal text. A failed add is logged together with the binding
      // number from argument 1.
      if (!keys->AddBinding(a.Int(1), a.Text(2), a.Text(3), std::to_string(a.Int(4)), ""))
        LogError(kTooManyKeys + std::to_string(a.Int(1)));
      return true;
    case K("d"): keys->DeleteBinding(a.Int(1)); return true;
    case K("i"): keys->Clear(); return true;
    // Stores 1 only for an argument of exactly 1; any other value stores 0.
    case K("lk"): keys->Locked = a.Int(1) == 1 ? 1 : 0; return true;
    case K("?lk"):
      thread.ClearResults();
      thread.SetResultInt("ResultInt", 0, keys->Locked ? 1 : 0);
      return true;
    default: return false;
  }
}

}  // namespace zel
