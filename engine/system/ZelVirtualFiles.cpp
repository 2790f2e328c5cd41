// The controller's hooks: virtual "$$$" files of the game file layer (screen captures of either
// thread, save thumbnails, outside files) and the display-mode change callbacks.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "base/TextRoutines.h"
#include "engine/raster/ARGB8888CellDrawLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelSaveData.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/DirectXPack.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelSystem.h"
#include "platform/TextCodec.h"

namespace zel {

namespace {

// The largest outside file "$$$fileimport" hands over.
constexpr uint64_t kMaxImportBytes = uint64_t(256) << 20;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A decimal field, or the default when it is missing or not a number.
int32_t FieldOr(const TStringList& fields, size_t i, int32_t fallback) {
  if (i >= fields.Count()) return fallback;
  const std::string& f = fields[i];
  if (f.empty()) return fallback;
  // An optional sign followed by at least one digit is accepted. "+" alone, "", "3a" or " 7" give
  // the fallback, so "-12" gives -12 while "12px" keeps the default. The digits then go to
  // StrToIntDef with the same fallback.
  size_t k = (f[0] == '-' || f[0] == '+') ? 1 : 0;
  if (k == f.size()) return fallback;
  for (size_t j = k; j < f.size(); ++j)
    if (f[j] < '0' || f[j] > '9') return fallback;
  return StrToIntDef(f, fallback);
}

// The dot counts only when it comes after the last slash or backslash. "a.b\c" stays whole,
// "x,1.bmp" becomes "x,1", and a name without a dot comes back unchanged.
std::string WithoutExtension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  const size_t sep = name.find_last_of("\\/");
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
    return std::string(name);
  return std::string(name.substr(0, dot));
}

// The outside file of "$$$fileimport": a regular file of at most 256 MiB, never a device or a
// pipe. The path is the player's own, taken as written.
std::filesystem::path ImportPath(const std::string& field) {
  if (field.empty()) return {};
  const std::string utf8 = ToUtf8(field);
  std::string path;
  // Backslashes become forward slashes, so a path written with backslashes reaches stat with
  // slashes.
  for (char c : utf8) path += c == '\\' ? '/' : c;
  // stat follows symbolic links, so a link to a regular file passes. Directories, devices, pipes,
  // missing files and files over kMaxImportBytes give an empty path, which the callers treat as no
  // file.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxImportBytes)
    return {};
  return path;
}

}  // namespace

// Prefixes are matched on the normalised name n, but field values come from the name as given, so
// a save or import path keeps the spelling it was given in.
TVirtualName ParseVirtualName(const std::string& name) {
  TVirtualName v;
  const std::string n = NormalizeName(name);
  const TStringList fields = SplitFields(",", name, false, 0, false);
  const bool bmp = GameFileExtension(n) == ".bmp";
  static const struct {
    const char* prefix;
    bool system;
    TVirtualName::TKind kind;
  } kCaptures[] = {
      {"$$$gamethreadimage,", false, TVirtualName::vnPlain},
      {"$$$systemthreadimage,", true, TVirtualName::vnPlain},
      {"$$$gamethreadimagez,", false, TVirtualName::vnDepth},
      {"$$$systemthreadimagez,", true, TVirtualName::vnDepth},
      {"$$$gamethreadimagecam,", false, TVirtualName::vnCamera},
      {"$$$systemthreadimagecam,", true, TVirtualName::vnCamera},
  };
  // Captures and save thumbnails are recognised only with a ".bmp" extension. Each capture prefix
  // ends in a comma, so "$$$gamethreadimage.bmp" alone matches none, and an "imagez," name never
  // matches the plain "image," entry.
  if (bmp) {
    for (const auto& c : kCaptures) {
      if (!StartsWith(n, c.prefix)) continue;
      // The fields of the name without its ".bmp".
      const TStringList f = SplitFields(",", WithoutExtension(name), false, 0, false);
      v.Kind = c.kind;
      v.SystemThread = c.system;
      if (c.kind == TVirtualName::vnPlain) {
        // Overlay ends true only for a second field of exactly "0". Every other value, or no
        // second field, sets it false.
        v.Overlay = f.Count() > 1 && f[1] == "0";
      } else if (c.kind == TVirtualName::vnDepth) {
        v.Depth = FieldOr(f, 1, 0xFFFF);
      } else {
        // Missing camera fields give the screen centre (640×480 gives 320, 240), zoom 100, depth
        // 0xFFFF and angle 0. A zoom of zero or below reverts to 100, so the scale handed to
        // DrawScene is never zero or negative.
        v.X = FieldOr(f, 1, CurrentSystemData.ScreenWidth / 2);
        v.Y = FieldOr(f, 2, CurrentSystemData.ScreenHeight / 2);
        v.ZoomX = FieldOr(f, 3, 100);
        v.ZoomY = FieldOr(f, 4, 100);
        v.Depth = FieldOr(f, 5, 0xFFFF);
        v.Angle = FieldOr(f, 6, 0);
        if (v.ZoomX <= 0) v.ZoomX = 100;
        if (v.ZoomY <= 0) v.ZoomY = 100;
      }
      return v;
    }
    // Unlike the captures, "$$$saveimage" is found anywhere in the name. The save file is the
    // second field without ".bmp", so "$$$saveimage,slot01.bmp" names "slot01".
    if (n.find("$$$saveimage") != std::string::npos) {
      const TStringList f = SplitFields(",", WithoutExtension(name), false, 0, false);
      v.Kind = TVirtualName::vnSaveImage;
      v.File = f.Count() > 1 ? f[1] : std::string();
      return v;
    }
  }
  // Accepted with any extension and split from the full name, so in "$$$fileimport,C:\in\a.png"
  // the ".png" stays part of the path.
  if (n.find("$$$fileimport") != std::string::npos) {
    v.Kind = TVirtualName::vnFileImport;
    v.File = fields.Count() > 1 ? fields[1] : std::string();
  }
  return v;
}

