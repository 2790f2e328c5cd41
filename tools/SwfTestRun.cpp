#include "tools/SwfTestRun.h"

#include <stdlib.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "engine/movie/FlashPlayer.h"
#include "engine/movie/swf/film/SwfFilm.h"
#include "engine/shell/ErrorLog.h"
#include "platform/EngineFolder.h"
#include "platform/TextCodec.h"

namespace zel::swftest {

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool ReadCount(const std::string& key, const std::string& value, int32_t& out,
               std::string& error) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  if (value.empty() || !end || *end != '\0' || !std::isfinite(v) || v < 0) {
    error = key + " is not a count: " + value;
    return false;
  }
  out = static_cast<int32_t>(std::min<double>(std::round(v), kMaxTicks));
  return true;
}

// The virtual key of a named key of the suite's input files; 0 for one the host has no key for.
int32_t NamedKey(const std::string& name) {
  static const std::map<std::string, int32_t> keys = {
      {"Backspace", 8},  {"Tab", 9},       {"Enter", 13},      {"LeftShift", 16},
      {"RightShift", 16}, {"Shift", 16},   {"LeftControl", 17}, {"RightControl", 17},
      {"Control", 17},   {"LeftAlt", 18},  {"RightAlt", 18},   {"Alt", 18},
      {"Pause", 19},     {"CapsLock", 20}, {"Escape", 27},     {"Space", 32},
      {"PageUp", 33},    {"PageDown", 34}, {"End", 35},        {"Home", 36},
      {"ArrowLeft", 37}, {"ArrowUp", 38},  {"ArrowRight", 39}, {"ArrowDown", 40},
      {"Insert", 45},    {"Delete", 46},   {"NumLock", 144},   {"ScrollLock", 145},
  };
  if (auto it = keys.find(name); it != keys.end()) return it->second;
  if (name.size() >= 2 && name[0] == 'F') {
    const int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 12) return 111 + n;
  }
  return 0;
}

// The virtual key that types the character on a US keyboard, and whether Shift is needed.
int32_t CharKey(uint32_t c, bool& shift) {
  shift = false;
  if (c >= 'a' && c <= 'z') return static_cast<int32_t>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') {
    shift = true;
    return static_cast<int32_t>(c);
  }
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c);
  static const std::string shiftedDigits = ")!@#$%^&*(";
  if (c < 128) {
    if (auto at = shiftedDigits.find(static_cast<char>(c)); at != std::string::npos) {
      shift = true;
      return '0' + static_cast<int32_t>(at);
    }
  }
  static const std::map<uint32_t, std::pair<int32_t, bool>> punct = {
      {' ', {32, false}},  {';', {186, false}}, {':', {186, true}},  {'=', {187, false}},
      {'+', {187, true}},  {',', {188, false}}, {'<', {188, true}},  {'-', {189, false}},
      {'_', {189, true}},  {'.', {190, false}}, {'>', {190, true}},  {'/', {191, false}},
      {'?', {191, true}},  {'`', {192, false}}, {'~', {192, true}},  {'[', {219, false}},
      {'{', {219, true}},  {'\\', {220, false}}, {'|', {220, true}}, {']', {221, false}},
      {'}', {221, true}},  {'\'', {222, false}}, {'"', {222, true}},
  };
  if (auto it = punct.find(c); it != punct.end()) {
    shift = it->second.second;
    return it->second.first;
  }
  return 0;
}

bool ReadPos(const QJsonObject& o, TInputEvent& e) {
  const QJsonArray pos = o.value("pos").toArray();
  if (pos.size() != 2 || !pos[0].isDouble() || !pos[1].isDouble()) return false;
  e.X = pos[0].toDouble();
  e.Y = pos[1].toDouble();
  return std::isfinite(e.X) && std::isfinite(e.Y);
}

// A folder of its own for the engine's log file, removed when the run ends.
class TLogFolder {
 public:
  TLogFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "swfrun-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
    if (!path_.empty()) SetEngineFolder(path_);
  }
  ~TLogFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TLogFolder(const TLogFolder&) = delete;
  TLogFolder& operator=(const TLogFolder&) = delete;

 private:
  std::filesystem::path path_;
};

