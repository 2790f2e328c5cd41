/*
 * Runs one SWF film. Load reads bytes into movie_ and builds a root clip, EnterFirstFrame runs
 * frame 0, and StepFrame or Advance move the timeline on with elapsed time. Pointer and key input
 * become clip events, button transitions and handler calls. Most of these are queued in pending_
 * and drained by RunPending at the end of each entry point, while vm_ runs handlers, loads, class
 * events and intervals. BeginWork refills the work budgets at each entry point, SpendChecked
 * charges them and stops scripts or halts the film when they run out, and with ShareThread set,
 * input that arrives while scripts are over their share of the clock is held and replayed by
 * Advance.
 */
#include "engine/movie/swf/film/SwfFilm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/movie/swf/avm/SwfMachine.h"
#include "engine/movie/swf/avm/SwfUnits.h"
#include "engine/movie/swf/format/SwfReader.h"

namespace zel {

TSwfFilm::TSwfFilm()
    : renderer_(std::make_unique<TSwfRenderer>(movie_)),
      sound_(std::make_unique<TSwfMixer>()),
      vm_(std::make_unique<TSwfMachine>(*this)) {
  // Text fields show the variables they are bound to.
  renderer_->VariableText = [this](const TSwfClip& clip, const std::string& name, std::string& text) {
    // The renderer hands over a const clip while GetVar takes a mutable one. When the variable is
    // undefined, text is left as it was and false is returned.
    const TValue v = GetVar(const_cast<TClip*>(&clip), name);
    if (v.T == TValue::Undefined) return false;
    text = ToString(v);
    return true;
  };
}
TSwfFilm::~TSwfFilm() = default;

bool TSwfFilm::Load(const std::vector<uint8_t>& data, bool enterFirstFrame) {
  // Every piece of per-film state is reset before the read. A failed read therefore leaves loaded_
  // false, and Play, GotoFrame, Advance, Render and the input entry points all do nothing.
  loaded_ = false;
  root_.reset();
  pending_.clear();
  commands_.clear();
  renderer_->Clear();
  sound_->Clear();
  Error.clear();
  halted_.clear();
  noticed_.clear();
  notices_.clear();
  notesWaiting_ = 0;
  scriptStopped_.clear();
  timeMs_ = 0;
  initDone_.clear();
  importsResolved_ = false;
  levels_.clear();
  running_ = nullptr;
  // Input held for the film read before is not this one's.
  heldInput_.clear();
  filmLoads_ = 0;
  // In the SWF format, byte 3 of the header is the format version, so this flag is set for version
  // 8 and later. Data of three bytes or fewer leaves it off.
  wideEmptyBounds_ = data.size() > 3 && data[3] >= 8;
  bytes_ = data.size();
  instances_ = 0;
  rootReached_ = 0;
  hotClip_.reset();
  pressedClip_.reset();
  keys_.fill(false);
  keyCode_ = keyAscii_ = 0;
  keyPressTaken_ = 0;
  focus_.reset();
  focusField_.reset();
  drag_ = TDrag{};
  pointerHidden_ = false;
  sound_->SetVolume(1);
  *livePixels_ -= filmPixels_;
  filmPixels_ = 0;
  if (!ReadSwf(data, movie_, Error)) {
    vm_->Reset();
    return false;
  }
  filmPixels_ = static_cast<int64_t>(SwfMoviePixels(movie_));
  *livePixels_ += filmPixels_;
  // The machine is reset on both paths, so no state from the previous film's scripts survives a
  // reload.
  vm_->Reset();
  loaded_ = true;
  ResetRoot(enterFirstFrame);
  return true;
}

// Builds a fresh root on movie_.Root. Owner points at the rootInstance_ member, which is then
// overwritten in place, so the pointer stays valid. Clearing timeDebt_ keeps time from before the
// reset from being caught up, and clearing entered_ lets the next StepFrame or GotoFrame run frame
// 0 again.
void TSwfFilm::ResetRoot(bool enter) {
  sound_->Clear();
  unloaded_.clear();
  rootVersion_ = 0;
  root_ = NewClip();
  root_->Timeline = &movie_.Root;
  root_->Owner = &rootInstance_;
  rootInstance_ = TInstance{};
  // The first level holds the player's version, as a variable of its own.
  root_->Variables[Key("$version")] = TValue{TValue::String, kVersionString};
  timeDebt_ = 0;
  entered_ = false;
  if (enter) EnterFirstFrame();
}

// Runs at most once per root. Imports are resolved once per Load, because only Load clears
// importsResolved_. Frame 0's actions are executed first, then the queue they filled, then the
// machine's loads and class events, in that order.
void TSwfFilm::EnterFirstFrame() {
  if (!loaded_ || entered_) return;
  entered_ = true;
  BeginWork();
  // The film's files are known by now: what it imports is read before its first frame.
  if (!importsResolved_) {
    importsResolved_ = true;
    ResolveImports(movie_, url_);
  }
  vm_->FrameStart();
  ExecuteFrame(*root_, 0, true);
  RunPending();
  vm_->RunLoads(step_);
  vm_->RunClassEvents();
  vm_->RunLoads(step_, true);
}

// Every clip stores the same counter pointer, clipCount_, and each creation increments the count
// it points to.
std::shared_ptr<TSwfClip> TSwfFilm::NewClip() {
  auto clip = std::make_shared<TClip>();
  clip->Count = clipCount_;
  ++*clipCount_;
  return clip;
}

// Only the first reason is kept, and later calls change nothing. Until the next Load, every entry
// point that checks halted_ stops, the root stops playing, queued events are dropped and all sound
// stops.
void TSwfFilm::Halt(const std::string& why) {
  if (!halted_.empty()) return;
  halted_ = why;
  if (root_) root_->Playing = false;
  pending_.clear();
  sound_->StopAll();
}

void TSwfFilm::Note(const std::string& line) {
  // A film that keeps asking is heard a few times between two looks, not flooding the log.
  if (notesWaiting_ >= 16) return;
  ++notesWaiting_;
  notices_.push_back(line);
}

void TSwfFilm::Trace(const std::string& text) {
  if (OnTrace) {
    OnTrace(text);
    return;
  }
  // Without an OnTrace callback, at most 1024 bytes of the text go to stderr.
  std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(std::min<size_t>(text.size(), 1024)),
               text.data());
}

