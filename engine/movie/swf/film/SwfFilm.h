#pragma once

// One playing film: a film read by the SWF reader (format/), its timelines (SwfTimeline.cpp),
// its Flash-4-level actions (SwfActions.cpp), its buttons under the pointer, its sound, and its
// picture through the renderer (display/); the action machine (avm/) runs its scripts. It has
// no clock of its own: the host hands it elapsed time. It is what the media library hands the
// engine as a TFlashFilm.

#include <array>
#include <cstdint>
#include <algorithm>
#include <iterator>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/movie/FlashFilm.h"
#include "engine/movie/swf/format/SwfData.h"
#include "engine/movie/swf/display/SwfDisplay.h"
#include "engine/movie/swf/display/SwfField.h"
#include "engine/movie/swf/display/SwfRender.h"
#include "engine/movie/swf/display/SwfSound.h"
#include "engine/movie/swf/display/SwfText.h"

namespace zel {

class TSwfMachine;

class TSwfFilm final : public TFlashFilm {
 public:
  using TValue = TSwfValue;
  using TInstance = TSwfInstance;
  using TClip = TSwfClip;

  // Limits that keep a film from freezing or exhausting the engine.
  // Work is counted in units: one a call, one for every kActionsPerUnit plain actions (long
  // scripts of small steps are common and cheap), more for the actions that build or walk much
  // (bytes of text copied, elements of arrays copied, entries of display lists walked, clips
  // made). One script (a frame's actions, a handler, a listener, an interval) past its budget
  // is stopped and never runs again; a frame's or event's scripts together have a larger one,
  // past which the rest of that frame's scripts wait for the next. The film plays on; only a
  // timeline past the frame's budget by itself halts it. A script of millions of plain actions
  // or a million calls fits; one past kUntimedUnits that has run longer than kScriptMs by the
  // script clock is stopped too.
  static constexpr int64_t kActionBudget = 3000000;
  static constexpr int64_t kFrameBudget = 2 * kActionBudget;
  static constexpr int64_t kBytesPerUnit = 64;
  static constexpr int64_t kActionsPerUnit = 16;
  static constexpr int64_t kElementsPerUnit = 2;
  static constexpr int64_t kWalkPerUnit = 8;
  static constexpr int64_t kClipUnits = 50;
  static constexpr int64_t kScriptMs = 200;
  // The work every script may do whatever the clock says: the clock bounds only what is past it.
  static constexpr int64_t kUntimedUnits = 500000;
  // The same, as the player uses it: the fuzzers lower it, since under the sanitizers the
  // untimed work alone takes tens of seconds.
  static int64_t UntimedUnits;
  static constexpr int64_t kClockUnits = 4096;  // work between two looks at the clock
  // The clock that bounds a script's time, in milliseconds: the machine's steady clock unless
  // set (tests stand it still, so that only the work counted stops their scripts).
  static int64_t (*ScriptClock)();
  // A film's frames together get at most kSharePercent of the main thread, by the script clock:
  // their work is paid from a credit that time fills at that rate (up to the share of
  // kShareWindowMs); while it is spent, the film's frames wait, so that the film slows and the
  // host stays responsive. The conformance runner, which plays every frame, turns it off.
  static constexpr int64_t kSharePercent = 50;
  static constexpr int64_t kShareWindowMs = 1000;
  bool ShareThread = true;
  // Frames the share held back (for tests and tools).
  int64_t FramesWaited() const { return framesWaited_; }
  // The decoded pictures of the player's film and of every film and picture loaded, alive at
  // once (4 bytes a pixel): a load past it is refused, one released gives its pixels back.
  static constexpr int64_t kMaxLivePixels = 48ll << 20;
  // Pixels decoded by the loads of one frame or event: the loads after it wait for the next
  // frame (a refused load counts as much as it might have decoded).
  static constexpr int64_t kFramePixels = 16ll << 20;
  // The pixels charged now (for tests and tools).
  int64_t LivePixels() const { return *livePixels_; }
  static constexpr size_t kMaxStack = 4096;
  static constexpr size_t kMaxString = 65535;
  static constexpr size_t kMaxVariables = 65536;
  static constexpr int kMaxDrawDepth = kSwfMaxNesting;
  static constexpr int kMaxCatchUpFrames = 4;
  static constexpr size_t kMaxQueuedCommands = 256;
  static constexpr int64_t kMaxClips = 20000;  // sprites alive at once
  static constexpr int32_t kMaxClipsPerFrame = 2000;  // made by actions in one frame or event
  static constexpr int64_t kMaxDrawn = 1 << 20;  // edges and styles the actions drew, alive at once

  TSwfFilm();
  ~TSwfFilm() override;
  TSwfFilm(const TSwfFilm&) = delete;
  TSwfFilm& operator=(const TSwfFilm&) = delete;

