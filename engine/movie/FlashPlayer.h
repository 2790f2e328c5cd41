#pragma once

// The engine's stand-in for the Flash control: one film played by the project's own SWF
// player, shown as an ARGB picture that the compositor places over the game at the control's
// rectangle. It offers the control's operations the engine uses and nothing more.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/movie/FlashFilm.h"

namespace zel {

class TARGB8888;
class TSoundDevice;
class TSoundVoice;

class TFlashPlayer {
 public:
  // The control's FSCommand event: command and arguments in the film's own encoding.
  using TFSCommandEvent = std::function<void(const std::string&, const std::string&)>;

  TFlashPlayer();
  ~TFlashPlayer();
  TFlashPlayer(const TFlashPlayer&) = delete;
  TFlashPlayer& operator=(const TFlashPlayer&) = delete;

  void Reset();
  // True even when the file is missing or cannot be read (then no control exists).
  bool Open(const std::string& path);
  void Play();
  void Stop();
  void Rewind();
  void GotoFrame(int32_t frame);
  void SetPosition(int32_t x, int32_t y);
  void SetSize(int32_t width, int32_t height);
  void SetQuality(const std::string& quality) { Quality = quality; }
  void SetMenu(bool menu) { Menu = menu; }
  std::string GetVariable(const std::string& name);
  void SetVariable(const std::string& name, const std::string& value);
  int32_t GetCurrentFrame() const;
  int32_t GetTotalFrames() const;
  bool IsLoaded() const { return Control != nullptr && !Path.empty(); }
  bool IsPlaying() const { return Control && Control->IsPlaying(); }

  // ---- The host's side: time, drawing, pointer and the command queue.
  // Steps the film by the elapsed time, keeps its sound queued a little ahead on the sound
  // output and hands its queued commands to the FSCommand event (only once playing has
  // handed the event over).
  void Tick(int32_t elapsedMs);
  // The picture of the control at its size; redrawn when the film may have changed.
  TARGB8888* Picture();
  // The pointer in the control's pixels, as polled: the film hears a move only when it moved;
  // a press or release over the control.
  void Pointer(int32_t x, int32_t y, bool down);
  // A move the platform reported, even to where the pointer was: the film hears it.
  void PointerMove(int32_t x, int32_t y, bool down);
  // The keys held now, by the platform's virtual key (256): the film hears each press and
  // release since the last call, with the character it types (Shift taken into account).
  void Keyboard(const std::array<bool, 256>& held);
  // The wheel turned over the control (120 a notch, up positive).
  void Wheel(int32_t delta);
  // The film hides the pointer while it is over the control.
  bool PointerHidden() const { return Control && Visible && Control->PointerHidden(); }
  // The character a key types (a US keyboard), 0 when none.
  static int32_t KeyCharacter(int32_t key, bool shift);

  // The owner window has a handle (the stand-in for a window that cannot host the control).
  bool OwnerHasWindow = true;
  int32_t X = 0, Y = 0, Width = 320, Height = 240;
  std::string Path;
  std::string Quality = "AutoHigh";
  bool Menu = false;
  bool Visible = false;
  TFSCommandEvent OnFSCommand;
  // The files a film loads, named relative to it. Unset: files of the film's own folder (and
  // below it) on disk.
  TFilmFileReader FileAccess;
  // Where the film's sound plays (a voice of its own); none: the film is silent.
  TSoundDevice* SoundOutput = nullptr;
  // The film's sound is mixed as its time passes, behind a little silence queued when the
  // output has run dry (so uneven frames do not starve it); never more than kSoundMaxAhead
  // frames wait on the output.
  static constexpr size_t kSoundLeadFrames = 44100 / 20;
  static constexpr size_t kSoundMaxAhead = 44100 / 4;
  // The control; none when no film is loaded, it could not be read or no media library could
  // be bound to play it.
  std::unique_ptr<TFlashFilm> Control;

 private:
  void RemoveControl();
  void QueueSound(int32_t elapsedMs);
  // One line in the log when the film stops at one of its limits, one when a script of it is
  // first stopped while the film plays on, and one for each kind of work the player cut or
  // dropped.
  void LogLimits();
  static TFilmFileReader FolderFiles(const std::filesystem::path& folder);
 public:
  // Whether a path (both canonical) lies in the folder or below it.
  static bool InFolder(const std::filesystem::path& path, const std::filesystem::path& folder);
 private:
  bool haltLogged_ = false;
  bool scriptLogged_ = false;
  std::array<bool, 256> keysHeld_{};
  TFSCommandEvent handedCommand_;
  std::unique_ptr<TARGB8888> picture_;
  std::unique_ptr<TSoundVoice> voice_;
  double soundDebt_ = 0;
  bool dirty_ = true;
  bool pointerKnown_ = false;
  int32_t pointerX_ = 0, pointerY_ = 0;
};

}  // namespace zel
