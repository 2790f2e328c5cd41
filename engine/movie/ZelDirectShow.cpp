/*
 * Wraps one film player made through MakePlayer and keeps its save record in step with it. Every
 * control call goes through Active(), so without an open film, or with the MovieDecoder slot at 0,
 * the calls do nothing and the getters return 0. Open drops any previous film, resolves the name
 * below the film folder, then applies the record's position and the film's native size. LoadState
 * reopens a saved film by name and replays its record onto it.
 */
#include "engine/movie/ZelDirectShow.h"

#include <algorithm>
#include <cstring>

#include "engine/movie/MediaModule.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/DiskNames.h"

namespace zel {

void MovieStateRecord::Write(TStream& s) const {
  s.WriteI32(X);
  s.WriteI32(Y);
  s.WriteI32(Width);
  s.WriteI32(Height);
  // The name field is 128 bytes: a length byte, then up to 127 bytes of name, zero-padded.
  uint8_t name[128] = {};
  const size_t length = std::min(Name.size(), kMaxName);
  name[0] = static_cast<uint8_t>(length);
  std::memcpy(name + 1, Name.data(), length);
  s.WriteBytes(name, sizeof name);
  s.WriteI32(State);
  s.WriteI32(Volume);
  s.WriteI32(Position);
}

bool MovieStateRecord::Read(TStream& s) {
  // The size check up front, together with reading into a copy, leaves this record unchanged on
  // any failure.
  if (s.Remaining() < kBytes) return false;
  MovieStateRecord r;
  uint8_t name[128] = {};
  bool ok = s.ReadI32(r.X) && s.ReadI32(r.Y) && s.ReadI32(r.Width) && s.ReadI32(r.Height) &&
            s.ReadExact(name, sizeof name) && s.ReadI32(r.State) && s.ReadI32(r.Volume) &&
            s.ReadI32(r.Position);
  if (!ok) return false;
  // A length past the field is clamped to it.
  r.Name.assign(reinterpret_cast<const char*>(name + 1), std::min<size_t>(name[0], kMaxName));
  // Only the upper bound is applied here, the same bound SetSize applies.
  r.Width = std::min(r.Width, TFilmPlayer::kMaxSide);
  r.Height = std::min(r.Height, TFilmPlayer::kMaxSide);
  *this = std::move(r);
  return true;
}

TZelDirectShowPlayer::TZelDirectShowPlayer(TMovieOwner owner) : owner_(std::move(owner)) {
  MakePlayer = [](const TMovieOwner& o) { return MakeFilmPlayer(o); };
}

TZelDirectShowPlayer::~TZelDirectShowPlayer() { Close(); }

bool TZelDirectShowPlayer::Active() const {
  return player_ && CurrentSystemData.Slot(ssMovieDecoder) != 0;
}

bool TZelDirectShowPlayer::FilmsOff() const {
  return noPlayer_ || CurrentSystemData.Slot(ssMovieDecoder) == 0;
}

bool TZelDirectShowPlayer::IsPlainName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/' ||
      name.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  // Using <= means the segment after a trailing separator is checked too. "a/.." yields the
  // segments "a" and ".." and fails, while "a..b" passes because only whole segments are compared.
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void TZelDirectShowPlayer::Close() {
  player_.reset();
  record_ = MovieStateRecord();
}

std::filesystem::path TZelDirectShowPlayer::FilmFile(const std::string& name) {
  // Names come from scripts and saves: only names below the film folder.
  if (!IsPlainName(name)) return {};
  const std::string relative = "movie\\" + name;
  std::filesystem::path file =
      DataFolder.empty() ? ResolveDiskName(relative) : ResolveDiskName(DataFolder, relative);
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return {};
  return file;
}

int32_t TZelDirectShowPlayer::Open(const std::string& name) {
  // Closing first means that any failure below leaves no player and a default record.
  Close();
  noPlayer_ = false;
  if (CurrentSystemData.Slot(ssMovieDecoder) == 0) return 0;
  const std::filesystem::path file = FilmFile(name);
  if (file.empty()) return 0;
  auto player = MakePlayer(owner_);
  // Only a null player marks films as off; a file that fails to open does not.
  noPlayer_ = !player;
  if (!player || player->Open(file) == 0) return 0;
  // player_ must be set before SetPosition and SetSize, which do nothing while Active() is false.
  // After Close, the record's X and Y are still the defaults of 0.
  player_ = std::move(player);
  record_.Name = name.substr(0, MovieStateRecord::kMaxName);
  record_.Width = player_->NativeWidth();
  record_.Height = player_->NativeHeight();
  SetPosition(record_.X, record_.Y);
  SetSize(record_.Width, record_.Height);
  return 1;
}

void TZelDirectShowPlayer::Play() {
  if (Active()) player_->Play();
}

void TZelDirectShowPlayer::Pause() {
  if (Active()) player_->Pause();
}

void TZelDirectShowPlayer::Stop() {
  if (Active()) player_->Stop();
}

void TZelDirectShowPlayer::SetPosition(int32_t x, int32_t y) {
  if (!Active()) return;
  record_.X = x;
  record_.Y = y;
  // Game coordinates stay right when the game screen is centred in a larger target.
  int32_t width = CurrentSystemData.ScreenWidth, height = CurrentSystemData.ScreenHeight;
  if (owner_.RenderTargetSize) owner_.RenderTargetSize(width, height);
  // Centres the game screen in the target: a 640x480 game in an 800x600 target puts x=10 at 90.
  // The 64-bit sums and the clamp keep large offsets from overflowing.
  const int64_t left = (int64_t{width} - CurrentSystemData.ScreenWidth) / 2 + x;
  const int64_t top = (int64_t{height} - CurrentSystemData.ScreenHeight) / 2 + y;
  player_->SetPosition(static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)),
                       static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)));
}