void TSwfFilm::Notice(const std::string& line) {
  // Each distinct line is reported once per Load, since noticed_ is cleared only there. Notice is
  // not subject to Note's cap of 16.
  if (noticed_.insert(line).second) notices_.push_back(line);
}

std::vector<std::string> TSwfFilm::TakeNotices() {
  notesWaiting_ = 0;
  std::vector<std::string> out;
  out.swap(notices_);
  return out;
}

void TSwfFilm::QueueCommand(std::string command, std::string arguments) {
  // The overflow message has the same text every time, so Notice reports it only once per load
  // however many commands are dropped.
  if (commands_.size() >= kMaxQueuedCommands) {
    Notice("more than " + std::to_string(kMaxQueuedCommands) +
           " FSCommands waited at once: the later ones were dropped");
    return;
  }
  // The engine reads a film of version 6 or later as UTF-8: no lone surrogate half leaves it.
  if (FilmVersion() >= 6) {
    command = SwfValidUtf8(command);
    arguments = SwfValidUtf8(arguments);
  }
  commands_.emplace_back(std::move(command), std::move(arguments));
}

// The first stop wins until stopping_ is cleared. scriptStopped_ keeps the first reason for the
// whole load.
void TSwfFilm::StopScript(const std::string& why, bool forGood) {
  if (stopping_) return;
  stopping_ = true;
  stopForGood_ = forGood;
  if (scriptStopped_.empty()) scriptStopped_ = why;
}

// Returns whether the script may run, and LeaveScript must be called only when it returned true,
// because only then is scripts_ counted up. A nested script inherits the outer one's budget and
// clock. An outermost one is refused if the film is halted, the frame's budget is spent or the
// caller bars it; otherwise it starts with a full kActionBudget and a fresh start time.
bool TSwfFilm::EnterScript(bool barred) {
  bool runs;
  if (scripts_ > 0) {
    runs = Working();
  } else {
    runs = halted_.empty() && !frameSpent_ && !barred;
    if (runs) {
      stopping_ = false;
      budget_ = kActionBudget;
      scriptStartMs_ = ScriptClock();
      sinceClock_ = 0;
    }
  }
  if (runs) ++scripts_;
  return runs;
}

// Returns true only when the outermost script ends after a stop made for good. When the frame
// budget is spent, stopping_ stays set, so the frame's later scripts stay stopped until BeginWork
// clears it.
bool TSwfFilm::LeaveScript() {
  if (--scripts_ > 0) return false;
  const bool forGood = stopping_ && stopForGood_;
  // A script stopped by its own budget does not keep the frame's next scripts from running.
  if (stopping_ && !frameSpent_) stopping_ = false;
  return forGood;
}

// Called at each entry point, it refills both budgets. stopping_ is cleared only when no script is
// on the stack, so a stop requested inside a running script is not undone.
void TSwfFilm::BeginWork() {
  budget_ = kActionBudget;
  frameBudget_ = kFrameBudget;
  frameSpent_ = false;
  framePixels_ = 0;
  if (scripts_ == 0) stopping_ = false;
  clipsMade_ = 0;
}

static int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both statics are assignable, so the clock and the untimed allowance can be replaced without
// touching SpendChecked.
int64_t (*TSwfFilm::ScriptClock)() = SteadyMs;
int64_t TSwfFilm::UntimedUnits = kUntimedUnits;

// Charges units to the frame budget, and to the script budget while a script runs. The clock is
// read only after a script has used more than UntimedUnits, and then once every kClockUnits units,
// so cheap scripts never read it. Running out means different things: the frame budget outside
// scripts halts the film; the frame budget inside a script marks the frame spent and stops not for
// good; the script's own budget or time limit stops for good.
bool TSwfFilm::SpendChecked(int64_t units) {
  if (!Working()) return false;
  if (frameSpent_ && scripts_ == 0) return false;
  frameBudget_ -= units;
  if (scripts_ > 0) budget_ -= units;
  if (scripts_ > 0 && kActionBudget - budget_ > UntimedUnits && (sinceClock_ += units) >= kClockUnits) {
    sinceClock_ = 0;
    if (ScriptClock() - scriptStartMs_ > kScriptMs) {
      StopScript("a script's work took longer than " + std::to_string(kScriptMs) + " ms", true);
      return false;
    }
  }
  if (frameBudget_ <= 0 && scripts_ == 0) {
    // The timeline alone (sprites placing each other) does this in every frame.
    Halt("a frame's work is past its limit");
    return false;
  }
  if (frameBudget_ <= 0) {
    // The rest of the frame's scripts wait for the next frame.
    frameSpent_ = true;
    StopScript("a frame's scripts together are past their limit", false);
    return false;
  }
  if (scripts_ > 0 && budget_ <= 0) {
    StopScript("a script's work is past its limit", true);
    return false;
  }
  return true;
}

bool TSwfFilm::SpendWalk(size_t entries) {
  // Charges one unit per kWalkPerUnit entries, rounded down. A walk shorter than that costs
  // nothing but still reports whether work may go on.
  const int64_t units = static_cast<int64_t>(entries) / kWalkPerUnit;
  return units == 0 ? Working() : Spend(units);
}

int32_t TSwfFilm::TotalFrames() const {
  return loaded_ ? static_cast<int32_t>(movie_.Root.Frames.size()) : 0;
}

int32_t TSwfFilm::FramePeriodMs() const {
  // Rates of 0.01 or below fall back to 12, which gives round(83.33) = 83 ms. A rate of 24 gives
  // 42 ms. Rates above 2000 round to 0 and are raised to 1 ms.
  const double rate = movie_.FrameRate > 0.01 ? movie_.FrameRate : 12;
  return static_cast<int32_t>(std::max(1.0, std::round(1000.0 / rate)));
}

void TSwfFilm::Play() {
  // A halted film cannot be restarted, though Stop still works on one.
  if (loaded_ && halted_.empty()) root_->Playing = true;
}

void TSwfFilm::Stop() {
  if (loaded_) root_->Playing = false;
}

