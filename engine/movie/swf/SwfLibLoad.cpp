// Loading the game's own files: XML.load and LoadVars. A name is taken relative to the film and
// read through the file access the host gives the player; a name with a scheme or one reaching
// outside the film's files is refused with one line for the log. The data arrives on a later
// frame, as Flash's does: onData gets the text (undefined when nothing came), and its default
// parses or decodes it and calls onLoad.

#include "engine/movie/swf/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// Whether the name starts with a scheme ("http:", "file:"): letters, then a colon. A single
// letter is a drive, refused all the same.
bool HasScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char ch = url[i];
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return false;
  }
  return true;
}

std::string UrlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string UrlEncode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '*' || ch == '@' || ch == '/') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace

void TSwfMachine::MakeLoadGlobals() {
  Method(xmlProto_, "load", kXmlLoad);
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* ctor = NewNative(kLoadVarsCtor);
  ctor->Props[Key("prototype")] = {Obj(proto), 3};
  proto->Props[Key("constructor")] = {Obj(ctor), 1};
  global_->Props[Key("LoadVars")] = {Obj(ctor), 1};
  const std::pair<const char*, int> methods[] = {
      {"load", kLoadVarsLoad},         {"sendAndLoad", kLoadVarsSendAndLoad},
      {"send", kXmlSend},              {"decode", kLoadVarsDecode},
      {"toString", kLoadVarsToString}, {"onData", kLoadVarsOnData},
      {"getBytesLoaded", kXmlGetBytesLoaded}, {"getBytesTotal", kXmlGetBytesTotal},
      {"addRequestHeader", kXmlAddRequestHeader}};
  for (const auto& [n, id] : methods) Method(proto, n, id);
  proto->Props[Key("contentType")] = {Str("application/x-www-form-urlencoded"), 1};

  TSwfObject* loaderProto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* loader = NewNative(kClipLoaderCtor);
  loader->Props[Key("prototype")] = {Obj(loaderProto), 3};
  loaderProto->Props[Key("constructor")] = {Obj(loader), 1};
  global_->Props[Key("MovieClipLoader")] = {Obj(loader), 1};
  const std::pair<const char*, int> loaderMethods[] = {
      {"loadClip", kClipLoaderLoad},       {"unloadClip", kClipLoaderUnload},
      {"getProgress", kClipLoaderProgress}, {"addListener", kAddListener},
      {"removeListener", kRemoveListener}};
  for (const auto& [n, id] : loaderMethods) Method(loaderProto, n, id);
}

bool TSwfMachine::QueueLoad(const TSwfValue& into, const std::string& url, const TSwfValue& clip) {
  if (into.T != TSwfValue::Object || !into.O || url.empty()) return false;
  if (loads_.size() >= kMaxLoads) {
    p_.Note("a load of \"" + url.substr(0, 256) + "\" is dropped: more than " + std::to_string(kMaxLoads) + " wait");
    return false;
  }
  if (clip.T == TSwfValue::Undefined) {
    into.O->Props[Key("loaded")] = {Bool(false), 0};
    into.O->Props[Key("_bytesLoaded")] = {Num(0), 1};
    into.O->Props[Key("_bytesTotal")] = {TSwfValue{}, 1};
  }
  loads_.push_back({into, url, p_.step_, clip});
  return true;
}

void TSwfMachine::RunLoads(uint64_t step) {
  // Loads asked for in this very step wait for the next one; a clip loader hears at the end of
  // the step that its film did not come.
  std::vector<TLoad> due;
  for (auto it = loads_.begin(); it != loads_.end();) {
    if (it->Step < step || it->Clip.T != TSwfValue::Undefined) {
      due.push_back(std::move(*it));
      it = loads_.erase(it);
    } else {
      ++it;
    }
  }
  for (TLoad& load : due) {
    if (!p_.halted_.empty()) return;
    p_.BeginWork();
    std::string url = load.Url;
    if (auto q = url.find_first_of("?#"); q != std::string::npos) url.resize(q);
    std::vector<uint8_t> bytes;
    std::string why;
    bool came = false;
    if (HasScheme(url) || url.empty() || url[0] == '/' || url[0] == '\\')
      why = "only the game's own files are loaded";
    else if (!p_.readFile_)
      why = "the film has no files to load from";
    else
      came = p_.readFile_(url, bytes, why);
    if (came && bytes.size() > TSwfPlayer::kMaxString) {
      came = false;
      why = "the file is too large";
    }
    if (load.Clip.T != TSwfValue::Undefined) {
      // Films are not loaded into clips: the loader's listeners hear that it failed.
      if (came) why = "films and pictures are not loaded into clips";
      p_.Note("\"" + load.Url.substr(0, 256) + "\" is not loaded: " + why);
      Broadcast(load.Into.O, "onLoadError", {load.Clip, Str("URLNotFound")});
      continue;
    }
    if (!came) p_.Note("\"" + load.Url.substr(0, 256) + "\" is not loaded: " + why);
    TSwfValue text;
    if (came) {
      std::string s(bytes.begin(), bytes.end());
      if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
      text = Str(std::move(s));
      load.Into.O->Props[Key("_bytesLoaded")] = {Num(static_cast<double>(bytes.size())), 1};
      load.Into.O->Props[Key("_bytesTotal")] = {Num(static_cast<double>(bytes.size())), 1};
    }
    const TSwfValue onData = Get(load.Into, "onData");
    std::vector<TSwfValue> args = {text};
    if (onData.T == TSwfValue::Object) Call(onData, load.Into, args, nullptr, p_.root_.get());
  }
}

