/*
 * Runs the script commands of text windows, buttons and scroll bars from three tables of rows that
 * share one dispatcher. RunRows takes the component the command acts on and scans the rows for the
 * packed key. It empties the results first for rows flagged Clears, then hands the handler a TCall
 * holding the command, the component and an argument reader. Message rows mostly append tagged
 * text to the window, while button and scroll-bar rows set or read component state. A null
 * component or an unknown key returns false, leaving the command to another family.
 */
#include "engine/script/ZelMessageCommands.h"

#include <cstdio>

#include "base/TextRoutines.h"
#include "engine/audio/SoundLib.h"
#include "engine/scene/ZelButtonLib.h"
#include "engine/scene/ZelImageLib.h"
#include "engine/scene/ZelMessageLib.h"
#include "engine/scene/ZelScrollBarLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// Packs a command word with PackCommand so it can be compared with the command's Key.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "\o：不正な値が入力されました：" (a value that is not one was given)
constexpr char kBadValue[] =
    "\\o\x81\x46\x95\x73\x90\xb3\x82\xc8\x92\x6c\x82\xaa\x93\xfc\x97\xcd\x82\xb3\x82\xea\x82\xdc"
    "\x82\xb5\x82\xbd\x81\x46";

// "文字列が長すぎます:" (string too long): the text waiting in a window passed its cap.
constexpr char kTextTooLong[] = "\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x3a";

