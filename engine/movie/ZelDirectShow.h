#pragma once

// The engine's one movie player: finds films under "movie\" of the data folder, places their
// window centred on the render target in game coordinates, and keeps the record a save game
// holds. It does nothing while the player's "MovieDecoder" setting is 0, nor when the media
// library that decodes films cannot be bound.

#include <cstdint>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>

#include "base/Stream.h"
#include "engine/movie/FilmPlayer.h"

namespace zel {

// The player's state, also its save form: 156 bytes, little-endian.
struct MovieStateRecord {
  static constexpr size_t kBytes = 156;
  static constexpr size_t kMaxName = 127;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 200;
  int32_t Height = 200;
  std::string Name;  // at most 127 bytes
  int32_t State = 0;    // 0 none or ended, 1 paused, 2 playing
  int32_t Volume = 255;
  int32_t Position = 0;  // ms
  void Write(TStream& s) const;
  // False (nothing read) when fewer than 156 bytes are left.
  bool Read(TStream& s);
};

class TZelDirectShowPlayer {
 public:
  explicit TZelDirectShowPlayer(TMovieOwner owner);
  ~TZelDirectShowPlayer();
  TZelDirectShowPlayer(const TZelDirectShowPlayer&) = delete;
  TZelDirectShowPlayer& operator=(const TZelDirectShowPlayer&) = delete;

  // 1 when the film was found and opened; it does not start by itself.
  int32_t Open(const std::string& name);
  void Play();
  // The scripts' stop.
  void Pause();
  void Stop();
  void Close();
  void SetPosition(int32_t x, int32_t y);
  void SetSize(int32_t width, int32_t height);
  void SetVolume(int32_t volume);
  void Seek(int32_t ms);
  int32_t GetState();
  int32_t GetPosition();
  int32_t GetDuration();
  void SaveState(TStream* stream);
  // False when the stream does not hold a whole record (the player is left closed).
  bool LoadState(TStream* stream);

  const MovieStateRecord& Record() const { return record_; }
  TFilmPlayer* Player() const { return player_.get(); }
  // Films are passed over: the player's film decoder is turned off, or the last open found no
  // player to make (the media library cannot be bound).
  bool FilmsOff() const;
  // Whether a film name may be looked for: a relative name without "..".
  static bool IsPlainName(const std::string& name);
  // The film's file below the film folder; empty when the name is not plain or no such file is
  // there.
  static std::filesystem::path FilmFile(const std::string& name);

  // Makes the player of each film (tests put a recording one in).
  std::function<std::unique_ptr<TFilmPlayer>(const TMovieOwner&)> MakePlayer;

 private:
  bool Active() const;

  TMovieOwner owner_;
  std::unique_ptr<TFilmPlayer> player_;
  bool noPlayer_ = false;
  MovieStateRecord record_;
};

}  // namespace zel
