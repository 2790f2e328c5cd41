/*
 * Holds the command tables of the objects that wrap parts of a script thread: the backlog, the
 * camera, the reader's rewrite rules, the read and value logs, the request text and two kinds of
 * dialog. Each row pairs a packed command name with a flag and a lambda. The exported functions
 * hand a table, the command and a target to RunCommandRows. Lambdas read arguments through x.a or
 * x.Raw and write results through x.Int and x.Str, and they reach the running thread through
 * x.c.Thread. Every dialog row resets the shared input once the dialog closes.
 */
#include "engine/script/ZelThreadCommands.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "base/Numbers.h"
#include "base/TextRoutines.h"
#include "engine/input/InputDevice.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelLogdataLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelCommandRows.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/ScriptDialogs.h"
#include "engine/shell/SystemData.h"
#include "engine/shell/ZelTextDialog.h"
#include "platform/Dialogs.h"

namespace zel {

namespace {

// Turns a command name into the packed key that each row is listed under.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// A short string of the state blocks: at most 127 bytes, never half a character.
std::string Short(std::string_view text, size_t limit) {
  // Worked example with a limit of 127: 126 single bytes followed by a two-byte character stop at
  // 126, because 126 + 2 passes the limit.
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLengthAt(text, i);
    if (i + len > limit) break;
    i += len;
    end = i;
  }
  return std::string(text.substr(0, end));
}

// ---- "log"

using TLog = TRowCall<TZelLogData>;

const TCommandRow<TZelLogData> kLogCommands[] = {
    {K("i"), false, [](TLog& x) { x.target.Clear(); }},
    {K("o"), false,
     [](TLog& x) {
       // "o" passes the texts of argument slots 2, 1 and 3 through x.a.Text. "t" below passes the
       // same slots through x.Raw. Both pass zeros for the two middle integers.
       x.target.PushLogEntry(x.a.Text(2), x.a.Text(1), x.a.Text(3), 0, 0, x.a.Int(4), x.a.Int(5));
     }},
    {K("t"), false,
     [](TLog& x) {
       x.target.PushLogEntry(x.Raw(2), x.Raw(1), x.Raw(3), 0, 0, x.a.Int(4), x.a.Int(5));
     }},
    {K("?c"), true, [](TLog& x) { x.Int(0, x.target.Count()); }},
    {K("?o"), true,
     [](TLog& x) {
       // Reads every field of entry n into three string results and two integer results.
       const int32_t n = x.a.Int(1);
       x.Str(0, x.target.GetName(n));
       x.Str(1, x.target.GetText(n));
       x.Str(2, x.target.GetVoice(n));
       x.Int(0, x.target.GetVoiceVolume(n));
       x.Int(1, x.target.GetVoiceAGC(n));
     }},
};

// ---- "cam"

using TCam = TRowCall<TCamera>;

// Half the screen size converts between the camera's top-left target and the screen centre that
// the "2" and "3" commands use.
int32_t HalfWidth() { return CurrentSystemData.ScreenWidth / 2; }
int32_t HalfHeight() { return CurrentSystemData.ScreenHeight / 2; }

// Script values may lie anywhere in 32 bits: sums are made in 64 and clamped back.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void CentreQuery(TCam& x) {
  // Reports the centre, the zoom and the angle. For example, TargetX 100 on an 800-wide screen
  // gives 500, TargetZoomX 1000 gives 100, and TargetAngle 500 gives 180. The 64-bit sum is
  // clamped, so a target near INT32_MAX cannot wrap.
  x.Int(0, Clamp32(int64_t{x.target.TargetX} + HalfWidth()));
  x.Int(1, Clamp32(int64_t{x.target.TargetY} + HalfHeight()));
  x.Int(2, x.target.TargetZoomX / 10);
  x.Int(3, x.target.TargetZoomY / 10);
  x.Int(4, static_cast<int32_t>(RoundHalfEven(x.target.TargetAngle * 360.0 / 1000.0)));
}

