/*
 * Runs the script commands that act on a scene image, the object hit test and the screen manager.
 * ImageCommands picks the image, either the object's own or a cursor image chosen by type code. It
 * then scans kImageCommands for the row whose packed key matches the command and calls that row's
 * handler with a TImageCall, which bundles the command, the image and an argument reader. Query
 * rows flagged Clears empty the thread's results before writing ResultInt or ResultStr slots; the
 * other rows change state or write results without clearing. HitQueryCommand and EffectCommands
 * switch on the key directly, and each returns false for a word it does not own so another family
 * can take it.
 */
#include "engine/script/ZelImageCommands.h"

#include <algorithm>

#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/audio/SoundLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// Packs a command word with PackCommand; being constexpr, it can also serve as the case labels of
// the switch in EffectCommands.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "list型を引数に指定してください" (give a list object as the argument)
constexpr char kListExpected[] =
    "\\mem:list\x8c\x5e\x82\xf0\x88\xf8\x90\x94\x82\xc9\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82"
    "\xbe\x82\xb3\x82\xa2";

// NaN is the only value for which v == v fails, so it yields 0. Any other value is clamped into
// the int32 range before RoundHalfEven, so 1e12 gives 2147483647 and -1e12 gives -2147483648.
// "?ps", "?lsk" and "?lst" report their doubles through it.
int32_t Round32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(RoundHalfEven(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// At most max bytes of text, never ending inside a double-byte character.
std::string CutText(const std::string& text, size_t max) {
  // end advances only by whole characters, each as long as CharLengthAt reports, and stops before
  // the first one that would pass max. With max 3, two single bytes and then a two-byte character,
  // end goes 0, 1, 2; next is then 4 > 3, so two bytes are kept.
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + CharLengthAt(text, end);
    if (next > max) break;
    end = next;
  }
  return text.substr(0, end);
}

// Context handed to every row handler: the command, the image it acts on and an argument reader a
// built over the thread and the command's arguments. Int and Str write slot i of the thread's
// ResultInt and ResultStr; Animation reaches the image's animation.
struct TImageCall {
  TObjectCommand& c;
  TImageLib& image;
  TCommandArgs a;
  void Int(int32_t i, int32_t v) { c.Thread.SetResultInt("ResultInt", i, v); }
  void Str(int32_t i, std::string_view v) { c.Thread.SetResultStr("ResultStr", i, v); }
  TAnimationBMP& Animation() { return image.Animation(); }
};

// Upper bound for an image's "dc": the static channel count of the image's sound library when it
// has one, else the fixed kStaticChannelCount.
int32_t StaticChannels(TImageLib& image) {
  return image.Sound() ? image.Sound()->Statics->Count() : kStaticChannelCount;
}

using TImageHandler = void (*)(TImageCall& call);

// Key is the packed command word and Run is the handler. Only rows with Clears set empty the
// results first, so "ge", "gf", "gm" and "mem" write their own slots and leave other slots as an
// earlier command set them.
struct TImageCommand {
  int32_t Key;
  bool Clears;  // a query that clears the results first
  TImageHandler Run;
};

// One row per command: word, whether it clears the results, what it does.
const TImageCommand kImageCommands[] = {
    {K("a"), false, [](TImageCall& x) { x.image.FadeAlpha(x.a.Int(1), x.a.Int(2)); }},
    {K("d"), false, [](TImageCall& x) { x.a.Int(1) != 0 ? x.image.Hide() : x.image.Disable(); }},
    {K("e"), false, [](TImageCall& x) { x.a.Int(1) != 0 ? x.image.Show() : x.image.Enable(); }},
    {K("i"), false, [](TImageCall& x) { x.image.Clear(); }},
    {K("l"), false,
     [](TImageCall& x) {
       // Takes up to eight file arguments; an unwritten one stays an empty string in its slot. The
       // error names only the first two, and AfterLoad runs whether the load succeeded or not.
       std::array<std::string, 8> names;
       // A name the search paths do not find is kept, so the load fails and says which.
       for (size_t i = 0; i < 8; ++i) {
         if (!x.a.Written(i + 1)) continue;
         names[i] = x.a.File(i + 1);
         if (names[i].empty()) names[i] = x.a.Text(i + 1);
       }
       if (!x.image.LoadFiles(names, false, false))
         LogError(std::string(kImageLoadFailed) + names[0] + ":" + names[1]);
       AfterLoad(x.c.Thread);
     }},
    {K("m"), false,
     [](TImageCall& x) {
       // Value reports the argument's kind. A string plays the motion of that name; any other kind
       // plays by number, which starts at 0.
       int32_t number = 0;
       std::string text;
       if (x.a.Value(1, number, text) == vkString)
         x.image.PlayMotionByName(text, true);
       else
         x.image.PlayMotion(number, true);
     }},
    {K("p"), false,
     [](TImageCall& x) {
       // "p" passes 100, 100 and 0 where "p2" passes its arguments 4 and 5 and 0. The fourth
       // argument of "p" lands in the place that "p2" fills with its sixth.
       x.image.MoveTo(x.a.Int(1), x.a.Int(2), x.a.Int(3), 100, 100, 0, x.a.Int(4));
     }},
    {K("p2"), false,
     [](TImageCall& x) {
       x.image.MoveTo(x.a.Int(1), x.a.Int(2), x.a.Int(3), x.a.Int(4), x.a.Int(5), 0, x.a.Int(6));
     }},
    {K("v"), false, [](TImageCall& x) { x.image.SetVolume(x.a.Int(1)); }},
    {K("dc"), false,
     [](TImageCall& x) {
       // An out-of-range channel is logged and leaves the current channel as it was. The bound
       // comes from StaticChannels, not from the fixed count that the screen's "dc" uses.
       const int32_t channel = x.a.Int(1);
       if (channel >= 0 && channel < StaticChannels(x.image))
         x.image.SetSoundChannel(channel);
       else
         LogError(std::string("\\dc:") + kChannelOutOfRange);
     }},
    {K("sc"), false,
     [](TImageCall& x) {
       // Valid slots run from 0 to kStreamSlotCount - 1; any other value is logged and ignored.
       const int32_t slot = x.a.Int(1);
       if (slot >= 0 && slot < kStreamSlotCount)
         x.image.SetStreamChannel(slot);
       else
         LogError(std::string("\\sc:") + kChannelOutOfRange);
     }},
    {K("mi"), false, [](TImageCall& x) { x.image.S.BlocksLower = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("ui"), false,
     [](TImageCall& x) {
       // Only written arguments replace a slot, so a call with only argument 3 written changes
       // UserInts[2] alone.
       for (size_t i = 0; i < 4; ++i)
         if (x.a.Written(i + 1)) x.image.S.UserInts[i] = x.a.Int(i + 1);
     }},
    {K("us"), false,
     [](TImageCall& x) {
       // Each written string is cut by CutText to ImageStateBlock::kShortName bytes, so a
       // double-byte character is never split.
       for (size_t i = 0; i < 4; ++i)
         if (x.a.Written(i + 1))
           x.image.S.UserStrings[i] = CutText(x.a.Text(i + 1), ImageStateBlock::kShortName);
     }},
    {K("mm"), false,
     [](TImageCall& x) {
       // Without a second argument the curve strength is 100.
       x.image.SetMoveCurve(x.a.Int(1), x.a.Written(2) ? x.a.Int(2) : 100);
     }},
    {K("in"), false,
     [](TImageCall& x) {
       // An unwritten mask means 255. A written one is taken as its uint32 bit pattern, so -1
       // becomes 0xFFFFFFFF.
       x.image.SetHitMask(x.a.Written(1) ? static_cast<uint32_t>(x.a.Int(1)) : 255);
     }},
    {K("out"), false,
     [](TImageCall& x) {
       x.image.SetDrawMask(x.a.Written(1) ? static_cast<uint32_t>(x.a.Int(1)) : 255);
     }},
    {K("sp"), false, [](TImageCall& x) { x.image.SetCursorPoint(x.a.Int(1), x.a.Int(2)); }},
    {K("fr"), false,
     [](TImageCall& x) {
       // The colour, argument 5, is passed as its uint32 bit pattern.
       x.image.LoadFillRect(x.a.Int(1), x.a.Int(2), x.a.Int(3), x.a.Int(4),
                            static_cast<uint32_t>(x.a.Int(5)));
     }},
    {K("ds"), false,
     [](TImageCall& x) { x.image.SetShowRect(x.a.Int(1), x.a.Int(2), x.a.Int(3), x.a.Int(4)); }},
    {K("ss"), false,
     [](TImageCall& x) { x.image.SetHitRect(x.a.Int(1), x.a.Int(2), x.a.Int(3), x.a.Int(4)); }},
    {K("ps"), false,
     [](TImageCall& x) { x.image.SetSpeed(std::min(x.a.Int(1), 10000) / 100.0); }},
    {K("tab"), false, [](TImageCall& x) { x.image.S.Tab = x.a.Int(1); }},
    {K("alg"), false, [](TImageCall& x) { x.image.SetAlign(x.a.Int(1), x.a.Int(2)); }},
    {K("lsk"), false, [](TImageCall& x) { x.Animation().SeekLayer(x.a.Int(1), x.a.Int(2)); }},
    {K("lst"), false, [](TImageCall& x) { x.Animation().SetLayerWait(x.a.Int(1), x.a.Int(2)); }},
    {K("wim"), false, [](TImageCall& x) { x.image.SetLevelGain(x.a.Int(1)); }},
    {K("vtn"), false, [](TImageCall& x) { x.image.SetSoundGroup(x.a.Int(1)); }},
    {K("tmp"), false, [](TImageCall& x) { x.image.S.Tmp = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("ost"), false,
     [](TImageCall& x) { x.image.SetSoundSync(x.a.Int(1) == 1, x.a.Int(2), x.a.Int(3)); }},
    {K("flt"), false,
     [](TImageCall& x) {
       // Indices outside 0..15 are ignored without a log. ApplyImageEffects runs after each stored
       // filter text.
       const int32_t index = x.a.Int(1);
       if (index < 0 || index > 15) return;
       x.image.Effects[static_cast<size_t>(index)] = x.a.Text(2);
       x.image.ApplyImageEffects();
     }},
    {K("mem"), false,
     [](TImageCall& x) {
       // Argument 1 names a list object. A missing object manager, an unknown name or an object
       // that is not a string list each log kListExpected. Otherwise the list's text becomes the
       // animation's Memo, or empty when there is no data. ResultInt slot 0 is set to 0 in every
       // case.
       TZelObjectManager* objects = x.c.Target.ObjectManager.get();
       auto* list = dynamic_cast<TZelObjectDataStringList*>(
           objects ? objects->Find(x.a.Text(1)) : nullptr);
       if (!list) {
         LogError(kListExpected);
       } else {
         const TABMPData10* data = x.Animation().Data();
         list->List.SetText(data ? data->Memo : "");
       }
       x.Int(0, 0);
     }},
    {K("?a"), true, [](TImageCall& x) { x.Int(0, x.image.S.AlphaTarget); }},
    {K("?e"), true, [](TImageCall& x) { x.Int(0, x.image.IsEnabled() ? 1 : 0); }},
    {K("ge"), false,
     [](TImageCall& x) {
       // Writes slot 0 of ResultInt (1 when enabled, 0 when not) and slot 0 of ResultStr ("Enable"
       // or "Disable") without clearing first.
       x.Int(0, x.image.IsEnabled() ? 1 : 0);
       x.Str(0, x.image.IsEnabled() ? "Enable" : "Disable");
     }},
    {K("gf"), false,
     [](TImageCall& x) {
       // Reports 1 and MainName when MainName is not empty, else 0 and the empty string.
       x.Int(0, x.image.S.MainName.empty() ? 0 : 1);
       x.Str(0, x.image.S.MainName);
     }},
    {K("?l"), true,
     [](TImageCall& x) {
       // Fills ResultStr slots 0 to 4 with S.Name(0) to S.Name(4).
       for (int i = 0; i < 5; ++i) x.Str(i, x.image.S.Name(i));
     }},
    {K("?m"), true,
     [](TImageCall& x) {
       // "?m" and "gm" report the same pair; only "?m" clears the results first.
       x.Int(0, x.image.GetMotion());
       x.Str(0, x.image.GetMotionName());
     }},
    {K("gm"), false,
     [](TImageCall& x) {
       x.Int(0, x.image.GetMotion());
       x.Str(0, x.image.GetMotionName());
     }},
    {K("?p"), true,
     [](TImageCall& x) {
       x.Int(0, x.image.GetX(x.a.Int(1)));
       x.Int(1, x.image.GetY(x.a.Int(2)));
       x.Int(2, x.image.GetZ());
     }},
    {K("?p2"), true,
     [](TImageCall& x) {
       x.Int(0, x.image.GetX(x.a.Int(1)));
       x.Int(1, x.image.GetY(x.a.Int(2)));
       x.Int(2, x.image.GetZ());
       x.Int(3, x.image.S.ZoomXTarget);
       x.Int(4, x.image.S.ZoomYTarget);
     }},
    {K("gx"), false, [](TImageCall& x) { x.Int(0, x.image.GetX(x.a.Int(1))); }},
    {K("gy"), false, [](TImageCall& x) { x.Int(0, x.image.GetY(x.a.Int(1))); }},
    {K("gz"), false, [](TImageCall& x) { x.Int(0, x.image.GetZ()); }},
    {K("?v"), true, [](TImageCall& x) { x.Int(0, x.image.S.Volume); }},
    {K("?dc"), true, [](TImageCall& x) { x.Int(0, x.Animation().FirstStaticChannel); }},
    {K("?sc"), true, [](TImageCall& x) { x.Int(0, x.Animation().StreamSlot); }},
    {K("?wh"), true,
     [](TImageCall& x) {
       // With no argument, the image's overall width and height are reported.
       if (!x.a.Written(1)) {
         x.Int(0, x.image.GetWidth());
         x.Int(1, x.image.GetHeight());
         return;
       }
       // With an argument, it indexes the animation's frame images. A negative index, one past the
       // end or an empty entry returns with the results left cleared.
       const int32_t index = x.a.Int(1);
       const TABMPImage10* images = x.Animation().Images.get();
       if (!images || index < 0 || static_cast<size_t>(index) >= images->Items.size() ||
           !images->Items[static_cast<size_t>(index)])
         return;
       x.Int(0, images->Items[static_cast<size_t>(index)]->GetWidth());
       x.Int(1, images->Items[static_cast<size_t>(index)]->GetHeight());
     }},
    {K("?mi"), true, [](TImageCall& x) { x.Int(0, x.image.S.BlocksLower ? 1 : 0); }},
    {K("?ui"), true,
     [](TImageCall& x) {
       for (int i = 0; i < 4; ++i) x.Int(i, x.image.S.UserInts[static_cast<size_t>(i)]);
     }},
    {K("?us"), true,
     [](TImageCall& x) {
       for (int i = 0; i < 4; ++i) x.Str(i, x.image.S.UserStrings[static_cast<size_t>(i)]);
     }},
    {K("?mm"), true,
     [](TImageCall& x) {
       x.Int(0, x.image.S.Curve);
       x.Int(1, x.image.S.CurveStrength);
     }},
    {K("?in"), true, [](TImageCall& x) { x.Int(0, static_cast<int32_t>(x.image.S.HitMask)); }},
    {K("?out"), true, [](TImageCall& x) { x.Int(0, static_cast<int32_t>(x.image.S.DrawMask)); }},
    {K("?sp"), true,
     [](TImageCall& x) {
       x.Int(0, x.image.S.CursorX);
       x.Int(1, x.image.S.CursorY);
     }},
    {K("?ps"), true, [](TImageCall& x) { x.Int(0, Round32(x.Animation().Speed * 100)); }},
    {K("?tab"), true, [](TImageCall& x) { x.Int(0, x.image.S.Tab); }},
    {K("?alg"), true,
     [](TImageCall& x) {
       x.Int(0, x.image.S.AlignH);
       x.Int(1, x.image.S.AlignV);
     }},
    {K("?lsk"), true,
     [](TImageCall& x) {
       // The layer index is clamped to 0..255 before indexing Clock, so 300 reads layer 255 and -4
       // reads layer 0; the double is then rounded by Round32.
       x.Int(0, Round32(x.Animation().Clock[static_cast<size_t>(std::clamp(x.a.Int(1), 0, 255))]));
     }},
    {K("?lst"), true,
     [](TImageCall& x) {
       // As with "?lsk", the index is clamped to 0..255 and the Wait value is rounded by Round32.
       x.Int(0, Round32(x.Animation().Wait[static_cast<size_t>(std::clamp(x.a.Int(1), 0, 255))]));
     }},
    {K("?wim"), true, [](TImageCall& x) { x.Int(0, x.image.S.LevelGain); }},
    {K("?vtn"), true, [](TImageCall& x) { x.Int(0, x.image.S.SoundGroup); }},
    {K("?tmp"), true, [](TImageCall& x) { x.Int(0, x.image.S.Tmp ? 1 : 0); }},
    {K("?flt"), true,
     [](TImageCall& x) {
       // An index outside 0..15 leaves ResultStr cleared.
       const int32_t index = x.a.Int(1);
       if (index >= 0 && index <= 15) x.Str(0, x.image.Effects[static_cast<size_t>(index)]);
     }},
    {K("?ost"), true,
     [](TImageCall& x) {
       x.Int(0, x.image.S.SoundSync ? 1 : 0);
       x.Int(1, x.image.S.SyncStart);
       x.Int(2, x.image.S.SyncLoop);
     }},
    {K("?tt"), true,
     [](TImageCall& x) {
       // Reports the animation data's Length, or 0 when there is no data.
       const TABMPData10* data = x.Animation().Data();
       x.Int(0, data ? data->Length : 0);
     }},
};

// The image a command addresses: the object's own, or the (parent's) cursor images.
TImageLib* CommandImage(TObjectCommand& c) {
  // Type codes 11 and 12 take the target's cursor images; every other object uses its own scene
  // image. A null from any case makes ImageCommands claim nothing.
  switch (c.Object.TypeCode()) {
    case 11: return c.Target.SystemCursorImage.get();
    case 12: return c.Target.CursorImage.get();
    default: return c.Object.SceneImage();
  }
}

}  // namespace

// Returns false both when there is no image and when no row has the key. A matching row always
// returns true, even when its handler only logs an error. The scan is linear, and the first
// matching row wins.
bool ImageCommands(TObjectCommand& c) {
  TImageLib* image = CommandImage(c);
  if (!image) return false;
  for (const TImageCommand& row : kImageCommands) {
    if (row.Key != c.Key) continue;
    if (row.Clears) c.Thread.ClearResults();
    // The argument reader is built fresh for each call, over the thread and this command's
    // arguments.
    TImageCall call{c, *image, TCommandArgs{c.Thread, c.Args}};
    row.Run(call);
    return true;
  }
  return false;
}

// Claims only "?hit". Results are cleared first, so a miss leaves ResultInt empty and a hit sets
// slot 0 to 1.
bool HitQueryCommand(TObjectCommand& c) {
  if (c.Key != K("?hit")) return false;
  c.Thread.ClearResults();
  const TCommandArgs a{c.Thread, c.Args};
  int32_t x = 0, y = 0;
  // Both coordinates must be written to be used. With one or none, the mouse position comes from
  // the thread's services, or stays (0, 0) when there are none.
  if (a.Written(1) && a.Written(2)) {
    x = a.Int(1);
    y = a.Int(2);
  } else if (c.Thread.Services) {
    c.Thread.Services->MousePosition(x, y);
  }
  TZelObjectManager* objects = c.Target.ObjectManager.get();
  // With no object manager the query still counts as handled and reports no hit.
  if (!objects) return true;
  // Collects the objects of kinds 1 to 11 under the point, filtered by the thread's HitMask; the
  // answer is whether this command's object is among them.
  const auto hits = objects->HitList(KindSet({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                                     c.Thread.Status.HitMask, x, y);
  if (std::find(hits.begin(), hits.end(), &c.Object) != hits.end())
    c.Thread.SetResultInt("ResultInt", 0, 1);
  return true;
}

// Without a screen, no word is claimed.
bool EffectCommands(TObjectCommand& c) {
  TZelGraphic* screen = c.Target.Screen.get();
  if (!screen) return false;
  const TCommandArgs a{c.Thread, c.Args};
  // Each query clears the results, then sets ResultInt slot 0.
  const auto result = [&c](int32_t v) {
    c.Thread.ClearResults();
    c.Thread.SetResultInt("ResultInt", 0, v);
  };
  // An unwritten depth argument means 0xFFFF.
  const auto depthArg = [&a](size_t i) { return a.Written(i) ? a.Int(i) : 0xFFFF; };
  switch (c.Key) {
    case K("c"): screen->CaptureScreen(depthArg(1)); return true;
    case K("i"): screen->EndTransition(); return true;
    case K("mb"): screen->SetFullRedraw(a.Int(1) == 1); return true;
    case K("?mb"): result(screen->S.FullRedraw ? 1 : 0); return true;
    case K("?c"): result(screen->S.Kind == tkFrozen ? 1 : 0); return true;
    case K("cc"): a.Int(1); return true;
    case K("dc"): {
      const int32_t channel = a.Int(1);
      // The bound here is the fixed kStaticChannelCount.
      if (channel >= 0 && channel < kStaticChannelCount)
        screen->SetSoundChannel(channel);
      else
        LogError(std::string("\\dc:") + kChannelOutOfRange);
      return true;
    }
    case K("sc"): {
      const int32_t slot = a.Int(1);
      if (slot >= 0 && slot < kStreamSlotCount)
        screen->SetStreamChannel(slot);
      else
        LogError(std::string("\\sc:") + kChannelOutOfRange);
      return true;
    }
    case K("?dc"): result(screen->S.SoundChannel); return true;
    case K("?sc"): result(screen->S.StreamSlot); return true;
    case K("bg"): screen->SetBackgroundColour(static_cast<uint32_t>(a.Int(1))); return true;
    case K("?bg"): result(static_cast<int32_t>(screen->S.Background)); return true;
    case K("fdi"):
    case K("fdo"): {
      // "fdi" and "fdo" share one body; in tells them apart.
      const bool in = c.Key == K("fdi");
      const int32_t type = a.Int(1), ms = a.Int(2);
      // Type 2 is a colour fade made of two calls: a zero-length fade sets the start colour, then
      // a fade of ms reaches the end colour. For "fdi" the start is argument 3 as given and the
      // end has its top byte cleared; "fdo" swaps them. With 0x80FF0000, "fdi" goes from
      // 0x80FF0000 to 0x00FF0000.
      if (type == 2) {
        const uint32_t colour = static_cast<uint32_t>(a.Int(3));
        const int32_t blend = a.Int(4), depth = depthArg(5);
        screen->StartColourFade(0, depth, in ? colour : colour & 0x00FFFFFF, blend);
        screen->StartColourFade(ms, depth, in ? colour & 0x00FFFFFF : colour, blend);
      } else if (type == 0 || type == 1 || type == 3) {
        // Types 0, 1 and 3 take an optional file (argument 3), a depth (argument 4, default
        // 0xFFFF) and a smoothing value (argument 5, default -1). Any other type starts no fade.
        const std::string file = a.Written(3) ? a.File(3) : "";
        const int32_t depth = depthArg(4), smoothing = a.Written(5) ? a.Int(5) : -1;
        if (in)
          screen->FadeIn(ms, depth, file, smoothing);
        else
          screen->FadeOut(ms, depth, file, smoothing);
      }
      // AfterLoad runs for every type, including those that start no fade.
      AfterLoad(c.Thread);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace zel
