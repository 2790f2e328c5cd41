// The system-information library the engine loads as "DLL\SystemInfo.dll". Its one export,
// "Get", answers text queries such as "OS,Name", "CPU,Clock", "MEM,TotalMemory",
// "DISPLAY,Width", "SOUND,Name,0" or "File,FileVersion,<path>" from /proc, /sys and uname.
// Everything here works without a display or a network.

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Get writes at most this many bytes: up to 1023 answer characters and the terminator.
constexpr size_t kBufferSize = 1024;  // the caller's buffer, zeroed

using Answer = std::optional<std::string>;

// Category and item are lowered so "CPU,Clock" and "cpu,clock" match alike; the argument keeps its
// case because it can be a path.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Blanks, tabs, CR and LF are cut from both ends; a string of only those becomes empty.
std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// Gives nullopt when the file cannot be opened or has no line; a blank first line gives an empty
// string, not nullopt.
std::optional<std::string> ReadFirstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return Trim(line);
}

// The value of "name<sep>value" lines (e.g. /proc/cpuinfo, /proc/meminfo); first match only.
Answer FieldOf(const fs::path& path, std::string_view name, char sep) {
  // A missing file gives nullopt, because the first getline fails.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first separator splits, so a value may hold more separators.
    const auto p = line.find(sep);
    if (p == std::string::npos) continue;
    // The whole trimmed name must match, so "model" does not pick up a "model name" line.
    if (Trim(std::string_view(line).substr(0, p)) == name) return Trim(std::string_view(line).substr(p + 1));
  }
  return std::nullopt;
}

// ---- Operating system

Answer OsInfo(const std::string& item) {
  utsname u{};
  const bool haveUname = ::uname(&u) == 0;
  if (item == "name") {
    if (auto pretty = FieldOf("/etc/os-release", "PRETTY_NAME", '=')) {
      std::string v = *pretty;
      // os-release values may be quoted; "\"Some OS 1.0\"" becomes "Some OS 1.0".
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (!v.empty()) return v;
    }
    // With no usable PRETTY_NAME, the kernel name from uname is the answer.
    if (haveUname) return std::string(u.sysname);
    return std::nullopt;
  }
  // If uname failed, "build" and "csdversion" give nullopt.
  if (item == "build" && haveUname) return std::string(u.release);
  if (item == "csdversion" && haveUname) return std::string(u.version);
  return std::nullopt;
}

// ---- Processor

Answer CpuField(std::string_view name) { return FieldOf("/proc/cpuinfo", name, ':'); }

bool HasCpuFlag(std::string_view flag) {
  // Without a flags line, every flag reads as absent.
  const Answer flags = CpuField("flags");
  if (!flags) return false;
  std::istringstream words(*flags);
  std::string w;
  // Flags are matched as whole words, so "sse" is not found inside "sse2".
  while (words >> w)
    if (w == flag) return true;
  return false;
}

// Cache size in KB of cpu0 at the given level (level 1: the data or unified cache).
Answer CacheKb(int level) {
  std::error_code ec;
  const fs::path base = "/sys/devices/system/cpu/cpu0/cache";
  // Scans index0 to index15 and stops at the first missing directory.
  for (int i = 0; i < 16; ++i) {
    const fs::path dir = base / ("index" + std::to_string(i));
    if (!fs::exists(dir, ec)) break;
    const auto lv = ReadFirstLine(dir / "level");
    const auto type = ReadFirstLine(dir / "type");
    const auto size = ReadFirstLine(dir / "size");
    // Instruction caches are skipped, so level 1 answers the data or unified cache.
    if (!lv || !type || !size || std::atoi(lv->c_str()) != level || *type == "Instruction") continue;
    long long kb = std::atoll(size->c_str());
    // A size of "32K" gives 32; "8M" gives 8 * 1024 = 8192.
    if (!size->empty() && (size->back() == 'M' || size->back() == 'm')) kb *= 1024;
    return std::to_string(kb);
  }
  return std::nullopt;
}