  // Reads the film; false (and nothing loaded) with the reason in Error. The first frame is
  // entered at once, or (as the control does) by EnterFirstFrame, the first step or a goto.
  bool Load(const std::vector<uint8_t>& data, bool enterFirstFrame = true) override;
  const std::string& LoadError() const override { return Error; }
  int32_t FilmVersion() const override { return movie_.Version; }
  void EnterFirstFrame() override;
  bool Entered() const override { return entered_; }
  // Grows whenever a frame is entered or actions run: the picture may have changed.
  uint64_t Changes() const override { return changes_; }
  // Why the film stopped for good (a film past one of the limits); empty while it plays on.
  const std::string& Halted() const override { return halted_; }
  std::vector<std::string> TakeNotices() override;
  // Why a script was first stopped while the film played on; empty while none was.
  const std::string& ScriptStopped() const override { return scriptStopped_; }
  bool Loaded() const { return loaded_; }
  const TSwfMovie& Movie() const { return movie_; }
  std::string Error;

  // The control's operations.
  void Play() override;
  void Stop() override;
  void Rewind() override;
  void GotoFrame(int32_t frame) override;  // clamped to the film's frames
  int32_t CurrentFrame() const override { return root_ ? root_->Frame : 0; }
  int32_t TotalFrames() const override;
  bool IsPlaying() const override { return loaded_ && root_ && root_->Playing; }
  void SetVariable(const std::string& name, const std::string& value) override;
  // "" for an unknown name.
  std::string GetVariable(const std::string& name) override;
  bool Loop = false;
  // Date: the moment scripts read as now, in milliseconds from 1970 (UTC); NaN: the clock's.
  double DateNowMs = std::numeric_limits<double>::quiet_NaN();
  // A variable seen from a clip (a plain name, or a path as actions write it), as text: ""
  // when unset. For text fields bound to a variable; setting stores the text as a string.
  std::string ClipVariable(TSwfClip& clip, const std::string& name);
  void SetClipVariable(TSwfClip& clip, const std::string& name, const std::string& value);

  // Time passes: frames step at the film's rate.
  void Advance(int32_t elapsedMs) override;
  // One frame of the root and every sprite, then their actions.
  void StepFrame();

  // Draws the stage fitted into width x height (aspect kept, centred, background around it)
  // into premultiplied ARGB words (stride in bytes).
  // False when the buffer already holds this very picture (nothing changed): not drawn again.
  bool Render(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) override;
  // The next Render draws whatever it finds.
  void Invalidate() { renderer_->Invalidate(); }
  // The pixels of the pictures the renderer keeps copied in other colours.
  size_t CachedBitmapPixels() const { return renderer_->CachedBitmapPixels(); }

  // The pointer in the last rendered surface's pixels; clicks on buttons run their actions.
  void MouseMove(double x, double y) override;
  void MouseButton(bool down) override;
  void MouseWheel(int32_t delta) override;
  void KeyDown(int32_t code, int32_t ascii) override { KeyEvent(code, ascii, true); }
  void KeyUp(int32_t code, int32_t ascii) override { KeyEvent(code, ascii, false); }
  // A character typed (a Unicode code point): it goes into the focused input field.
  void TextInput(uint32_t codepoint) override;
  // Text editing commands on the focused field, as the host's edit keys give them: "SelectAll",
  // "Copy", "Cut" and "Paste", through the host's clipboard text.
  void SetClipboard(const std::string& text);
  const std::string& Clipboard() const { return clipboard_; }
  void TextControl(const std::string& command);
  // An input method's text being composed (empty: none), shown in the focused input field with
  // the caret at cursor (-1: its end); it counts as typed when the field loses the focus.
  void ImePreedit(const std::string& text, int32_t cursor);
  bool KeyIsDown(int32_t code) const { return code >= 0 && code < 256 && keys_[static_cast<size_t>(code)]; }
  // Each press of a key (or mouse button) turns its toggle over, as the system keeps it.
  bool KeyIsToggled(int32_t code) const { return code >= 0 && code < 256 && toggled_[static_cast<size_t>(code)]; }
  // The film asked to hide the pointer over it (Mouse.hide).
  bool PointerHidden() const override { return pointerHidden_; }

