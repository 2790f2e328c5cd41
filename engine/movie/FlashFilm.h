#pragma once

// One Flash film as the engine's Flash control (TFlashPlayer) drives it: the interface the media
// library offers. The film itself (TSwfFilm: the SWF reader, its actions, its drawing and its
// sound) lives in the media library, which the engine binds when a game first opens a Flash film
// (MediaModule.h).

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zel {

// Reads a file the film loads, named relative to the film; false with the reason when it is
// not there or not allowed.
using TFilmFileReader =
    std::function<bool(const std::string& name, std::vector<uint8_t>& out, std::string& why)>;

class TFlashFilm {
 public:
  // The largest film file read at all (its uncompressed size is bounded again by the reader).
  static constexpr uint32_t kMaxFileSize = 64u << 20;

  virtual ~TFlashFilm() = default;

  // Reads the film; false (and nothing loaded) with the reason in LoadError. The first frame is
  // entered at once, or later by EnterFirstFrame, the first step or a goto.
  virtual bool Load(const std::vector<uint8_t>& data, bool enterFirstFrame) = 0;
  virtual const std::string& LoadError() const = 0;
  // The film's SWF version (text is UTF-8 from 6 on).
  virtual int32_t FilmVersion() const = 0;
  virtual void EnterFirstFrame() = 0;
  virtual bool Entered() const = 0;
  // Grows whenever the picture may have changed.
  virtual uint64_t Changes() const = 0;
  // Why the film stopped for good; empty while it plays on.
  virtual const std::string& Halted() const = 0;
  // Lines for the engine's log since the last call: what the player cut or dropped (each kind
  // said once a film) and what a film asked for that was refused (a few at a time).
  virtual std::vector<std::string> TakeNotices() = 0;
  // Why a script of the film was first stopped while the film played on; empty while none was.
  virtual const std::string& ScriptStopped() const = 0;

  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Rewind() = 0;
  virtual void GotoFrame(int32_t frame) = 0;
  virtual int32_t CurrentFrame() const = 0;
  virtual int32_t TotalFrames() const = 0;
  virtual bool IsPlaying() const = 0;
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
  virtual std::string GetVariable(const std::string& name) = 0;

  // Time passes: frames step at the film's rate.
  virtual void Advance(int32_t elapsedMs) = 0;
  // Draws the stage into premultiplied ARGB words (stride in bytes); false when the buffer
  // already holds this very picture.
  virtual bool Render(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) = 0;
  virtual void MouseMove(double x, double y) = 0;
  virtual void MouseButton(bool down) = 0;
  // The wheel turned by delta lines (up positive) over the film.
  virtual void MouseWheel(int32_t delta) = 0;
  // A key pressed or released: its key code (as the platform's virtual keys: letters as
  // capitals, digits, 37-40 the arrows) and the character it types, 0 when none.
  virtual void KeyDown(int32_t code, int32_t ascii) = 0;
  virtual void KeyUp(int32_t code, int32_t ascii) = 0;
  // A character typed, as a Unicode code point (for the film's input fields).
  virtual void TextInput(uint32_t codepoint) { (void)codepoint; }
  // The film hides the pointer over it (Mouse.hide).
  virtual bool PointerHidden() const = 0;
  // FSCommands raised since the last call, oldest first.
  virtual std::vector<std::pair<std::string, std::string>> TakeCommands() = 0;
  // The next frames of 44100 Hz 16-bit stereo sound, and whether any sound plays.
  virtual void RenderSound(int16_t* out, size_t frames) = 0;
  virtual bool SoundActive() const = 0;
  // The files the film may load.
  virtual void SetFileAccess(TFilmFileReader) {}
  // The film's file name, for the address films see of themselves.
  virtual void SetFilmName(const std::string&) {}
};

}  // namespace zel
