#include "engine/movie/FlashPlayer.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/Stream.h"
#include "engine/movie/MediaModule.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/shell/ErrorLog.h"
#include "platform/SoundDevice.h"

namespace zel {

namespace {
// The control's window is never larger than this on either side.
constexpr int32_t kMaxControlSide = 4096;
}  // namespace

TFlashPlayer::TFlashPlayer() { Reset(); }
TFlashPlayer::~TFlashPlayer() = default;

void TFlashPlayer::RemoveControl() {
  if (Control) {
    Control->Stop();
    Control->Rewind();
  }
  Visible = false;
  Control.reset();
  keysHeld_.fill(false);
  if (voice_) voice_->Flush();
  handedCommand_ = nullptr;
  dirty_ = true;
}

void TFlashPlayer::Reset() {
  RemoveControl();
  X = Y = 0;
  Width = 320;
  Height = 240;
  Quality = "AutoHigh";
  Menu = false;
  Path.clear();
}

bool TFlashPlayer::Open(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return true;
  Path = path;
  RemoveControl();
  if (!OwnerHasWindow) return true;
  // Without the media library the film is passed over (the binding has said why, once).
  auto control = MakeFlashFilm();
  if (!control) return true;
  // A film that cannot be played opens all the same (the game goes on), with one line saying why.
  auto refuse = [&](const std::string& why) {
    WriteErrorLog("Flash film \"" + path + "\" is not played: " + why);
    return true;
  };
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > TFlashFilm::kMaxFileSize) return refuse("the file is too large");
  TMemoryStream stream;
  if (!stream.LoadFromFile(path)) return refuse("the file cannot be read");
  // The control enters its first frame when it is first played (or sent to a frame): its
  // actions never run inside the open.
  if (!control->Load(Bytes(stream.Data()), false)) return refuse(control->LoadError());
  control->SetFileAccess(FileAccess ? FileAccess : FolderFiles(std::filesystem::path(path).parent_path()));
  control->SetFilmName(std::filesystem::path(path).filename().string());
  Control = std::move(control);
  pointerKnown_ = false;
  haltLogged_ = false;
  scriptLogged_ = false;
  // Loaded, stopped at its first frame and hidden.
  Control->Rewind();
  Visible = false;
  dirty_ = true;
  return true;
}

void TFlashPlayer::Play() {
  if (!Control) return;
  handedCommand_ = OnFSCommand;
  Visible = true;
  Control->Play();
  dirty_ = true;
}

void TFlashPlayer::Stop() {
  if (Control) Control->Stop();
}

void TFlashPlayer::Rewind() {
  if (!Control) return;
  Control->Rewind();
  dirty_ = true;
}

void TFlashPlayer::GotoFrame(int32_t frame) {
  if (!Control) return;
  const int32_t total = Control->TotalFrames();
  // A film of no frames has nowhere to go.
  if (total <= 0) return;
  Control->GotoFrame(std::clamp(frame, 0, total - 1));
  LogLimits();
  dirty_ = true;
}

void TFlashPlayer::SetPosition(int32_t x, int32_t y) {
  X = x;
  Y = y;
}

void TFlashPlayer::SetSize(int32_t width, int32_t height) {
  Width = std::clamp(width, 0, kMaxControlSide);
  Height = std::clamp(height, 0, kMaxControlSide);
  dirty_ = true;
}

std::string TFlashPlayer::GetVariable(const std::string& name) {
  if (!Control || name.empty()) return "";
  return Control->GetVariable(name);
}

void TFlashPlayer::SetVariable(const std::string& name, const std::string& value) {
  if (!Control || name.empty()) return;
  Control->SetVariable(name, value);
  dirty_ = true;
}

int32_t TFlashPlayer::GetCurrentFrame() const { return Control ? Control->CurrentFrame() : 0; }
int32_t TFlashPlayer::GetTotalFrames() const { return Control ? Control->TotalFrames() : 0; }

