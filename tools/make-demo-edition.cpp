// Writes the demo's text files in another language: make-demo-edition <game folder> <table>
// <output folder>. Every text file of the game (".s", ".dat", ".txt", ".ini", ".csv"; UTF-8) is
// written to the same place below the output folder with its comment lines (those beginning
// with "//") emptied, each text of the table replaced by its translation, longest texts first. A
// Japanese kana left in a file is an error: the table lacks a text.
// The table: one "text<TAB>translation" a line; empty lines and lines beginning with "#" are
// skipped.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Read(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// The first kana (U+3040..U+30FF) of UTF-8 text as its byte offset, or npos. Their three-byte
// forms all begin with E3 81, E3 82 or E3 83.
size_t FindKana(const std::string& text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]), b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xE3 && b1 >= 0x81 && b1 <= 0x83) return i;
  }
  return std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make-demo-edition <game folder> <table> <output folder>\n");
    return 2;
  }
  const fs::path game = argv[1], out = argv[3];
  std::string table;
  if (!Read(argv[2], table)) {
    std::fprintf(stderr, "make-demo-edition: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t at = 0;
  for (int line = 1; at < table.size(); ++line) {
    size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    std::string text = table.substr(at, end - at);
    at = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    const size_t tab = text.find('\t');
    if (tab == std::string::npos || tab == 0) {
      std::fprintf(stderr, "make-demo-edition: line %d of the table has no text and tab\n", line);
      return 1;
    }
    pairs.emplace_back(text.substr(0, tab), text.substr(tab + 1));
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(game, ec)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (e.is_regular_file() && (ext == ".s" || ext == ".dat" || ext == ".txt" || ext == ".ini" || ext == ".csv"))
      files.push_back(e.path());
  }
  if (ec) {
    std::fprintf(stderr, "make-demo-edition: cannot list %s\n", game.c_str());
    return 1;
  }
  bool ok = true;
  for (const fs::path& file : files) {
    std::string text, kept;
    if (!Read(file, text)) {
      std::fprintf(stderr, "make-demo-edition: cannot read %s\n", file.c_str());
      return 1;
    }
    // Comment lines emptied, the others as they are: the line count stays, so that a save
    // (which keeps its place as a line under a label) resumes at the same line in either edition.
    for (size_t pos = 0; pos < text.size();) {
      size_t end = text.find('\n', pos);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(pos, end - pos);
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line.compare(first, 2, "//") != 0) {
        kept += line;
      } else {
        // The comment's own line break, CR LF or LF, or none on the last line.
        const size_t lineBreak = line.find_last_not_of("\r\n") + 1;
        kept += line.substr(lineBreak);
      }
      pos = end;
    }
    for (const auto& [from, to] : pairs)
      for (size_t pos = kept.find(from); pos != std::string::npos; pos = kept.find(from, pos + to.size()))
        kept.replace(pos, from.size(), to);
    const fs::path rel = fs::relative(file, game);
    if (const size_t kana = FindKana(kept); kana != std::string::npos) {
      const size_t lineStart = kept.rfind('\n', kana) + 1;
      const size_t lineEnd = kept.find('\n', kana);
      std::fprintf(stderr, "make-demo-edition: %s: no translation for: %s\n", rel.c_str(),
                   kept.substr(lineStart, lineEnd - lineStart).c_str());
      ok = false;
      continue;
    }
    const fs::path target = out / rel;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream o(target, std::ios::binary);
    o.write(kept.data(), static_cast<std::streamsize>(kept.size()));
    if (!o) {
      std::fprintf(stderr, "make-demo-edition: cannot write %s\n", target.c_str());
      return 1;
    }
  }
  return ok ? 0 : 1;
}