const TCommandRow<TCamera> kCameraCommands[] = {
    {K("i"), false, [](TCam& x) { x.target.Reset(); }},
    {K("p"), false,
     [](TCam& x) { x.target.SetTarget(x.a.Int(3), x.a.Int(1), x.a.Int(2), 1.0, 1.0, 0); }},
    {K("p2"), false,
     [](TCam& x) {
       // Takes a centre point and a zoom in hundredths. On an 800 by 600 screen, a centre of (400,
       // 300) with zoom 150 sets the target to (0, 0) with zoom 1.5. Argument 5 is passed first.
       x.target.SetTarget(x.a.Int(5), Clamp32(int64_t{x.a.Int(1)} - HalfWidth()),
                          Clamp32(int64_t{x.a.Int(2)} - HalfHeight()), x.a.Int(3) / 100.0,
                          x.a.Int(4) / 100.0, 0);
     }},
    {K("p3"), false,
     [](TCam& x) {
       // Like "p2", and also passes argument 5 divided by 360 as the angle, so 90 becomes 0.25.
       // Argument 6 is passed first.
       x.target.SetTarget(x.a.Int(6), Clamp32(int64_t{x.a.Int(1)} - HalfWidth()),
                          Clamp32(int64_t{x.a.Int(2)} - HalfHeight()), x.a.Int(3) / 100.0,
                          x.a.Int(4) / 100.0, x.a.Int(5) / 360.0);
     }},
    {K("mm"), false, [](TCam& x) { x.target.SetMoveCurve(x.a.Int(1)); }},
    {K("?p"), true,
     [](TCam& x) {
       // "?p" reports the top-left target unchanged, unlike the centre queries below.
       x.Int(0, x.target.TargetX);
       x.Int(1, x.target.TargetY);
     }},
    {K("?p2"), true, CentreQuery},
    {K("?p3"), true, CentreQuery},
    {K("?mm"), true, [](TCam& x) { x.Int(0, x.target.Curve); }},
};

// ---- "rep"

using TRep = TRowCall<TZelReader>;

const TCommandRow<TZelReader> kReplaceCommands[] = {
    {K("a"), false,
     [](TRep& x) {
       // Both the pattern and its replacement are expanded by the thread before the rule is
       // stored. Deletion below expands its text the same way, so it compares against the expanded
       // pattern.
       x.target.AddRule(x.c.Thread.ExpandText(x.Raw(1)), x.c.Thread.ExpandText(x.Raw(2)),
                        x.a.Int(3));
     }},
    {K("d"), false, [](TRep& x) { x.target.DeleteRule(x.c.Thread.ExpandText(x.Raw(1))); }},
    {K("i"), false, [](TRep& x) { x.target.ClearRules(); }},
    {K("lk"), false, [](TRep& x) { x.target.SetRewriteEnabled(x.a.Int(1) != 0 ? 0 : 1); }},
    {K("?lk"), true, [](TRep& x) { x.Int(0, x.target.RewriteEnabled ? 1 : 0); }},
    {K("et"), false,
     [](TRep& x) { x.target.TextLinePrefix = Short(x.c.Thread.ExpandText(x.Raw(1)), 127); }},
    {K("nt"), false,
     [](TRep& x) { x.target.EmptyLinePrefix = Short(x.c.Thread.ExpandText(x.Raw(1)), 127); }},
};

// ---- "slog" and "flog"

using TThread = TRowCall<TZelScript>;