void TFlashPlayer::Tick(int32_t elapsedMs) {
  if (!Control) return;
  // A film opened and not yet played rests before its first frame: that frame's actions run
  // once it is played, after the host's play, so that a stop() there holds. Its time (and its
  // sound) starts there.
  int32_t filmMs = elapsedMs;
  if (Visible && !Control->Entered()) {
    Control->EnterFirstFrame();
    dirty_ = true;
    filmMs = 0;
  } else if (Visible) {
    // Every timeline steps on its own: sprites go on while the root is stopped.
    const uint64_t before = Control->Changes();
    Control->Advance(elapsedMs);
    if (Control->Changes() != before) dirty_ = true;
  }
  LogLimits();
  QueueSound(filmMs);
  // Commands raised before the play hands the handler over (by a goto of the host's) wait.
  if (!handedCommand_) return;
  auto commands = Control->TakeCommands();
  // The handler may reset or reload the player: it is copied first.
  TFSCommandEvent handler = handedCommand_;
  for (const auto& [command, arguments] : commands) handler(command, arguments);
}

bool TFlashPlayer::InFolder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

TFilmFileReader TFlashPlayer::FolderFiles(const std::filesystem::path& folder) {
  return [folder](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
    const std::filesystem::path rel = std::filesystem::path(name).lexically_normal();
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") {
      why = "it is outside the film's folder";
      return false;
    }
    std::error_code ec;
    const std::filesystem::path path = folder / rel;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
      why = "there is no such file";
      return false;
    }
    // A link may not lead out of the folder.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    const std::filesystem::path top = std::filesystem::canonical(folder, ec);
    if (ec || !InFolder(real, top)) {
      why = "it is outside the film's folder";
      return false;
    }
    if (size > TFlashFilm::kMaxFileSize) {
      why = "the file is too large";
      return false;
    }
    TMemoryStream stream;
    if (!stream.LoadFromFile(path.string())) {
      why = "the file cannot be read";
      return false;
    }
    out = Bytes(stream.Data());
    return true;
  };
}

void TFlashPlayer::LogLimits() {
  if (!Control) return;
  for (const std::string& notice : Control->TakeNotices())
    WriteErrorLog("Flash film \"" + Path + "\": " + notice);
  if (!scriptLogged_ && !haltLogged_ && !Control->ScriptStopped().empty()) {
    scriptLogged_ = true;
    WriteErrorLog("Flash film \"" + Path + "\": a script was stopped and the film plays on: " +
                  Control->ScriptStopped());
  }
  if (haltLogged_ || Control->Halted().empty()) return;
  haltLogged_ = true;
  WriteErrorLog("Flash film \"" + Path + "\" stopped: " + Control->Halted());
}

void TFlashPlayer::QueueSound(int32_t elapsedMs) {
  // Sounds play while the control shows, stopped or not (a stopped film's event sounds go on).
  if (!Control || !Visible || !SoundOutput || !Control->SoundActive()) {
    soundDebt_ = 0;
    return;
  }
  if (!voice_) voice_ = SoundOutput->OpenVoice();
  if (!voice_) return;
  // As much sound as time has passed: the stream's blocks come with the frames, so mixing
  // further ahead would only play silence between them.
  soundDebt_ += std::max(elapsedMs, 0) * 44.1;
  size_t frames = static_cast<size_t>(soundDebt_);
  soundDebt_ -= static_cast<double>(frames);
  const size_t pending = voice_->Pending() / 4;
  if (pending >= kSoundMaxAhead) return;
  frames = std::min(frames, kSoundMaxAhead - pending);
  std::vector<int16_t> pcm;
  if (pending == 0) pcm.assign(kSoundLeadFrames * 2, 0);
  const size_t lead = pcm.size();
  pcm.resize(lead + frames * 2);
  Control->RenderSound(pcm.data() + lead, frames);
  voice_->Queue(pcm.data(), pcm.size() * 2);
}

