#pragma once

// The SWF player: the display list and timelines of a film read by the SWF reader, its
// Flash-4-level actions, its buttons under the pointer, and drawing with cairo into a
// premultiplied ARGB buffer. It has no clock of its own: the host hands it elapsed time.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/movie/SwfData.h"
#include "engine/movie/SwfSound.h"

namespace zel {

class TSwfPlayer {
 public:
  struct TValue {
    enum Type : uint8_t { Undefined, String, Number, Boolean } T = Undefined;
    std::string S;
    double N = 0;
  };
  struct TClip;
  struct TInstance {
    uint16_t CharacterId = 0;
    uint16_t Depth = 0;
    TSwfMatrix Matrix;
    TSwfCxform Cxform;
    uint16_t Ratio = 0;
    uint16_t ClipDepth = 0;
    std::string Name;
    bool Visible = true;
    uint8_t ButtonState = 0;  // 0 up, 1 over, 2 down
    std::shared_ptr<TClip> Clip;  // sprites
    TInstance() = default;
    TInstance(const TInstance&) = default;
    TInstance& operator=(const TInstance&) = default;
    // A sprite outliving its place (held by running actions) forgets it.
    ~TInstance();
  };
  struct TClip {
    const TSwfTimeline* Timeline = nullptr;
    std::map<uint16_t, TInstance> DisplayList;
    int32_t Frame = 0;  // 0-based
    bool Playing = true;
    uint64_t PlacedStep = 0;  // a sprite placed in a frame step starts in the next one
    TClip* Parent = nullptr;
    TInstance* Owner = nullptr;  // null once its place is gone
    int32_t Level = 0;
    std::map<std::string, TValue> Variables;
    ~TClip();
  };

  // Limits that keep a film from freezing or exhausting the engine.
  static constexpr int32_t kActionBudget = 200000;  // per frame or event
  static constexpr size_t kMaxStack = 4096;
  static constexpr size_t kMaxString = 65535;
  static constexpr size_t kMaxVariables = 65536;
  static constexpr int kMaxDrawDepth = 32;
  static constexpr int kMaxCatchUpFrames = 4;
  static constexpr size_t kMaxQueuedCommands = 256;

  TSwfPlayer();
  ~TSwfPlayer();
  TSwfPlayer(const TSwfPlayer&) = delete;
  TSwfPlayer& operator=(const TSwfPlayer&) = delete;

  // Reads the film; false (and nothing loaded) with the reason in Error.
  bool Load(const std::vector<uint8_t>& data);
  bool Loaded() const { return loaded_; }
  const TSwfMovie& Movie() const { return movie_; }
  std::string Error;

  // The control's operations.
  void Play();
  void Stop();
  void Rewind();
  void GotoFrame(int32_t frame);  // clamped to the film's frames
  int32_t CurrentFrame() const { return root_ ? root_->Frame : 0; }
  int32_t TotalFrames() const;
  bool IsPlaying() const { return loaded_ && root_ && root_->Playing; }
  void SetVariable(const std::string& name, const std::string& value);
  // "" for an unknown name.
  std::string GetVariable(const std::string& name);
  bool Loop = false;

  // Time passes: frames step at the film's rate.
  void Advance(int32_t elapsedMs);
  // One frame of the root and every sprite, then their actions.
  void StepFrame();

  // Draws the stage fitted into width x height (aspect kept, centred, background around it)
  // into premultiplied ARGB words (stride in bytes).
  void Render(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);

  // The pointer in the last rendered surface's pixels; clicks on buttons run their actions.
  void MouseMove(double x, double y);
  void MouseButton(bool down);

  // FSCommands raised by getURL("FSCommand:..."), oldest first, taken by the host.
  std::vector<std::pair<std::string, std::string>> TakeCommands();
  // Other getURL targets are not followed; the last one is kept for tests.
  std::string LastUrl;

  // Tells how many frames are due for the given time (for tests).
  int32_t FramePeriodMs() const;

  // The film's sound: the next frames of 44100 Hz 16-bit stereo, and whether any plays.
  void RenderSound(int16_t* out, size_t frames);
  bool SoundActive() const;
  const TSwfMixer& Sound() const { return *sound_; }

 private:
  using TClipPtr = std::shared_ptr<TClip>;
  struct TPending {
    std::weak_ptr<TClip> Clip;
    const std::vector<uint8_t>* Actions;
  };

  void ResetRoot();
  void ExecuteFrame(TClip& clip, int32_t frame, bool withActions);
  void PlaceControl(TClip& clip, const TSwfControl& c, std::map<uint16_t, TInstance>* reuse);
  void GotoClipFrame(TClip& clip, int32_t frame);
  void AdvanceClip(TClip& clip);
  void RunPending();
  void RunActions(TClip& clip, const std::vector<uint8_t>& code);
  void SoundControl(TClip& clip, const TSwfControl& c);
  TClipPtr SharedOf(TClip* clip);

  // Paths and variables.
  TClip* ResolveTarget(TClip* from, const std::string& path);
  TClip* ResolvePathVar(TClip* from, const std::string& full, std::string& var);
  TValue GetVar(TClip* from, const std::string& name);
  void SetVar(TClip* from, const std::string& name, const TValue& value);
  std::string Key(const std::string& name) const;
  std::string TargetPath(const TClip* clip) const;
  TValue GetProperty(TClip* clip, int index);
  void SetProperty(TClip* clip, int index, const TValue& value);

  // Values.
  double ToNumber(const TValue& v) const;
  std::string ToString(const TValue& v) const;
  TValue Bool(bool b) const;
  static TValue Num(double n);
  static TValue Str(std::string s);

  // Drawing and hit tests.
  void DrawList(void* cr, const TClip& clip, const TSwfMatrix& m, const TSwfCxform& cx, int depth,
                bool mask);
  void DrawRange(void* cr, const TClip& clip, std::map<uint16_t, TInstance>::const_iterator from,
                 std::map<uint16_t, TInstance>::const_iterator to, const TSwfMatrix& m,
                 const TSwfCxform& cx, int depth, bool mask);
  void DrawInstance(void* cr, const TInstance& inst, const TSwfMatrix& m, const TSwfCxform& cx,
                    int depth, bool mask);
  void DrawCharacter(void* cr, uint16_t id, const TSwfMatrix& m, const TSwfCxform& cx,
                     uint16_t ratio, uint8_t buttonState, const TInstance* inst, int depth,
                     bool mask);
  bool HitCharacter(uint16_t id, const TSwfMatrix& m, double x, double y, int depth);
  bool FindButton(TClip& clip, const TSwfMatrix& m, double x, double y, TClip*& owner,
                  TInstance*& button, int depth);
  void ButtonTransition(TClip* owner, TInstance* button, uint16_t condition);

  TSwfMovie movie_;
  bool loaded_ = false;
  TClipPtr root_;
  TInstance rootInstance_;
  std::deque<TPending> pending_;
  std::vector<std::pair<std::string, std::string>> commands_;
  int32_t budget_ = kActionBudget;
  uint64_t step_ = 0;
  double timeDebt_ = 0;
  // The last render's stage-to-surface matrix, for the pointer.
  TSwfMatrix view_;
  double mouseX_ = -1e9, mouseY_ = -1e9;
  bool mouseDown_ = false;
  std::weak_ptr<TClip> hotOwner_;
  uint16_t hotDepth_ = 0;
  bool hasHot_ = false;
  struct TBitmapCache;
  std::unique_ptr<TBitmapCache> bitmaps_;
  std::unique_ptr<TSwfMixer> sound_;
};

}  // namespace zel