  // FSCommands raised by getURL("FSCommand:..."), oldest first, taken by the host.
  std::vector<std::pair<std::string, std::string>> TakeCommands() override;
  // Other getURL targets are not followed; the last one is kept for tests.
  std::string LastUrl;
  // A page the film asked to open in a window (never opened): its address, the window as Flash
  // names it ("_blank" however spelt), the method ("" without variables, "GET", "POST") and the
  // variables it sends. A tool may log it.
  struct TNavigation {
    std::string Url, Target, Method;
    std::vector<std::pair<std::string, std::string>> Params;
  };
  std::function<void(const TNavigation&)> OnNavigate;
  // The net family's stand-ins for what the player never opens itself (a tool may answer them;
  // unset, every dialog is cancelled and nothing arrives). A file dialog the film opens
  // (FileReference, FileReferenceList) gives the names chosen, none when cancelled; a save
  // dialog offers the film's default name.
  struct TFileDialog {
    bool Save = false, Multiple = false;
    std::string DefaultName;
    std::vector<std::pair<std::string, std::string>> Filters;  // description, extensions
  };
  std::function<std::vector<std::string>(const TFileDialog&)> OnFileDialog;
  // A file downloaded from an address: true when it arrives, with its size.
  std::function<bool(const std::string& url, size_t& bytes)> OnFetch;
  // A request the film sends a server (a remote call's AMF packet); nothing answers it. A tool
  // may log it.
  struct TRequest {
    std::string Url, Method, MimeType;
    std::string Body;
  };
  std::function<void(const TRequest&)> OnRequest;
  // What the player calls itself, as System.capabilities.version and $version give it.
  static constexpr const char* kVersionString = "LNX 32,0,0,0";
  // Where the film's trace() lines go, whole: the engine's debug output when unset (cut to a
  // line's worth), a tool's own reader when set.
  std::function<void(const std::string&)> OnTrace;
  void Trace(const std::string& text);

  // How the film reads the files it loads (XML, LoadVars): a name relative to the film, as the
  // host allows it; none means loads find nothing.
  void SetFileAccess(TFilmFileReader reader) override { readFile_ = std::move(reader); }
  // A line for the engine's log (a refused load), taken with the notices.
  void Note(const std::string& line);

  // The address the film was given under ("file:///name.swf"): films and pictures loaded
  // into clips and levels are named relative to it (their _url).
  void SetFilmName(const std::string& name) override;
  const std::string& FilmUrl() const { return url_; }

  // Tells how many frames are due for the given time (for tests).
  int32_t FramePeriodMs() const;

  // The film's sound: the next frames of 44100 Hz 16-bit stereo, and whether any plays.
  void RenderSound(int16_t* out, size_t frames) override;
  // Milliseconds of the film's time: what Advance has been handed since the film was read.
  int64_t Time() const { return timeMs_; }
  bool SoundActive() const override;
  const TSwfMixer& Sound() const { return *sound_; }

  // What the film learns of the machine it plays on (System.capabilities, sandboxType): the
  // screen's size in pixels (the stage's until the host tells), and whether the film asked for
  // the network rather than local files.
  void SetScreen(int32_t width, int32_t height) {
    screenWidth_ = width;
    screenHeight_ = height;
  }
  int32_t ScreenWidth() const;
  int32_t ScreenHeight() const;

  // What the action machine asks of the film it plays: its clips and the timelines' events,
  // paths and variables, clips made and removed, text fields, films loaded, the budgets its
  // scripts spend and their stopping, focus and input state, sound. The machine reads and
  // writes the film's state only through these.
  using TClipPtr = std::shared_ptr<TClip>;
  struct TPending {
    TPending(std::weak_ptr<TClip> clip, const std::vector<uint8_t>* actions,
             TClipPtr hold = nullptr, const char* handler = nullptr)
        : Clip(std::move(clip)), Actions(actions), Hold(std::move(hold)), Handler(handler) {}
    std::weak_ptr<TClip> Clip;
    const std::vector<uint8_t>* Actions = nullptr;
    // A clip gone from the display list is held until its unload events have run.
    TClipPtr Hold;
    // Without actions: the clip's handler of this name is called.
    const char* Handler = nullptr;
    // Runs before every entry of a lower one: kInitialize, then kConstruct, then the rest.
    uint8_t Priority = 0;
    // A clip of a registered class: its constructor is called on it (before construct events).
    bool Construct = false;
    // A button's handler (Handler) is called on it, on the clip's display list.
    std::shared_ptr<TSwfButtonRef> Button;
  };
  static constexpr uint8_t kConstruct = 1, kInitialize = 2;
  // The actions waiting to run: one line per priority, so that queueing ahead of the lower ones
  // costs no walk however many wait.
  class TPendingQueue {
   public:
    void push_back(TPending p) { Push(std::move(p), 0); }
    void Push(TPending p, uint8_t priority) {
      p.Priority = std::min<uint8_t>(priority, kInitialize);
      lines_[p.Priority].push_back(std::move(p));
    }
    bool empty() const { return size() == 0; }
    size_t size() const { return lines_[0].size() + lines_[1].size() + lines_[2].size(); }
    void clear() {
      for (auto& line : lines_) line.clear();
    }
    // The first to run: the oldest of the highest priority.
    TPending& front() { return Line().front(); }
    void pop_front() { Line().pop_front(); }
    // Calls f on each in the order they run, until it answers true.
    template <class F>
    bool Any(F&& f) const {
      for (size_t i = std::size(lines_); i-- > 0;)
        for (const TPending& p : lines_[i])
          if (f(p)) return true;
      return false;
    }