// The scripts' clock stands still while a film plays here: only the work budget stops a
// runaway script, the same way on an idle machine and a loaded one.
class TStillScriptClock {
 public:
  TStillScriptClock() : before_(TSwfFilm::ScriptClock) { TSwfFilm::ScriptClock = [] { return int64_t{0}; }; }
  ~TStillScriptClock() { TSwfFilm::ScriptClock = before_; }
  TStillScriptClock(const TStillScriptClock&) = delete;
  TStillScriptClock& operator=(const TStillScriptClock&) = delete;

 private:
  int64_t (*before_)();
};

}  // namespace

bool ReadTestToml(const std::string& text, TFilmRun& run, std::string& error) {
  if (text.size() > kMaxDescriptionBytes) {
    error = "test.toml is too large";
    return false;
  }
  bool haveFrames = false;
  bool options = false, topLevel = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    // Only the keys before the first table are the run's own, and the viewport of the player's.
    if (line[0] == '[') {
      topLevel = false;
      options = line == "[player_options]";
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (options && key == "viewport_dimensions") {
      auto number = [&](const std::string& name) {
        const size_t k = value.find(name);
        const size_t e = k == std::string::npos ? k : value.find('=', k);
        return e == std::string::npos ? 0.0 : std::strtod(value.c_str() + e + 1, nullptr);
      };
      const double width = number("width"), height = number("height");
      const double scale = value.find("scale_factor") != std::string::npos ? number("scale_factor") : 1.0;
      if (width > 0 && height > 0 && scale > 0 && width / scale < 1e5 && height / scale < 1e5) {
        run.ScreenWidth = static_cast<int32_t>(std::lround(width / scale));
        run.ScreenHeight = static_cast<int32_t>(std::lround(height / scale));
        run.PointerScale = scale;
      }
      continue;
    }
    if (!topLevel) continue;
    if (key == "num_frames" || key == "num_ticks") {
      if (!ReadCount(key, value, run.Ticks, error)) return false;
      haveFrames = true;
    } else if (key == "log_fetch") {
      run.LogFetch = value == "true";
    } else if (key == "tick_rate") {
      int32_t ms = 0;
      if (!ReadCount(key, value, ms, error)) return false;
      run.TickMs = ms;
    }
  }
  if (!haveFrames) run.Ticks = 1;
  return true;
}

bool ReadInputJson(const std::string& text, std::vector<TInputEvent>& out, std::string& error) {
  out.clear();
  if (text.size() > kMaxDescriptionBytes) {
    error = "input.json is too large";
    return false;
  }
  QJsonParseError parseError{};
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
    error = "input.json is not a list of events";
    return false;
  }
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    TInputEvent e;
    e.Name = o.value("type").toString().toStdString();
    const std::string& type = e.Name;
    if (type == "Wait") {
      e.Kind = TInputEvent::Wait;
    } else if (type == "MouseMove" || type == "MouseDown" || type == "MouseUp") {
      if (!ReadPos(o, e)) {
        error = type + " without a position";
        return false;
      }
      e.Kind = type == "MouseMove" ? TInputEvent::MouseMove
               : type == "MouseDown" ? TInputEvent::MouseDown
                                     : TInputEvent::MouseUp;
      e.Left = !o.contains("btn") || o.value("btn").toString() == "Left";
    } else if (type == "KeyDown" || type == "KeyUp") {
      e.Kind = type == "KeyDown" ? TInputEvent::KeyDown : TInputEvent::KeyUp;
      const QJsonValue key = o.value("key");
      if (key.isObject()) {
        const QString c = key.toObject().value("Char").toString();
        if (c.isEmpty()) {
          error = type + " with an empty character";
          return false;
        }
        const uint32_t cp = c.toUcs4().value(0);
        bool shift = false;
        e.Code = CharKey(cp, shift);
        e.Char = static_cast<int32_t>(cp);
      } else {
        e.Code = NamedKey(key.toString().toStdString());
      }
      // A key the host has no code for cannot reach the film.
      if (e.Code == 0) e.Kind = TInputEvent::Unsupported;
    } else if (type == "TextInput") {
      const QString c = o.value("codepoint").toString();
      if (c.isEmpty()) {
        error = type + " without a character";
        return false;
      }
      e.Kind = TInputEvent::TextInput;
      e.Char = static_cast<int32_t>(c.toUcs4().value(0));
    } else if (type == "ImePreedit") {
      // The text an input method is composing, and where its caret stands (none: at its end).
      e.Kind = TInputEvent::ImePreedit;
      e.Text = o.value("text").toString().toStdString();
      const QJsonValue cursor = o.value("cursor");
      e.Code = cursor.isArray() ? std::max(0, cursor.toArray().at(0).toInt()) : -1;
    } else if (type == "FocusLost" || type == "FocusGained") {
      e.Kind = type == "FocusLost" ? TInputEvent::FocusLost : TInputEvent::FocusGained;
    } else if (type == "SetClipboardText" || type == "TextControl") {
      e.Kind = type == "TextControl" ? TInputEvent::TextControl : TInputEvent::Clipboard;
      e.Text = o.value(type == "TextControl" ? "code" : "text").toString().toStdString();
    }
    out.push_back(std::move(e));
  }
  return true;
}