void TSwfFilm::Rewind() {
  if (!loaded_ || !halted_.empty()) return;
  // A film not yet entered is already at its first frame.
  if (!entered_) {
    root_->Playing = false;
    return;
  }
  BeginWork();
  GotoClipFrame(*root_, 0);
  RunPending();
  root_->Playing = false;
}

void TSwfFilm::GotoFrame(int32_t frame) {
  if (!loaded_ || TotalFrames() == 0) return;
  // A goto on a film not yet entered runs frame 0 first. The target is clamped, so with 5 frames,
  // 10 becomes 4 and -3 becomes 0.
  EnterFirstFrame();
  if (!halted_.empty()) return;
  BeginWork();
  GotoClipFrame(*root_, std::clamp(frame, 0, TotalFrames() - 1));
  RunPending();
}

// Time accumulates in timeDebt_ and is paid off one frame period at a time, at most
// kMaxCatchUpFrames frames per call. For example, with an 83 ms period and 250 ms elapsed, three
// frames run and 1 ms stays owed.
void TSwfFilm::Advance(int32_t elapsedMs) {
  if (!loaded_ || elapsedMs <= 0) return;
  timeMs_ += elapsedMs;
  timeDebt_ += elapsedMs;
  const double period = FramePeriodMs();
  int frames = 0;
  if (ShareThread) LookAtShare();
  RunHeldInput();
  while (timeDebt_ >= period && frames < kMaxCatchUpFrames) {
    // With ShareThread set, each frame's clock time costs 100 credit per ms, and LookAtShare
    // refills the credit over time. Without credit, the owed time is dropped and the wait is
    // counted.
    if (ShareThread && shareCredit_ <= 0) {
      // The film waits: the time it had is not caught up later.
      ++framesWaited_;
      timeDebt_ = 0;
      break;
    }
    timeDebt_ -= period;
    const int64_t start = shareSeen_;
    StepFrame();
    ++frames;
    if (ShareThread) shareCredit_ -= std::max<int64_t>(0, LookAtShare() - start) * 100;
  }
  // A long stall is not caught up frame by frame.
  if (timeDebt_ >= period) timeDebt_ = 0;
}

// Returns true when the event was taken: held, merged, swallowed or dropped. The caller must then
// return without handling it. It is not held when nested inside other input work, which includes
// replays, or when the film is not running. It is also not held when nothing is waiting and credit
// remains; once one event is held, later ones queue behind it so their order is kept.
bool TSwfFilm::HoldInput(std::function<void()> event, bool move, int button) {
  if (!ShareThread || inputDepth_ > 0 || !loaded_ || !entered_ || !halted_.empty()) return false;
  LookAtShare();
  if (heldInput_.empty() && shareCredit_ > 0) return false;
  // heldDown_ tracks the button state as of the end of the held queue. A button event that repeats
  // that state is swallowed rather than queued.
  if (heldInput_.empty()) heldDown_ = mouseDown_;
  if (button >= 0) {
    if ((button == 1) == heldDown_) return true;
    heldDown_ = button == 1;
  }
  // Consecutive held moves collapse into the latest one. Other events are kept up to
  // kMaxHeldInput.
  if (move && !heldInput_.empty() && heldInput_.back().Move)
    heldInput_.back().Run = std::move(event);
  else if (heldInput_.size() < kMaxHeldInput)
    heldInput_.push_back({std::move(event), move});
  else
    Notice("Input was dropped: the film's scripts are past their share of the main thread");
  return true;
}

// Replays held input oldest first while credit lasts. Whatever is still held when the film halts
// is dropped.
void TSwfFilm::RunHeldInput() {
  while (!heldInput_.empty() && shareCredit_ > 0 && halted_.empty()) {
    const std::function<void()> run = std::move(heldInput_.front().Run);
    heldInput_.pop_front();
    // Counted as inside an input event so that it is not held again.
    const TInputWork work(*this);
    run();
  }
  if (!halted_.empty()) heldInput_.clear();
}

TSwfFilm::TInputWork::TInputWork(TSwfFilm& film) : film_(film) {
  // Only the outermost input event measures time. Its clock time is charged at 100 credit per ms,
  // the same rate as frames in Advance.
  if (film_.inputDepth_++ == 0 && film_.ShareThread) film_.inputStart_ = film_.LookAtShare();
}

TSwfFilm::TInputWork::~TInputWork() {
  if (--film_.inputDepth_ == 0 && film_.ShareThread)
    film_.shareCredit_ -= std::max<int64_t>(0, film_.LookAtShare() - film_.inputStart_) * 100;
}

// The first call only starts the clock. After that, credit grows by kSharePercent per elapsed ms,
// with the elapsed time counted up to kShareWindowMs and the credit capped at kShareWindowMs ×
// kSharePercent. When the clock has not moved forward, no credit is added but shareSeen_ still
// takes the new reading.
int64_t TSwfFilm::LookAtShare() {
  const int64_t now = ScriptClock();
  if (shareStarted_ && now > shareSeen_)
    shareCredit_ = std::min(kShareWindowMs * kSharePercent,
                            shareCredit_ + std::min(now - shareSeen_, kShareWindowMs) * kSharePercent);
  shareStarted_ = true;
  shareSeen_ = now;
  return now;
}

void TSwfFilm::StepFrame() {
  if (!loaded_ || !halted_.empty()) return;
  // The first step only enters frame 0, then runs intervals and the final loads. The timeline does
  // not advance and step_ is not counted.
  if (!entered_) {
    EnterFirstFrame();
    if (halted_.empty()) vm_->RunIntervals(timeMs_);
    if (halted_.empty()) vm_->RunLoads(step_, true);
    return;
  }
  // The order matters: removed clips are dropped before the timeline advances, drag follows the
  // advanced positions, and the events queued by all of these run before the machine's loads,
  // class events and intervals.
  BeginWork();
  vm_->FrameStart();
  ++step_;
  DropUnloaded();
  AdvanceAll();
  DragStep();
  RunPending();
  vm_->RunLoads(step_);
  vm_->RunClassEvents();
  vm_->RunIntervals(timeMs_);
  vm_->RunLoads(step_, true);
  vm_->Collect();
}

void TSwfFilm::Queue(TPending p, uint8_t priority) { pending_.Push(std::move(p), priority); }