const TCommandRow<TZelScript> kReadLogCommands[] = {
    {K("g"), true,
     [](TThread& x) {
       // With no shared read log attached, the query gives -1 and the commands below do nothing.
       TLabelLog* log = x.c.Thread.Shared.ReadLog;
       x.Int(0, log ? log->QueryValue(NormalizeName(x.a.Text(1))) : -1);
     }},
    {K("s"), false,
     [](TThread& x) {
       if (TLabelLog* log = x.c.Thread.Shared.ReadLog)
         log->RecordValue(x.a.Text(1), x.a.Int(2), true);
     }},
    {K("cc"), false,
     [](TThread& x) {
       if (TLabelLog* log = x.c.Thread.Shared.ReadLog) log->Clear();
     }},
    {K("lk"), false, [](TThread& x) { x.target.ReadLogOff = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("?lk"), true, [](TThread& x) { x.Int(0, x.target.ReadLogOff ? 1 : 0); }},
    {K("i"), false, [](TThread& x) { x.target.ReadLogOff = 0; }},
    {K("k"), true, [](TThread& x) { x.Int(0, x.target.IsPositionRead() ? 1 : 0); }},
};

const TCommandRow<TZelScript> kValueLogCommands[] = {
    {K("g"), true,
     [](TThread& x) {
       // Works like the read-log rows above, but on the value log shared by the threads.
       TLabelLog* log = x.c.Thread.Shared.ValueLogData;
       x.Int(0, log ? log->QueryValue(NormalizeName(x.a.Text(1))) : -1);
     }},
    {K("s"), false,
     [](TThread& x) {
       if (TLabelLog* log = x.c.Thread.Shared.ValueLogData)
         log->RecordValue(x.a.Text(1), x.a.Int(2), true);
     }},
    {K("cc"), false,
     [](TThread& x) {
       if (TLabelLog* log = x.c.Thread.Shared.ValueLogData) log->Clear();
     }},
    {K("lk"), false,
     [](TThread& x) { x.target.ValueLog.ValueLogOff = x.a.Int(1) == 1 ? 1 : 0; }},
    {K("?lk"), true, [](TThread& x) { x.Int(0, x.target.ValueLog.ValueLogOff ? 1 : 0); }},
    {K("i"), false,
     [](TThread& x) {
       // Patterns are emptied in place, so the number of slots stays the same.
       x.target.ValueLog.ValueLogOff = 0;
       for (std::string& pattern : x.target.ValueLog.Patterns) pattern.clear();
     }},
    {K("a"), false,
     [](TThread& x) {
       // The name is normalised and cut to 15 bytes, then stored in the first empty slot. When
       // every slot is taken, the pattern is silently dropped.
       const std::string pattern = Short(NormalizeName(x.a.Text(1)), 15);
       for (std::string& place : x.target.ValueLog.Patterns) {
         if (!place.empty()) continue;
         place = pattern;
         return;
       }
     }},
    {K("d"), false,
     [](TThread& x) {
       // Every slot equal to the text is emptied, so duplicates go together.
       const std::string pattern = x.a.Text(1);
       for (std::string& place : x.target.ValueLog.Patterns)
         if (place == pattern) place.clear();
     }},
};

// ---- "ext"

const TCommandRow<TZelScript> kExtendCommands[] = {
    {K("s"), false,
     [](TThread& x) {
       // Stores the request text and then calls HoldLines(0), as "i" does without storing
       // anything.
       x.target.RequestText = x.a.Text(1);
       x.c.Thread.HoldLines(0);
     }},
    {K("i"), false, [](TThread& x) { x.c.Thread.HoldLines(0); }},
};

// ---- "dlg"

using TText = TRowCall<TZelTextDialog>;

const TCommandRow<TZelTextDialog> kTextDialogCommands[] = {
    {K("t"), false, [](TText& x) { x.target.SetCaption(x.a.Text(1)); }},
    {K("c"), false, [](TText& x) { x.target.SetPrompt(x.a.Text(1)); }},
    {K("p"), false, [](TText& x) { x.target.SetText(x.a.Text(1)); }},
    {K("l"), false, [](TText& x) { x.target.SetMaxLength(x.a.Int(1)); }},
    {K("i"), false, [](TText& x) { x.target.Reset(); }},
    {K("e"), true,
     [](TText& x) {
       // Only a dialog result of 1 counts as accepted. Any other result gives integer 0 and an
       // empty string. Input is reset so that keys taken by the dialog do not reach the script.
       const bool ok = x.target.RunTextDialog() == 1;
       if (x.c.Thread.Shared.Input) x.c.Thread.Shared.Input->Reset();
       x.Int(0, ok ? 1 : 0);
       x.Str(0, ok ? x.target.Text() : std::string());
       x.c.Thread.HoldLines(0);
     }},
};

// ---- "dlgs"

using TDlg = TRowCall<TZelScript>;

// The parent widget for every dialog comes from the thread's shared state.
QWidget* Owner(TDlg& x) { return x.c.Thread.Shared.DialogOwner; }

// After a dialog the keys and buttons it took are forgotten.
void AfterDialog(TDlg& x) {
  if (x.c.Thread.Shared.Input) x.c.Thread.Shared.Input->Reset();
}

std::string Title(TDlg& x, size_t i) {
  const std::string title = x.a.Text(i);
  // An empty title argument falls back to the application's title.
  return title.empty() ? ApplicationTitle() : title;
}

TStringList* ListObject(TDlg& x, const std::string& name) {
  TZelObjectManager* objects = x.c.Target.ObjectManager.get();
  // Yields null when there is no object manager, when no object has the name, or when the object
  // is not a string list.
  auto* list = dynamic_cast<TZelObjectDataStringList*>(objects ? objects->Find(name) : nullptr);
  return list ? &list->List : nullptr;
}

void FileDialog(TDlg& x, bool save) {
  // Argument slots 1 to 5 fill the settings in order.
  TFileDialogSettings s{x.a.Text(1), x.a.Text(2), x.a.Text(3), x.a.Text(4), x.a.Text(5)};
  std::string name;
  const bool ok = RunFileDialog(Owner(x), save, s, name);
  AfterDialog(x);
  x.Int(0, ok ? 1 : 0);
  x.Str(0, name);
}

const TCommandRow<TZelScript> kDialogCommands[] = {
    {K("d"), true,
     [](TDlg& x) {
       // With a fourth text the row asks a yes/no question and returns its answer. Without one it
       // shows a message and returns 1.
       int32_t result = 1;
       if (!x.a.Text(4).empty())
         result = AskYesNo(Title(x, 2), x.a.Text(1), x.a.Text(3), x.a.Text(4), Owner(x));
       else
         ShowMessageDialog(Title(x, 2), x.a.Text(1), x.a.Text(3), Owner(x));
       AfterDialog(x);
       x.Int(0, result);
     }},
    {K("d1"), false,
     [](TDlg& x) {
       ShowMessageDialog(Title(x, 2), x.a.Text(1), x.a.Text(3), Owner(x));
       AfterDialog(x);
     }},
    {K("d2"), true,
     [](TDlg& x) {
       const int32_t result =
           AskYesNo(Title(x, 2), x.a.Text(1), x.a.Text(3), x.a.Text(4), Owner(x));
       AfterDialog(x);
       x.Int(0, result);
     }},
    {K("d3"), true,
     [](TDlg& x) {
       // The captions are passed as slots 4, 5 and then 3, in that order.
       const int32_t result = AskYesNoCancel(Title(x, 2), x.a.Text(1), x.a.Text(4), x.a.Text(5),
                                             x.a.Text(3), Owner(x));
       AfterDialog(x);
       x.Int(0, result);
     }},
    {K("c"), true,
     [](TDlg& x) {
       // The colour is passed in and out. The text form is "$" and at least six lowercase hex
       // digits, so 0xff8000 gives "$ff8000". The 16-byte buffer fits "$" plus eight digits.
       uint32_t colour = static_cast<uint32_t>(x.a.Int(1));
       const bool ok = RunColourDialog(Owner(x), colour);
       AfterDialog(x);
       char text[16];
       std::snprintf(text, sizeof text, "$%.6x", colour);
       x.Int(0, ok ? 1 : 0);
       x.Int(1, static_cast<int32_t>(colour));
       x.Str(0, text);
     }},
    {K("o"), true, [](TDlg& x) { FileDialog(x, false); }},
    {K("s"), true, [](TDlg& x) { FileDialog(x, true); }},
    {K("t"), true,
     [](TDlg& x) {
       std::string text = x.a.Text(1);
       // The first argument is the initial text, and the dialog writes the edited text back into
       // the same string.
       const int32_t result = RunLineInputDialog(Owner(x), text, x.a.Text(2), x.a.Text(3),
                                                 x.a.Text(4), x.a.Text(5));
       AfterDialog(x);
       x.Int(0, result);
       x.Str(0, text);
     }},
    {K("f"), true,
     [](TDlg& x) {
       TFontDialogCall call;
       call.Slot = x.a.Int(1);
       call.Title = Title(x, 2);
       call.OkCaption = x.a.Text(3);
       call.CancelCaption = x.a.Text(4);
       call.SampleText = x.a.Text(5);
       call.CellWidth = x.a.Int(6);
       call.CellHeight = x.a.Int(7);
       // Colours are set only when their arguments were written; otherwise TFontDialogCall keeps
       // its own defaults.
       if (x.a.Written(8)) call.TextColour = static_cast<uint32_t>(x.a.Int(8));
       if (x.a.Written(9)) call.BackgroundColour = static_cast<uint32_t>(x.a.Int(9));
       const auto& run = x.c.Thread.Shared.FontDialog;
       // Without a FontDialog callback the row reports 0 and shows nothing.
       const bool ok = run && run(call);
       AfterDialog(x);
       x.Int(0, ok ? 1 : 0);
     }},
    {K("sl"), true,
     [](TDlg& x) {
       TStringList* list = ListObject(x, x.a.Text(1));
       TMemoDialogSettings s;
       s.Title = x.a.Text(2);
       s.GroupCaption = x.a.Text(3);
       s.CopyCaption = x.a.Text(4);
       s.OkCaption = x.a.Text(5);
       s.CancelCaption = x.a.Text(6);
       // Only a value of exactly 1 makes the memo editable.
       s.Editable = x.a.Int(7) == 1;
       s.Width = x.a.Int(8);
       s.Height = x.a.Int(9);
       // A missing list opens the dialog with no lines.
       std::vector<std::string> lines = list ? list->Lines() : std::vector<std::string>();
       const bool ok = RunMemoDialog(Owner(x), s, lines);
       AfterDialog(x);
       // Edited lines replace the list whenever it is editable and exists, whether or not the
       // dialog was confirmed.
       if (s.Editable && list) {
         list->Clear();
         for (std::string& line : lines) list->Add(std::move(line));
       }
       x.Int(0, ok ? 1 : 0);
     }},
};

}  // namespace

