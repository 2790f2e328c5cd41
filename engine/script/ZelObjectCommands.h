#pragma once

// Object commands: the handler table by object type code.
//
// A command line that no core family claims goes to every object named in the routine's scope
// list; the object's type code picks the handlers of its family from one table
// (kObjectFamilies in ZelObjectCommands.cpp). Adding a family is one row there:
//
//   {21, FileCommands},   // bool FileCommands(TObjectCommand& c): true when it claims c.Key
//
// A handler reads its arguments through c.Thread (TextArg, IntArg, ExpandText ...), puts its
// results there too, and acts on c.Object or on c.Target's parts (the parent thread's when
// UseParentObjects is set). Several rows for one type code are tried in table order until one
// claims the command, which is how the image-like kinds chain their families. A command that
// no row claims is reported as undefined by the interpreter.

#include <cstdint>
#include <string>

#include "base/StringList.h"

namespace zel {

class TZelScript;
class TZelObjectDataCustom;

struct TObjectCommand {
  TZelScript& Thread;  // the thread running the line: arguments, results, errors
  TZelScript& Target;  // this thread, or its parent when UseParentObjects is set
  TZelObjectDataCustom& Object;
  int32_t Key;              // the packed command name
  const TStringList& Args;  // field 0 the command, 1-8 the arguments (empty when not written)
};

using TObjectCommandHandler = bool (*)(TObjectCommand& command);

// Argument readers of a command line: item i evaluated at the thread's routine level (an empty
// or missing item gives 0 or an empty text).
struct TCommandArgs {
  TZelScript& thread;
  const TStringList& args;
  int32_t Int(size_t i) const;
  std::string Text(size_t i) const;
  // The value with its kind (integer, text ...).
  uint8_t Value(size_t i, int32_t& number, std::string& text) const;
  bool Written(size_t i) const { return i < args.Count() && !args[i].empty(); }
  // A file argument, resolved through the target thread's search paths.
  std::string File(size_t i) const;
};

// After a load: with "OldLoadTimeInvalidity" on, the time spent loading is not counted.
void AfterLoad(TZelScript& thread);

// Hands the command to the handlers of the object's type; false when none claims it.
bool RunObjectCommand(TZelScript& thread, TZelObjectDataCustom& object, int32_t key,
                      const TStringList& args);

// The type tag of an object as error messages name it: the built-in tag, or for a
// script-object library's object the name the library registered.
std::string ObjectTypeTag(const TZelObjectDataCustom& object);

// Messages the image-like families share.
// "\l：画像のロードに失敗：" (the picture could not be loaded)
inline constexpr char kImageLoadFailed[] =
    "\\l\x81\x46\x89\xe6\x91\x9c\x82\xcc\x83\x8d\x81\x5b\x83\x68\x82\xc9\x8e\xb8\x94\x73\x81\x46";
// "範囲外のチャンネルを指定しました" (a channel out of range was given)
inline constexpr char kChannelOutOfRange[] =
    "\x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x82\xf0\x8e\x77\x92"
    "\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

}  // namespace zel
