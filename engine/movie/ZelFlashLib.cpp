/*
 * Connects the engine to the Flash player held in Player. Film names from scripts and saves are
 * checked and looked up under the data folder's movie folder, and the player is given a file
 * reader confined to the game's films. Text passing between the film and the engine is converted
 * as UTF-8 for film version 6 and up, and passed unchanged otherwise. Position and size are
 * clamped into Record and placed centred on the render target; Record is also the save form that
 * LoadState replays after a Reset.
 */
#include "engine/movie/ZelFlashLib.h"

#include <algorithm>
#include <cstring>

#include "base/Stream.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/DiskNames.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

constexpr size_t kMaxText = 65535;
// Placement and sizes from scripts and saves stay within what a window can show.
constexpr int32_t kMaxCoordinate = 32767;
constexpr int32_t kMaxSide = 4096;

// A film name from a script or a save: a relative name below "movie\", without "..".
bool SafeFilmName(const std::string& name) {
  // Rejects empty or over-long names, names starting with a separator or holding a drive colon,
  // any whole ".." segment, and an embedded NUL.
  if (name.empty() || name.size() > FlashStateRecord::kMaxName) return false;
  if (name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return name.find('\0') == std::string::npos;
}

}  // namespace

void FlashStateRecord::Write(TStream& stream) const {
  // Zeroed so unused name bytes save as 0. Byte 0 holds the state, byte 1 the name length and the
  // name starts at byte 2. X, Y, Width, Height and Frame follow as little-endian 32-bit words from
  // byte 129, so X=-1 is saved as FF FF FF FF.
  uint8_t bytes[kSize] = {};
  bytes[0] = State;
  const size_t n = std::min(Name.size(), kMaxName);
  bytes[1] = static_cast<uint8_t>(n);
  std::memcpy(bytes + 2, Name.data(), n);
  const int32_t ints[5] = {X, Y, Width, Height, Frame};
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[129 + 4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(ints[i]) >> (8 * b));
  stream.WriteBytes(bytes, kSize);
}

bool FlashStateRecord::Read(TStream& stream) {
  uint8_t bytes[kSize];
  if (!stream.ReadExact(bytes, kSize)) return false;
  // Nothing is assigned unless the whole record was read. A state byte above 2 reads as 0, and the
  // numbers are clamped into the same ranges the setters allow.
  State = bytes[0] <= 2 ? bytes[0] : 0;
  const size_t n = std::min<size_t>(bytes[1], kMaxName);
  Name.assign(reinterpret_cast<const char*>(bytes + 2), n);
  int32_t ints[5];
  for (int i = 0; i < 5; ++i) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(bytes[129 + 4 * i + b]) << (8 * b);
    ints[i] = static_cast<int32_t>(v);
  }
  X = std::clamp(ints[0], -kMaxCoordinate, kMaxCoordinate);
  Y = std::clamp(ints[1], -kMaxCoordinate, kMaxCoordinate);
  Width = std::clamp(ints[2], 0, kMaxSide);
  Height = std::clamp(ints[3], 0, kMaxSide);
  Frame = std::max(ints[4], 0);
  return true;
}

TZelFlashLib::TZelFlashLib() {
  Player.OnFSCommand = [this](const std::string& command, const std::string& arguments) {
    if (!OnFSCommand) return;
    std::string args = FromFilm(arguments);
    // The arguments become a parameter text: quotes could end it early.
    args.erase(std::remove(args.begin(), args.end(), '"'), args.end());
    OnFSCommand(FromFilm(command), args);
  };
}

TZelFlashLib::~TZelFlashLib() = default;

void TZelFlashLib::Reset() {
  Player.Reset();
  Record = FlashStateRecord{};
}

int32_t TZelFlashLib::Open(const std::string& name) {
  // Needs a data folder. Unlike the loose-file reader below, the film itself is found only on
  // disk, never in the packs.
  if (!SafeFilmName(name) || DataFolder.empty()) return 0;
  const std::filesystem::path path = ResolveDiskName(DataFolder / "movie", name);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
  Record.Name = name.substr(0, FlashStateRecord::kMaxName);
  // What the film loads is a game file beside it, packs included, never above "movie".
  const std::string normal = NormalizePath(name);
  // base is "movie" plus the film's own folder: a film named intro\a.swf gives movie\intro and a
  // bare name gives movie, so relative loads resolve beside the film.
  const size_t cut = normal.rfind('\\');
  const std::string base = "movie" + (cut == std::string::npos ? std::string() : "\\" + normal.substr(0, cut));
  Player.FileAccess = [base, data = DataFolder](const std::string& file, std::vector<uint8_t>& out, std::string& why) {
    const std::string full = NormalizePath(base + "\\" + file);
    if (full.rfind("movie\\", 0) != 0 || full.find("..") != std::string::npos) {
      why = "it is outside the game's films";
      return false;
    }
    // A loose file beside the films is read as the film itself was, before the packs' (as the
    // game's loose files are), never through a link leading out of the game's data.
    std::error_code ec;
    const std::filesystem::path disk = ResolveDiskName(data, full);
    if (!disk.empty() && std::filesystem::is_regular_file(disk, ec)) {
      // Links are resolved with canonical and the result is compared against the data folder's own
      // canonical path, so a loose file that resolves outside the data folder is refused.
      const std::filesystem::path real = std::filesystem::canonical(disk, ec);
      const std::filesystem::path top = std::filesystem::canonical(data, ec);
      if (ec || !TFlashPlayer::InFolder(real, top)) {
        why = "it is outside the game's films";
        return false;
      }
      if (std::filesystem::file_size(real, ec) > TFlashFilm::kMaxFileSize || ec) {
        why = "the file is too large";
        return false;
      }
      TMemoryStream loose;
      if (!loose.LoadFromFile(real.string())) {
        why = "the file cannot be read";
        return false;
      }
      out = Bytes(loose.Data());
      return true;
    }
    // With no loose file, the packs are searched with the same normalised path and under the same
    // size cap.
    auto stream = OpenGameFile(full);
    if (!stream) {
      why = "the game has no such file";
      return false;
    }
    if (stream->Data().size() > TFlashFilm::kMaxFileSize) {
      why = "the file is too large";
      return false;
    }
    out = Bytes(stream->Data());
    return true;
  };
  Player.Open(path.string());
  return 1;
}

