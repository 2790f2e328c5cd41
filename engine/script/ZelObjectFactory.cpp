/*
 * Maps a script's type tag to a new object. A fixed table ties each built-in tag to its type code
 * and kind, and a switch builds the class for each code with the shared parts it needs (sound
 * banks, backlog, input). CreateObjectByTag normalizes the tag, looks it up in the table and among
 * the script-object libraries, and lets a library with a matching object name take precedence over
 * the built-in kind. The table also serves the reverse lookup from type code to tag that messages
 * use.
 */
#include "engine/script/ZelObjectFactory.h"

#include <array>

#include "base/TextRoutines.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// Codes 26 and 35 have no entry, so FindBuiltInKind and BuiltInTag never return them. Each code
// listed here has a case in MakeBuiltIn.
constexpr std::array<TObjectKindEntry, 35> kKindTable{{
    {"sys", 1, kindPlain},       {"dat", 2, kindPlain},        {"sdat", 3, kindPlain},
    {"snd", 4, kindPlain},       {"dsnd", 5, kindPlain},       {"img", 6, kindImage},
    {"msg", 7, kindMessage},     {"btn", 8, kindButton},       {"bar", 9, kindButton},
    {"eff", 10, kindEffect},     {"scsr", 11, kindSysCursor},  {"csr", 12, kindCursor},
    {"log", 13, kindPlain},      {"cam", 14, kindCamera},      {"rep", 15, kindPlain},
    {"path", 16, kindPlain},     {"show", 17, kindMovie},      {"flash", 18, kindMovie},
    {"simg", 19, kindSysImage},  {"sbtn", 20, kindSysButton},  {"file", 21, kindPlain},
    {"tcp", 22, kindPlain},      {"dlg", 23, kindPlain},       {"slog", 24, kindPlain},
    {"flog", 25, kindPlain},     {"math", 27, kindPlain},      {"list", 28, kindPlain},
    {"cfg", 29, kindPlain},      {"misc", 30, kindPlain},      {"inp", 31, kindPlain},
    {"skey", 32, kindPlain},     {"clip", 33, kindPlain},      {"dlgs", 34, kindPlain},
    {"reg", 36, kindPlain},      {"ext", 37, kindExtend},
}};

// Returns null for a code the switch lacks. Each constructor receives only the parts of p that its
// kind uses.
std::unique_ptr<TZelObjectDataCustom> MakeBuiltIn(uint8_t code, std::string_view name,
                                                  const TObjectFactoryParts& p) {
  switch (code) {
    case 1: return std::make_unique<TZelObjectDataSystem>(name);
    case 2: return std::make_unique<TZelObjectDataGameData>(name);
    case 3: return std::make_unique<TZelObjectDataSystemData>(name);
    case 4: return std::make_unique<TZelObjectDataSound>(name, p.StreamBank);
    case 5: return std::make_unique<TZelObjectDataDirectSound>(name, p.StaticBank);
    case 6: return std::make_unique<TZelObjectDataImage>(name, p.Sound);
    case 7: return std::make_unique<TZelObjectDataMessage>(name, p.Sound, p.Backlog);
    case 8: return std::make_unique<TZelObjectDataButton>(name, p.Sound);
    case 9: return std::make_unique<TZelObjectDataScrollBar>(name, p.Sound, p.Input);
    case 10: return std::make_unique<TZelObjectDataEffect>(name);
    case 11: return std::make_unique<TZelObjectDataSysCursor>(name);
    case 12: return std::make_unique<TZelObjectDataCursor>(name);
    case 13: return std::make_unique<TZelObjectDataLog>(name);
    case 14: return std::make_unique<TZelObjectDataCamera>(name);
    case 15: return std::make_unique<TZelObjectDataReplace>(name);
    case 16: return std::make_unique<TZelObjectDataPath>(name);
    case 17: return std::make_unique<TZelObjectDataDirectShow>(name);
    case 18: return std::make_unique<TZelObjectDataFlash>(name);
    case 19: return std::make_unique<TZelObjectDataSysImage>(name, p.Sound);
    case 20: return std::make_unique<TZelObjectDataSysButton>(name, p.Sound);
    case 21: return std::make_unique<TZelObjectDataFile>(name);
    case 22: return std::make_unique<TZelObjectDataTCP>(name);
    case 23: return std::make_unique<TZelObjectDataDialog>(name);
    case 24: return std::make_unique<TZelObjectDataSkipLog>(name);
    case 25: return std::make_unique<TZelObjectDataFileLog>(name);
    case 27: return std::make_unique<TZelObjectMath>(name);
    case 28: return std::make_unique<TZelObjectDataStringList>(name);
    case 29: return std::make_unique<TZelObjectConfig>(name);
    case 30: return std::make_unique<TZelObjectMisc>(name);
    case 31: return std::make_unique<TZelObjectInput>(name);
    case 32: return std::make_unique<TZelObjectSystemKey>(name);
    case 33: return std::make_unique<TZelObjectClipboard>(name);
    case 34: return std::make_unique<TZelObjectDialogs>(name);
    case 36: return std::make_unique<TZelObjectRegistry>(name);
    case 37: return std::make_unique<TZelObjectDataExtend>(name);
    default: return nullptr;
  }
}

}  // namespace

