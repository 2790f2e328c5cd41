/*
 * Loads object libraries from the engine's DLL folder and lets scripts drive the objects those
 * libraries make. TZelDLLCustomObject reads the configured library files and type names from the
 * system data and keeps them in two parallel vectors. TScriptObjectDLL binds the library's seven
 * named entries and brackets its life with the initialize and finalize entries. TScriptObjectClass
 * holds one library-made handle and keeps the library's LiveObjects count, and
 * TZelObjectDataDLLObject owns one of these. LibraryObjectCommands packs a line's arguments into a
 * byte exchange buffer, calls the library's op entry, and on result 2 unpacks the buffer into
 * ResultInt and ResultStr.
 */
#include "engine/script/ZelScriptObjectDLL.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/Fatal.h"
#include "base/TextRoutines.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "platform/Library.h"

namespace zel {

namespace {

// "関数(%s)の所得に失敗しました" (the entry could not be found)
constexpr char kEntryMissing[] =
    "\x8a\xd6\x90\x94(%s)\x82\xcc\x8f\x8a\x93\xbe\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";

// The %s is replaced, so format length plus value length always leaves room. snprintf gets size +
// 1 because std::string keeps a terminator past its size. A negative n leaves an empty string.
std::string Formatted(const char* format, const std::string& value) {
  std::string text(std::strlen(format) + value.size(), '\0');
  const int n = std::snprintf(text.data(), text.size() + 1, format, value.c_str());
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Throwing EFatal from a constructor means no half-loaded library object is ever kept.
[[noreturn]] void Fail(const std::string& text) { throw EFatal(text, "OK"); }

// Libraries come only from the engine's DLL folder, by a plain file name there.
bool InDllFolder(const std::string& name) {
  // The name is compared in normalized form. "dll/obj.dll" passes, while "dll/sub/x.dll",
  // "dll/../x.dll" and "dll\" fail.
  const std::string n = NormalizeName(name);
  if (n.rfind("dll\\", 0) != 0 && n.rfind("dll/", 0) != 0) return false;
  const std::string file = n.substr(4);
  return !file.empty() && file.find_first_of("\\/:") == std::string::npos && file != "." &&
         file != "..";
}

}  // namespace

TScriptObjectDLL::TScriptObjectDLL(const std::string& fileName) {
  // A recorded missing entry name takes precedence over the not-found message.
  if (!LoadDll(fileName)) {
    if (!missing_.empty()) Fail(Formatted(kEntryMissing, missing_));
    Fail(Formatted("Not Found ObjectDLL \r\n(%s)", TLibrary::EngineLibraryPath(fileName)));
  }
  DLLInitialize();
}

TScriptObjectDLL::~TScriptObjectDLL() {
  if (DLLFinalize) DLLFinalize();
}

// Entries are resolved in order. At the first miss, its name is kept for the error and all seven
// pointers are cleared, so no library stays partly bound.
bool TScriptObjectDLL::BindProcs() {
  const struct {
    const char* name;
    void** proc;
  } entries[] = {
      {"_DLLInitialize", reinterpret_cast<void**>(&DLLInitialize)},
      {"_DLLFinalize", reinterpret_cast<void**>(&DLLFinalize)},
      {"ObjectCreate", reinterpret_cast<void**>(&ObjectCreate)},
      {"ObjectDestroy", reinterpret_cast<void**>(&ObjectDestroy)},
      {"ObjectInit", reinterpret_cast<void**>(&ObjectInit)},
      {"ObjectTimeMove", reinterpret_cast<void**>(&ObjectTimeMove)},
      {"ObjectOP", reinterpret_cast<void**>(&ObjectOP)},
  };
  for (const auto& e : entries) {
    if (GetProc(*e.proc, e.name)) continue;
    missing_ = e.name;
    DLLInitialize = DLLFinalize = ObjectTimeMove = nullptr;
    ObjectCreate = nullptr;
    ObjectDestroy = ObjectInit = nullptr;
    ObjectOP = nullptr;
    return false;
  }
  return true;
}

// A null library gives an inert object. The live count rises even when no create entry exists,
// matching the decrement in the destructor.
TScriptObjectClass::TScriptObjectClass(TScriptObjectDLL* library) : Library(library) {
  if (!Library) return;
  if (Library->ObjectCreate) Handle = Library->ObjectCreate();
  ++Library->LiveObjects;
}

TScriptObjectClass::~TScriptObjectClass() {
  if (!Library) return;
  if (Library->ObjectDestroy) Library->ObjectDestroy(Handle);
  --Library->LiveObjects;
}

void TScriptObjectClass::Reset() {
  if (Library && Library->ObjectInit) Library->ObjectInit(Handle);
}

// The command is copied into a zeroed array and cut to kTextSize - 1 bytes, so the library always
// receives a terminated word.
int32_t TScriptObjectClass::Op(const std::string& command, uint8_t* exchange) {
  if (!Library || !Library->ObjectOP) return 0;
  std::array<char, TScriptObjectDLL::kTextSize> word{};
  std::memcpy(word.data(), command.data(), std::min(command.size(), word.size() - 1));
  return Library->ObjectOP(Handle, word.data(), exchange);
}

TZelDLLCustomObject::TZelDLLCustomObject(const TSystemData& settings) {
  // DLLObjectTypeName is indexed by the same i, so names_ stays aligned with libraries_. A library
  // file absent on disk is skipped silently, while a load failure throws out of this constructor.
  for (size_t i = 0; i < settings.DLLObjectLibrary.size(); ++i) {
    const std::string& file = settings.DLLObjectLibrary[i];
    if (file.empty()) continue;
    if (!InDllFolder(file)) {
      WriteErrorLog("[WARNING]:DLLObject[" + std::to_string(i) +
                    "] is not a library of the DLL folder and is ignored: " + file);
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(TLibrary::EngineLibraryPath(file), ec)) continue;
    libraries_.push_back(std::make_unique<TScriptObjectDLL>(file));
    names_.push_back(NormalizeName(settings.DLLObjectTypeName[i]));
  }
}

TZelDLLCustomObject::~TZelDLLCustomObject() {
  // Frees the libraries front to back, each running its finalize entry.
  for (auto& library : libraries_) library.reset();
}

TZelObjectDataDLLObject::TZelObjectDataDLLObject(std::string_view name, TScriptObjectDLL* library,
                                                 std::string_view objectName)
    : TZelObjectDataPassive(name, 35, kindPlain),
      Library(library),
      Object(std::make_unique<TScriptObjectClass>(library)),
      ObjectName(objectName) {}

TZelObjectDataDLLObject::~TZelObjectDataDLLObject() = default;

void TZelObjectDataDLLObject::Reset() {
  TZelObjectDataCustom::Reset();
  Object->Reset();
}

// Only objects of the same library and object name, other than this one, exchange their library
// objects; everything else stays put.
bool TZelObjectDataDLLObject::SwapContents(TZelObjectDataCustom& other) {
  auto* library = dynamic_cast<TZelObjectDataDLLObject*>(&other);
  if (!library || library == this || library->Library != Library ||
      library->ObjectName != ObjectName)
    return false;
  std::swap(Object, library->Object);
  return true;
}

bool LibraryObjectCommands(TObjectCommand& c) {
  auto* object = dynamic_cast<TZelObjectDataDLLObject*>(&c.Object);
  if (!object) return false;
  constexpr size_t kText = TScriptObjectDLL::kTextSize;
  // Bytes 0..31 hold the argument numbers as little-endian 32-bit values, and the text fields of
  // kTextSize bytes follow from byte 32. For example, argument 2 with value 258 gives bytes 4..7 =
  // 02 01 00 00. Unwritten arguments stay zero.
  std::array<uint8_t, TScriptObjectDLL::kExchangeSize> exchange{};
  TCommandArgs a{c.Thread, c.Args};
  for (size_t i = 1; i <= TScriptObjectDLL::kArguments; ++i) {
    if (!a.Written(i)) continue;
    int32_t number = 0;
    std::string text;
    a.Value(i, number, text);
    const uint32_t u = static_cast<uint32_t>(number);
    for (size_t b = 0; b < 4; ++b) exchange[(i - 1) * 4 + b] = static_cast<uint8_t>(u >> (8 * b));
    std::memcpy(&exchange[32 + (i - 1) * kText], text.data(), std::min(text.size(), kText - 1));
  }
  // Args[0] is the command word. A result of 0 means not handled, 2 means results were returned,
  // and any other value means handled without results.
  const int32_t result = object->Object->Op(c.Args.Count() ? c.Args[0] : std::string(),
                                            exchange.data());
  if (result == 0) return false;
  if (result != 2) return true;
  // Results are cleared first, so zero numbers and empty texts, which are not set, read as
  // cleared.
  c.Thread.ClearResults();
  for (size_t i = 0; i < TScriptObjectDLL::kArguments; ++i) {
    uint32_t u = 0;
    for (size_t b = 0; b < 4; ++b) u |= static_cast<uint32_t>(exchange[i * 4 + b]) << (8 * b);
    if (u != 0) c.Thread.SetResultInt("ResultInt", static_cast<int32_t>(i), static_cast<int32_t>(u));
    const char* text = reinterpret_cast<const char*>(&exchange[32 + i * kText]);
    const size_t length = strnlen(text, kText);
    if (length) c.Thread.SetResultStr("ResultStr", static_cast<int32_t>(i), std::string(text, length));
  }
  return true;
}

}  // namespace zel