void TSwfFilm::RunPending() {
  while (!pending_.empty() && halted_.empty()) {
    // The entry is copied before it is popped because the work it does may add to pending_.
    // Entries added during the loop run in the same loop.
    TPending p = pending_.front();
    pending_.pop_front();
    TClipPtr clip = p.Hold ? p.Hold : p.Clip.lock();
    // What was queued for a clip removed since runs no more, its unload events aside.
    if (!clip || (!p.Hold && !OnStage(*clip))) continue;
    // The class is bound and the clip's event actions with bit 0x40000 run before construction.
    // Construction happens only if a class was bound and the clip is still on stage after those
    // actions.
    if (p.Construct) {
      const bool registered = vm_->BindClass(*clip);
      if (clip->Events)
        for (const TSwfClipAction& a : *clip->Events)
          if ((a.Events & 0x40000) && halted_.empty()) RunActions(*clip, a.Actions);
      if (registered && halted_.empty() && OnStage(*clip)) {
        ++changes_;
        vm_->ConstructClip(*clip);
      }
    } else if (p.Button) {
      if (p.Handler) vm_->CallButtonHandler(*p.Button, p.Handler);
    } else if (p.Actions) {
      RunActions(*clip, *p.Actions);
    } else if (p.Handler && clip->Object) {
      ++changes_;
      vm_->CallHandler(*clip, p.Handler);
    }
  }
  // Halting exits the loop with entries left over, and this drops them.
  pending_.clear();
}

std::vector<std::pair<std::string, std::string>> TSwfFilm::TakeCommands() {
  std::vector<std::pair<std::string, std::string>> out;
  out.swap(commands_);
  return out;
}

void TSwfFilm::RenderSound(int16_t* out, size_t frames) { sound_->Render(out, frames); }

bool TSwfFilm::SoundActive() const { return sound_->Active(); }

// ---- Pointer and buttons

void TSwfFilm::ButtonTransition(TClip* owner, TInstance* button, uint16_t condition) {
  // The button is looked up in the film its owner clip belongs to (FilmOf), not necessarily
  // movie_. An unknown character does nothing.
  const TSwfMovie& film = FilmOf(*owner);
  auto ch = film.Characters.find(button->CharacterId);
  if (ch == film.Characters.end()) return;
  const TSwfButton& b = *ch->second.ButtonData;
  // Every action whose conditions share a bit with the transition is queued. For example,
  // condition 0x0400 queues the actions carrying that bit, then the onPress handler, then starts
  // Sounds[2].
  for (const TSwfButtonAction& a : b.Actions)
    if (a.Conditions & condition) pending_.push_back({SharedOf(owner), &a.Actions});
  // Then the handler the actions gave the button for the transition.
  static constexpr std::pair<uint16_t, const char*> kHandlers[] = {
      {0x0100, "onRollOver"}, {0x0200, "onRollOut"}, {0x0400, "onPress"}, {0x0800, "onRelease"},
      {0x1000, "onDragOut"},  {0x2000, "onDragOver"}, {0x4000, "onReleaseOutside"}};
  if (button->Button && button->Button->Object)
    for (const auto& [bit, name] : kHandlers)
      if (condition & bit) {
        TPending call(SharedOf(owner), nullptr, nullptr, name);
        call.Button = button->Button;
        pending_.push_back(std::move(call));
      }
  // The transition's sound: over to up, up to over, over to down, down to over.
  const int sound = condition == 0x0200 ? 0 : condition == 0x0100 ? 1 : condition == 0x0400 ? 2
                  : condition == 0x0800 ? 3 : -1;
  if (sound < 0 || b.Sounds[sound] == 0) return;
  auto s = film.Characters.find(b.Sounds[sound]);
  if (s != film.Characters.end() && s->second.Kind == TSwfCharacter::Sound)
    sound_->Start(b.Sounds[sound], *s->second.SoundData, b.SoundInfo[sound]);
}

void TSwfFilm::MouseMove(double x, double y) {
  // Moves are held as merge-able events, so a burst of them waiting on the share becomes one.
  if (HoldInput([this, x, y] { MouseMove(x, y); }, true)) return;
  const TInputWork work(*this);
  // Every move reported is one, even to where the pointer was (the host leaves out a polled
  // pointer that stayed).
  mouseX_ = x;
  mouseY_ = y;
  // Moving the pointer hides the keyboard focus, so KeyEvent stops treating the focused clip as
  // pressed by Enter or Space.
  focusShown_ = false;
  if (loaded_ && entered_ && halted_.empty()) {
    std::vector<TClipPtr> clips;
    AllClips(clips);
    // The mouse reaches the topmost clips first, children before their parent.
    std::reverse(clips.begin(), clips.end());
    for (const TClipPtr& c : clips) {
      if (!c || !halted_.empty()) break;
      QueueClipEvent(*c, 0x08);
      if (c->Object) vm_->CallHandler(*c, "onMouseMove");
    }
    if (halted_.empty()) {
      BeginWork();
      DragStep();
      // While the button is down and a text field is being selected, the selection end follows the
      // caret under the pointer.
      if (auto f = mouseDown_ ? selecting_.lock() : nullptr; f && f->Owner) {
        f->SelEnd = CaretUnderPointer(*f);
        ++changes_;
      }
      vm_->Announce(vm_->MouseObject(), "onMouseMove", {});
    }
  }
  // Re-runs the button logic with the unchanged button state. No press or release fires, but
  // roll-overs, roll-outs and drag-overs follow the new position. Inside the current input work
  // this call is never held.
  MouseButton(mouseDown_);
}

void TSwfFilm::MouseWheel(int32_t delta) {
  if (HoldInput([this, delta] { MouseWheel(delta); }, false)) return;
  const TInputWork work(*this);
  if (!loaded_ || !entered_ || !halted_.empty() || delta == 0) return;
  BeginWork();
  TSwfValue target;
  // The target is the clip under the pointer. It stays empty over the root or over nothing.
  if (TClip* under = ClipUnderPointer(*root_, view_, nullptr, 0); under && under != root_.get())
    target = TSwfValue{TSwfValue::Object, {}, 0, vm_->ClipObject(*under)};
  vm_->Announce(vm_->MouseObject(), "onMouseWheel", {Num(delta), target});
  RunPending();
}

