#pragma once

// Plays one Flash film headless as the engine's host plays it (open, play, the first tick
// enters the first frame, then one tick at a time), with input events handed to it between
// ticks, and hands every trace() line of the film to the caller: the conformance runner's
// core, kept apart from its command line so tests can drive it.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zel::swftest {

struct TInputEvent {
  enum TKind { MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, TextInput, Wait, Unsupported,
               Clipboard, TextControl, ImePreedit, FocusLost, FocusGained };
  TKind Kind = Unsupported;
  double X = 0, Y = 0;     // window pixels (stage pixels times the viewport's scale factor)
  bool Left = true;        // the button pressed or released is the left one
  int32_t Code = 0;        // the platform's virtual key
  int32_t Char = 0;        // the character the key types (0: as the host works it out), or typed
  std::string Name;        // the event's type as the file gives it
  std::string Text;        // the clipboard's new text, the editing command, or the text composed
};

struct TFilmRun {
  std::string Film;
  int32_t Ticks = 1;
  // Milliseconds a tick; 0: the film's own frame period.
  int32_t TickMs = 0;
  std::vector<TInputEvent> Input;
  // The screen the film is told of, in pixels; 0: the stage's size.
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  // Window pixels to a stage pixel: the input's pointer positions are divided by it.
  double PointerScale = 1;
  // log_fetch: the pages the film asks to open are written among its lines, as the recording
  // harness wrote them (the player opens none).
  bool LogFetch = false;
  // The moment a film's Date reads as now (milliseconds from 1970, UTC); NaN: the clock's.
  double DateNowMs = std::numeric_limits<double>::quiet_NaN();
};

// The most ticks one run plays: a test asking for more is cut there.
inline constexpr int32_t kMaxTicks = 100000;
// The largest test description or input file read.
inline constexpr size_t kMaxDescriptionBytes = 1u << 20;

// The top-level num_frames, num_ticks and tick_rate of a test.toml and the screen of its
// [player_options] viewport_dimensions (its size over its scale factor, which also scales the
// input's pointer positions down; other sections and keys
// are left to the suite script). False with the reason when a value is not a number.
bool ReadTestToml(const std::string& text, TFilmRun& run, std::string& error);
// The events of an input.json; events the host cannot pass on are kept as Unsupported.
bool ReadInputJson(const std::string& text, std::vector<TInputEvent>& out, std::string& error);

// Plays the film, handing each trace() text over as Flash's log writes it: in UTF-8, a
// carriage return turned into a line feed. The film's scripts are limited by the work they do,
// never by the wall clock, so a run gives the same lines however busy the machine is. While
// the window is out of focus (FocusLost up to FocusGained) no key or typed text reaches it. False with the reason when it cannot be played at
// all; the lines the engine logged while it played (a film halted at a limit) go to notes.
bool RunFilm(const TFilmRun& run, const std::function<void(const std::string&)>& onTrace,
             std::string& error, std::vector<std::string>& notes);

}  // namespace zel::swftest