bool TZelSystem::VirtualFileExists(const std::string& name) {
  const TVirtualName v = ParseVirtualName(name);
  switch (v.Kind) {
    case TVirtualName::vnPlain:
    case TVirtualName::vnDepth:
    case TVirtualName::vnCamera:
      // A capture is reported present whenever its thread exists, even before that thread has a
      // screen; opening it then gives null.
      return (v.SystemThread ? SystemThread : GameThread) != nullptr;
    case TVirtualName::vnSaveImage:
      // An empty save name or an empty save path counts as absent; otherwise the save file itself
      // must be a regular file.
      return !v.File.empty() && TZelScript::SaveFilePath(v.File) != "" &&
             std::filesystem::is_regular_file(TZelScript::SaveFilePath(v.File));
    case TVirtualName::vnFileImport:
      return !ImportPath(v.File).empty();
    default:
      return false;
  }
}

std::unique_ptr<TMemoryStream> TZelSystem::VirtualFileOpen(const std::string& name) {
  const TVirtualName v = ParseVirtualName(name);
  switch (v.Kind) {
    case TVirtualName::vnPlain:
    case TVirtualName::vnDepth:
    case TVirtualName::vnCamera: {
      TZelScript* thread = (v.SystemThread ? SystemThread : GameThread).get();
      if (!thread || !thread->Screen) return nullptr;
      if (v.Kind == TVirtualName::vnPlain) {
        // Each capture first redraws the thread's screen in the requested form, then saves that
        // screen as a bitmap.
        thread->Redraw(false, v.Overlay, 0xFFFF);
      } else if (v.Kind == TVirtualName::vnDepth) {
        thread->Redraw(false, true, v.Depth);
      } else {
        // Seen through a camera placed at the given centre instead of the thread's own.
        auto offset = [](int32_t at, int32_t side) {
          // The camera takes a top-left offset: the centre minus half the screen side, clamped to
          // 32 bits, so X 320 on a 640-wide screen gives 0. Zoom is passed as a factor (150 gives
          // 1.5) and the angle as a fraction of a turn (90 gives 0.25).
          return static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} - side / 2, INT32_MIN, INT32_MAX));
        };
        thread->DrawScene(false, true, v.Depth, offset(v.X, CurrentSystemData.ScreenWidth),
                          offset(v.Y, CurrentSystemData.ScreenHeight), float(v.ZoomX / 100.0),
                          float(v.ZoomY / 100.0), float(v.Angle / 360.0));
      }
      auto stream = std::make_unique<TMemoryStream>();
      const bool saved = thread->Screen->SaveScreenBitmap(*stream);
      // The screen is redrawn in its ordinary form (overlay on, depth 0xFFFF) whether or not the
      // save worked, so the capture's form does not stay on the thread's display.
      thread->Redraw(false, true, 0xFFFF);
      if (!saved) return nullptr;
      // Rewound so the reader starts at the first byte.
      stream->Seek(0);
      return stream;
    }
    case TVirtualName::vnSaveImage: {
      // Only the thumbnail is wanted. A save that fails to load or carries no thumbnail gives no
      // stream.
      TZelSaveData save(CurrentSystemData.CodeKey);
      if (!save.LoadFromFile(TZelScript::SaveFilePath(v.File), true, false) ||
          save.ThumbnailFile().empty())
        return nullptr;
      return std::make_unique<TMemoryStream>(save.ThumbnailFile());
    }
    case TVirtualName::vnFileImport: {
      const std::filesystem::path path = ImportPath(v.File);
      auto stream = std::make_unique<TMemoryStream>();
      // The size is checked again on the bytes actually read, since the file can change between
      // the stat and the load.
      if (path.empty() || !stream->LoadFromFile(path) || stream->Size() > kMaxImportBytes)
        return nullptr;
      stream->Seek(0);
      return stream;
    }
    default:
      return nullptr;
  }
}

// The lambdas capture this, so RemoveHooks has to run before the controller is freed. The holder's
// pair saves the players' states before a display-mode change and restores them after it.
void TZelSystem::InstallHooks() {
  hooksInstalled_ = true;
  zel::VirtualFileExists = [this](const std::string& name) { return VirtualFileExists(name); };
  zel::VirtualFileOpen = [this](const std::string& name) { return VirtualFileOpen(name); };
  if (Holder) {
    Holder->OnBeforeChange = [this](TDirectXPack*) { SaveMediaState(); };
    Holder->OnAfterChange = [this](TDirectXPack*) { RestoreMediaState(); };
  }
}

void TZelSystem::RemoveHooks() {
  // The flag makes a second call, or a call without InstallHooks, do nothing.
  if (!hooksInstalled_) return;
  hooksInstalled_ = false;
  zel::VirtualFileExists = nullptr;
  zel::VirtualFileOpen = nullptr;
  if (Holder) {
    Holder->OnBeforeChange = nullptr;
    Holder->OnAfterChange = nullptr;
  }
}

}  // namespace zel