namespace {

// The format's code of a key press (buttons' and sprites' key events): the special keys have
// codes below 32, the others are the character typed.
int32_t KeyPressCode(int32_t code, int32_t ascii) {
  // Printable characters 32 to 126 map to themselves, so 'a' (ascii 97) gives 97. Any unlisted key
  // without a printable character gives 0.
  switch (code) {
    case 37: return 1;   // left
    case 39: return 2;   // right
    case 36: return 3;   // home
    case 35: return 4;   // end
    case 45: return 5;   // insert
    case 46: return 6;   // delete
    case 8: return 8;    // backspace
    case 13: return 13;  // enter
    case 38: return 14;  // up
    case 40: return 15;  // down
    case 33: return 16;  // page up
    case 34: return 17;  // page down
    case 9: return 18;   // tab
    case 27: return 19;  // escape
    default: return ascii >= 32 && ascii < 127 ? ascii : 0;
  }
}

}  // namespace

void TSwfFilm::KeyEvent(int32_t code, int32_t ascii, bool down) {
  // Codes outside 0 to 255 are ignored, which keeps the keys_ and toggled_ indexes in that range.
  if (code < 0 || code > 255) return;
  if (HoldInput([this, code, ascii, down] { KeyEvent(code, ascii, down); }, false)) return;
  const TInputWork work(*this);
  keys_[static_cast<size_t>(code)] = down;
  // toggled_ flips on every press, not on release.
  if (down) toggled_[static_cast<size_t>(code)] = !toggled_[static_cast<size_t>(code)];
  keyCode_ = code;
  keyAscii_ = std::clamp(ascii, 0, 0xFFFF);
  if (!loaded_ || !entered_ || !halted_.empty()) return;
  BeginWork();
  std::vector<TClipPtr> clips;
  AllClips(clips);
  for (const TClipPtr& c : clips) {
    if (!c || !halted_.empty()) break;
    QueueClipEvent(*c, down ? 0x40 : 0x80);
  }
  if (down) keyPressTaken_ = 0;
  bool taken = false;
  // A key that types a character presses with the character typed (TextInput): a dead key
  // and the key after it make one. The space bar presses here.
  const int32_t pressed = down ? KeyPressCode(code, ascii) : 0;
  // A printable character other than space is skipped here, because pressed equals ascii and is
  // above 32: for example, 'a' gives 97 and 97. Left arrow (1) and space (32) go on.
  if (pressed && !(pressed > 32 && pressed == ascii)) {
    const size_t before = pending_.size();
    keyPressButton_ = false;
    QueueKeyPress(*root_, pressed, 0);
    // A key a button or clip answers types nothing into the focused field.
    taken = pending_.size() != before;
    if (taken) keyPressTaken_ = static_cast<uint32_t>(ascii);
  }
  if (!halted_.empty()) return;
  // The focused clip or button hears the key first, while its focus shows; then Key's
  // listeners. Enter and Space then press it while its focus is drawn, unless a key-press
  // action took the key.
  TClipPtr focused = focus_.lock();
  // The focused clip is ignored if it has left the stage, if a text field holds focus, or if the
  // focus is not shown.
  if (focused && (!focused->Owner || focusField_.lock() || !focusShown_)) focused.reset();
  if (focused && focused->Object) vm_->CallHandler(*focused, down ? "onKeyDown" : "onKeyUp");
  TClip* buttonParent = nullptr;
  TInstance* button = nullptr;
  auto focusedButton = [&] {
    button = nullptr;
    if (auto b = focusButton_.lock(); b && b->Object && focusShown_ && !focusField_.lock())
      button = vm_->ButtonOf(TValue{TValue::Object, {}, 0, b->Object}, &buttonParent);
  };
  focusedButton();
  if (button && halted_.empty()) vm_->CallButtonHandler(*button->Button, down ? "onKeyDown" : "onKeyUp");
  if (halted_.empty()) vm_->Announce(vm_->KeyObject(), down ? "onKeyDown" : "onKeyUp", {});
  const bool press = down && !taken && (code == 13 || code == 32) && halted_.empty();
  // A FocusRect below 0 defers to the film-wide focusRect_; otherwise the clip's own value decides
  // whether it is pressed.
  if (focused && press && focused->Owner && (focused->FocusRect < 0 ? focusRect_ : focused->FocusRect != 0)) {
    ClipPointer(focused.get(), "onPress", 0x400);
    ClipPointer(focused.get(), "onRelease", 0x800);
  }
  focusedButton();  // the handlers may have removed it
  if (button && press && focusRect_) {
    ButtonTransition(buttonParent, button, 0x0400);
    ButtonTransition(buttonParent, button, 0x0800);
  }
  // Tab moves the focus, passing whether key 16 is down. Any other press goes to the focused text
  // field.
  if (down && code == 9 && halted_.empty()) vm_->TabFocus(keys_[16]);
  else if (down && halted_.empty()) FieldKey(code);
  RunPending();
}

// Walks the whole tree, charging one unit per display entry and stopping when the budget runs out.
// Clip actions match on Key. A button's key sits in bits 1 to 7 of its conditions. keyPressButton_
// is film-wide, so only the first button found answers, though all its matching actions are
// queued.
void TSwfFilm::QueueKeyPress(TClip& clip, int32_t key, int depth) {
  if (depth > kMaxDrawDepth || !halted_.empty()) return;
  if (clip.Events)
    for (const TSwfClipAction& a : *clip.Events)
      if ((a.Events & 0x20000) && a.Key == key) pending_.push_back({SharedOf(&clip), &a.Actions});
  for (auto& [d, inst] : clip.DisplayList) {
    if (!Spend()) return;
    if (inst.Clip) {
      QueueKeyPress(*inst.Clip, key, depth + 1);
      continue;
    }
    const TSwfMovie& film = FilmOf(clip);
    auto ch = film.Characters.find(inst.CharacterId);
    if (ch == film.Characters.end() || ch->second.Kind != TSwfCharacter::Button || keyPressButton_) continue;
    // One button takes a key press: the first that answers it.
    for (const TSwfButtonAction& a : ch->second.ButtonData->Actions)
      if (((a.Conditions >> 1) & 0x7F) == key) {
        pending_.push_back({SharedOf(&clip), &a.Actions});
        keyPressButton_ = true;
      }
  }
}

// ---- Dragging

