#include <algorithm>
#include <filesystem>

#include "base/TextRoutines.h"
#include "engine/graphics/ARGB8888CellDrawLib.h"
#include "engine/script/LabelLog.h"
#include "engine/script/ZelObjectFactory.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/Dialogs.h"
#include "engine/shell/MessageTable.h"
#include "engine/shell/SystemData.h"
#include "platform/DiskNames.h"

namespace zel {

namespace {

// The scene of a thread as far as it is built: its own object manager. Sound and input keep
// the empty answers of the base until those parts exist.
class TObjectServices : public TScriptServices {
 public:
  void UpdateObjects(TZelScript& thread, int32_t ms) override {
    if (thread.ObjectManager) thread.ObjectManager->Update(-1, ms, kAllKinds);
  }
  bool FindObject(TZelScript& thread, std::string_view name, int32_t& typeCode,
                  std::string& tag) override {
    TZelObjectDataCustom* object =
        thread.ObjectManager ? thread.ObjectManager->Find(name) : nullptr;
    if (!object) return false;
    typeCode = object->TypeCode();
    tag.clear();
    return true;
  }
  bool CreateObject(TZelScript& thread, std::string_view tag, std::string_view name) override {
    return thread.CreateObject(tag, name);
  }
  bool FreeObject(TZelScript& thread, std::string_view name) override {
    return thread.FreeObject(name);
  }
};

bool MakeSaveFolder() {
  const std::filesystem::path folder = ResolveDiskName("SaveData\\");
  if (folder.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return true;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

bool TZelScript::SetupScript(const TSetupParts& parts, TZelScript* parent) {
  if (!MakeSaveFolder()) {
    ShowMessageDialog("", MessageText("SaveDirectoryERROR"), MessageText("OK"), nullptr);
    return false;
  }
  Shared = parts;
  // Not built yet: the movie and Flash players, the text dialog, the key bindings, the screen
  // manager with its camera and the cursor images. The compositor stands in for the screen.
  TObjectFactoryParts factoryParts;
  factoryParts.Sound = parts.Sound;
  factoryParts.Backlog = parts.Backlog;
  factoryParts.Input = parts.Input;
  factoryParts.Libraries = parts.Libraries;
  Factory = std::make_unique<TZelObjectFactory>(factoryParts);
  ObjectManager = std::make_unique<TZelObjectManager>(parts.Sound, parts.Backlog);
  Compositor = std::make_unique<TARGB8888CellDraw>();
  Compositor->SetSize(CurrentSystemData.ScreenWidth, CurrentSystemData.ScreenHeight);
  objectServices_ = std::make_unique<TObjectServices>();
  // The system data file "SystemData.dat" of GameThread is read here once it is built.
  SetupCore(objectServices_.get(), parent);
  return true;
}

std::unique_ptr<TZelObjectDataCustom> TZelScript::CreateObjectByTag(std::string_view tag,
                                                                    std::string_view name) {
  return Factory ? Factory->CreateObjectByTag(tag, name) : nullptr;
}

bool TZelScript::CreateObject(std::string_view tag, std::string_view name) {
  if (!ObjectManager) return false;
  std::unique_ptr<TZelObjectDataCustom> object = CreateObjectByTag(tag, name);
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
  if (!stream || !CreateObject(tag, name)) return false;
  TZelObjectDataCustom* object = ObjectManager->Find(name);
  return object && object->Load(*stream);
}

void TZelScript::Redraw(bool interlace, bool overlay, int32_t depthLimit,
                        const std::function<void(TARGB8888CellDraw&)>& before) {
  if (!Compositor) return;
  if (before) before(*Compositor);
  if (ObjectManager) ObjectManager->Draw(Compositor.get(), -1, kAllKinds, overlay);
  Compositor->RenderFrame(0x000000, interlace, 0, 0, 1, 1, depthLimit);
}

void TZelScript::OnLabelLine(const std::string& key, int32_t line) {
  if (!Shared.ReadLog || ReadLogOff != 0) return;
  if (Shared.ReadLog->RecordValue(key, line, false) && Status.PlayMode == pmReadSkip)
    CancelPlayMode(1);
}

void TZelScript::CountFileUse(const std::string& name) {
  if (!Shared.ValueLogData || name.empty() || ValueLog.ValueLogOff != 0) return;
  const std::string lower = NormalizeName(name);
  if (lower.rfind("system\\", 0) == 0 || lower.rfind("$$$", 0) == 0) return;
  for (const std::string& pattern : ValueLog.Patterns) {
    if (pattern.empty() || lower.find(pattern) == std::string::npos) continue;
    const int64_t stored = std::max<int64_t>(Shared.ValueLogData->QueryValue(lower), 0);
    int64_t count = stored >= 0x7FFFFFFF ? 1 : stored + 1;
    count = std::min<int64_t>(count, 0x00FFFFFF);
    Shared.ValueLogData->RecordValue(lower, static_cast<int32_t>(count), false);
    return;
  }
}

}  // namespace zel