TARGB8888* TFlashPlayer::Picture() {
  if (!Control || !Visible || Width <= 0 || Height <= 0) return nullptr;
  if (!picture_) picture_ = std::make_unique<TARGB8888>();
  if (picture_->GetWidth() != Width || picture_->GetHeight() != Height) {
    picture_->SetSize(Width, Height);
    dirty_ = true;
  }
  if (dirty_) {
    TBitmap& bitmap = *picture_->Bitmap();
    // The stage is painted opaque, so premultiplied and straight colours are the same.
    // A frame that draws nothing new leaves the picture as the compositor has it.
    if (Control->Render(bitmap.Pixels(), Width, Height, Width * 4)) {
      picture_->UpdateHasAlpha();
      picture_->NewSerial();
    }
    dirty_ = false;
    LogLimits();
  }
  return picture_.get();
}

void TFlashPlayer::Pointer(int32_t x, int32_t y, bool down) {
  if (!Control || !Visible) return;
  if (!pointerKnown_ || x != pointerX_ || y != pointerY_) {
    PointerMove(x, y, down);
    return;
  }
  Control->MouseButton(down);
  LogLimits();
  dirty_ = true;
}

void TFlashPlayer::PointerMove(int32_t x, int32_t y, bool down) {
  if (!Control || !Visible) return;
  pointerKnown_ = true;
  pointerX_ = x;
  pointerY_ = y;
  Control->MouseMove(x, y);
  Control->MouseButton(down);
  LogLimits();
  dirty_ = true;
}

}  // namespace zel

namespace zel {

int32_t TFlashPlayer::KeyCharacter(int32_t key, bool shift) {
  if (key >= 'A' && key <= 'Z') return shift ? key : key - 'A' + 'a';
  if (key >= '0' && key <= '9') return shift ? ")!@#$%^&*("[key - '0'] : key;
  if (key >= 96 && key <= 105) return '0' + key - 96;  // the keypad's digits
  switch (key) {
    case 8: case 9: case 13: case 27: case 32: return key;
    case 46: return 127;
    case 106: return '*';
    case 107: return '+';
    case 109: return '-';
    case 110: return '.';
    case 111: return '/';
    case 186: return shift ? ':' : ';';
    case 187: return shift ? '+' : '=';
    case 188: return shift ? '<' : ',';
    case 189: return shift ? '_' : '-';
    case 190: return shift ? '>' : '.';
    case 191: return shift ? '?' : '/';
    case 192: return shift ? '~' : '`';
    case 219: return shift ? '{' : '[';
    case 220: return shift ? '|' : '\\';
    case 221: return shift ? '}' : ']';
    case 222: return shift ? '"' : '\'';
    default: return 0;
  }
}

void TFlashPlayer::Keyboard(const std::array<bool, 256>& held) {
  if (!Control || !Visible) {
    keysHeld_ = held;
    return;
  }
  const bool shift = held[16];
  for (int32_t k = 0; k < 256; ++k) {
    const size_t i = static_cast<size_t>(k);
    if (held[i] == keysHeld_[i]) continue;
    keysHeld_[i] = held[i];
    const int32_t typed = KeyCharacter(k, shift);
    if (held[i]) {
      Control->KeyDown(k, typed);
      // The character a key types reaches the film's focused input field.
      if ((typed >= 32 && typed != 127) || typed == 13) Control->TextInput(static_cast<uint32_t>(typed));
    } else {
      Control->KeyUp(k, typed);
    }
    dirty_ = true;
  }
  LogLimits();
}

void TFlashPlayer::Wheel(int32_t delta) {
  if (!Control || !Visible || delta == 0) return;
  // Three lines a notch, as the platform scrolls.
  const int32_t lines = delta * 3 / 120;
  Control->MouseWheel(lines != 0 ? lines : (delta > 0 ? 1 : -1));
  LogLimits();
  dirty_ = true;
}

}  // namespace zel