   private:
    std::deque<TPending>& Line() {
      for (size_t i = std::size(lines_); i-- > 0;)
        if (!lines_[i].empty()) return lines_[i];
      return lines_[0];
    }
    std::deque<TPending> lines_[kInitialize + 1];
  };
  const TClipPtr& Root() const { return root_; }
  const std::map<int32_t, TInstance>& Levels() const { return levels_; }
  const TPendingQueue& Pending() const { return pending_; }
  // Frames stepped since the film was read.
  uint64_t Steps() const { return step_; }
  // The picture may have changed.
  void Touch() { ++changes_; }

  // Budgets and stopping.
  void Halt(const std::string& why);
  // A line for the host's log, unless the film has said it already.
  void Notice(const std::string& line);
  // An FSCommand for the host; past kMaxQueuedCommands waiting it is dropped (and said once).
  void QueueCommand(std::string command, std::string arguments);
  // The running script stops (for good: it never runs again); the film plays on.
  void StopScript(const std::string& why, bool forGood);
  // Whether work may go on: the film is not halted and the running script not stopped.
  bool Working() const { return halted_.empty() && !stopping_; }
  // False (the script stopped, or the film halted) once a script's or a frame's work is past
  // its budget.
  bool Spend(int64_t units = 1) {
    // A script with credit left and no look at the clock due only counts down.
    if (scripts_ > 0 && Working()) {
      const int64_t script = budget_ - units, frame = frameBudget_ - units;
      const bool timed = kActionBudget - script > UntimedUnits;
      if (script > 0 && frame > 0 && (!timed || sinceClock_ + units < kClockUnits)) {
        budget_ = script;
        frameBudget_ = frame;
        if (timed) sinceClock_ += units;
        return true;
      }
    }
    return SpendChecked(units);
  }
  // Charges one plain action: a unit for every kActionsPerUnit of them.
  bool SpendAction() { return ++actions_ % kActionsPerUnit != 0 ? Working() : Spend(1); }
  // The plain actions counted, for a loop that counts them itself between the handlers it calls
  // and charges every kActionsPerUnit-th as SpendAction does.
  int64_t& ActionCount() { return actions_; }
  // Charges the work of copying so many elements and bytes, or walking so many entries.
  bool SpendWork(size_t elements, size_t bytes) {
    const int64_t units = static_cast<int64_t>(elements / kElementsPerUnit + bytes / kBytesPerUnit);
    return units == 0 ? Working() : Spend(units);
  }
  bool SpendWalk(size_t entries);
  // Scripts run one inside another; the outermost begins with a whole budget and the script
  // clock, unless the film halted, the frame's work is spent or it is barred (stopped for good
  // before). False: the script does not run. Each script run leaves; true when the outermost
  // leaves stopped for good.
  bool EnterScript(bool barred);
  bool LeaveScript();
  int32_t ScriptsRunning() const { return scripts_; }
  bool FrameSpent() const { return frameSpent_; }

  // Paths and variables.
  TClip* ResolveTarget(TClip* from, const std::string& path);
  TClip* PathStep(TClip* clip, std::string_view part, bool first);
  TClip* ResolvePathVar(TClip* from, const std::string& full, std::string& var);
  TValue GetVar(TClip* from, const std::string& name);
  void SetVar(TClip* from, const std::string& name, const TValue& value);
  TSwfKey Key(const std::string& name) const;
  std::string TargetPath(const TClip* clip) const;
  // Display list: whether a character placed is no script object (shapes, static text).
  bool PlainCharacter(uint16_t id) const;
  // The clip's path as Flash 5 and later write it ("_level0.a.b").
  std::string DotPath(const TClip* clip) const;
  TValue GetProperty(TClip* clip, int index);
  void SetProperty(TClip* clip, int index, const TValue& value);

  // Clips made and removed, and their events.
  // Clips made and removed by actions (depths as the actions count them, from -16384).
  TClip* DuplicateClip(TClip& clip, const std::string& name, int32_t depth);
  TClip* AttachClip(TClip& parent, const std::string& exported, const std::string& name,
                    int32_t depth);
  void RemoveClip(TClip& clip);
  void SwapDepths(TClip& clip, int32_t depth);
  void GotoClipFrame(TClip& clip, int32_t frame);
  // Whether the clip is still on the root's display list, however deep.
  bool OnStage(const TClip& clip) const;
  void RunPending();
  // Queues the clip's event actions for the event bits.
  void QueueClipEvent(TClip& clip, uint32_t event, uint8_t priority = 0);
  void QueueLoad(TClip& clip);
  // Queues actions behind those of the same priority and ahead of the lower ones.
  void Queue(TPending p, uint8_t priority = 0);
  // The sprite at the depth leaves the clip's display list: its unload events and those of
  // the sprites inside it are queued (unless it never showed), and it no longer names the
  // clip as its parent.
  void Unplace(TClip& clip, int32_t depth, bool unload = true);
  void RunActions(TClip& clip, const std::vector<uint8_t>& code);
  TClipPtr SharedOf(TClip* clip);
  bool IsButton(const TInstance& inst) const;
  bool IsVideo(const TInstance& inst) const;
  // Whether the clip holds a button's sprites (it stands for the button as their parent).
  static bool IsStates(const TClip& clip) { return clip.Owner && clip.Owner->States.get() == &clip; }
  // Dragging: the dragged clip follows the pointer; its drop target is the clip under it.
  void StartDrag(TClip& clip, bool lockCenter, bool constrain, double left, double top,
                 double right, double bottom);
  void StopDrag();