void TZelFlashLib::Play() { Player.Play(); }
// The engine's pause maps to the film player's Stop.
void TZelFlashLib::Pause() { Player.Stop(); }

int32_t TZelFlashLib::GameWidth() const { return CurrentSystemData.ScreenWidth; }
int32_t TZelFlashLib::GameHeight() const { return CurrentSystemData.ScreenHeight; }

int32_t TZelFlashLib::ControlLeft() const {
  int32_t w = GameWidth(), h = GameHeight();
  if (RenderTargetSize) RenderTargetSize(w, h);
  // Same centring as the movie player: a 640x480 game in an 800x600 target puts X=0 at 80.
  return Record.X + (w - GameWidth()) / 2;
}

int32_t TZelFlashLib::ControlTop() const {
  int32_t w = GameWidth(), h = GameHeight();
  if (RenderTargetSize) RenderTargetSize(w, h);
  return Record.Y + (h - GameHeight()) / 2;
}

void TZelFlashLib::SetPosition(int32_t x, int32_t y) {
  Record.X = std::clamp(x, -kMaxCoordinate, kMaxCoordinate);
  Record.Y = std::clamp(y, -kMaxCoordinate, kMaxCoordinate);
  Player.SetPosition(ControlLeft(), ControlTop());
}

void TZelFlashLib::SetSize(int32_t width, int32_t height) {
  Record.Width = std::clamp(width, 0, kMaxSide);
  Record.Height = std::clamp(height, 0, kMaxSide);
  Player.SetSize(Record.Width, Record.Height);
}

void TZelFlashLib::GotoFrame(int32_t frame) { Player.GotoFrame(frame); }
int32_t TZelFlashLib::GetCurrentFrame() const { return Player.GetCurrentFrame(); }
int32_t TZelFlashLib::GetTotalFrames() const { return Player.GetTotalFrames(); }

int32_t TZelFlashLib::GetState() const {
  // Gives the same values as the record's State: 2 playing, 1 loaded but stopped, 0 nothing
  // loaded.
  if (Player.IsPlaying()) return 2;
  if (Player.IsLoaded()) return 1;
  return 0;
}

std::string TZelFlashLib::FromFilm(const std::string& text) const {
  std::string in = text.substr(0, kMaxText);
  const bool utf8 = Player.Control && Player.Control->FilmVersion() >= 6;
  if (!utf8) return in;
  // Character by character, so that what the engine's code page lacks becomes "?".
  std::string out;
  size_t i = 0;
  while (i < in.size() && out.size() < kMaxText) {
    const uint8_t c = static_cast<uint8_t>(in[i]);
    // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2 (for example C3 A9),
    // 1110xxxx 3, 11110xxx 4. Any other byte is taken alone and passed to FromUtf8 by itself.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is passed on short.
    n = std::min(n, in.size() - i);
    if (n == 1 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (auto converted = FromUtf8(std::string_view(in).substr(i, n))) {
      out += *converted;
    } else {
      out += '?';
    }
    i += n;
  }
  // The loop checks the cap only before each sequence, and one conversion can add several bytes,
  // so the result is trimmed here.
  if (out.size() > kMaxText) out.resize(kMaxText);
  return out;
}

std::string TZelFlashLib::ToFilm(const std::string& text) const {
  const bool utf8 = Player.Control && Player.Control->FilmVersion() >= 6;
  // Before version 6, text is passed in the engine's own encoding unchanged.
  return utf8 ? ToUtf8(text) : text;
}

std::string TZelFlashLib::GetVariable(const std::string& name) {
  if (name.empty()) return "";
  return FromFilm(Player.GetVariable(ToFilm(name)));
}

void TZelFlashLib::SetVariable(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  Player.SetVariable(ToFilm(name), ToFilm(value));
}

void TZelFlashLib::SaveState(TStream& stream) {
  // State and frame are read live so the save holds where the film stands.
  Record.State = static_cast<uint8_t>(GetState());
  Record.Frame = GetCurrentFrame();
  Record.Write(stream);
}

void TZelFlashLib::LoadState(TStream& stream) {
  Reset();
  FlashStateRecord saved;
  if (!saved.Read(stream)) return;
  // The film is reopened only when a name was saved and it opens again. Its frame is then
  // restored, and it plays only if it was saved playing. Record takes the saved values either way.
  if (!saved.Name.empty() && Open(saved.Name) == 1) {
    SetPosition(saved.X, saved.Y);
    SetSize(saved.Width, saved.Height);
    GotoFrame(saved.Frame);
    if (saved.State == 2) Play();
  }
  Record = saved;
}

}  // namespace zel
