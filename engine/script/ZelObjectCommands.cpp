/*
 * Routes an object command line to the handlers of the object's family and gives handlers their
 * argument readers. RunObjectCommand builds one TObjectCommand holding the running thread, its
 * target thread, the object, the packed key and the argument list. It then walks kObjectFamilies
 * in order, offering the command to each row whose type code equals the object's until a handler
 * returns true. The small families defined here (search paths, input navigation, the thread's own
 * sys/dat/sdat commands and tcp) are rows like any other. TCommandArgs evaluates arguments through
 * the thread on demand, and ObjectTypeTag names an object for messages.
 */
#include "engine/script/ZelObjectCommands.h"

#include "base/TextRoutines.h"

#include "engine/script/ZelConfigCommands.h"
#include "engine/script/ZelFlashCommands.h"
#include "engine/script/ZelMessageCommands.h"

#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelImageCommands.h"
#include "engine/script/ZelScriptObjectDLL.h"
#include "engine/script/ZelScriptSound.h"
#include "engine/script/ZelThreadCommands.h"
#include "engine/script/ZelToolCommands.h"
#include "engine/script/ZelMovieCommands.h"
#include "engine/shell/SystemData.h"

namespace zel {

// Reads only the number. A missing or empty item gives 0 because Value then writes nothing over
// this initial value.
int32_t TCommandArgs::Int(size_t i) const {
  int32_t number = 0;
  std::string text;
  Value(i, number, text);
  return number;
}

// Takes the same path as Int but keeps the text, so a missing or empty item gives an empty string.
std::string TCommandArgs::Text(size_t i) const {
  int32_t number = 0;
  std::string text;
  Value(i, number, text);
  return text;
}

uint8_t TCommandArgs::Value(size_t i, int32_t& number, std::string& text) const {
  // Missing or blank items are not evaluated: both outputs keep whatever the caller put in them,
  // and the kind reported is integer.
  if (i >= args.Count() || args[i].empty()) return vkInteger;
  TReturnValue v;
  // Each call evaluates the item again, so reading one item through both Int and Text evaluates it
  // twice.
  thread.Evaluate(args[i], v);
  number = v.Number;
  text = v.Text;
  return v.Kind;
}

std::string TCommandArgs::File(size_t i) const {
  const std::string name = Text(i);
  TZelScript& target = thread.Target();
  // Without a path list on the target thread, the name is returned exactly as written.
  return target.Paths ? target.Paths->ResolvePath(name, true, true) : name;
}

void AfterLoad(TZelScript& thread) {
  if (CurrentSystemData.OldLoadTimeInvalidity) thread.DiscardFrameTime();
}

namespace {

// Because K is constexpr it can serve as a case label. Two names that pack to the same value in
// one switch would then be duplicate labels and fail to compile.
constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "path": the search folders of the target thread.
bool PathCommands(TObjectCommand& c) {
  TZelPath& paths = *c.Target.Paths;
  switch (c.Key) {
    case K("a"):
      paths.Add(c.Thread.TextArg(c.Args, 1));
      return true;
    case K("d"):
      paths.Delete(c.Thread.TextArg(c.Args, 1));
      return true;
    case K("i"):
      paths.Clear();
      return true;
    case K("lk"):
      // Any value other than 1 clears the flag, so an argument of 2 gives 0.
      paths.PathFlag = c.Thread.IntArg(c.Args, 1) == 1 ? 1 : 0;
      return true;
    case K("?lk"):
      // Results are cleared first, so with the flag off the query leaves no ResultInt at all
      // rather than a 0.
      c.Thread.ClearResults();
      if (paths.PathFlag) c.Thread.SetResultInt("ResultInt", 0, 1);
      return true;
    default:
      return false;
  }
}

// "inp": the navigation weights and moving the pointer among the objects.
bool InputNavigationCommands(TObjectCommand& c) {
  switch (c.Key) {
    case K("bsv"):
      // The weights belong with the objects they weigh: the parent's under UseParentObjects.
      c.Target.Status.NavigationAlong = c.Thread.IntArg(c.Args, 1);
      c.Target.Status.NavigationAcross = c.Thread.IntArg(c.Args, 2);
      return true;
    case K("?bsv"):
      c.Thread.ClearResults();
      c.Thread.SetResultInt("ResultInt", 0, c.Target.Status.NavigationAlong);
      c.Thread.SetResultInt("ResultInt", 1, c.Target.Status.NavigationAcross);
      return true;
    case K("bs"): {
      // The same moves as the selection key actions 25-32.
      static const struct {
        const char* word;
        int32_t action;
      } kWords[] = {{"left", 25},    {"right", 26},   {"up", 27},         {"down", 28},
                    {"tabnext", 29}, {"tabprev", 30}, {"tab100next", 31}, {"tab100prev", 32}};
      // The word is normalized before matching. An unknown word moves nothing, yet the command
      // still counts as claimed.
      const std::string word = NormalizeName(c.Thread.TextArg(c.Args, 1));
      for (const auto& w : kWords)
        if (word == w.word) c.Thread.Services->NavigateSelection(c.Thread, w.action);
      return true;
    }
    default:
      return false;
  }
}

// "sys", "dat" and "sdat": the thread's own families.
bool SysCommands(TObjectCommand& c) { return c.Thread.SystemCommands(c.Key, c.Args); }
// These forward the key unchanged, so whether the command is claimed is the thread's own answer.
bool DatCommands(TObjectCommand& c) { return c.Thread.SaveDataCommands(c.Key, c.Args); }
bool SdatCommands(TObjectCommand& c) { return c.Thread.SystemDataCommands(c.Key, c.Args); }

// "tcp": takes every command and does nothing.
bool TcpCommands(TObjectCommand&) { return true; }

// One table row: commands for objects whose TypeCode equals this value are offered to Handler.
struct TObjectFamily {
  uint8_t TypeCode;
  TObjectCommandHandler Handler;
};

// One row per family and type code; rows of one code are tried in this order.
constexpr TObjectFamily kObjectFamilies[] = {
    {1, SysCommands},
    {2, DatCommands},
    {3, SdatCommands},
    {4, StreamSoundCommands},
    {5, StaticSoundCommands},
    {6, ImageCommands},
    {6, HitQueryCommand},
    // Text windows and buttons are scene images: their image family and "\?hit" come first.
    {7, ImageCommands},
    {7, HitQueryCommand},
    {7, MessageCommands},
    {8, ImageCommands},
    {8, HitQueryCommand},
    {8, MessageCommands},
    {8, ButtonCommands},
    {9, ScrollBarCommands},
    {10, EffectCommands},
    {11, ImageCommands},
    {12, ImageCommands},
    {13, LogCommands},
    {14, CameraCommands},
    {15, ReplaceCommands},
    {16, PathCommands},
    {18, FlashCommands},
    {17, MovieCommands},
    {19, ImageCommands},
    {19, HitQueryCommand},
    {20, ImageCommands},
    {20, HitQueryCommand},
    {20, MessageCommands},
    {20, ButtonCommands},
    {21, FileCommands},
    {22, TcpCommands},
    {23, TextDialogCommands},
    {24, ReadLogCommands},
    {25, ValueLogCommands},
    {27, MathCommands},
    {28, ListCommands},
    {29, ConfigCommands},
    {30, MiscCommands},
    {31, InputCommands},
    {31, InputNavigationCommands},
    {32, SystemKeyCommands},
    {33, ClipboardCommands},
    {34, DialogCommands},
    {35, LibraryObjectCommands},
    {36, RegistryCommands},
    {37, ExtendCommands},
};

}  // namespace

bool RunObjectCommand(TZelScript& thread, TZelObjectDataCustom& object, int32_t key,
                      const TStringList& args) {
  // One command value is shared by every handler tried, so a handler that declines sees the same
  // arguments the next one will.
  TObjectCommand command{thread, thread.Target(), object, key, args};
  // Rows of other codes are skipped rather than indexed, so order within one code decides
  // precedence. For code 8 that order is ImageCommands, HitQueryCommand, MessageCommands, then
  // ButtonCommands. Code 22 always claims, so its commands are never reported undefined.
  for (const TObjectFamily& family : kObjectFamilies)
    if (family.TypeCode == object.TypeCode() && family.Handler(command)) return true;
  return false;
}

std::string ObjectTypeTag(const TZelObjectDataCustom& object) {
  // Library objects are checked first, because their tag is the registered name, not the table
  // entry for their type code.
  if (auto* library = dynamic_cast<const TZelObjectDataDLLObject*>(&object))
    return library->ObjectName;
  const char* tag = BuiltInTag(object.TypeCode());
  // A type code without a table entry, such as 26, gives an empty tag.
  return tag ? tag : "";
}

}  // namespace zel