  // Bounds in twips: of the clip's own content, and on the stage; the clip-to-stage matrix.
  // The walk is charged to the frame's work.
  // Strokes reach past the edges by half their width; without them, the edges' box.
  bool LocalBounds(const TClip& clip, TSwfRect& out, bool strokes = true);
  bool StageBounds(const TClip& clip, TSwfRect& out);
  TSwfMatrix StageMatrix(const TClip& clip) const;
  // Whether a shape of the clip covers a point of the stage (twips), not only its box.
  bool HitShape(const TClip& clip, double x, double y);
  bool CharacterBounds(const TSwfMovie& film, uint16_t id, const TSwfMatrix& m, TSwfRect& out,
                       bool& any, int depth) const;
  // An empty clip's bounds as Flash 8 and later give them, once any such code asked.
  bool WideEmptyBounds() const { return wideEmptyBounds_; }
  void SetWideEmptyBounds(bool wide) { wideEmptyBounds_ = wide; }
  // Edges and styles the actions drew, alive at once, kept by the drawings.
  const std::shared_ptr<int64_t>& Drawn() const { return drawn_; }
  TSwfRenderer& Renderer() { return *renderer_; }

  // Text fields (SwfFields.cpp).
  TSwfField* CreateField(TClip& parent, const std::string& name, int32_t depth, double x, double y,
                         double width, double height);
  TSwfField* DuplicateField(TSwfField& f, const std::string& name, int32_t depth);
  // An HTML field's formatted text: as kept, or read from the variable that holds other HTML.
  std::shared_ptr<const TSwfRichText> FieldRich(TSwfField& f);
  void SetFieldRich(TSwfField& f, TSwfRichText rich);
  // The formats new text takes in a field.
  static TSwfCharFormat FieldCharFormat(const TSwfField& f);
  static TSwfParaFormat FieldParaFormat(const TSwfField& f);
  TSwfTextLayout FieldLayout(TSwfField& f);
  std::string FieldText(TSwfField& f);
  // The length of a field's text as selections, carets and maxChars count it: UTF-16 units from
  // version 6, bytes before.
  int32_t FieldLength(TSwfField& f);
  void SetFieldText(TSwfField& f, std::string text, bool html);
  void ReplaceSelection(TSwfField& f, const std::string& with);
  // A field with autoSize takes the size of its text.
  void AutoSizeField(TSwfField& f);
  void WriteFieldVariable(TSwfField& f, const TValue& value);

  // Films and pictures loaded into clips and levels (SwfLoading.cpp).
  // The film of a clip's timeline, the address it came from and its size in bytes.
  const TSwfMovie& FilmOf(const TClip& clip) const;
  std::string UrlOf(const TClip& clip) const;
  size_t BytesOf(const TClip& clip) const;
  // The version of the film whose actions run now: each film's code keeps its own rules.
  uint8_t Version() const { return running_ ? running_->Version : RootVersion(); }
  // The version of the film at level 0, whose rules hold where no one film's code decides: a
  // film loaded in its place brings its own once it starts to come.
  uint8_t RootVersion() const { return rootVersion_ ? rootVersion_ : movie_.Version; }
  // The clip _root names from a clip: its level, or the clip a film was loaded into when that
  // clip has _lockroot.
  TClip* RootOf(TClip* clip);
  // The topmost clip above a clip (its level), and the level clip of a number (made when asked).
  TClip* TopOf(TClip* clip) const;
  // The clip the clip's film was loaded into (its level or the root for the player's film).
  TClip* FilmTop(TClip* clip) const;
  TClip* LevelClip(int32_t level, bool make);
  int32_t LevelOf(const TClip* top) const;
  // A name relative to the film as an address ("file:///a/b.swf").
  std::string ResolveUrl(const std::string& name) const;
  // Reads a loaded file as a film or a picture; null (why said) when it is neither or past the
  // budgets.
  std::shared_ptr<const TSwfLoadedFilm> MakeFilm(std::vector<uint8_t>& bytes, const std::string& url,
                                                 const TClip* into, std::string& why);
  // The clip's content gives way to the film (none: it is left empty): its clips leave with
  // their unload events, its variables and script object go, its name, depth, transform and
  // event actions stay; the film's first frame is entered.
  void ReplaceContent(TClip& clip, std::shared_ptr<const TSwfLoadedFilm> film, const std::string& url);
  // The level leaves the stage (level 0: the film's content is emptied).
  void UnloadLevel(int32_t level);
  // Whether this frame's loads have decoded their share: the rest wait.
  bool LoadsSpent() const { return framePixels_ >= kFramePixels; }
  // The film whose code runs now (null: the root's rules).
  const TSwfMovie* Running() const { return running_; }
  void SetRunning(const TSwfMovie* film) { running_ = film; }
  void SetRootVersion(uint8_t version) { rootVersion_ = version; }
  const TFilmFileReader& FileAccess() const { return readFile_; }