bool LogCommands(TObjectCommand& c) {
  // Each entry point picks the target that its table works on. Here it is the shared backlog; the
  // "cam", "rep" and "dlg" targets come from the thread's own members.
  return RunCommandRows(kLogCommands, c, c.Target.Shared.Backlog);
}

bool CameraCommands(TObjectCommand& c) {
  return RunCommandRows(kCameraCommands, c, c.Target.Camera.get());
}

bool ReplaceCommands(TObjectCommand& c) {
  return RunCommandRows(kReplaceCommands, c, c.Target.Reader.get());
}

// The read log, value log, request and dialog tables all work on the thread object itself.
bool ReadLogCommands(TObjectCommand& c) { return RunCommandRows(kReadLogCommands, c, &c.Target); }

bool ValueLogCommands(TObjectCommand& c) {
  return RunCommandRows(kValueLogCommands, c, &c.Target);
}

bool ExtendCommands(TObjectCommand& c) { return RunCommandRows(kExtendCommands, c, &c.Target); }

bool TextDialogCommands(TObjectCommand& c) {
  return RunCommandRows(kTextDialogCommands, c, c.Target.TextDialog.get());
}

bool DialogCommands(TObjectCommand& c) { return RunCommandRows(kDialogCommands, c, &c.Target); }

}  // namespace zel
