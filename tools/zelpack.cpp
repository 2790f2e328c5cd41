// zelpack: packs a folder into a data pack with the project's pack writer.
//
//   zelpack [--version 1|2|3] [--compress] [--encipher] [--hash] [--hash-version 12|13]
//           [--encode CP932|GBK] [--text-ext .s,.txt,.dat] [--name-case locale|engine]
//           <folder> <out.pack>
//
// Entry names are the paths relative to the folder with backslashes. With --encode, names and
// the text files (by extension, and only when they are valid UTF-8 without NUL bytes; a leading
// UTF-8 byte-order mark is dropped) are converted from UTF-8 to the edition encoding with iconv.
// Names are lower-cased by the name rule: the locale rule by default (what the engine uses once
// the game settings are read, "OldFilePackMBCSMode" defaulting to TRUE), or the engine's ASCII
// rule with --name-case engine. Files and folders whose names begin with "." are skipped.
// --hash also writes the side index "<out>.hash"; without it a stale side index is removed.

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/Edition.h"
#include "base/FilePack.h"
#include "base/Stream.h"
#include "base/TextRoutines.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// The pack being written, removed when the tool stops with an error.
fs::path temporaryPack;

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "zelpack: %s\n", message.c_str());
  if (!temporaryPack.empty()) {
    std::error_code ec;
    fs::remove(temporaryPack, ec);
  }
  std::exit(1);
}

void Usage() {
  std::fprintf(stderr,
               "usage: zelpack [--version 1|2|3] [--compress] [--encipher] [--hash] [--hash-version 12|13]\n"
               "               [--encode CP932|GBK] [--text-ext .s,.txt,.dat] [--name-case locale|engine]\n"
               "               <folder> <out.pack>\n");
  std::exit(2);
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const uint8_t c = uint8_t(s[i]);
    if (c == 0) return false;
    size_t len;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const uint8_t t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Strict UTF-8 -> code page conversion; false (with the failing byte offset) on a character the
// code page lacks.
bool Convert(const char* codePage, const std::string& in, std::string& out, size_t& failedAt) {
  iconv_t cd = iconv_open(codePage, "UTF-8");
  if (cd == (iconv_t)-1) Die(std::string("iconv does not know ") + codePage);
  out.assign(in.size() * 2 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1;
  failedAt = in.size() - il;
  iconv_close(cd);
  out.resize(out.size() - ol);
  return ok && il == 0;
}

std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    std::string item = s.substr(start, end - start);
    if (!item.empty()) {
      if (item[0] != '.') item = "." + item;
      std::transform(item.begin(), item.end(), item.begin(), [](unsigned char c) { return std::tolower(c); });
      out.push_back(item);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

int Run(int argc, char** argv) {
  int version = 3;
  bool compress = false, encipher = false, hash = false;
  int hashVersion = kHashFileVersionSetting;
  std::string encode;
  std::vector<std::string> textExt = {".s", ".txt", ".dat", ".ini", ".csv"};
  bool localeCase = true;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "--version") {
      version = std::atoi(next().c_str());
      if (version < 1 || version > 3) Usage();
    } else if (a == "--compress") compress = true;
    else if (a == "--encipher") encipher = true;
    else if (a == "--hash") hash = true;
    else if (a == "--hash-version") hashVersion = std::atoi(next().c_str());
    else if (a == "--encode") {
      encode = next();
      if (encode != "CP932" && encode != "GBK") Die("--encode takes CP932 or GBK");
    } else if (a == "--text-ext") textExt = SplitComma(next());
    else if (a == "--name-case") {
      const std::string m = next();
      if (m == "locale") localeCase = true;
      else if (m == "engine") localeCase = false;
      else Usage();
    } else if (a == "-h" || a == "--help") Usage();
    else if (!a.empty() && a[0] == '-') Usage();
    else positional.push_back(a);
  }
  if (positional.size() != 2) Usage();
  const fs::path folder = positional[0];
  const fs::path outPath = positional[1];
  if (!fs::is_directory(folder)) Die(folder.string() + " is not a folder");

  SetEdition(encode == "GBK" ? TEdition::Chinese : TEdition::Japanese);
  NameCaseMode = localeCase ? 0 : 1;
  const std::set<std::string> textExtensions(textExt.begin(), textExt.end());

  // Collect the files in a stable order.
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string leaf = it->path().filename().string();
    if (!leaf.empty() && leaf[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder));
  }
  std::sort(files.begin(), files.end());

  fs::path tmpPath = outPath;
  tmpPath += ".tmp";
  if (outPath.has_parent_path()) fs::create_directories(outPath.parent_path());
  temporaryPack = tmpPath;
  {
    TFilePack pack(tmpPath, false, true, 0, 0, version);
    std::set<std::string> storedNames;
    for (const fs::path& rel : files) {
      std::string name = rel.generic_string();
      std::replace(name.begin(), name.end(), '/', '\\');
      std::string entryName = name;
      size_t failedAt = 0;
      if (!encode.empty() && !Convert(encode.c_str(), name, entryName, failedAt))
        Die("the name " + name + " cannot be written in " + encode);
      Bytes data;
      if (!ReadWholeFile(folder / rel, data)) Die("cannot read " + (folder / rel).string());
      std::string ext = rel.extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (!encode.empty() && textExtensions.count(ext)) {
        std::string text(data.begin(), data.end());
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        if (ValidUtf8(text)) {
          std::string converted;
          if (!Convert(encode.c_str(), text, converted, failedAt))
            Die(name + ": the character at byte " + std::to_string(failedAt) + " cannot be written in " + encode);
          data.assign(converted.begin(), converted.end());
        }
      }
      if (!storedNames.insert(NormalizeName(entryName)).second)
        Die("two files have the same entry name under the name rule: " + name);
      TMemoryStream stream(std::move(data));
      if (pack.AddPackEntry(entryName, stream, compress, encipher) < 0)
        Die("the pack refused " + name + " (more than 65,535 entries, or an unusable name)");
    }
    if (!pack.WritePackTrailer()) Die("cannot close the pack");
    fs::path hashPath = outPath;
    hashPath.replace_extension(".hash");
    if (hash) {
      if (!pack.SaveSideIndex(hashPath, hashVersion)) Die("cannot write " + hashPath.string());
    } else {
      std::error_code ec;
      fs::remove(hashPath, ec);
    }
  }
  std::error_code ec;
  fs::rename(tmpPath, outPath, ec);
  if (ec) Die("cannot rename " + tmpPath.string() + ": " + ec.message());
  temporaryPack.clear();
  std::printf("zelpack: %zu entries -> %s\n", files.size(), outPath.string().c_str());
  return 0;
}

int main(int argc, char** argv) {
  // File system and pack errors (an output folder that cannot be written, an unreadable
  // source folder) end the tool with their message, never as an uncaught exception.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    Die(e.what());
  }
}