  // Focus and input.
  std::shared_ptr<TClip> FocusClip() const { return focus_.lock(); }
  void SetFocusClip(const std::shared_ptr<TClip>& clip) { focus_ = clip; }
  std::shared_ptr<TSwfField> FocusField() const { return focusField_.lock(); }
  void SetFocusField(const std::shared_ptr<TSwfField>& field) { focusField_ = field; }
  std::shared_ptr<TSwfButtonRef> FocusButton() const { return focusButton_.lock(); }
  void SetFocusButton(const std::shared_ptr<TSwfButtonRef>& button) { focusButton_ = button; }
  bool FocusShown() const { return focusShown_; }
  void SetFocusShown(bool shown) { focusShown_ = shown; }
  bool Tabbing() const { return tabbing_; }
  void SetTabbing(bool tabbing) { tabbing_ = tabbing; }
  void FocusRoll(const TClipPtr& clipBefore, const std::shared_ptr<TSwfButtonRef>& buttonBefore);
  int32_t KeyCode() const { return keyCode_; }
  int32_t KeyAscii() const { return keyAscii_; }
  // The pointer in the last rendered surface's pixels, and the stage-to-surface matrix.
  double MouseX() const { return mouseX_; }
  double MouseY() const { return mouseY_; }
  const TSwfMatrix& View() const { return view_; }
  void SetPointerHidden(bool hidden) { pointerHidden_ = hidden; }

  // Sound and quality.
  TSwfMixer& Sound() { return *sound_; }
  void StartExportedSound(const std::string& name, int32_t loops, double offsetSeconds);
  void StopExportedSound(const std::string& name);
  int Quality() const { return quality_; }
  void SetQuality(int quality) { quality_ = quality; }

 private:
  void ResetRoot(bool enter);
  // A frame's or an event's work starts: the budgets are whole again.
  void BeginWork();
  std::shared_ptr<TClip> NewClip();
  void ExecuteFrame(TClip& clip, int32_t frame, bool withActions);
  void PlaceControl(TClip& clip, const TSwfControl& c, std::map<int32_t, TInstance>* reuse);
  // A text field placed on the clip sets the variable it shows from its initial text.
  void InitFieldVariable(TClip& clip, const TSwfEditText& field);
  void AdvanceClip(TClip& clip);
  // One frame of every clip on the stage, with their enterFrame events.
  void AdvanceAll();
  // A sprite placed on a timeline: its initialize, construct and load events and handlers.
  void QueueBirth(TClip& clip);
  // Takes the clips kept for their unload events off their parents' lists.
  void DropUnloaded();
  void DropKept(TClip& parent, std::map<int32_t, TInstance>::iterator at);
  void QueueUnload(TClip& clip, int depth);
  // A clip leaving the display list, and the clips inside it, keep the paths they had.
  void KeepPaths(TClip& clip, int depth);
  void KeyEvent(int32_t code, int32_t ascii, bool down);
  // Queues the key-press actions of buttons and placed sprites for the key (the format's code).
  void QueueKeyPress(TClip& clip, int32_t key, int depth);
  void DragStep();
  // The innermost clip holding the topmost shape under the pointer (skip and what it holds
  // left out).
  TClip* ClipUnderPointer(TClip& clip, const TSwfMatrix& m, const TClip* skip, int depth);
  // The pointer on the stage, in twips.
  void StagePointer(double& x, double& y) const;
  // Every clip, parents before children, topmost depth last.
  void AllClips(std::vector<TClipPtr>& out);
  // The topmost clip under the pointer that answers pointer events.
  TClip* PointerClip(TClip& clip, const TSwfMatrix& m, int depth);
  // Whether a shape of the clip covers the point (x, y) of the window.
  bool HitClip(const TClip& clip, const TSwfMatrix& m, int depth, double x, double y);
  bool AnswersPointer(TClip& clip);
  void ClipPointer(TClip* clip, const char* handler, uint32_t event);
  void SoundControl(TClip& clip, const TSwfControl& c);

  // Values.
  double ToNumber(const TValue& v) const;
  std::string ToString(const TValue& v) const;
  TValue Bool(bool b) const;
  static TValue Num(double n);
  static TValue Str(std::string s);