bool RunFilm(const TFilmRun& run, const std::function<void(const std::string&)>& onTrace,
             std::string& error, std::vector<std::string>& notes) {
  TLogFolder logFolder;
  TStillScriptClock stillClock;
  ClearErrorLog();
  auto takeNotes = [&] {
    for (const std::string& line : ErrorLines()) notes.push_back(line);
    ClearErrorLog();
  };

  TFlashPlayer host;
  host.Open(run.Film);
  auto* player = dynamic_cast<TSwfFilm*>(host.Control.get());
  if (!player) {
    takeNotes();
    error = notes.empty() ? "the film cannot be opened" : notes.back();
    return false;
  }
  // Lines as Flash's log writes them: a carriage return ends a line, and the text of a film
  // before version 6 (in the system's code page: the suite's films come from Western
  // systems) is turned into UTF-8.
  // The stand-alone player, which made the suite's logs, plays a film over and over; the
  // engine's control stops at the last frame.
  player->Loop = true;
  // The recordings have every frame, however long its scripts took.
  player->ShareThread = false;
  player->DateNowMs = run.DateNowMs;
  const bool ansi = player->FilmVersion() < 6;
  player->OnTrace = [&onTrace, ansi](const std::string& text) {
    std::string line = ansi ? ToUtf8(text, "CP1252") : text;
    std::replace(line.begin(), line.end(), '\r', '\n');
    onTrace(line);
  };
  // The control is as large as the stage, so the input's pixels are the stage's.
  const TSwfRect& stage = player->Movie().Stage;
  host.SetSize(static_cast<int32_t>(std::ceil((stage.XMax - stage.XMin) / 20.0)),
               static_cast<int32_t>(std::ceil((stage.YMax - stage.YMin) / 20.0)));
  if (run.ScreenWidth > 0) player->SetScreen(run.ScreenWidth, run.ScreenHeight);
  if (run.LogFetch) {
    player->OnNavigate = [&onTrace](const TSwfFilm::TNavigation& n) {
      onTrace("Navigator::navigate_to_url:");
      onTrace("  URL: " + n.Url);
      onTrace("  Target: " + n.Target);
      if (n.Method.empty()) return;
      onTrace("  Method: " + n.Method);
      for (const auto& [k, v] : n.Params) onTrace("  Param: " + k + "=" + v);
    };
    player->OnRequest = [&onTrace](const TSwfFilm::TRequest& r) {
      static const char kHex[] = "0123456789ABCDEF";
      std::string body = "  Body: [";
      for (size_t i = 0; i < r.Body.size(); ++i) {
        const auto b = static_cast<unsigned char>(r.Body[i]);
        if (i) body += ", ";
        body += kHex[b >> 4];
        body += kHex[b & 15];
      }
      onTrace("Navigator::fetch:");
      onTrace("  URL: " + r.Url);
      onTrace("  Method: " + r.Method);
      onTrace("  Mime-Type: " + r.MimeType);
      onTrace(body + "]");
    };
  }
  // The recording harness's stand-ins for the user and the network: an open dialog whose
  // first filter is described as "debug-select-success" chooses files, a save dialog offering
  // "debug-success.txt" keeps it, any other is cancelled; a download whose query is
  // "debug-success" arrives, any other fails.
  player->OnFileDialog = [](const TSwfFilm::TFileDialog& d) -> std::vector<std::string> {
    if (d.Save) return d.DefaultName == "debug-success.txt" ? std::vector<std::string>{d.DefaultName}
                                                            : std::vector<std::string>{};
    if (d.Filters.empty() || d.Filters.front().first != "debug-select-success") return {};
    if (d.Multiple) return {"test1.txt", "test2.txt", "test3.txt"};
    return {"test.txt"};
  };
  player->OnFetch = [](const std::string& url, size_t& bytes) {
    bytes = 0;
    const size_t q = url.find('?');
    return q != std::string::npos && url.compare(q + 1, std::string::npos, "debug-success") == 0;
  };
  host.Play();

  const int32_t tickMs = run.TickMs > 0 ? run.TickMs : player->FramePeriodMs();
  const int32_t ticks = std::min(run.Ticks, kMaxTicks);
  size_t next = 0;
  bool leftDown = false, shift = false, windowFocused = true;
  const double pointerScale = run.PointerScale > 0 ? run.PointerScale : 1.0;
  std::set<std::string> passedOver;
  for (int32_t tick = 0; tick < ticks; ++tick) {
    host.Tick(tickMs);
    host.Picture();
    // The events up to the next wait come before the next tick.
    for (; next < run.Input.size(); ++next) {
      const TInputEvent& e = run.Input[next];
      if (e.Kind == TInputEvent::Wait) {
        ++next;
        break;
      }
      const auto x = static_cast<int32_t>(std::lround(e.X / pointerScale));
      const auto y = static_cast<int32_t>(std::lround(e.Y / pointerScale));
      const bool typing = e.Kind == TInputEvent::KeyDown || e.Kind == TInputEvent::KeyUp ||
                          e.Kind == TInputEvent::TextInput || e.Kind == TInputEvent::ImePreedit ||
                          e.Kind == TInputEvent::TextControl;
      // A window without the focus is not sent the keyboard.
      if (typing && !windowFocused) continue;
      switch (e.Kind) {
        case TInputEvent::MouseMove:
          host.PointerMove(x, y, leftDown);
          break;
        case TInputEvent::MouseDown:
        case TInputEvent::MouseUp:
          // Only the left button presses; the others move the pointer.
          if (e.Left) leftDown = e.Kind == TInputEvent::MouseDown;
          host.Pointer(x, y, leftDown);
          break;
        case TInputEvent::KeyDown:
        case TInputEvent::KeyUp: {
          const bool down = e.Kind == TInputEvent::KeyDown;
          if (e.Code == 16) shift = down;
          // Each press reaches the film, a held key's repeats too, as the host's keys do.
          const int32_t ch = e.Char != 0 ? e.Char : TFlashPlayer::KeyCharacter(e.Code, shift);
          if (host.Control && host.Visible) {
            if (down) host.Control->KeyDown(e.Code, ch);
            else host.Control->KeyUp(e.Code, ch);
          }
          break;
        }
        case TInputEvent::TextInput:
          if (host.Control && host.Visible) host.Control->TextInput(static_cast<uint32_t>(e.Char));
          break;
        case TInputEvent::Clipboard:
          player->SetClipboard(e.Text);
          break;
        case TInputEvent::ImePreedit:
          if (host.Visible) player->ImePreedit(e.Text, e.Code);
          break;
        case TInputEvent::TextControl:
          if (host.Visible) player->TextControl(e.Text);
          break;
        case TInputEvent::FocusLost:
        case TInputEvent::FocusGained:
          windowFocused = e.Kind == TInputEvent::FocusGained;
          break;
        default:
          passedOver.insert(e.Name);
          break;
      }
    }
  }
  takeNotes();
  for (const std::string& name : passedOver)
    notes.push_back("input: " + name + " events are not passed on (the host has no such input)");
  return true;
}

}  // namespace zel::swftest