void TSwfFilm::StagePointer(double& x, double& y) const {
  // Maps the pointer from view space back to the stage. A view that cannot be inverted gives 0, 0.
  TSwfMatrix inv;
  x = y = 0;
  if (view_.Invert(inv)) inv.Apply(mouseX_, mouseY_, x, y);
}

void TSwfFilm::StartDrag(TClip& clip, bool lockCenter, bool constrain, double left, double top,
                           double right, double bottom) {
  // Only a clip on stage with a parent can be dragged.
  if (!clip.Owner || !clip.Parent) return;
  drag_ = TDrag{};
  drag_.Clip = SharedOf(&clip);
  // Pixels become twips at ×20, with non-finite values taken as 0 and results clamped to ±1e7. The
  // bounds are ordered, so left 100 and right 10 give Left 200 and Right 2000.
  auto twips = [](double v) { return std::isfinite(v) ? std::clamp(v * 20, -1e7, 1e7) : 0.0; };
  drag_.Constrain = constrain;
  drag_.Left = std::min(twips(left), twips(right));
  drag_.Right = std::max(twips(left), twips(right));
  drag_.Top = std::min(twips(top), twips(bottom));
  drag_.Bottom = std::max(twips(top), twips(bottom));
  if (!lockCenter) {
    // The clip keeps its distance from the pointer.
    double sx, sy, px = 0, py = 0;
    StagePointer(sx, sy);
    TSwfMatrix inv;
    if (StageMatrix(*clip.Parent).Invert(inv)) inv.Apply(sx, sy, px, py);
    // The offset between the clip's position and the pointer, measured in the parent's space, so
    // the clip does not jump under the pointer.
    drag_.Dx = clip.Owner->Matrix.Tx - px;
    drag_.Dy = clip.Owner->Matrix.Ty - py;
  }
  DragStep();
}

void TSwfFilm::StopDrag() {
  DragStep();
  drag_ = TDrag{};
}

void TSwfFilm::DragStep() {
  TClipPtr clip = drag_.Clip.lock();
  if (!clip) return;
  // A dragged clip that left the stage ends the drag.
  if (!clip->Owner || !clip->Parent) {
    drag_ = TDrag{};
    return;
  }
  double sx, sy, px, py;
  StagePointer(sx, sy);
  TSwfMatrix inv;
  // If the parent's matrix cannot be inverted, the clip stays where it is for this step.
  if (!StageMatrix(*clip->Parent).Invert(inv)) return;
  inv.Apply(sx, sy, px, py);
  double x = std::clamp(px + drag_.Dx, -1e7, 1e7), y = std::clamp(py + drag_.Dy, -1e7, 1e7);
  if (drag_.Constrain) {
    x = std::clamp(x, drag_.Left, drag_.Right);
    y = std::clamp(y, drag_.Top, drag_.Bottom);
  }
  TSwfMatrix& m = clip->Owner->Matrix;
  if (m.Tx != x || m.Ty != y) ++changes_;
  m.Tx = x;
  m.Ty = y;
  // The dragged clip is skipped, so the drop target is whatever lies beneath it. Over the root or
  // over nothing, DropTarget is empty.
  TClip* under = ClipUnderPointer(*root_, view_, clip.get(), 0);
  clip->DropTarget = under && under != root_.get() ? TargetPath(under) : "";
}

// Searches topmost first, in reverse display order, and returns the clip that owns the hit shape.
// Invisible entries, masks, clips used as masks, clips holding a loaded film and the skipped clip
// are passed over.
TSwfClip* TSwfFilm::ClipUnderPointer(TClip& clip, const TSwfMatrix& m, const TClip* skip, int depth) {
  if (depth > kMaxDrawDepth) return nullptr;
  for (auto it = clip.DisplayList.rbegin(); it != clip.DisplayList.rend(); ++it) {
    TInstance& inst = it->second;
    if (!inst.Visible || inst.ClipDepth) continue;
    const TSwfMatrix im = m * inst.Matrix;
    if (inst.Clip) {
      if (inst.Clip.get() == skip || !inst.Clip->MaskOf.expired() || inst.Clip->Film) continue;
      if (TClip* inner = ClipUnderPointer(*inst.Clip, im, skip, depth + 1)) return inner;
      continue;
    }
    if (renderer_->HitCharacter(inst.CharacterId, im, mouseX_, mouseY_, 0, inst.Ratio)) return &clip;
  }
  // The actions' drawing lies under the children.
  if (clip.Drawing && renderer_->HitDrawing(*clip.Drawing, m, mouseX_, mouseY_)) return &clip;
  return nullptr;
}

// Depth-first from a stack: each clip comes before its children, lower depths come first, the
// levels come in ascending key order and the root comes last. Only clips with an object or clip
// events are collected, up to kMaxClips + 1 of them. Button states are walked too, through
// PushStates.
void TSwfFilm::AllClips(std::vector<TClipPtr>& out) {
  std::vector<TClip*> walk = {root_.get()};
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
    if (it->second.Clip) walk.push_back(it->second.Clip.get());
  while (!walk.empty() && out.size() < static_cast<size_t>(kMaxClips) + 1) {
    TClip* c = walk.back();
    walk.pop_back();
    if (c->Object || c->Events) out.push_back(SharedOf(c));
    for (auto it = c->DisplayList.rbegin(); it != c->DisplayList.rend(); ++it) {
      if (it->second.Clip) walk.push_back(it->second.Clip.get());
      if (it->second.States) PushStates(*it->second.States, walk);
    }
  }
}

bool TSwfFilm::AnswersPointer(TClip& clip) {
  if (clip.Events)
    for (const TSwfClipAction& a : *clip.Events)
      if (a.Events & 0x1FC00) return true;
  if (!clip.Object) return false;
  for (const char* name : {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut",
                           "onDragOver", "onDragOut"})
    if (vm_->HasHandler(clip, name)) return true;
  return false;
}