  // A clip placed by actions on the parent's display list.
  TClip* PlaceNew(TClip& parent, uint16_t character, const std::string& name, int32_t depth,
                  const TInstance* like);

  // Text fields (SwfFields.cpp): made on a display list, their text as stored (HTML for HTML
  // fields) and as plain text, the variable they are bound to following both ways.
  TSwfField* MakeField(TClip& parent, TInstance& inst, const TSwfEditText& def);
  std::string FieldRaw(TSwfField& f);
  // Editing keys (arrows, Home, End, Backspace, Delete) on the focused field; a new line comes
  // as typed text.
  bool FieldKey(int32_t code);
  // The topmost field under the pointer; a click there gives it the focus, the caret at its end.
  // The field under the pointer, and where in it (twips of the field) when asked.
  std::shared_ptr<TSwfField> FieldUnderPointer(TClip& clip, const TSwfMatrix& m, int depth, double* at = nullptr);
  void ClickFields();
  // Where the caret goes in a field for the pointer, wherever the pointer is.
  int32_t CaretUnderPointer(TSwfField& f);

  // Buttons.
  void ButtonTransition(TClip* owner, TInstance* button, uint16_t condition);
  // The sprites of the button's state showing become its children, placed and removed as the
  // state changes; those of a button leaving its place are unloaded and stop.
  void ButtonStates(TClip& owner, TInstance& button);
  void UnplaceStates(TInstance& button);
  // Walks take a button's sprites as they take a clip's.
  static void PushStates(TClip& states, std::vector<TClip*>& walk) {
    for (auto it = states.DisplayList.rbegin(); it != states.DisplayList.rend(); ++it) {
      if (it->second.Clip) walk.push_back(it->second.Clip.get());
      if (it->second.States && states.Level < kMaxDrawDepth) PushStates(*it->second.States, walk);
    }
  }

  // Films and pictures loaded into clips and levels (SwfLoading.cpp).
  static constexpr int kMaxFilmNesting = 8;  // films loaded inside films loaded...
  static constexpr int64_t kMaxFilmLoads = 4096;  // in one play of the film
  static constexpr int64_t kMaxLoadedBytes = 64ll << 20;  // loaded films alive at once, as read
  // Fills the film's imported ids with the characters the films it names export; each of those
  // films is read (and charged) once, its own imports resolved in turn, a few films deep.
  void ResolveImports(TSwfMovie& movie, const std::string& address);
  // A frame's initialising actions: a sprite's, or those of the films an import read.
  void InitControl(TClip& clip, const TSwfControl& c);
  static constexpr size_t kMaxImportDepth = 4;
  std::vector<std::string> importChain_;
  bool importsResolved_ = false;
  std::map<int32_t, TInstance> levels_;
  const TSwfMovie* running_ = nullptr;
  std::string url_ = "file:///film.swf";
  size_t bytes_ = 0;
  int64_t filmLoads_ = 0;
  uint64_t filmSerial_ = 0;
  // An empty clip's bounds as Flash 8 and later give them, once any such code asked.
  bool wideEmptyBounds_ = false;
  std::shared_ptr<int64_t> loadedBytes_ = std::make_shared<int64_t>(0);
  // The pixels of the films alive, kept by the loaded films themselves; those of the player's
  // film; those the loads of this frame decoded.
  std::shared_ptr<int64_t> livePixels_ = std::make_shared<int64_t>(0);
  int64_t filmPixels_ = 0;
  int64_t framePixels_ = 0;
  // Files refused (by a hash of their bytes), with the pixels they had room for and why: read
  // again with no more room they are refused again, without decoding.
  std::map<uint64_t, std::pair<int64_t, std::string>> refused_;
  // Edges and styles the actions drew, alive at once, kept by the drawings.
  std::shared_ptr<int64_t> drawn_ = std::make_shared<int64_t>(0);

