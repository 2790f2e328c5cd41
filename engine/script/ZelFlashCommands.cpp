/*
 * Holds two command families. FlashCommands drives the thread's shared Flash player (load, play,
 * pause, seek, place, size, variables), and its queries clear the results and answer from the
 * player or its Record. With no player, every command still counts as handled, and queries answer
 * 0, an empty text or nothing. RegistryCommands works under a root named by argument 1 and a key
 * in argument 2, answering 1 or 0 in ResultInt. It refuses any change at, below or above the
 * uninstall entries.
 */
#include "engine/script/ZelFlashCommands.h"

#include <cstdlib>

#include "base/TextRoutines.h"
#include "engine/movie/ZelFlashLib.h"
#include "engine/script/ZelCalculation.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "platform/Registry.h"

namespace zel {

namespace {

constexpr int32_t K(std::string_view name) { return PackCommand(name); }

// "\l:フラッシュファイルのロードに失敗：" (the Flash file could not be loaded)
constexpr char kFlashLoadFailed[] =
    "\x5c\x6c\x3a\x83\x74\x83\x89\x83\x62\x83\x56\x83\x85\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc"
    "\x83\x8d\x81\x5b\x83\x68\x82\xc9\x8e\xb8\x94\x73\x81\x46";

// The integer a text reads as, 0 when it reads as none.
int32_t IntegerOf(const std::string& text) {
  // Only leading spaces are skipped, and the whole rest must be a base-10 integer within int32. So
  // " 42" gives 42, while "42 ", "4x" and "3000000000" give 0.
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

// Reset, load and play call HoldLines(0) whether or not a player exists; pause, seek, position,
// size and variable writes do not.
bool FlashCommands(TObjectCommand& c) {
  TZelScript& t = c.Thread;
  TZelFlashLib* flash = t.Shared.Flash;
  const TCommandArgs a{t, c.Args};
  auto results = [&]() { t.ClearResults(); };
  switch (c.Key) {
    case K("i"):
      if (flash) flash->Reset();
      t.HoldLines(0);
      return true;
    case K("l"): {
      // The name as given: the player keeps it below the data folder's "movie\".
      const std::string name = a.Text(1);
      // Logged both when there is no player and when Open returns anything but 1, with the name
      // appended.
      if (!flash || flash->Open(name) != 1) LogError(std::string(kFlashLoadFailed) + name);
      t.HoldLines(0);
      return true;
    }
    case K("p"):
      if (flash) flash->Play();
      t.HoldLines(0);
      return true;
    case K("s"):
      if (flash) flash->Pause();
      return true;
    case K("sk"):
      if (flash) flash->GotoFrame(a.Int(1));
      return true;
    case K("pp"):
      if (flash) flash->SetPosition(a.Int(1), a.Int(2));
      return true;
    case K("ss"):
      if (flash) flash->SetSize(a.Int(1), a.Int(2));
      return true;
    case K("vv"):
      if (flash) flash->SetVariable(a.Text(1), a.Text(2));
      return true;
    // Accepted and does nothing; "?v" likewise only clears the results.
    case K("v"):
      return true;
    case K("?l"):
      results();
      if (flash) t.SetResultStr("ResultStr", 0, flash->Record.Name);
      return true;
    case K("?p"):
      results();
      t.SetResultInt("ResultInt", 0, flash ? (flash->GetState() & 127) : 0);
      return true;
    // The word without "?" answers as a query too.
    case K("tt"):
    case K("?tt"):
      results();
      t.SetResultInt("ResultInt", 0, flash ? flash->GetTotalFrames() : 0);
      return true;
    case K("?sk"):
      results();
      t.SetResultInt("ResultInt", 0, flash ? flash->GetCurrentFrame() : 0);
      return true;
    case K("?pp"):
      results();
      if (flash) {
        t.SetResultInt("ResultInt", 0, flash->Record.X);
        t.SetResultInt("ResultInt", 1, flash->Record.Y);
      }
      return true;
    case K("?ss"):
      results();
      if (flash) {
        t.SetResultInt("ResultInt", 0, flash->Record.Width);
        t.SetResultInt("ResultInt", 1, flash->Record.Height);
      }
      return true;
    case K("?vv"): {
      results();
      // Answers twice: the text in ResultStr and the integer it reads as, through IntegerOf, in
      // ResultInt.
      const std::string value = flash ? flash->GetVariable(a.Text(1)) : std::string();
      t.SetResultStr("ResultStr", 0, value);
      t.SetResultInt("ResultInt", 0, IntegerOf(value));
      return true;
    }
    case K("?v"):
      results();
      return true;
    default:
      // Every command of the family counts as handled.
      return true;
  }
}

namespace {

// The uninstall entries the launcher and uninstaller trust: scripts may read them only.
constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Makes key paths comparable. It lowercases ASCII letters, drops leading and repeated backslashes
// and strips trailing ones, so "\Software\\Classes\" folds to "software\classes".
std::string FoldKey(std::string_view key) {
  std::string out;
  for (char ch : key) {
    if (ch == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// A change at the key would touch the uninstall entries: it lies at or below them, or above.
bool TouchesUninstall(uint32_t root, std::string_view key) {
  // Only the two roots that can hold the entries are checked. A key is refused when it equals the
  // uninstall path, lies under it, or is one of its ancestors; an empty key counts as an ancestor.
  // The backslash test keeps a sibling such as "...\UninstallX" from counting as under it.
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return false;
  const std::string k = FoldKey(key), u = FoldKey(kUninstallKey);
  auto below = [](const std::string& a, const std::string& b) {
    return a.size() >= b.size() && a.compare(0, b.size(), b) == 0 &&
           (a.size() == b.size() || b.empty() || a[b.size()] == '\\');
  };
  return below(k, u) || below(u, k);
}

}  // namespace

bool RegistryCommands(TObjectCommand& c) {
  TZelScript& t = c.Thread;
  const TCommandArgs a{t, c.Args};
  // An unknown root name falls back to HKEY_LOCAL_MACHINE.
  const uint32_t root = RegistryRootByName(a.Text(1)).value_or(HKEY_LOCAL_MACHINE);
  const std::string key = a.Text(2);
  // These two roots hold nothing a game can use.
  const bool usable = root != HKEY_PERFORMANCE_DATA && root != HKEY_DYN_DATA;
  TRegistry reg(root);
  auto answer = [&](bool ok) {
    t.ClearResults();
    t.SetResultInt("ResultInt", 0, ok ? 1 : 0);
  };
  switch (c.Key) {
    case K("k"):
      // Answers 1 only when creation succeeds and the key exists afterwards.
      answer(usable && !TouchesUninstall(root, key) && reg.CreateKey(key) && reg.KeyExists(key));
      return true;
    case K("?k"):
      answer(usable && reg.KeyExists(key));
      return true;
    case K("dk"): {
      const bool existed = usable && !TouchesUninstall(root, key) && reg.KeyExists(key);
      // Answers 1 only if the key existed, the delete reported success and the key is gone
      // afterwards.
      answer(existed && reg.DeleteKey(key) && !reg.KeyExists(key));
      return true;
    }
    case K("vs"):
      answer(usable && !TouchesUninstall(root, key) && reg.WriteString(key, a.Text(3), a.Text(4)));
      return true;
    case K("vi"):
      answer(usable && !TouchesUninstall(root, key) && reg.WriteInteger(key, a.Text(3), a.Int(4)));
      return true;
    case K("dv"):
      answer(usable && !TouchesUninstall(root, key) && reg.KeyExists(key) &&
             reg.DeleteValue(key, a.Text(3)));
      return true;
    // Clears first and answers nothing when the key or value is missing. An integer value fills
    // ResultInt, a string fills ResultStr, and other kinds fill neither.
    case K("?v"): {
      t.ClearResults();
      if (!usable || !reg.KeyExists(key)) return true;
      if (auto v = reg.ReadValue(key, a.Text(3))) {
        if (v->kind == TRegValue::Kind::Integer) t.SetResultInt("ResultInt", 0, v->integer);
        if (v->kind == TRegValue::Kind::String) t.SetResultStr("ResultStr", 0, v->text);
      }
      return true;
    }
    // Argument 3 names a script variable that ResolveOperand may turn into an object name. Only a
    // string-list object receives the names, replacing its contents, and ResultInt 1 marks
    // success. Otherwise the results stay cleared.
    case K("?kl"):
    case K("?vl"): {
      t.ClearResults();
      // The name is the script's variable name of the object, resolved as the scope command does.
      const std::string name = a.Text(3);
      TReturnValue object;
      object.Kind = vkToken;
      object.Text = name;
      c.Target.Calculator->ResolveOperand(name, c.Target.Level(), object);
      auto* list = dynamic_cast<TZelObjectDataStringList*>(
          object.Kind == vkObject && c.Target.ObjectManager
              ? c.Target.ObjectManager->Find(object.Text)
              : nullptr);
      if (!list || !usable || !reg.KeyExists(key)) return true;
      const std::vector<std::string> names =
          c.Key == K("?kl") ? reg.SubKeyNames(key) : reg.ValueNames(key);
      list->List.Clear();
      for (const std::string& n : names) list->List.Add(n);
      t.SetResultInt("ResultInt", 0, 1);
      return true;
    }
    default:
      // Unlike the Flash family, unknown words here return false.
      return false;
  }
}

}  // namespace zel