// The comparison is exact, so the caller must pass an already normalized tag; a tag written
// differently will not match.
const TObjectKindEntry* FindBuiltInKind(std::string_view normalizedTag) {
  for (const TObjectKindEntry& e : kKindTable)
    if (normalizedTag == e.Tag) return &e;
  return nullptr;
}

// The first entry with the code wins; codes are unique in the table, so at most one entry matches.
const char* BuiltInTag(uint8_t typeCode) {
  for (const TObjectKindEntry& e : kKindTable)
    if (e.TypeCode == typeCode) return e.Tag;
  return nullptr;
}

std::unique_ptr<TZelObjectDataCustom> TZelObjectFactory::CreateObjectByTag(
    std::string_view tag, std::string_view name) {
  const std::string normalized = NormalizeName(tag);
  const TObjectKindEntry* builtIn = FindBuiltInKind(normalized);

  // The last library whose object name matches wins.
  int32_t library = -1;
  // replaced keeps the previous match, so the warning can name the library that lost.
  int32_t replaced = -1;
  if (const TScriptObjectLibraries* libs = Parts.Libraries) {
    for (int32_t i = 0; i < libs->Count(); ++i) {
      // Example: with libraries 0 and 2 both registering the tag, the loop ends with library 2 and
      // replaced 0.
      if (CompareNames(libs->ObjectName(i), normalized) != 0) continue;
      replaced = library;
      library = i;
    }
  }
  // With no library match the result is the built-in kind, or null for an unknown tag.
  if (library < 0) return builtIn ? MakeBuiltIn(builtIn->TypeCode, name, Parts) : nullptr;

  // A library taking over a built-in tag or another library's name changes what scripts get:
  // say so once, as a warning line that does not halt the game.
  if ((builtIn || replaced >= 0) && reported_.insert(normalized).second) {
    // reported_ remembers the tags already warned about, so each tag is logged at most once per
    // factory. A library tag that replaces nothing logs nothing.
    std::string line = "[WARNING]:script object library " + std::to_string(library) +
                       " (\"" + Parts.Libraries->ObjectName(library) + "\") replaces ";
    // When both a built-in kind and an earlier library are replaced, the message names only the
    // built-in kind.
    line += builtIn ? "the built-in object type \"" + normalized + "\""
                    : "library " + std::to_string(replaced) + " of the same object name";
    WriteErrorLog(line);
  }
  // The object keeps the winning library and its registered name, which ObjectTypeTag later
  // reports.
  return std::make_unique<TZelObjectDataDLLObject>(name, Parts.Libraries->Library(library),
                                                   Parts.Libraries->ObjectName(library));
}

}  // namespace zel