Answer CpuInfo(const std::string& item) {
  if (item == "name") return CpuField("model name");
  if (item == "famiry" || item == "family") return CpuField("cpu family");
  if (item == "model") return CpuField("model");
  if (item == "stepping") return CpuField("stepping");
  if (item == "vender" || item == "vendor") return CpuField("vendor_id");
  if (item == "clock") {
    // cpuinfo_max_freq is in kHz, so 3600000 gives "3600".
    if (auto khz = ReadFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
      return std::to_string(std::atoll(khz->c_str()) / 1000);
    // As a fallback, "cpu MHz" is truncated: "2400.000" gives "2400".
    if (auto mhz = CpuField("cpu MHz")) return std::to_string(std::atoll(mhz->c_str()));
    return std::nullopt;
  }
  if (item == "l1cache") return CacheKb(1);
  if (item == "l2cache") return CacheKb(2);
  // Maps item names to flag words of /proc/cpuinfo: "htt" checks "ht" and "x8664" checks "lm".
  static const struct {
    const char* item;
    const char* flag;
  } kFlags[] = {{"mmx", "mmx"}, {"sse", "sse"}, {"sse2", "sse2"},
                {"3dnow", "3dnow"}, {"htt", "ht"}, {"x8664", "lm"}};
  for (const auto& f : kFlags)
    if (item == f.item) return std::string(HasCpuFlag(f.flag) ? "1" : "0");
  return std::nullopt;
}

// ---- Memory, in bytes

Answer MemInfo(const std::string& item) {
  // "totalpage" and "availpage" report swap, not paging memory.
  const char* field = item == "totalmemory" ? "MemTotal"
                      : item == "availmemory" ? "MemAvailable"
                      : item == "totalpage"   ? "SwapTotal"
                      : item == "availpage"   ? "SwapFree"
                                              : nullptr;
  if (!field) return std::nullopt;
  const Answer kb = FieldOf("/proc/meminfo", field, ':');
  if (!kb) return std::nullopt;
  // meminfo values are in kB: "16318480 kB" gives 16318480 * 1024 bytes.
  return std::to_string(static_cast<unsigned long long>(std::atoll(kb->c_str())) * 1024ull);
}

// ---- Display, from the kernel's DRM and frame-buffer devices

std::vector<fs::path> DrmEntries(bool connectors) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing or unreadable /sys/class/drm just yields no entries.
  for (fs::directory_iterator it("/sys/class/drm", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("card", 0) != 0) continue;
    // "card0" is a device; "card0-HDMI-A-1" holds a dash and is a connector.
    const bool isConnector = name.find('-') != std::string::npos;
    if (isConnector == connectors) out.push_back(it->path());
  }
  // The order is by name, so index 0 is the first path by name; "card10" comes before "card2".
  std::sort(out.begin(), out.end());
  return out;
}

// "WxH" of the first connected output's preferred mode.
std::optional<std::pair<std::string, std::string>> DisplaySize() {
  for (const fs::path& c : DrmEntries(true)) {
    // status must read exactly "connected".
    if (ReadFirstLine(c / "status").value_or("") != "connected") continue;
    const std::string mode = ReadFirstLine(c / "modes").value_or("");
    const auto x = mode.find('x');
    if (x == std::string::npos) continue;
    std::string h = mode.substr(x + 1);
    // Digits end the height, so "1920x1080i" gives "1080"; with no trailing non-digit the whole
    // rest is kept.
    h = h.substr(0, h.find_first_not_of("0123456789"));
    return std::make_pair(mode.substr(0, x), h);
  }
  // The frame buffer's "1920,1080" is the fallback when no connector gives a mode.
  if (auto v = ReadFirstLine("/sys/class/graphics/fb0/virtual_size")) {
    const auto comma = v->find(',');
    if (comma != std::string::npos) return std::make_pair(v->substr(0, comma), v->substr(comma + 1));
  }
  return std::nullopt;
}