  TSwfMovie movie_;
  bool loaded_ = false;
  TClipPtr root_;
  uint8_t rootVersion_ = 0;  // none: the first film's
  TInstance rootInstance_;
  TPendingQueue pending_;
  // Clips removed while their unload events were due: kept below their old depth until the
  // next frame begins.
  std::vector<std::weak_ptr<TSwfClip>> unloaded_;
  std::vector<std::pair<std::string, std::string>> commands_;
  // Spend with every limit and the clock looked at.
  bool SpendChecked(int64_t units);
  int64_t budget_ = kActionBudget;  // of the running script
  int64_t frameBudget_ = kFrameBudget;
  int64_t actions_ = 0;  // plain actions run, charged a unit at a time
  int32_t scripts_ = 0;  // scripts running, one inside another
  int64_t scriptStartMs_ = 0;  // when the outermost script running began, by ScriptClock
  int64_t sinceClock_ = 0;     // units spent since the clock was last looked at
  bool stopping_ = false, stopForGood_ = false, frameSpent_ = false;
  std::string scriptStopped_;
  int32_t clipsMade_ = 0;
  bool entered_ = false;
  uint64_t changes_ = 0;
  std::string halted_;
  TFilmFileReader readFile_;
  std::set<std::string> noticed_;
  std::vector<std::string> notices_;
  size_t notesWaiting_ = 0;
  int64_t timeMs_ = 0;
  // The share's credit in milliseconds times percent, and when the clock was last read.
  int64_t shareCredit_ = kShareWindowMs * kSharePercent;
  int64_t shareSeen_ = 0;
  bool shareStarted_ = false;
  int64_t framesWaited_ = 0;
  int64_t LookAtShare();
  // Input runs the film's handlers out of the same share: while it is spent, input waits in
  // order (a pointer's moves merged into one) and runs as the share comes back, before frames.
  static constexpr size_t kMaxHeldInput = 256;
  struct THeldInput {
    std::function<void()> Run;
    bool Move = false;
  };
  std::deque<THeldInput> heldInput_;
  bool heldDown_ = false;  // the button as the held events leave it
  int32_t inputDepth_ = 0;
  int64_t inputStart_ = 0;
  // True when the event was held for later (run then by RunHeldInput). A press or release
  // (button 1 or 0) that changes nothing is dropped: a move does what it would.
  bool HoldInput(std::function<void()> event, bool move, int button = -1);
  void RunHeldInput();
  // Brackets an input event's work, charged to the share once the outermost event ends.
  class TInputWork {
   public:
    explicit TInputWork(TSwfFilm& film);
    ~TInputWork();
    TInputWork(const TInputWork&) = delete;
    TInputWork& operator=(const TInputWork&) = delete;

   private:
    TSwfFilm& film_;
  };
  // The sprites alive, counted by the clips themselves.
  std::shared_ptr<int64_t> clipCount_ = std::make_shared<int64_t>(0);
  uint64_t step_ = 0;
  double timeDebt_ = 0;
  // The last render's stage-to-surface matrix, for the pointer.
  TSwfMatrix view_;
  double mouseX_ = -1e9, mouseY_ = -1e9;
  bool mouseDown_ = false;
  std::weak_ptr<TClip> hotOwner_;
  int32_t hotDepth_ = 0;
  bool hasHot_ = false;
  std::weak_ptr<TClip> pressedButtonOwner_;
  uint16_t pressedButtonDepth_ = 0;
  // Input: the button under the pointer (its character and state, 0 up, 1 over, 2 down: a
  // button placed again at its depth keeps it), whether one takes presses made elsewhere, and
  // the focus moving off a clip or button onto another, which rolls out of the one and over
  // the other (at once while the Tab key moves it, else with the queued actions).
  uint16_t hotCharacter_ = 0;
  uint8_t hotState_ = 0;
  bool tabbing_ = false;
  bool TrackedAsMenu(const TClip& owner, const TInstance& button) const;
  std::weak_ptr<TClip> hotClip_, pressedClip_;
  std::array<bool, 256> keys_{}, toggled_{};
  int32_t keyCode_ = 0, keyAscii_ = 0;
  std::weak_ptr<TClip> focus_;
  std::weak_ptr<TSwfButtonRef> focusButton_;
  // The focus shows (set by the keyboard or the actions, hidden by the pointer moving): only
  // then do the keys reach the focused clip; _focusrect of the film.
  bool focusShown_ = false, focusRect_ = true;
  double soundBufTime_ = 5;  // _soundbuftime, in seconds: one for the whole player
  int quality_ = 2;  // _quality: LOW, MEDIUM, HIGH or BEST, one for the whole player
  bool keyPressButton_ = false;  // a button took the key press being handed out
  std::weak_ptr<TSwfField> focusField_;
  std::weak_ptr<TSwfField> selecting_;  // the field the held pointer drags a selection in
  std::string clipboard_;
  uint32_t keyPressTaken_ = 0;  // the character of the last key pressed that a handler took
  bool pointerHidden_ = false;
  struct TDrag {
    std::weak_ptr<TClip> Clip;
    bool Constrain = false;
    double Dx = 0, Dy = 0;  // twips from the pointer to the clip's origin
    double Left = 0, Top = 0, Right = 0, Bottom = 0;  // twips in the parent
  } drag_;
  std::set<std::pair<uint64_t, uint16_t>> initDone_;  // by film (its serial, 0 the player's) and sprite
  uint32_t instances_ = 0;  // sprites the timelines placed without a name: "instance1"...
  // Display list: the furthest frame of the film's own timeline entered.
  uint32_t rootReached_ = 0;
  std::unique_ptr<TSwfRenderer> renderer_;
  std::unique_ptr<TSwfMixer> sound_;
  std::unique_ptr<TSwfMachine> vm_;
  int32_t screenWidth_ = 0, screenHeight_ = 0;
};

}  // namespace zel
