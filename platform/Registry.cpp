/*
 * Keeps a Windows-style registry in plain-text files, one file per root named after that root, in
 * folders chosen from environment variables. Each operation loads a whole store file into a flat
 * list of keys with full paths. Writes go through ModifyStore: take an exclusive flock on the
 * folder's .lock, load, change, serialize and replace the file. Reads take a shared lock and, for
 * HKEY_LOCAL_MACHINE as a non-root user, try the user's folder before the system one. Key paths
 * are normalized, and key and value names compare ASCII case-insensitively.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "base/Stream.h"

namespace fs = std::filesystem;

namespace zel {

namespace {

// Used in both directions: RegistryRootByName finds a root by its name, and RootName names the
// root's store file.
const struct {
  const char* name;
  uint32_t root;
} kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},         {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},       {"HKEY_USERS", HKEY_USERS},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA}, {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA},
};

// Only ASCII letters fold; every other byte must match exactly.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// "\A\\B\" -> "A\B": empty components dropped.
std::string NormalizeKey(std::string_view key) {
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    size_t j = key.find('\\', i);
    if (j == std::string_view::npos) j = key.size();
    if (j > i) {
      if (!out.empty()) out += '\\';
      out.append(key.substr(i, j - i));
    }
    // This steps past the backslash; after the last component j equals the size, so i goes past
    // the end and the loop stops.
    i = j + 1;
  }
  return out;
}

// Whether `key` is `base` or lies below it.
bool IsAtOrBelow(std::string_view key, std::string_view base) {
  if (key.size() < base.size() || !SameName(key.substr(0, base.size()), base)) return false;
  // Checking for the separator keeps "A\BC" from counting as below "A\B"; an empty base matches
  // every key.
  return key.size() == base.size() || base.empty() || key[base.size()] == '\\';
}

std::string RootName(uint32_t root) {
  for (const auto& r : kRoots)
    if (r.root == root) return r.name;
  return "HKEY_CURRENT_USER";
}

fs::path EnvFolder(const char* var, const char* fallbackBelowHome) {
  const char* v = std::getenv(var);
  // Only an absolute value is used; an empty or relative one falls back to the folder below HOME,
  // or below /tmp without HOME.
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / fallbackBelowHome;
}

std::optional<fs::path> OverrideFolder() {
  const char* v = std::getenv("ZELVARINE_REGISTRY_DIR");
  // When set, this one folder serves every root, for both reading and writing.
  if (v && *v) return fs::path(v);
  return std::nullopt;
}

fs::path UserMachineFolder() {
  return EnvFolder("XDG_DATA_HOME", ".local/share") / "zelvarine" / "registry";
}
fs::path SystemMachineFolder() { return "/var/lib/zelvarine/registry"; }

// The folders a reader looks in, in order.
std::vector<fs::path> ReadFolders(uint32_t root) {
  if (auto o = OverrideFolder()) return {*o};
  if (root == HKEY_LOCAL_MACHINE) {
    // The root user reads only the system folder; other users read their own folder first and then
    // the system one.
    if (::geteuid() == 0) return {SystemMachineFolder()};
    return {UserMachineFolder(), SystemMachineFolder()};
  }
  return {TRegistry::StoreFolder(root)};
}

// ---- The store file.

struct TKey {
  std::string name;
  std::vector<std::pair<std::string, TRegValue>> values;
};
using TStore = std::vector<TKey>;

// Control characters, DEL, and the characters that mark sections and values become %XX, so text
// can never end a line or be taken for a header. Example: "a=b" becomes "a%3Db".
std::string Escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '%' || c == '=' || c == '[' || c == ']' || c == 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A % that is not followed by two hex digits is kept as it is.
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The layout is a comment line, then a "[key]" line for each key, followed by "name=S:text",
// "name=I:number" or "name=B:hexbytes" lines.
std::string Serialize(const TStore& store) {
  std::string out = "; zelvarine registry store\n";
  for (const TKey& k : store) {
    out += '[' + Escape(k.name) + "]\n";
    for (const auto& [name, v] : k.values) {
      out += Escape(name) + '=';
      switch (v.kind) {
        case TRegValue::Kind::String: out += "S:" + Escape(v.text); break;
        case TRegValue::Kind::Integer: out += "I:" + std::to_string(v.integer); break;
        case TRegValue::Kind::Binary: {
          out += "B:";
          std::string bytes(v.data.begin(), v.data.end());
          static const char* hex = "0123456789ABCDEF";
          for (unsigned char c : bytes) {
            out += hex[c >> 4];
            out += hex[c & 15];
          }
          break;
        }
      }
      out += '\n';
    }
  }
  return out;
}

TStore Parse(std::string_view text) {
  TStore store;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    i = j + 1;
    // CRLF line endings are accepted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      // Header names are normalized so stored paths match the normalized paths used for lookups.
      store.push_back({NormalizeKey(Unescape(line.substr(1, line.size() - 2))), {}});
      continue;
    }
    const size_t eq = line.find('=');
    if (store.empty() || eq == std::string_view::npos || line.size() < eq + 3 || line[eq + 2] != ':')
      continue;  // a damaged line is dropped
    TRegValue v;
    const std::string_view body = line.substr(eq + 3);
    switch (line[eq + 1]) {
      case 'S': v.kind = TRegValue::Kind::String; v.text = Unescape(body); break;
      // Text that is not a number reads as 0.
      case 'I': v.kind = TRegValue::Kind::Integer; v.integer = static_cast<int32_t>(std::strtol(std::string(body).c_str(), nullptr, 10)); break;
      case 'B': {
        v.kind = TRegValue::Kind::Binary;
        // Hex pairs are read until the first pair that is not hex; an odd digit at the end is
        // ignored.
        for (size_t k = 0; k + 1 < body.size(); k += 2) {
          const int hi = HexDigit(body[k]), lo = HexDigit(body[k + 1]);
          if (hi < 0 || lo < 0) break;
          v.data.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        break;
      }
      // A line with an unknown kind is skipped without adding a value.
      default: continue;
    }
    // Repeated names are all kept; lookups use the first one.
    store.back().values.emplace_back(Unescape(line.substr(0, eq)), std::move(v));
  }
  return store;
}

TKey* FindKey(TStore& store, std::string_view key) {
  for (TKey& k : store)
    if (SameName(k.name, key)) return &k;
  return nullptr;
}

const TKey* FindKey(const TStore& store, std::string_view key) {
  return FindKey(const_cast<TStore&>(store), key);
}

// Holds the store folder's lock for as long as it lives.
class TStoreLock {
 public:
  TStoreLock(const fs::path& folder, bool exclusive) {
    // Only a writer makes the lock file: a reader finds a store that no writer has touched
    // complete (writes replace the file whole) and must leave nothing behind.
    fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CLOEXEC | (exclusive ? O_CREAT : 0), 0600);
    // flock waits until the lock is free; a failed open or flock leaves Held false.
    if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Closing the descriptor releases the flock.
  ~TStoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

TStore LoadStore(const fs::path& file) {
  Bytes data;
  // A missing or unreadable file counts as an empty store.
  if (!ReadWholeFile(file, data)) return {};
  return Parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Reads the store of the root from the first folder that has the key (or the first folder).
TStore ReadStore(uint32_t root, std::string_view key) {
  const auto folders = ReadFolders(root);
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // Missing folders are skipped before locking, so a reader creates nothing.
    if (!fs::exists(folder, ec)) continue;
    TStoreLock lock(folder, false);
    TStore store = LoadStore(folder / RootName(root));
    if (FindKey(store, key)) return store;
  }
  // A store that lacks the key counts as a miss, so the result is empty when no folder holds the
  // key.
  return {};
}

// Runs a change on the writable store of the root under its lock and writes the store back.
bool ModifyStore(uint32_t root, const std::function<bool(TStore&)>& change) {
  // Writes always go to StoreFolder, even when a reader would also look in the system folder.
  const fs::path folder = TRegistry::StoreFolder(root);
  std::error_code ec;
  // Errors here are ignored; if the folder cannot be made, the lock fails and the write returns
  // false.
  fs::create_directories(folder, ec);
  TStoreLock lock(folder, true);
  if (!lock.Held()) return false;
  const fs::path file = folder / RootName(root);
  TStore store = LoadStore(file);
  // The change's result is ignored: the file is rewritten even when nothing changed.
  change(store);
  return WriteFileAtomic(file, Serialize(store));
}

}  // namespace

std::optional<uint32_t> RegistryRootByName(std::string_view name) {
  for (const auto& r : kRoots)
    if (SameName(name, r.name)) return r.root;
  return std::nullopt;
}

fs::path TRegistry::StoreFolder(uint32_t root) {
  if (auto o = OverrideFolder()) return *o;
  if (root == HKEY_LOCAL_MACHINE)
    return ::geteuid() == 0 ? SystemMachineFolder() : UserMachineFolder();
  return EnvFolder("XDG_CONFIG_HOME", ".config") / "zelvarine" / "registry";
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string k = NormalizeKey(key);
  return FindKey(ReadStore(root_, k), k) != nullptr;
}

bool TRegistry::CreateKey(std::string_view key) {
  const std::string k = NormalizeKey(key);
  return ModifyStore(root_, [&](TStore& s) {
    // Every ancestor is added as well: "A\B\C" adds "A", "A\B" and "A\B\C" if missing, because
    // SubKeyNames only lists keys stored by their full path.
    for (size_t i = 0; i <= k.size(); ++i) {
      if (i == k.size() || k[i] == '\\') {
        const std::string part = k.substr(0, i);
        if (!part.empty() && !FindKey(s, part)) s.push_back({part, {}});
      }
    }
    return true;
  });
}

bool TRegistry::DeleteKey(std::string_view key) {
  const std::string k = NormalizeKey(key);
  // The root itself cannot be deleted.
  if (k.empty()) return false;
  bool found = false;
  const bool ok = ModifyStore(root_, [&](TStore& s) {
    // This removes the key and every key below it; if nothing matched, the result is false even
    // though the file is rewritten.
    found = std::erase_if(s, [&](const TKey& e) { return IsAtOrBelow(e.name, k); }) > 0;
    return found;
  });
  return ok && found;
}

bool TRegistry::DeleteValue(std::string_view key, std::string_view name) {
  const std::string k = NormalizeKey(key);
  bool removed = false;
  const bool ok = ModifyStore(root_, [&](TStore& s) {
    if (TKey* e = FindKey(s, k))
      removed = std::erase_if(e->values, [&](const auto& v) { return SameName(v.first, name); }) > 0;
    return removed;
  });
  return ok && removed;
}

bool TRegistry::ValueExists(std::string_view key, std::string_view name) const {
  return ReadValue(key, name).has_value();
}

bool TRegistry::WriteValue(std::string_view key, std::string_view name, const TRegValue& value) {
  const std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  // Since the normalized key is not empty, each prefix taken here is not empty either.
  return ModifyStore(root_, [&](TStore& s) {
    for (size_t i = 0; i <= k.size(); ++i) {
      if (i == k.size() || k[i] == '\\') {
        const std::string part = k.substr(0, i);
        if (!FindKey(s, part)) s.push_back({part, {}});
      }
    }
    TKey* e = FindKey(s, k);
    // An existing value is replaced in place, keeping its position; a new one is appended.
    for (auto& v : e->values) {
      if (SameName(v.first, name)) {
        v.second = value;
        return true;
      }
    }
    e->values.emplace_back(std::string(name), value);
    return true;
  });
}

bool TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  TRegValue v;
  v.kind = TRegValue::Kind::String;
  v.text = value;
  return WriteValue(key, name, v);
}

bool TRegistry::WriteInteger(std::string_view key, std::string_view name, int32_t value) {
  TRegValue v;
  v.kind = TRegValue::Kind::Integer;
  v.integer = value;
  return WriteValue(key, name, v);
}

bool TRegistry::WriteBinary(std::string_view key, std::string_view name, const void* data,
                            size_t size) {
  TRegValue v;
  v.kind = TRegValue::Kind::Binary;
  v.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return WriteValue(key, name, v);
}

std::vector<std::string> TRegistry::SubKeyNames(std::string_view key) const {
  const std::string k = NormalizeKey(key);
  std::vector<std::string> out;
  for (const TKey& sub : ReadStore(root_, k)) {
    // Only direct children are listed. Example: with k "A" and stored keys "A\B" and "A\B\C", only
    // "B" is returned; with an empty k, the top-level keys are returned.
    if (sub.name.size() <= k.size() || !IsAtOrBelow(sub.name, k)) continue;
    const std::string rest = sub.name.substr(k.empty() ? 0 : k.size() + 1);
    if (!rest.empty() && rest.find('\\') == std::string::npos) out.push_back(rest);
  }
  return out;
}

std::vector<std::string> TRegistry::ValueNames(std::string_view key) const {
  const std::string k = NormalizeKey(key);
  std::vector<std::string> out;
  const TStore store = ReadStore(root_, k);
  // Values come from the first folder that holds the key; other folders are not merged in.
  if (const TKey* found = FindKey(store, k))
    for (const auto& value : found->values) out.push_back(value.first);
  return out;
}

std::optional<TRegValue> TRegistry::ReadValue(std::string_view key, std::string_view name) const {
  const std::string k = NormalizeKey(key);
  const TStore s = ReadStore(root_, k);
  if (const TKey* e = FindKey(s, k))
    for (const auto& v : e->values)
      if (SameName(v.first, name)) return v.second;
  return std::nullopt;
}

std::optional<std::string> TRegistry::ReadString(std::string_view key, std::string_view name) const {
  auto v = ReadValue(key, name);
  // A value of another kind reads as absent.
  if (!v || v->kind != TRegValue::Kind::String) return std::nullopt;
  return v->text;
}

bool TRegistry::CanWrite() const {
  // Asking must leave nothing behind: a file is made and removed where the store's own write
  // would make its temporary, and folders made for that are taken away again.
  const fs::path folder = StoreFolder(root_);
  std::error_code ec;
  fs::path made;  // the topmost folder that was missing
  // This walks up until an existing ancestor; made ends as the topmost missing folder. The parent
  // check stops at the filesystem root.
  for (fs::path p = folder; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    if (fs::exists(p, ec)) break;
    made = p;
  }
  fs::create_directories(folder, ec);
  // Noting whether the lock file was already there means only a lock file made here is removed.
  const bool hadLock = fs::exists(folder / ".lock", ec);
  bool ok = false;
  {
    TStoreLock lock(folder, true);
    if (lock.Held()) {
      std::string probe = (folder / ".probe-XXXXXX").string();
      // mkstemp creates a uniquely named file in the folder, which shows that files can be created
      // there.
      const int fd = ::mkstemp(probe.data());
      if (fd >= 0) {
        ok = true;
        ::close(fd);
        ::unlink(probe.c_str());
      }
    }
  }
  if (!hadLock) fs::remove(folder / ".lock", ec);
  if (!made.empty()) {
    for (fs::path p = folder;; p = p.parent_path()) {
      // Removal runs upward from the folder and stops at made, or sooner when a folder is not
      // empty and cannot be removed.
      if (!fs::remove(p, ec) || p == made) break;
    }
  }
  return ok;
}

}  // namespace zel