// Formats up to two ints into a 64-byte buffer. The second is passed even when the format uses
// only one, and anything past 63 characters is cut off. Format("[p,%d,%d]", 3, 4) gives "[p,3,4]".
std::string Format(const char* format, int32_t a, int32_t b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// The caller of one row: its arguments, its results and the component it acts on.
template <typename T>
struct TCall {
  TObjectCommand& c;
  T& target;
  TCommandArgs a;
  // Int and Str write slot i of the thread's ResultInt and ResultStr.
  void Int(int32_t i, int32_t v) { c.Thread.SetResultInt("ResultInt", i, v); }
  void Str(int32_t i, std::string_view v) { c.Thread.SetResultStr("ResultStr", i, v); }
};

// Run is a plain function pointer, so the capture-less lambdas in the tables convert to it.
template <typename T>
struct TRow {
  int32_t Key;
  bool Clears;  // a query that clears the results first
  void (*Run)(TCall<T>& call);
};

// A null target claims nothing. The first row with the same key runs, and the word counts as
// handled even when its handler only logs.
template <typename T, size_t N>
bool RunRows(const TRow<T> (&rows)[N], TObjectCommand& c, T* target) {
  if (!target) return false;
  for (const TRow<T>& row : rows) {
    if (row.Key != c.Key) continue;
    if (row.Clears) c.Thread.ClearResults();
    // The argument reader is built fresh for each call.
    TCall<T> call{c, *target, TCommandArgs{c.Thread, c.Args}};
    row.Run(call);
    return true;
  }
  return false;
}

using TMsg = TCall<TMessageLib>;

// The text-window rows; most hand AddText a tagged string such as "[n,5]" or "[c,$ff]".
const TRow<TMessageLib> kMessageCommands[] = {
    {K("t"), false,
     [](TMsg& x) {
       // Argument 1 is read from the raw argument list, an absent one as the empty string. Text
       // starting with '{' goes through ExpandText; anything else is added as written.
       const std::string raw = x.a.args.Count() > 1 ? x.a.args[1] : std::string();
       x.target.AddText(!raw.empty() && raw[0] == '{' ? x.c.Thread.ExpandText(raw) : raw);
     }},
    {K("o"), false,
     [](TMsg& x) {
       int32_t number = 0;
       std::string text;
       // Integers are added in decimal and strings as they are. Any other kind logs kBadValue with
       // the raw argument and adds an empty text.
       const uint8_t kind = x.a.Value(1, number, text);
       if (kind == vkInteger) {
         x.target.AddText(std::to_string(number));
       } else if (kind == vkString) {
         x.target.AddText(text);
       } else {
         LogError(std::string(kBadValue) + (x.a.args.Count() > 1 ? x.a.args[1] : ""));
         x.target.AddText("");
       }
     }},
    {K("n"), false, [](TMsg& x) { x.target.AddText(Format("[n,%d]", x.a.Int(1))); }},
    {K("w"), false, [](TMsg& x) { x.target.AppendWaitTag(x.a.Int(1)); }},
    {K("tp"), false,
     [](TMsg& x) { x.target.AddText(Format("[p,%d,%d]", x.a.Int(1), x.a.Int(2))); }},
    {K("oc"), false, [](TMsg& x) { x.target.AddText(Format("[c,$%x]", x.a.Int(1))); }},
    {K("orc"), false, [](TMsg& x) { x.target.AddText(Format("[rc,$%x]", x.a.Int(1))); }},
    {K("orb"), false,
     [](TMsg& x) { x.target.AddText("[rb," + x.a.Text(1) + "," + x.a.Text(2) + "]"); }},
    {K("opc"), false, [](TMsg& x) { x.target.AddText("[pc," + x.a.Text(1) + "]"); }},
    {K("opr"), false, [](TMsg& x) { x.target.AddText("[pr," + x.a.Text(1) + "]"); }},
    {K("cc"), false, [](TMsg& x) { x.target.ClearMessage(); }},
    {K("mc"), false, [](TMsg& x) { x.target.Click(-1); }},
    {K("ac"), false, [](TMsg& x) { x.target.SetSpeakerName(x.a.Text(1)); }},
    {K("nsw"), false, [](TMsg& x) { x.target.SetSpeakerName(x.a.Text(1)); }},
    {K("wf"), false,
     [](TMsg& x) {
       // The name comes from File, else from the raw text. A missing argument 2, or one equal to
       // 1, plays; any other written value passes play as false. AfterLoad follows either way.
       std::string file = x.a.File(1);
       if (file.empty()) file = x.a.Text(1);
       const bool play = !x.a.Written(2) || x.a.Int(2) == 1;
       x.target.PlayMessageVoice(file, play);
       AfterLoad(x.c.Thread);
     }},
    {K("bg"), false, [](TMsg&) {}},
    {K("lg"), false, [](TMsg& x) { x.target.PushPageToLog(); }},
    {K("sk"), false, [](TMsg& x) { x.target.SetVoiceSeek(x.a.Int(1)); }},
    {K("sv"), false, [](TMsg& x) { x.target.SetVoiceSilenceSkip(x.a.Int(1)); }},
    {K("wv"), false, [](TMsg& x) { x.target.SetVoiceVolume(x.a.Int(1)); }},
    {K("agc"), false, [](TMsg& x) { x.target.SetVoiceAGC(x.a.Int(1)); }},
    {K("ap"), false, [](TMsg& x) { x.target.SetAutoMode(x.a.Int(1) == 1); }},
    {K("as"), false, [](TMsg& x) { x.target.SetAutoScroll(x.a.Int(1) == 1); }},
    {K("ls"), false, [](TMsg& x) { x.target.SetVertical((x.a.Int(1) & 0xFF) != 0); }},
    {K("ns"), false, [](TMsg& x) { x.target.SetLineStart(x.a.Int(1)); }},
    {K("ts"), false,
     [](TMsg& x) { x.target.SetTextRect(x.a.Int(1), x.a.Int(2), x.a.Int(3), x.a.Int(4)); }},
    {K("kwb"), false, [](TMsg& x) { x.target.LineStartForbidden = x.a.Text(1); }},
    {K("kwe"), false, [](TMsg& x) { x.target.LineEndForbidden = x.a.Text(1); }},
    {K("kwd"), false, [](TMsg& x) { x.target.KinsokuOff = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("gt"), false, [](TMsg& x) { x.Int(0, x.target.HasPageText() ? 1 : 0); }},
    {K("?mc"), true, [](TMsg& x) { x.Int(0, x.target.GetState() & 127); }},
    {K("?ap"), true, [](TMsg& x) { x.Int(0, x.target.AutoMode ? 1 : 0); }},
    {K("?as"), true, [](TMsg& x) { x.Int(0, x.target.AutoScroll ? 1 : 0); }},
    {K("?tp"), true,
     [](TMsg& x) {
       x.Int(0, x.target.PenX);
       x.Int(1, x.target.PenY);
     }},
    {K("?ns"), true, [](TMsg& x) { x.Int(0, x.target.LineStart); }},
    {K("?nsw"), true, [](TMsg& x) { x.Str(0, x.target.SpeakerName); }},
    {K("?kwb"), true, [](TMsg& x) { x.Str(0, x.target.LineStartForbidden); }},
    {K("?kwe"), true, [](TMsg& x) { x.Str(0, x.target.LineEndForbidden); }},
    {K("?kwd"), true, [](TMsg& x) { x.Int(0, x.target.KinsokuOff ? 1 : 0); }},
};

using TBtn = TCall<TButtonLib>;

const TRow<TButtonLib> kButtonCommands[] = {
    {K("bc"), false,
     [](TBtn& x) {
       TButtonLib& b = x.target;
       // Clicks at the button's GetX(0) and GetY(0) plus its stored cursor point, filtered by the
       // thread's HitMask.
       b.ClickAt(x.c.Thread.Status.HitMask, b.GetX(0) + b.S.CursorX, b.GetY(0) + b.S.CursorY);
     }},
    {K("ck"), false, [](TBtn& x) { x.target.SetChecked((x.a.Int(1) & 0xFF) != 0); }},
    {K("lk"), false, [](TBtn& x) { x.target.SetLocked((x.a.Int(1) & 0xFF) != 0); }},
    {K("?bc"), true,
     [](TBtn& x) {
       // Reports 1 only while ClickCountdown is positive, and then sets the countdown to 1. With a
       // countdown of 0 or less, slot 0 stays cleared.
       if (x.target.ClickCountdown > 0) {
         x.Int(0, 1);
         x.target.ClickCountdown = 1;
       }
     }},
    {K("?ck"), true, [](TBtn& x) { x.Int(0, x.target.Checked ? 1 : 0); }},
    {K("?lk"), true, [](TBtn& x) { x.Int(0, x.target.Locked ? 1 : 0); }},
};

using TBar = TCall<TImageScrollBar>;

// An unwritten mask is 255; a written one is taken as its uint32 bit pattern.
uint32_t MaskArg(const TCommandArgs& a) {
  return a.Written(1) ? static_cast<uint32_t>(a.Int(1)) : 255u;
}

const TRow<TImageScrollBar> kScrollBarCommands[] = {
    {K("a"), false, [](TBar& x) { x.target.FadeAlpha(x.a.Int(1), x.a.Int(2)); }},
    {K("d"), false, [](TBar& x) { x.target.Disable(); }},
    {K("e"), false, [](TBar& x) { x.target.Enable(); }},
    {K("i"), false, [](TBar& x) { x.target.Clear(); }},
    {K("l"), false,
     [](TBar& x) {
       // Each part's name comes from File, else from the raw text. A nonzero argument 3 sets the
       // flag passed to LoadImages.
       std::string thumb = x.a.File(1), track = x.a.File(2);
       if (thumb.empty()) thumb = x.a.Text(1);
       if (track.empty()) track = x.a.Text(2);
       x.target.LoadImages(thumb, track, x.a.Int(3) != 0);
       // The load counts as failed when either part has an empty MainName afterwards; AfterLoad
       // runs either way.
       if (x.target.Thumb->S.MainName.empty() || x.target.Track->S.MainName.empty())
         LogError(std::string(kImageLoadFailed) + thumb + ":" + track);
       AfterLoad(x.c.Thread);
     }},
    {K("p"), false,
     [](TBar& x) { x.target.MoveTo(x.a.Int(1), x.a.Int(2), x.a.Int(3), x.a.Int(4)); }},
    {K("v"), false, [](TBar& x) { x.target.SetValue(x.a.Int(1)); }},
    {K("mv"), false, [](TBar& x) { x.target.SetMax(x.a.Int(1)); }},
    {K("dc"), false,
     [](TBar& x) {
       const int32_t channel = x.a.Int(1);
       // The bound here is the fixed kStaticChannelCount.
       if (channel >= 0 && channel < kStaticChannelCount)
         x.target.SetSoundChannel(channel);
       else
         LogError(std::string("\\dc:") + kChannelOutOfRange);
     }},
    {K("sc"), false,
     [](TBar& x) {
       const int32_t slot = x.a.Int(1);
       if (slot >= 0 && slot < kStreamSlotCount)
         x.target.SetStreamChannel(slot);
       else
         LogError(std::string("\\sc:") + kChannelOutOfRange);
     }},
    {K("mi"), false, [](TBar& x) { x.target.BlocksLower = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("ui"), false,
     [](TBar& x) {
       // Only written arguments replace a slot.
       for (size_t i = 0; i < 4; ++i)
         if (x.a.Written(i + 1)) x.target.UserInts[i] = x.a.Int(i + 1);
     }},
    {K("us"), false,
     [](TBar& x) {
       // Keeps the first 64 bytes of each written string.
       for (size_t i = 0; i < 4; ++i)
         if (x.a.Written(i + 1)) x.target.UserStrings[i] = x.a.Text(i + 1).substr(0, 64);
     }},
    {K("mm"), false, [](TBar& x) { x.target.SetMoveCurve(x.a.Int(1)); }},
    {K("in"), false, [](TBar& x) { x.target.SetHitMask(MaskArg(x.a)); }},
    {K("out"), false, [](TBar& x) { x.target.SetDrawMask(MaskArg(x.a)); }},
    {K("vtn"), false,
     [](TBar& x) {
       // Both parts get the same sound group; "?vtn" reads it back from the thumb.
       x.target.Thumb->SetSoundGroup(x.a.Int(1));
       x.target.Track->SetSoundGroup(x.a.Int(1));
     }},
    {K("?a"), true, [](TBar& x) { x.Int(0, x.target.TargetAlpha); }},
    {K("?e"), true, [](TBar& x) { x.Int(0, x.target.IsVisible() ? 1 : 0); }},
    {K("?l"), true,
     [](TBar& x) {
       x.Str(0, x.target.ThumbFile);
       x.Str(1, x.target.TrackFile);
     }},
    {K("?p"), true,
     [](TBar& x) {
       x.Int(0, x.target.X);
       x.Int(1, x.target.Y);
       x.Int(2, x.target.Z);
     }},
    {K("?v"), true,
     [](TBar& x) {
       // Value and Max are reported only while the bar is visible; otherwise the cleared results
       // stay empty.
       if (x.target.IsVisible()) x.Int(0, x.target.Value);
     }},
    {K("?mv"), true,
     [](TBar& x) {
       if (x.target.IsVisible()) x.Int(0, x.target.Max);
     }},
    {K("?dc"), true, [](TBar& x) { x.Int(0, x.target.Thumb->S.FirstChannel); }},
    {K("?sc"), true, [](TBar& x) { x.Int(0, x.target.Thumb->Animation().StreamSlot); }},
    {K("?mi"), true, [](TBar& x) { x.Int(0, x.target.BlocksLower ? 1 : 0); }},
    {K("?ui"), true,
     [](TBar& x) {
       for (int32_t i = 0; i < 4; ++i) x.Int(i, x.target.UserInts[static_cast<size_t>(i)]);
     }},
    {K("?us"), true,
     [](TBar& x) {
       for (int32_t i = 0; i < 4; ++i) x.Str(i, x.target.UserStrings[static_cast<size_t>(i)]);
     }},
    {K("?mm"), true, [](TBar& x) { x.Int(0, x.target.MoveCurve); }},
    {K("?in"), true, [](TBar& x) { x.Int(0, static_cast<int32_t>(x.target.HitMask)); }},
    {K("?out"), true, [](TBar& x) { x.Int(0, static_cast<int32_t>(x.target.DrawMask)); }},
    {K("?vtn"), true, [](TBar& x) { x.Int(0, x.target.Thumb->S.SoundGroup); }},
};

}  // namespace

// RunRows goes first. TextRefused is checked afterwards whether or not a row matched, so a refusal
// flagged by the window is logged once with the object's name and the flag is reset.
bool MessageCommands(TObjectCommand& c) {
  auto* text = dynamic_cast<TMessageLib*>(c.Object.SceneImage());
  const bool ran = RunRows(kMessageCommands, c, text);
  if (text && text->TextRefused) {
    text->TextRefused = false;
    LogError(kTextTooLong + c.Object.Name());
  }
  return ran;
}

bool ButtonCommands(TObjectCommand& c) {
  // Only a scene image that is a TButtonLib gets the button rows; any other returns false.
  return RunRows(kButtonCommands, c, dynamic_cast<TButtonLib*>(c.Object.SceneImage()));
}

bool ScrollBarCommands(TObjectCommand& c) {
  // The bar is the Bar member of the object itself, when the object is a TZelObjectDataScrollBar,
  // and not its scene image.
  auto* bar = dynamic_cast<TZelObjectDataScrollBar*>(&c.Object);
  return RunRows(kScrollBarCommands, c, bar ? &bar->Bar : nullptr);
}

}  // namespace zel