void TZelDirectShowPlayer::SetSize(int32_t width, int32_t height) {
  if (!Active()) return;
  record_.Width = std::min(width, TFilmPlayer::kMaxSide);
  record_.Height = std::min(height, TFilmPlayer::kMaxSide);
  player_->SetSize(record_.Width, record_.Height);
}

void TZelDirectShowPlayer::SetVolume(int32_t volume) {
  if (!Active()) return;
  // A negative volume is stored and passed on as 0.
  record_.Volume = std::max(volume, 0);
  player_->SetVolume(record_.Volume);
}

void TZelDirectShowPlayer::Seek(int32_t ms) {
  if (Active()) player_->Seek(ms);
}

int32_t TZelDirectShowPlayer::GetState() { return Active() ? player_->GetState() : 0; }
int32_t TZelDirectShowPlayer::GetPosition() { return Active() ? player_->GetPosition() : 0; }
int32_t TZelDirectShowPlayer::GetDuration() { return Active() ? player_->GetDuration() : 0; }

void TZelDirectShowPlayer::SaveState(TStream* stream) {
  if (!stream) return;
  // Position and state are read live (0 when inactive), so the record saves where the film
  // actually is.
  record_.Position = GetPosition();
  record_.State = GetState();
  record_.Write(*stream);
}

bool TZelDirectShowPlayer::LoadState(TStream* stream) {
  Close();
  MovieStateRecord read;
  if (!stream || !read.Read(*stream)) return false;
  // A record with no name, or whose film no longer opens, is still kept below, so a later save
  // writes it back unchanged.
  if (!read.Name.empty() && Open(read.Name) == 1) {
    SetPosition(read.X, read.Y);
    SetSize(read.Width, read.Height);
    SetVolume(read.Volume);
    Seek(read.Position);
    // Any state other than 1 or 2, including unknown values, stops the film.
    switch (read.State) {
      case 1: Pause(); break;
      case 2: Play(); break;
      default: Stop(); break;
    }
  }
  record_ = read;
  return true;
}

}  // namespace zel