TSwfValue TSwfMachine::LoadNative(int id, TNative& c) {
  switch (id) {
    case kXmlLoad:
    case kLoadVarsLoad:
      if (!c.So || c.Args.empty() || c.Arg(0).T == TSwfValue::Undefined) return Bool(false);
      return Bool(QueueLoad(c.Self, ToString(c.Arg(0))));
    case kLoadVarsSendAndLoad: {
      // The game's files take nothing sent: the answer is the file, loaded into the target.
      const TSwfValue into = c.Arg(1);
      if (!c.So || c.Arg(0).T == TSwfValue::Undefined || into.T != TSwfValue::Object) return Bool(false);
      return Bool(QueueLoad(into, ToString(c.Arg(0))));
    }
    case kLoadVarsCtor:
      return TSwfValue{};
    case kClipLoaderCtor:
      // The loader hears its own events first.
      if (c.So && c.So->Kind == TSwfObject::Plain)
        c.So->Props[Key("_listeners")] = {Obj(NewArray({c.Self})), 1};
      return TSwfValue{};
    case kClipLoaderLoad: {
      if (!c.So || c.Arg(0).T == TSwfValue::Undefined) return Bool(false);
      TSwfClip* clip = c.ClipArg(1);
      if (!clip) return Bool(false);
      return Bool(QueueLoad(c.Self, ToString(c.Arg(0)), Obj(ClipObject(*clip))));
    }
    case kClipLoaderUnload:
      return Bool(false);
    case kClipLoaderProgress: {
      TSwfObject* o = New(TSwfObject::Plain, objectProto_);
      Set(Obj(o), "bytesLoaded", Num(0));
      Set(Obj(o), "bytesTotal", Num(0));
      return Obj(o);
    }
    case kLoadVarsDecode: {
      if (!c.So) return TSwfValue{};
      const std::string s = ToString(c.Arg(0));
      if (!Work(1, s.size())) return TSwfValue{};
      size_t at = 0;
      while (at <= s.size()) {
        size_t end = s.find('&', at);
        if (end == std::string::npos) end = s.size();
        const std::string pair = s.substr(at, end - at);
        const size_t eq = pair.find('=');
        if (!pair.empty() && Work(1, 0))
          Set(c.Self, UrlDecode(pair.substr(0, eq)), Str(eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1))));
        at = end + 1;
      }
      return TSwfValue{};
    }
    case kLoadVarsToString: {
      if (!c.So) return Str("");
      std::string out;
      // Listed as for-in lists them: the newest first.
      const std::vector<std::string> keys = Keys(c.So);
      for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        const std::string& k = *key;
        const TSwfValue v = Get(c.Self, k);
        if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Function) continue;
        if (!out.empty()) out += '&';
        out += UrlEncode(k) + "=" + UrlEncode(ToString(v));
        if (out.size() > TSwfPlayer::kMaxString || !Work(1, out.size())) break;
      }
      return Str(out);
    }
    case kLoadVarsOnData: {
      if (!c.So) return TSwfValue{};
      const bool came = c.Arg(0).T != TSwfValue::Undefined;
      if (came) {
        std::vector<TSwfValue> args = {c.Arg(0)};
        TNative d{*this, c.Self, args, c.Target, c.So, nullptr, nullptr};
        LoadNative(kLoadVarsDecode, d);
        Set(c.Self, "loaded", Bool(true));
      }
      const TSwfValue onLoad = Get(c.Self, "onLoad");
      std::vector<TSwfValue> args = {Bool(came)};
      if (onLoad.T == TSwfValue::Object) Call(onLoad, c.Self, args, nullptr, c.Target);
      return TSwfValue{};
    }
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
