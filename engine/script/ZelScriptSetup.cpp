/*
 * Builds a thread's scene at set-up and answers the script core's questions about it each frame.
 * SetupScript creates the object factory, object manager, screen, camera, text dialog and cursor
 * images, hands a TObjectServices bound to them to SetupCore, and only then reads the system data
 * file. TObjectServices sends script-level requests such as clicks, mouse moves, navigation,
 * object commands and swaps to the object manager, sound and input. UpdateObjects advances the
 * camera, cursors and objects once per frame, and Redraw composes cursors and objects before
 * rendering the screen. The object manager's camera comes either from the thread's camera through
 * HandCamera or from the one-time camera DrawScene stores for a single Redraw.
 */
#include <algorithm>
#include <filesystem>

#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelObjectCommands.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/script/ZelSystemKey.h"
#include "engine/input/InputDevice.h"
#include "engine/audio/OggDataLib.h"
#include "engine/audio/SoundLib.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "engine/shell/ZelTextDialog.h"
#include "platform/Dialogs.h"
#include "platform/DiskNames.h"

namespace zel {

// The thread's camera to its object manager (zooms as factors, the angle in turns).
void HandCamera(TZelScript& thread);

namespace {

// Declared ahead because UpdateObjects uses it before its definition lower in this file.
const char* CursorMotion(TZelScript& thread);

// The kinds the scene updates and draws: 1-11; view mode leaves the system buttons alone.
constexpr TObjectKinds kSceneKinds = KindSet({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
// The same set as kSceneKinds but without kind 8.
constexpr TObjectKinds kViewSceneKinds = KindSet({1, 2, 3, 4, 5, 6, 7, 9, 10, 11});

// The scene of a thread as far as it is built: its own object manager, the object command
// families of the handler table, the sound system and the input.
class TObjectServices : public TScriptServices {
 public:
  // Any of the three pointers may be null; each method falls back to a neutral answer such as 0,
  // false or psNONE.
  TObjectServices(TZelScript* thread, TSound* sound, TInput* input)
      : thread_(thread), sound_(sound), input_(input) {}

  // Resets input, screen and camera, and empties cursor images and system keys; each part is
  // skipped when it was not built.
  void ResetScene(TZelScript& thread) override {
    if (input_) input_->Reset();
    if (thread.Screen) thread.Screen->Reset();
    if (thread.Camera) thread.Camera->Reset();
    for (TImageLib* cursor : {thread.CursorImage.get(), thread.SystemCursorImage.get()})
      if (cursor) cursor->Clear();
    if (thread.SystemKeys) thread.SystemKeys->Clear();
  }
  int32_t StreamSlotState(int32_t slot) override {
    return sound_ ? sound_->Streams->GetPlayState(slot) : psNONE;
  }
  double StreamAudiblePosition(int32_t slot) override {
    TOggData* channel = sound_ ? sound_->Streams->Channel(slot) : nullptr;
    return channel ? channel->GetAudibleTime() : 0.0;
  }
  // True while any stream slot of group 1 is playing or looping.
  bool VoicePlaying() override {
    if (!sound_) return false;
    for (int32_t i = 0; i < TSSound::kSlots; ++i) {
      const int32_t state = sound_->Streams->GetPlayState(i);
      if (sound_->Streams->Record(i)->Group == 1 && (state == psPLAY || state == psLOOP)) return true;
    }
    return false;
  }
  void MousePosition(int32_t& x, int32_t& y) override {
    x = input_ ? input_->MouseX : 0;
    y = input_ ? input_->MouseY : 0;
  }
  // Tests the bit with value 8 in the input's modifier bits.
  bool LeftButtonDown() override { return input_ && (input_->Modifiers & 8); }
  // Returns false when there are no system keys or nothing was pressed, leaving binding unchanged.
  bool PollBinding(TPressedBinding& binding) override {
    const TSystemKeyData* pressed = thread_->SystemKeys ? thread_->SystemKeys->Poll() : nullptr;
    if (!pressed) return false;
    binding = TPressedBinding{pressed->ActionWord, pressed->LabelText, pressed->ValueText};
    return true;
  }
  // The order matters: the camera advances before HandCamera passes it to the object manager,
  // which then updates the objects with the new view.
  void UpdateObjects(TZelScript& thread, int32_t ms) override {
    TZelObjectManager* objects = thread.ObjectManager.get();
    if (!objects) return;
    const int32_t mask = thread.Status.HitMask;
    const bool view = thread.Status.PlayMode == pmView;
    // In view mode no system button may show the mouse over it.
    if (view) objects->MouseMove(KindSet({okSystemButton}), mask, 0, 4096, 4096);
    thread.RefreshSystemButtons();
    if (thread.Camera) thread.Camera->Advance(ms);
    if (TImageLib* cursor = thread.CursorImage.get()) {
      const int32_t motion = cursor->FindMotion(CursorMotion(thread));
      // A motion the cursor lacks (FindMotion below zero) falls back to "*Default".
      cursor->PlayMotion(motion >= 0 ? motion : cursor->FindMotion("*Default"), false);
      cursor->Update(mask, ms);
    }
    if (TImageLib* cursor = thread.SystemCursorImage.get()) {
      // A pending motion plays once and is cleared at once, so it does not restart on every frame.
      if (!thread.PendingCursorMotion.empty())
        cursor->PlayMotionByName(thread.PendingCursorMotion, true);
      thread.PendingCursorMotion.clear();
      cursor->Update(mask, ms);
    }
    HandCamera(thread);
    objects->Update(mask, ms, view ? kViewSceneKinds : kSceneKinds);
    if (thread.Screen) thread.Screen->AdvanceTransition(ms);
  }
  void MouseMove(TZelScript& thread, int32_t x, int32_t y, uint8_t buttons) override {
    TZelObjectManager* objects = thread.ObjectManager.get();
    if (!objects) return;
    const int32_t mask = thread.Status.HitMask;
    // System images and buttons always follow the mouse; the ordinary kinds follow only while the
    // current routine waits for stop or for a button.
    objects->MouseMove(KindSet({okSystemImage, okSystemButton}), mask, buttons, x, y);
    const TScriptRoutine* routine = thread.CurrentRoutine();
    if (routine && (routine->WaitKind == wkStop || routine->WaitKind == wkButton))
      objects->MouseMove(KindSet({okImage, okMessage, okButton}), mask, buttons, x, y);
  }
  bool ClickObjects(TZelScript& thread, int32_t kind, int32_t x, int32_t y, int32_t mask,
                    TClickedObject* accepted) override {
    if (!thread.ObjectManager) return false;
    TZelObjectDataCustom* object = thread.ObjectManager->Click(KindSet({kind}), mask, x, y);
    if (!object) return false;
    // A null accepted means the caller asks only whether something was hit.
    if (!accepted) return true;
    *accepted = TClickedObject{object->Name(), {}, {}};
    // Its user values go back to the script with the click.
    if (TImageLib* image = object->SceneImage()) {
      accepted->UserInt = image->S.UserInts;
      accepted->UserStr = image->S.UserStrings;
    } else if (auto* bar = dynamic_cast<TZelObjectDataScrollBar*>(object)) {
      accepted->UserInt = bar->Bar.UserInts;
      accepted->UserStr = bar->Bar.UserStrings;
    }
    return true;
  }
  void PrepareStep(TZelScript& thread) override {
    // The form behind the picture takes the screen manager's background colour.
    if (thread.Shared.ColourForm && thread.Screen) {
      const uint32_t rgb = thread.Screen->S.Background;
      // Swaps the red and blue bytes, e.g. 0x112233 becomes 0x332211, before 0x02000000 is OR'd
      // in.
      thread.Shared.ColourForm(((rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF)) |
                               0x02000000u);
    }
    if (input_) {
      input_->SetCursorVisible(thread.Status.CursorVisible != 0);
      input_->SetCursorHideTime(thread.Status.CursorHideTime);
    }
    if (thread.ObjectManager)
      thread.ObjectManager->SetNavigationWeights(thread.Status.NavigationAlong,
                                                 thread.Status.NavigationAcross);
  }
  // Key actions 25-28 move the pointer to the nearest object left, right, up or down; 29-32 along
  // the tab order by 1, -1, 100 or -100 places.
  void NavigateSelection(TZelScript& thread, int32_t action) override {
    TZelObjectManager* objects = thread.ObjectManager.get();
    // Actions outside 25-32 and a missing manager or input do nothing.
    if (!objects || !input_ || action < 25 || action > 32) return;
    PrepareStep(thread);  // weights a script set earlier in this frame
    const int32_t x = input_->MouseX, y = input_->MouseY, mask = thread.Status.HitMask;
    TObjectPoint to;
    if (action <= 28) {
      static constexpr int32_t kDirections[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      // e.g. action 26 picks {1, 0}, rightwards; action 31 picks a tab step of 100.
      const int32_t* d = kDirections[action - 25];
      to = objects->NavigateDirection(x, y, d[0], d[1], CurrentSystemData.ScreenWidth,
                                      CurrentSystemData.ScreenHeight, mask);
    } else {
      static constexpr int32_t kSteps[4] = {1, -1, 100, -100};
      to = objects->NavigateTab(x, y, kSteps[action - 29], mask);
    }
    // The pointer itself moves, so the next mouse move highlights the object reached.
    input_->SetMousePosition(to.X, to.Y);
  }
  bool SystemButtonClick(TZelScript& thread, int32_t x, int32_t y) override {
    return thread.SystemButtonClick(x, y);
  }
  // The highest GetState among all message objects; 0 when there are none or no manager exists.
  int32_t MessageState(TZelScript& thread) override {
    TZelObjectManager* objects = thread.ObjectManager.get();
    int32_t state = 0;
    for (int32_t i = 0; objects && i < objects->Count(); ++i)
      if (auto* message = dynamic_cast<TZelObjectDataMessage*>(objects->Object(i)))
        state = std::max(state, message->Message.GetState());
    return state;
  }
  bool FindObject(TZelScript& thread, std::string_view name, int32_t& typeCode,
                  std::string& tag) override {
    TZelObjectDataCustom* object =
        thread.ObjectManager ? thread.ObjectManager->Find(name) : nullptr;
    if (!object) return false;
    typeCode = object->TypeCode();
    tag = ObjectTypeTag(*object);
    return true;
  }
  bool ObjectCommand(TZelScript& thread, std::string_view name, int32_t /*typeCode*/,
                     int32_t key, const TStringList& args) override {
    // Objects are looked up in the target thread, not necessarily in this one.
    TZelObjectManager* objects = thread.Target().ObjectManager.get();
    TZelObjectDataCustom* object = objects ? objects->Find(name) : nullptr;
    return object && RunObjectCommand(thread, *object, key, args);
  }
  bool SwapObjects(TZelScript& thread, std::string_view a, std::string_view b) override {
    // The objects of the thread its object commands address.
    TZelObjectManager* objects = thread.Target().ObjectManager.get();
    TZelObjectDataCustom* first = objects ? objects->Find(a) : nullptr;
    TZelObjectDataCustom* second = objects ? objects->Find(b) : nullptr;
    // Fails for a missing name, an object swapped with itself, or two objects of different types.
    if (!first || !second || first == second || first->TypeCode() != second->TypeCode())
      return false;
    // Types that can trade their contents do so; the others fall through to the switch.
    if (first->SwapContents(*second)) return true;
    // Images, text windows, buttons (and their system kinds) and scroll bars are their scene
    // part: the two objects trade names instead.
    switch (first->TypeCode()) {
      case 6: case 7: case 8: case 9: case 19: case 20:
        return objects->SwapScenePart(*first, *second);
      default:
        return false;
    }
  }
  bool CreateObject(TZelScript& thread, std::string_view tag, std::string_view name) override {
    return thread.CreateObject(tag, name);
  }
  bool FreeObject(TZelScript& thread, std::string_view name) override {
    return thread.FreeObject(name);
  }

 private:
  TZelScript* thread_;
  TSound* sound_;
  TInput* input_;
};

// The motion of the mouse cursor image for what the thread waits for.
const char* CursorMotion(TZelScript& thread) {
  const TScriptRoutine* routine = thread.CurrentRoutine();
  // No routine means no wait, so the default motion.
  if (!routine) return "*Default";
  const bool normal = thread.Status.PlayMode == pmNormal;
  const bool automatic = thread.Status.PlayMode == pmAuto;
  switch (routine->WaitKind) {
    case wkWait: return normal ? "*OnWait" : "*Default";
    case wkClick:
      // A negative WaitTime marks a click wait without a time-out; only such waits show the click
      // or auto motion.
      if (routine->WaitTime < 0 && normal) return "*OnClick";
      if (routine->WaitTime < 0 && automatic) return "*OnAuto";
      return "*Default";
    case wkMessage: return normal ? "*OnMessage" : "*Default";
    // Auto mode wins over normal mode here; e.g. a page wait in auto mode shows "*OnAuto".
    case wkMessagePage: return automatic ? "*OnAuto" : normal ? "*OnScroll" : "*Default";
    // The button wait shows its motion in every play mode.
    case wkButton: return "*OnButton";
    case wkWave: return normal ? "*OnWave" : "*Default";
    default: return "*Default";
  }
}

// True when the folder already exists or could be created; any filesystem error is checked
// afterwards by testing for the folder again.
bool MakeSaveFolder() {
  const std::filesystem::path folder = ResolveDiskName("SaveData\\");
  if (folder.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

void HandCamera(TZelScript& thread) {
  if (!thread.Camera || !thread.ObjectManager) return;
  const TCamera& c = *thread.Camera;
  // Zooms and the angle are stored in thousandths: ZoomX 1500 becomes 1.5f and Angle 250 becomes
  // 0.25.
  thread.ObjectManager->SetCamera(static_cast<float>(c.X), static_cast<float>(c.Y),
                                  c.ZoomX / 1000.0f, c.ZoomY / 1000.0f, c.Angle / 1000.0f);
}

bool TZelScript::SetupScript(const TSetupParts& parts, TZelScript* parent) {
  // Without a save folder set-up stops before any part is built.
  if (!MakeSaveFolder()) {
    ShowMessageDialog("", MessageText("SaveDirectoryERROR"), MessageText("OK"), nullptr);
    return false;
  }
  Shared = parts;
  // Not built yet: the movie and Flash players, the text dialog, the camera and the cursor
  // images.
  TObjectFactoryParts factoryParts;
  factoryParts.Sound = parts.Sound;
  factoryParts.Backlog = parts.Backlog;
  factoryParts.Input = parts.Input;
  factoryParts.Libraries = parts.Libraries;
  factoryParts.StreamBank = parts.Sound ? parts.Sound->Streams.get() : nullptr;
  factoryParts.StaticBank = parts.Sound ? parts.Sound->Statics.get() : nullptr;
  SystemKeys = std::make_unique<TZelSystemKey>();
  // The lambda copies the input pointer, so key checks go to the input given at set-up, and a null
  // input answers false.
  SystemKeys->CheckKey = [input = parts.Input](int32_t code) { return input && input->CheckKey(code); };
  Factory = std::make_unique<TZelObjectFactory>(factoryParts);
  ObjectManager = std::make_unique<TZelObjectManager>(parts.Sound, parts.Backlog);
  Screen = std::make_unique<TZelGraphic>(parts.Sound);
  // Redraw draws into this compositor, so it must be set before any redraw can run.
  Compositor = Screen->Compositor.get();
  Screen->OnRenderScene = [this](int32_t depth) { Redraw(false, true, depth); };
  Camera = std::make_unique<TCamera>();
  TextDialog = std::make_unique<TZelTextDialog>(parts.DialogOwner);
  CursorImage = std::make_unique<TImageLib>(parts.Sound);
  SystemCursorImage = std::make_unique<TImageLib>(parts.Sound);
  // The services must exist before SetupCore, which receives them.
  objectServices_ = std::make_unique<TObjectServices>(this, parts.Sound, parts.Input);
  SetupCore(objectServices_.get(), parent);
  // Set after SetupCore and only when a calculator exists, so the object manager charges the same
  // budget as the script's variables.
  ObjectManager->Budget = Calculator ? &Calculator->Budget() : nullptr;
  // Last, because loading the system data needs the calculator's system table.
  ReadSystemDataAtSetup();
  return true;
}

std::unique_ptr<TZelObjectDataCustom> TZelScript::CreateObjectByTag(std::string_view tag,
                                                                    std::string_view name) {
  return Factory ? Factory->CreateObjectByTag(tag, name) : nullptr;
}

bool TZelScript::CreateObject(std::string_view tag, std::string_view name) {
  if (!ObjectManager) return false;
  std::unique_ptr<TZelObjectDataCustom> object = CreateObjectByTag(tag, name);
  // The object is dropped when the manager refuses to add it, e.g. for a name already in use.
  return object && ObjectManager->Add(std::move(object));
}

bool TZelScript::FreeObject(std::string_view name) {
  return ObjectManager && ObjectManager->Remove(name);
}

bool TZelScript::SaveObject(TStream* stream, std::string_view name) {
  TZelObjectDataCustom* object = ObjectManager ? ObjectManager->Find(name) : nullptr;
  return object && stream && object->Save(*stream);
}

bool TZelScript::CreateAndLoadObject(TStream* stream, std::string_view tag,
                                     std::string_view name) {
  // Returns false when creation fails; the object is then found again by name before its state is
  // loaded.
  if (!stream || !CreateObject(tag, name)) return false;
  TZelObjectDataCustom* object = ObjectManager->Find(name);
  return object && object->Load(*stream);
}

void TZelScript::Redraw(bool interlace, bool overlay, int32_t depthLimit,
                        const std::function<void(TARGB8888CellDraw&)>& before) {
  if (!Screen) return;
  // The before hook draws into the compositor ahead of the cursors and objects.
  if (before) before(*Compositor);
  // View mode draws no overlays.
  const bool overlays = overlay && Status.PlayMode != pmView;
  if (overlays) {
    for (TImageLib* cursor : {CursorImage.get(), SystemCursorImage.get()})
      if (cursor) cursor->Draw(Compositor, Status.DrawMask, 0, 0, 1, 1, 0);
  }
  if (ObjectManager) {
    // A camera stored by DrawScene overrides the thread's camera for this one draw.
    if (hasSceneCamera_)
      ObjectManager->SetCamera(sceneCamera_[0], sceneCamera_[1], sceneCamera_[2], sceneCamera_[3],
                               sceneCamera_[4]);
    else
      HandCamera(*this);
    ObjectManager->Draw(Compositor, Status.DrawMask, kSceneKinds, overlays);
  }
  Screen->RenderScreen(interlace, 0, 0, 1, 1, depthLimit);
}

void TZelScript::DrawScene(bool interlace, bool overlay, int32_t depthLimit, int32_t cameraX,
                           int32_t cameraY, float zoomX, float zoomY, float angle) {
  // Only position and zoom decide this: DrawScene(..., 0, 0, 0, 0, 45) keeps the thread's camera
  // and the angle is ignored.
  hasSceneCamera_ = cameraX != 0 || cameraY != 0 || zoomX != 0 || zoomY != 0;
  sceneCamera_ = {float(cameraX), float(cameraY), zoomX, zoomY, angle};
  Redraw(interlace, overlay, depthLimit);
  // Cleared at once, so later Redraw calls fall back to the thread's camera.
  hasSceneCamera_ = false;
}

void TZelScript::OnLabelLine(const std::string& key, int32_t line) {
  // No read log, or logging turned off by the script, records nothing.
  if (!Shared.ReadLog || ReadLogOff != 0) return;
  // When RecordValue reports true while read-skip mode is on, skipping stops.
  if (Shared.ReadLog->RecordValue(key, line, false) && Status.PlayMode == pmReadSkip)
    CancelPlayMode(1);
}

void TZelScript::CountFileUse(const std::string& name) {
  if (!Shared.ValueLogData || name.empty() || ValueLog.ValueLogOff != 0) return;
  const std::string lower = NormalizeName(name);
  // Names under "system\" or starting "$$$" are never counted.
  if (lower.rfind("system\\", 0) == 0 || lower.rfind("$$$", 0) == 0) return;
  // Only the first pattern found in the name counts it, so a file matching several patterns is
  // counted once per use.
  for (const std::string& pattern : ValueLog.Patterns) {
    if (pattern.empty() || lower.find(pattern) == std::string::npos) continue;
    const int64_t stored = std::max<int64_t>(Shared.ValueLogData->QueryValue(lower), 0);
    // A negative stored count counts as 0; e.g. stored 5 records 6, and the count is capped at
    // 0x00FFFFFF.
    int64_t count = stored >= 0x7FFFFFFF ? 1 : stored + 1;
    count = std::min<int64_t>(count, 0x00FFFFFF);
    Shared.ValueLogData->RecordValue(lower, static_cast<int32_t>(count), false);
    return;
  }
}

}  // namespace zel