// True when any visible shape, drawing or child inside the clip is hit at x, y in view space.
// Masks and clips holding a loaded film are skipped.
bool TSwfFilm::HitClip(const TClip& clip, const TSwfMatrix& m, int depth, double x, double y) {
  if (depth > kMaxDrawDepth) return false;
  if (clip.Drawing && renderer_->HitDrawing(*clip.Drawing, m, x, y)) return true;
  for (const auto& [d, inst] : clip.DisplayList) {
    if (!inst.Visible || inst.ClipDepth) continue;
    const TSwfMatrix im = m * inst.Matrix;
    if (inst.Clip && inst.Clip->Film) continue;
    if (inst.Clip ? HitClip(*inst.Clip, im, depth + 1, x, y)
                  : renderer_->HitCharacter(inst.CharacterId, im, x, y, 0, inst.Ratio))
      return true;
  }
  return false;
}

bool TSwfFilm::HitShape(const TClip& clip, double x, double y) {
  // Carries a stage point into the same view space the pointer uses before testing it.
  double wx = 0, wy = 0;
  view_.Apply(x, y, wx, wy);
  return HitClip(clip, view_ * StageMatrix(clip), 0, wx, wy);
}

TSwfClip* TSwfFilm::PointerClip(TClip& clip, const TSwfMatrix& m, int depth) {
  if (depth > kMaxDrawDepth) return nullptr;
  for (auto it = clip.DisplayList.rbegin(); it != clip.DisplayList.rend(); ++it) {
    TInstance& inst = it->second;
    if (!inst.Clip || !inst.Visible) continue;
    const TSwfMatrix im = m * inst.Matrix;
    // A clip that answers the pointer takes it for everything inside it.
    if (AnswersPointer(*inst.Clip)) {
      if (HitClip(*inst.Clip, im, depth + 1, mouseX_, mouseY_)) return inst.Clip.get();
      continue;
    }
    if (TClip* inner = PointerClip(*inst.Clip, im, depth + 1)) return inner;
  }
  return nullptr;
}

void TSwfFilm::ClipPointer(TClip* clip, const char* handler, uint32_t event) {
  if (!clip || !halted_.empty()) return;
  QueueClipEvent(*clip, event);
  // The clip event is queued, but the handler is called at once.
  if (clip->Object) vm_->CallHandler(*clip, handler);
}

void TSwfFilm::FocusRoll(const TClipPtr& clipBefore, const std::shared_ptr<TSwfButtonRef>& buttonBefore) {
  // Buttons roll through ButtonTransition, with 0x0100 for over and 0x0200 for out. Clips queue
  // the handler together with their clip event.
  auto roll = [&](const TClipPtr& clip, const std::shared_ptr<TSwfButtonRef>& button, bool over) {
    if (button) {
      TClip* parent = nullptr;
      TInstance* b = button->Object ? vm_->ButtonOf(TValue{TValue::Object, {}, 0, button->Object}, &parent) : nullptr;
      if (b && parent) ButtonTransition(parent, b, over ? 0x0100 : 0x0200);
    } else if (clip && clip->Owner) {
      pending_.push_back(TPending(clip, nullptr, nullptr, over ? "onRollOver" : "onRollOut"));
      QueueClipEvent(*clip, over ? 0x2000 : 0x4000);
    }
  };
  roll(clipBefore, buttonBefore, false);
  roll(focus_.lock(), focusButton_.lock(), true);
  // Only the Tab key's own move is heard at once; moves its handlers make wait.
  if (tabbing_) {
    tabbing_ = false;
    RunPending();
  }
}

bool TSwfFilm::TrackedAsMenu(const TClip& owner, const TInstance& button) const {
  const TSwfMovie& film = FilmOf(owner);
  auto ch = film.Characters.find(button.CharacterId);
  return ch != film.Characters.end() && ch->second.Kind == TSwfCharacter::Button &&
         ch->second.ButtonData && ch->second.ButtonData->TrackAsMenu;
}