Answer DisplayInfo(const std::string& item, const std::string& arg) {
  if (item == "name") {
    const auto cards = DrmEntries(false);
    // A negative or non-numeric argument selects card 0.
    const size_t index = static_cast<size_t>(std::max(0, std::atoi(arg.c_str())));
    if (index >= cards.size()) return std::nullopt;
    const fs::path dev = cards[index] / "device";
    std::string driver = FieldOf(dev / "uevent", "DRIVER", '=').value_or("");
    const std::string id = FieldOf(dev / "uevent", "PCI_ID", '=').value_or("");
    if (driver.empty() && id.empty()) return std::nullopt;
    // Gives "driver (id)" when both are known, and either one alone when the other is missing.
    return id.empty() ? driver : driver.empty() ? id : driver + " (" + id + ")";
  }
  if (item == "width" || item == "height") {
    const auto size = DisplaySize();
    if (!size) return std::nullopt;
    return item == "width" ? size->first : size->second;
  }
  if (item == "color") return ReadFirstLine("/sys/class/graphics/fb0/bits_per_pixel");
  return std::nullopt;
}

// ---- Sound device: the n-th card of /proc/asound/cards (" 0 [PCH ]: HDA-Intel - HDA Intel PCH")

Answer SoundInfo(const std::string& item, const std::string& arg) {
  if (item != "name") return std::nullopt;
  // A non-numeric argument asks for card 0; a negative one never matches.
  const int wanted = std::atoi(arg.c_str());
  std::ifstream in("/proc/asound/cards");
  std::string line;
  int index = -1;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    // Only lines that start with a digit and hold '[' count as cards; their second description
    // lines are skipped.
    if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])) || t.find('[') == std::string::npos)
      continue;
    ++index;
    if (index != wanted) continue;
    const auto dash = t.find(" - ");
    // For the example line, the text after " - " gives "HDA Intel PCH"; without " - " the whole
    // trimmed line is the answer.
    return dash == std::string::npos ? t : Trim(std::string_view(t).substr(dash + 3));
  }
  return std::nullopt;
}

// ---- File versions: shared objects carry theirs in the name the link resolves to
// (libfoo.so.1.2.3 -> "1.2.3").

Answer FileInfo(const std::string& item, const std::string& arg) {
  if (item != "fileversion" || arg.empty()) return std::nullopt;
  std::error_code ec;
  // canonical follows links, and a path that does not exist fails here with nullopt.
  const fs::path real = fs::canonical(arg, ec);
  if (ec) return std::nullopt;
  const std::string name = real.filename().string();
  const auto p = name.find(".so.");
  // "libfoo.so" has no ".so." and "libfoo.so." has nothing after it; both give nullopt.
  if (p == std::string::npos || p + 4 >= name.size()) return std::nullopt;
  return name.substr(p + 4);
}

Answer Lookup(std::string_view key) {
  // "Category,Item[,Argument]"; the argument is the rest and may hold commas.
  const auto c1 = key.find(',');
  if (c1 == std::string_view::npos) return std::nullopt;
  const auto c2 = key.find(',', c1 + 1);
  const std::string category = Lower(key.substr(0, c1));
  // "File,FileVersion,/a,b.so.1" gives category "file", item "fileversion" and argument
  // "/a,b.so.1"; "OS,Name" gives an empty argument.
  const std::string item = Lower(key.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
  const std::string arg = c2 == std::string_view::npos ? std::string() : std::string(key.substr(c2 + 1));
  if (category == "os") return OsInfo(item);
  if (category == "cpu") return CpuInfo(item);
  if (category == "mem") return MemInfo(item);
  if (category == "display") return DisplayInfo(item, arg);
  if (category == "sound") return SoundInfo(item, arg);
  if (category == "file") return FileInfo(item, arg);
  return std::nullopt;
}

}  // namespace

// The answer is ASCII (other bytes become '?', so it reads the same in every edition's
// encoding), cut to fit the buffer with its terminator.
extern "C" __attribute__((visibility("default"))) int32_t Get(const char* key, char* buffer) {
  if (!key || !buffer) return 0;
  Answer answer;
  try {
    // The key is read for at most 4096 bytes, and any exception from a lookup answers 0.
    answer = Lookup(std::string_view(key, strnlen(key, 4096)));
  } catch (...) {
    return 0;
  }
  // Unknown queries, failed reads and empty answers return 0 and leave the buffer untouched.
  if (!answer || answer->empty()) return 0;
  const size_t n = std::min(answer->size(), kBufferSize - 1);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>((*answer)[i]);
    // Control characters and bytes of 0x7F and above each become '?'.
    buffer[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  buffer[n] = '\0';
  return 1;
}