void TSwfFilm::MouseButton(bool down) {
  // The button state is passed so that repeated presses or releases while input is held are
  // swallowed.
  if (HoldInput([this, down] { MouseButton(down); }, false, down ? 1 : 0)) return;
  const TInputWork work(*this);
  if (!loaded_ || !entered_ || !halted_.empty()) return;
  BeginWork();
  TClip* owner = nullptr;
  TInstance* hit = nullptr;
  renderer_->FindButton(*root_, view_, mouseX_, mouseY_, owner, hit);
  // The button under the pointer before this event, if it still exists.
  TInstance* hot = nullptr;
  TClip* hotOwner = nullptr;
  if (hasHot_) {
    if (TClipPtr o = hotOwner_.lock()) {
      auto it = o->DisplayList.find(hotDepth_);
      // A button the timeline placed again at the depth, the same one, keeps the state.
      if (it != o->DisplayList.end() && it->second.CharacterId == hotCharacter_ && !it->second.Clip) {
        hot = &it->second;
        hotOwner = o.get();
      }
    }
  }
  const bool wasDown = mouseDown_;
  mouseDown_ = down;
  // toggled_[1] flips on every new press.
  if (down && !wasDown) toggled_[1] = !toggled_[1];
  if (down != wasDown) {
    std::vector<TClipPtr> clips;
    AllClips(clips);
    // The mouse reaches the topmost clips first, children before their parent.
    std::reverse(clips.begin(), clips.end());
    for (const TClipPtr& c : clips) {
      if (!c || !halted_.empty()) break;
      QueueClipEvent(*c, down ? 0x10 : 0x20);
      if (c->Object) vm_->CallHandler(*c, down ? "onMouseDown" : "onMouseUp");
    }
    if (halted_.empty()) vm_->Announce(vm_->MouseObject(), down ? "onMouseDown" : "onMouseUp", {});
    if (!down) selecting_.reset();
    if (down && halted_.empty()) ClickFields();
  }
  // Clips with pointer handlers: over, out, press, release (inside or out); while the pointer
  // is held only the clip it went down on hears it, leaving and coming back.
  {
    TClipPtr over = SharedOf(PointerClip(*root_, view_, 0));
    TClipPtr hotClip = hotClip_.lock(), pressed = pressedClip_.lock();
    auto hover = [&] {
      if (hotClip == over) return;
      if (hotClip) ClipPointer(hotClip.get(), "onRollOut", 0x4000);
      if (over) ClipPointer(over.get(), "onRollOver", 0x2000);
      hotClip_ = over;
    };
    // While the button is held, only the clip pressed hears the pointer. Leaving it fires
    // onDragOut, coming back fires onDragOver, and no other clip rolls over.
    if (down && wasDown) {
      if (pressed) {
        const bool inside = over == pressed;
        if (hotClip == pressed && !inside) ClipPointer(pressed.get(), "onDragOut", 0x10000);
        else if (hotClip != pressed && inside) ClipPointer(pressed.get(), "onDragOver", 0x8000);
        hotClip_ = inside ? pressed : nullptr;
      }
    } else if (down) {
      hover();
      if (over) ClipPointer(over.get(), "onPress", 0x400);
      pressedClip_ = over;
    } else if (wasDown && pressed) {
      pressedClip_.reset();
      if (over == pressed) {
        ClipPointer(pressed.get(), "onRelease", 0x800);
        hotClip_ = over;
      } else {
        // Releasing outside clears hotClip, so hover rolls onto whatever is under the pointer
        // without a second roll-out for the pressed clip.
        ClipPointer(pressed.get(), "onReleaseOutside", 0x1000);
        hotClip = nullptr;
        hover();
      }
    } else {
      hover();
    }
  }
  // Leaving a button while it is down (state 2) with the pointer held is a drag-out, 0x1000. Any
  // other exit is a roll-out, 0x0200.
  if (hot && hot != hit) {
    // Left the button.
    if (hotState_ == 2 && down) ButtonTransition(hotOwner, hot, 0x1000);
    else ButtonTransition(hotOwner, hot, 0x0200);
    hot->ButtonState = 0;
    ButtonStates(*hotOwner, *hot);
  }
  // The button the pointer went down on, while the button is held.
  TInstance* pressed = nullptr;
  TClip* pressedOwner = nullptr;
  if (TClipPtr o = pressedButtonOwner_.lock()) {
    auto it = o->DisplayList.find(pressedButtonDepth_);
    if (it != o->DisplayList.end() && !it->second.Clip && !it->second.Field) {
      pressed = &it->second;
      pressedOwner = o.get();
    }
  }
  if (hit) {
    // States are 0 (none), 1 (over) and 2 (down). A fresh hit counts as 0. Going from 1 to 2 is
    // 0x0400, onPress; going from 2 to 1 is 0x0800, onRelease.
    const uint8_t before = hit == hot ? hotState_ : 0;
    uint8_t after = down ? 2 : 1;
    if (before == 0 && down && wasDown) {
      // Over a button with the pointer held: back over the one it went down on, or a menu
      // button taking a press made elsewhere; any other button stays up.
      if (hit == pressed) ButtonTransition(owner, hit, 0x2000);
      else if (TrackedAsMenu(*owner, *hit)) ButtonTransition(owner, hit, 0x8000);
      else after = 0;
    } else if (before == 0) {
      ButtonTransition(owner, hit, after == 1 ? 0x0100 : 0x8000);
    } else if (before == 1 && after == 2) {
      ButtonTransition(owner, hit, 0x0400);
    } else if (before == 2 && after == 1) {
      ButtonTransition(owner, hit, 0x0800);
    }
    hit->ButtonState = hotState_ = after;
    ButtonStates(*owner, *hit);
    if (down && !wasDown && after == 2) {
      pressedButtonOwner_ = SharedOf(owner);
      pressedButtonDepth_ = hit->Depth;
    }
    hotOwner_ = SharedOf(owner);
    hotDepth_ = hit->Depth;
    hotCharacter_ = hit->CharacterId;
    hasHot_ = true;
  } else {
    hasHot_ = false;
  }
  if (!down) {
    // Releasing away from the button the pointer went down on fires its release-outside
    // transition, 0x4000.
    if (wasDown && pressed && pressed != hit) ButtonTransition(pressedOwner, pressed, 0x4000);
    pressedButtonOwner_.reset();
  }
  RunPending();
}

bool TSwfFilm::Render(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  // Nothing is passed to the renderer when the film is not loaded or the root's Film is set.
  const bool drawn = renderer_->Render(loaded_ && !root_->Film ? root_.get() : nullptr, rootInstance_.Visible, pixels,
                                       width, height, stride, &view_);
  if (drawn && renderer_->LastCut())
    Notice("a frame's drawing is past its limit: the rest of such frames is left out");
  return drawn;
}

void TSwfFilm::StartExportedSound(const std::string& name, int32_t loops, double offsetSeconds) {
  auto it = movie_.Exports.find(name);
  if (it == movie_.Exports.end()) return;
  auto ch = movie_.Characters.find(it->second);
  if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Sound) return;
  TSwfSoundInfo info;
  // Loops are clamped to 1 through 65535. The in-point is offsetSeconds times SwfSoundRate of the
  // sound, capped at 4e9 so it fits 32 bits: with a rate of 22050, 2 s gives 44100.
  info.Loops = static_cast<uint16_t>(std::clamp(loops, 1, 65535));
  if (offsetSeconds > 0) {
    info.HasInPoint = true;
    info.InPoint = static_cast<uint32_t>(std::min(offsetSeconds * SwfSoundRate(ch->second.SoundData->Rate), 4e9));
  }
  sound_->Start(it->second, *ch->second.SoundData, info);
}

void TSwfFilm::StopExportedSound(const std::string& name) {
  auto it = movie_.Exports.find(name);
  if (it == movie_.Exports.end()) return;
  TSwfSoundInfo stop;
  // Stopping goes through the mixer's Start with the Stop flag set.
  stop.Stop = true;
  auto ch = movie_.Characters.find(it->second);
  if (ch == movie_.Characters.end() || ch->second.Kind != TSwfCharacter::Sound) return;
  sound_->Start(it->second, *ch->second.SoundData, stop);
}

int32_t TSwfFilm::ScreenWidth() const {
  // The stage is measured in twips, 20 to a pixel, and rounded up unless the host set a size. A
  // width of 11000 gives 550 and 11010 gives 551.
  return screenWidth_ > 0 ? screenWidth_ : static_cast<int32_t>(std::ceil((movie_.Stage.XMax - movie_.Stage.XMin) / 20.0));
}

int32_t TSwfFilm::ScreenHeight() const {
  return screenHeight_ > 0 ? screenHeight_ : static_cast<int32_t>(std::ceil((movie_.Stage.YMax - movie_.Stage.YMin) / 20.0));
}

}  // namespace zel
