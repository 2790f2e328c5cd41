// Loading the game's own files: XML.load and LoadVars. A name is taken relative to the film and
// read through the file access the host gives the player; a name with a scheme or one reaching
// outside the film's files is refused with one line for the log. The data arrives on a later
// frame, as Flash's does: onData gets the text (undefined when nothing came), and its default
// parses or decodes it and calls onLoad.

#include <optional>
#include <string_view>

#include "engine/movie/swf/avm/SwfMachineShared.h"
#include "engine/movie/swf/display/SwfText.h"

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

// Loaded text as Flash 6 and later read it: UTF-8, where a broken sequence still takes the
// bytes its lead asks for (its sum kept when positive) and a stray byte stands for itself.
std::string ReadUtf8Loosely(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const size_t more = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC0 && b < 0xE0 ? 1 : 0;
    if (more == 0) {
      out += SwfUtf8(b);
      ++i;
      continue;
    }
    if (i + more >= s.size()) break;  // cut off at the end
    int64_t cp = b & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) cp = (cp << 6) + (static_cast<uint8_t>(s[i + k]) - 0x80);
    if (cp > 0 && cp <= 0x10FFFF) out += SwfUtf8(static_cast<uint32_t>(cp));
    i += more + 1;
  }
  return out;
}

// Whether the bytes start as a film or a picture the player reads would: such a file that
// cannot be read is an error, anything else loads as nothing.
bool LooksLikeMedia(const std::vector<uint8_t>& b) {
  auto starts = [&](std::initializer_list<uint8_t> head) {
    return b.size() >= head.size() && std::equal(head.begin(), head.end(), b.begin());
  };
  return starts({'F', 'W', 'S'}) || starts({'C', 'W', 'S'}) || starts({'Z', 'W', 'S'}) || starts({0xFF, 0xD8}) ||
         starts({0x89, 'P', 'N', 'G'}) || starts({'G', 'I', 'F', '8'});
}

// A handler's default, which does nothing.
TSwfValue NoHandler(TSwfMachine::TCall&) { return TSwfValue{}; }

// The film or picture arriving into a clip while its loader hears of it: getProgress asked
// for that clip meanwhile answers the bytes come, not those of what it still shows.
struct TArriving {
  const TSwfClip* Clip = nullptr;
  double Bytes = 0;
};
thread_local TArriving* arriving = nullptr;

struct TArrivingScope {
  TArriving Now;
  TArriving* Was;
  TArrivingScope(const TSwfClip* clip, double bytes) : Now{clip, bytes}, Was(arriving) { arriving = &Now; }
  ~TArrivingScope() { arriving = Was; }
  TArrivingScope(const TArrivingScope&) = delete;
  TArrivingScope& operator=(const TArrivingScope&) = delete;
};

// A loader telling the end of a load (onLoadInit or onLoadError) and the place it went to.
struct TEnding {
  const TSwfObject* Loader = nullptr;
  const TSwfClip* Clip = nullptr;
  int32_t Level = -1;
};
thread_local TEnding* ending = nullptr;

struct TEndingScope {
  TEnding Now;
  TEnding* Was;
  explicit TEndingScope(TEnding now) : Now(now), Was(ending) { ending = &Now; }
  ~TEndingScope() { ending = Was; }
  TEndingScope(const TEndingScope&) = delete;
  TEndingScope& operator=(const TEndingScope&) = delete;
};

}  // namespace

void TSwfMachine::MakeLoadGlobals() {
  TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TLoadLib::VarsCtor});
  ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
  proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
  global_->Props[Key("LoadVars")] = {Obj(ctor), kMemberHidden};
  Install(proto, TLoadLib::VarsProto());
  // contentType sits between toString and onData.
  proto->Props[Key("contentType")] = {Str("application/x-www-form-urlencoded"), kMemberHidden};
  Install(proto, TLoadLib::VarsProtoAfter());

  TSwfObject* loaderProto = New(TSwfObject::Plain, objectProto_);
  TSwfObject* loader = NewNative(TSwfNativeRef{0, &TLoadLib::LoaderCtor});
  loader->Props[Key("prototype")] = {Obj(loaderProto), kMemberHiddenFixed};
  loaderProto->Props[Key("constructor")] = {Obj(loader), kMemberHidden};
  global_->Props[Key("MovieClipLoader")] = {Obj(loader), kMemberHidden};
  Install(loaderProto, TLoadLib::LoaderProto());
}

bool TSwfMachine::QueueLoad(const TSwfValue& into, const std::string& url, const TSwfValue& clip) {
  if (into.T != TSwfValue::Object || !into.O || url.empty()) return false;
  if (loads_.size() >= kMaxLoads) {
    p_.Note("a load of \"" + url.substr(0, 256) + "\" is dropped: more than " + std::to_string(kMaxLoads) + " wait");
    return false;
  }
  if (clip.T == TSwfValue::Undefined) {
    into.O->Props[Key("_bytesLoaded")] = {Num(0), kMemberHidden};
    into.O->Props[Key("_bytesTotal")] = {TSwfValue{}, 1};
    // Through the object's own property where it has one (an XML document's).
    Set(into, "loaded", Bool(false));
  }
  loads_.push_back({into, url, p_.Steps(), clip});
  return true;
}

bool TSwfMachine::ReadLoadFile(const std::string& address, std::vector<uint8_t>& bytes, std::string& why) {
  std::string url = address;
  if (auto q = url.find_first_of("?#"); q != std::string::npos) url.resize(q);
  if (HasScheme(url) || url.empty() || url[0] == '/' || url[0] == '\\') {
    why = "only the game's own files are loaded";
    return false;
  }
  if (!p_.FileAccess()) {
    why = "the film has no files to load from";
    return false;
  }
  return p_.FileAccess()(url, bytes, why);
}

void TSwfMachine::RunLoads(uint64_t step, bool clipsNow) {
  // Data asked for in this very step waits for the next one; films and pictures come at the
  // end of the step that asked for them (clipsNow), after its intervals.
  std::vector<TLoad> due;
  for (auto it = loads_.begin(); it != loads_.end();) {
    if (it->ToClip ? clipsNow && it->Step <= step : !clipsNow && it->Step < step) {
      due.push_back(std::move(*it));
      it = loads_.erase(it);
    } else {
      ++it;
    }
  }
  // The handlers share the frame's budget, the films and pictures its pixels: past either, the
  // loads not yet run wait for the next frame.
  for (size_t i = 0; i < due.size(); ++i) {
    if (!p_.Halted().empty()) return;
    if (p_.FrameSpent() || (due[i].ToClip && p_.LoadsSpent())) {
      loads_.insert(loads_.begin(), std::make_move_iterator(due.begin() + static_cast<std::ptrdiff_t>(i)),
                    std::make_move_iterator(due.end()));
      return;
    }
    TLoad& load = due[i];
    if (load.ToClip) {
      RunClipLoad(load);
      continue;
    }
    const TSwfMovie* was = p_.Running();
    if (load.Film) p_.SetRunning(&load.Film->Movie);
    struct TBack {
      TSwfFilm& P;
      const TSwfMovie* Was;
      ~TBack() { P.SetRunning(Was); }
    } back{p_, was};
    std::vector<uint8_t> bytes;
    std::string why;
    bool came = ReadLoadFile(load.Url, bytes, why);
    if (came && bytes.size() > TSwfFilm::kMaxString) {
      came = false;
      why = "the file is too large";
    }
    if (!came) p_.Note("\"" + load.Url.substr(0, 256) + "\" is not loaded: " + why);
    TSwfValue text;
    if (came) {
      std::string s(bytes.begin(), bytes.end());
      // Flash 6 and later read the text as UTF-8, its byte order mark left out; Flash 5 takes
      // the bytes as they are.
      if (p_.Version() >= 6 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
      text = Str(std::move(s));
      load.Into.O->Props[Key("_bytesLoaded")] = {Num(static_cast<double>(bytes.size())), kMemberHidden};
      load.Into.O->Props[Key("_bytesTotal")] = {Num(static_cast<double>(bytes.size())), kMemberHidden};
    }
    const TSwfValue onData = Get(load.Into, "onData");
    std::vector<TSwfValue> args = {text};
    if (onData.T != TSwfValue::Object || !onData.O) continue;
    // The handler is a script of its own, with its own budget.
    const bool nested = InScript();
    const size_t depth = stack_.size();
    TScript script(*this, onData.O->Code.get(), onData.O->Start);
    thrown_ = false;
    if (script.Runs) {
      const TSwfValue r = Call(onData, load.Into, args, nullptr, p_.Root().get());
      if (thrown_) Uncaught(r);
    }
    thrown_ = false;
    LeaveStack(nested, depth);
  }
}

// A load asked by a loaded film's code runs its data's handlers by that film's rules.
TSwfValue TSwfMachine::TLoadLib::Asked(TCall& c, bool queued) {
  TSwfMachine& m = c.M;
  if (queued && c.Target && c.Target->Film && &m.p_.FilmOf(*c.Target) == m.p_.Running())
    m.loads_.back().Film = c.Target->Film;
  return m.Bool(queued);
}

TSwfClip* TSwfMachine::TLoadLib::ClipArg(TCall& c, size_t i) {
  TSwfMachine& m = c.M;
  TSwfClip* cl = m.ClipOf(c.Arg(i));
  if (!cl && c.Arg(i).T == TSwfValue::String) {
    TSwfObject* so = c.SelfObject();
    const std::shared_ptr<TSwfClip> self = so && so->Kind == TSwfObject::Clip ? m.LiveClip(so) : nullptr;
    cl = m.p_.ResolveTarget(self ? self.get() : c.Target ? c.Target : m.p_.Root().get(), c.Arg(i).S);
  }
  return cl;
}

TSwfValue TSwfMachine::TLoadLib::Load(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject() || c.Args.empty() || c.Arg(0).T == TSwfValue::Undefined) return m.Bool(false);
  return Asked(c, m.QueueLoad(c.Self, m.ToString(c.Arg(0))));
}

// The game's files take nothing sent: the answer is the file, loaded into the target.
TSwfValue TSwfMachine::TLoadLib::SendAndLoad(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue into = c.Arg(1);
  if (!c.SelfObject() || c.Arg(0).T == TSwfValue::Undefined || into.T != TSwfValue::Object) return m.Bool(false);
  return Asked(c, m.QueueLoad(into, m.ToString(c.Arg(0))));
}

TSwfValue TSwfMachine::TLoadLib::Send(TCall& c) {
  c.M.p_.Note("send is not done (the player has no network)");
  return c.M.Bool(false);
}

TSwfValue TSwfMachine::TLoadLib::GetBytesLoaded(TCall& c) {
  if (!c.SelfObject()) return TSwfValue{};
  bool found = false;
  return c.M.GetOwn(c.SelfObject(), "_bytesLoaded", found);
}

TSwfValue TSwfMachine::TLoadLib::GetBytesTotal(TCall& c) {
  if (!c.SelfObject()) return TSwfValue{};
  bool found = false;
  return c.M.GetOwn(c.SelfObject(), "_bytesTotal", found);
}

// addRequestHeader(name, value) or addRequestHeader([name, value, ...]): pushed on the
// object's _customHeaders array, made by the first call; names and values that are not
// strings are left out by pairs.
TSwfValue TSwfMachine::TLoadLib::AddRequestHeader(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* self = c.SelfObject();
  if (!self) return TSwfValue{};
  std::vector<TSwfValue> add;
  if (TSwfObject* list = c.ArgObject(0); list && list->Kind == TSwfObject::Array) {
    const double n = std::min(m.ToNumber(m.Get(c.Arg(0), "length")), static_cast<double>(kMaxArray));
    for (int i = 0; i < n; ++i) add.push_back(m.Get(c.Arg(0), std::to_string(i)));
  } else if (c.Arg(0).T == TSwfValue::String && c.Arg(1).T == TSwfValue::String) {
    add = {c.Arg(0), c.Arg(1)};
  }
  TSwfValue headers = m.Get(c.Self, "_customHeaders");
  if (headers.T == TSwfValue::Undefined) {
    headers = m.Obj(m.NewArray({}));
    self->Props[m.Key("_customHeaders")] = {headers, kMemberHidden};
  }
  if (add.empty()) return TSwfValue{};
  const TSwfValue push = m.Get(headers, "push");
  if (push.T == TSwfValue::Object) m.Call(push, headers, add, nullptr, c.Target);
  return TSwfValue{};
}

TSwfValue TSwfMachine::TLoadLib::VarsCtor(TCall& c) {
  TSwfObject* o = c.SelfObject();
  if (c.M.FreshObject(o)) o->Builtin = kNativeObject;
  return TSwfValue{};
}

TSwfValue TSwfMachine::TLoadLib::Decode(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  if (c.Args.empty()) return m.Bool(false);
  const std::string s = m.ToString(c.Arg(0));
  if (!m.Work(1, s.size())) return TSwfValue{};
  size_t at = 0;
  while (at <= s.size()) {
    size_t end = s.find('&', at);
    if (end == std::string::npos) end = s.size();
    const std::string pair = s.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (!pair.empty() && m.Work(1, 0))
      m.Set(c.Self, UrlDecode(pair.substr(0, eq)), m.Str(eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1))));
    at = end + 1;
  }
  return TSwfValue{};
}

TSwfValue TSwfMachine::TLoadLib::VarsToString(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (!o) return m.Str("");
  std::string out;
  // Every member for-in lists, the newest first, functions too, each name and value
  // written by the global escape, which a film may replace.
  const TSwfValue escape = m.Get(m.Obj(m.global_), "escape");
  auto escaped = [&](const TSwfValue& v) {
    if (escape.T != TSwfValue::Object) return UrlEncode(m.ToString(v));
    std::vector<TSwfValue> args = {v};
    return m.ToString(m.Call(escape, TSwfValue{}, args, nullptr, c.Target));
  };
  const std::vector<std::string> keys = m.Keys(o);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    const std::string& k = *key;
    const TSwfValue v = m.Get(c.Self, k);
    if (!out.empty()) out += '&';
    out += escaped(m.Str(k)) + "=" + escaped(m.Str(m.ToString(v)));
    if (out.size() > TSwfFilm::kMaxString || !m.Work(1, out.size())) break;
  }
  return m.Str(out);
}

TSwfValue TSwfMachine::TLoadLib::VarsOnData(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  const bool came = c.Arg(0).T != TSwfValue::Undefined;
  if (came) {
    TCall d{m, c.Self, {c.Arg(0)}, c.Target, c.KeepTarget};
    Decode(d);
    m.Set(c.Self, "loaded", m.Bool(true));
  }
  const TSwfValue onLoad = m.Get(c.Self, "onLoad");
  std::vector<TSwfValue> args = {m.Bool(came)};
  if (onLoad.T == TSwfValue::Object) m.Call(onLoad, c.Self, args, nullptr, c.Target);
  return TSwfValue{};
}

// The loader hears its own events first.
TSwfValue TSwfMachine::TLoadLib::LoaderCtor(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = c.SelfObject();
  if (o && o->Kind == TSwfObject::Plain) o->Props[m.Key("_listeners")] = {m.Obj(m.NewArray({c.Self})), kMemberHidden};
  if (m.FreshObject(o)) o->Builtin = kNativeObject;
  return TSwfValue{};
}

// The target: a clip, a path to one, or a level's number.
TSwfValue TSwfMachine::TLoadLib::LoadOrUnload(TCall& c, bool load) {
  TSwfMachine& m = c.M;
  // unloadClip with nothing to unload answers nothing.
  if (!load && c.Args.empty()) return TSwfValue{};
  // The address must be text: no other value is converted to one.
  if (!c.SelfObject() || (load && c.Arg(0).T != TSwfValue::String)) return m.Bool(false);
  const TSwfValue where = c.Arg(load ? 1 : 0);
  if (where.T == TSwfValue::Number) {
    if (!std::isfinite(where.N) || where.N < 0) return m.Bool(false);
    return m.Bool(m.QueueClipLoad(nullptr, ClampInt(where.N), load ? m.ToString(c.Arg(0)) : "", false,
                                  load ? c.Self : TSwfValue{}));
  }
  if (!ClipArg(c, load ? 1 : 0)) return m.Bool(false);
  // The address first: its conversion may remove the clip, which is found again after.
  const std::string url = load ? m.ToString(c.Arg(0)) : "";
  TSwfClip* clip = ClipArg(c, load ? 1 : 0);
  if (!clip) return m.Bool(false);
  return m.Bool(m.QueueClipLoad(clip, -1, url, false, load ? c.Self : TSwfValue{}));
}

TSwfValue TSwfMachine::TLoadLib::LoadClip(TCall& c) { return LoadOrUnload(c, true); }
TSwfValue TSwfMachine::TLoadLib::UnloadClip(TCall& c) { return LoadOrUnload(c, false); }

TSwfValue TSwfMachine::TLoadLib::GetProgress(TCall& c) {
  TSwfMachine& m = c.M;
  const TSwfValue where = c.Arg(0);
  TSwfClip* clip = nullptr;
  if (where.T == TSwfValue::Number)
    clip = std::isfinite(where.N) && where.N >= 0 ? m.p_.LevelClip(ClampInt(where.N), false) : nullptr;
  else if (where.T == TSwfValue::String)
    clip = ClipArg(c, 0);
  else if (!(clip = m.ClipOf(where)))
    return TSwfValue{};
  // A bare object: nothing inherited.
  TSwfObject* o = m.New(TSwfObject::Plain, nullptr);
  TSwfValue bytes = clip ? Num(static_cast<double>(m.p_.BytesOf(*clip))) : TSwfValue{};
  if (clip && arriving && arriving->Clip == clip) bytes = Num(arriving->Bytes);
  m.Set(m.Obj(o), "bytesLoaded", bytes);
  m.Set(m.Obj(o), "bytesTotal", bytes);
  return m.Obj(o);
}

// LoadVars.prototype in Flash's order; contentType comes between the two parts.
std::span<const TSwfMember> TSwfMachine::TLoadLib::VarsProto() {
  static constexpr TSwfMember rows[] = {
      MethodRow("load", &Load),
      MethodRow("send", &Send),
      MethodRow("sendAndLoad", &SendAndLoad),
      MethodRow("decode", &Decode),
      MethodRow("getBytesLoaded", &GetBytesLoaded),
      MethodRow("getBytesTotal", &GetBytesTotal),
      MethodRow("toString", &VarsToString),
  };
  return rows;
}

std::span<const TSwfMember> TSwfMachine::TLoadLib::VarsProtoAfter() {
  static constexpr TSwfMember rows[] = {
      MethodRow("onData", &VarsOnData),
      MethodRow("onLoad", &NoHandler),
      MethodRow("addRequestHeader", &AddRequestHeader),
  };
  return rows;
}

// MovieClipLoader.prototype in Flash's order.
std::span<const TSwfMember> TSwfMachine::TLoadLib::LoaderProto() {
  static constexpr TSwfMember rows[] = {
      MethodRow("loadClip", &LoadClip),
      MethodRow("getProgress", &GetProgress),
      MethodRow("unloadClip", &UnloadClip),
      MethodRow("broadcastMessage", &TBroadcasterLib::BroadcastMessage),
      MethodRow("addListener", &TBroadcasterLib::ListAdd),
      MethodRow("removeListener", &TBroadcasterLib::ListRemove),
  };
  return rows;
}

// ---- Films, pictures and variables loaded into clips and levels

void TSwfMachine::MakeLoadingGlobals() {
}

int TSwfMachine::TClipLib::SendMethod(TCall& c, const std::shared_ptr<TSwfClip>& clip, size_t arg) {
  // The clip's own meth, whatever it now is, names how variables go: 1 GET, 2 POST.
  TSwfMachine& m = c.M;
  const TSwfValue self = m.Obj(m.ClipObject(*clip));
  const TSwfValue fn = m.Get(self, "meth");
  if (fn.T != TSwfValue::Object || !fn.O) return 0;
  std::vector<TSwfValue> args;
  if (arg < c.Args.size()) args.push_back(c.Args[arg]);
  const TSwfValue how = m.Call(fn, self, args, nullptr, c.Target);
  if (m.thrown_) return -1;
  const double n = m.ToNumber(how);
  return n == 1 || n == 2 ? static_cast<int>(n) : 0;
}

TSwfValue TSwfMachine::TClipLib::LoadMovie(TCall& c) {
  auto clip = Held(c);
  if (!clip || SendMethod(c, clip, 1) < 0 || c.Args.empty()) return TSwfValue{};
  const std::string url = c.M.ToString(c.Arg(0));
  if (!Gone(c, clip)) c.M.QueueClipLoad(clip.get(), -1, url, false, TSwfValue{});
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::LoadVariables(TCall& c) {
  auto clip = Held(c);
  if (!clip || SendMethod(c, clip, 1) < 0 || c.Args.empty()) return TSwfValue{};
  const std::string url = c.M.ToString(c.Arg(0));
  if (!Gone(c, clip)) c.M.QueueClipLoad(clip.get(), -1, url, true, TSwfValue{});
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::UnloadMovie(TCall& c) {
  if (auto clip = Held(c)) c.M.QueueClipLoad(clip.get(), -1, "", false, TSwfValue{});
  return TSwfValue{};
}

TSwfValue TSwfMachine::TClipLib::GetUrl(TCall& c) {
  // As the getURL action from the clip's own timeline: a window that names a level or a clip
  // loads the film there; "FSCommand:" goes to the host; any other page is only told to it.
  TSwfMachine& m = c.M;
  auto clip = Held(c);
  if (!clip) return TSwfValue{};
  const int how = SendMethod(c, clip, 2);
  if (how < 0 || c.Args.empty()) return TSwfValue{};
  const std::string url = m.ToString(c.Arg(0));
  const TSwfValue given = c.Arg(1);
  const TSwfValue window = m.ClipOf(given) ? given : given.T == TSwfValue::Undefined ? m.Str("") : m.Str(m.ToString(given));
  if (Gone(c, clip) || m.UrlLoad(clip.get(), url, window, static_cast<uint8_t>(how))) return TSwfValue{};
  const std::string target = m.ToString(window);
  if (url.size() >= 10 && EqualNoCase(url.substr(0, 10), "fscommand:")) {
    m.p_.QueueCommand(url.substr(10), target);
    return TSwfValue{};
  }
  m.p_.LastUrl = url.substr(0, TSwfFilm::kMaxString);
  if (m.p_.OnNavigate && !(target.size() >= 6 && EqualNoCase(target.substr(0, 6), "_level")))
    m.Navigate(clip.get(), url, target, how);
  return TSwfValue{};
}

bool TSwfMachine::QueueClipLoad(TSwfClip* clip, int32_t level, const std::string& url, bool variables,
                                const TSwfValue& loader) {
  // A level's own clip is asked for as the level: unloading it takes the level away.
  if (clip && !clip->Parent) {
    level = p_.LevelOf(clip);
    if (level < 0) return false;
    clip = nullptr;
  }
  if (!clip && level < 0) return false;
  if (loads_.size() >= kMaxLoads) {
    p_.Note("a load of \"" + url.substr(0, 256) + "\" is dropped: more than " + std::to_string(kMaxLoads) + " wait");
    return false;
  }
  const std::shared_ptr<TSwfClip> target = clip ? p_.SharedOf(clip) : nullptr;
  if (clip && !target) return false;
  if (!variables)
    for (TLoad& l : loads_)
      if (l.ToClip && !l.Variables &&
          (clip ? l.Level < 0 && l.Target.lock() == target : l.Level == level))
        l.Cancelled = true;
  TLoad load;
  load.Into = loader;
  // The loader's earlier load into this place is still on its list while it tells its end.
  load.Overlaps = ending && loader.T == TSwfValue::Object && ending->Loader == loader.O &&
                  (clip ? ending->Clip == clip : ending->Level == level);
  load.Url = url.substr(0, TSwfFilm::kMaxString);
  load.Step = p_.Steps();
  load.ToClip = true;
  load.Variables = variables;
  load.Target = target;
  load.Level = clip ? -1 : level;
  loads_.push_back(std::move(load));
  return true;
}

void TSwfMachine::RunClipLoad(TLoad& load) {
  std::shared_ptr<TSwfClip> clip =
      load.Level >= 0 ? p_.SharedOf(p_.LevelClip(load.Level, false)) : load.Target.lock();
  // A clip removed meanwhile takes nothing.
  if (load.Level < 0 && (!clip || !p_.OnStage(*clip))) return;
  TSwfObject* const loader = load.Into.T == TSwfValue::Object ? load.Into.O : nullptr;
  auto tell = [&](const char* event, std::vector<TSwfValue> more) {
    if (!loader || !p_.Halted().empty()) return;
    // Told through the loader's broadcastMessage, which a film may replace.
    std::vector<TSwfValue> args = {Str(event), clip ? Obj(ClipObject(*clip)) : TSwfValue{}};
    for (TSwfValue& v : more) args.push_back(std::move(v));
    const TSwfValue send = Get(Obj(loader), "broadcastMessage");
    const bool end = std::string_view(event) == "onLoadInit" || std::string_view(event) == "onLoadError";
    std::optional<TEndingScope> ends;
    if (end) ends.emplace(TEnding{loader, clip.get(), load.Level});
    {
      // A script of its own: the listeners share its budget.
      const bool nested = InScript();
      const size_t depth = stack_.size();
      TScript script(*this, nullptr, 0);
      thrown_ = false;
      if (script.Runs) {
        const TSwfValue r = Call(send, Obj(loader), args, nullptr, p_.Root().get());
        if (thrown_) Uncaught(r);
      }
      thrown_ = false;
      LeaveStack(nested, depth);
    }
    p_.RunPending();
  };
  if (load.Cancelled) {
    // Another load for the same place came after it: this one only started.
    if (clip) tell("onLoadStart", {});
    return;
  }
  if (load.Url.empty()) {
    if (load.Variables) return;
    if (load.Level >= 0)
      p_.UnloadLevel(load.Level);
    else
      p_.ReplaceContent(*clip, nullptr, "");
    p_.RunPending();
    return;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  const bool came = ReadLoadFile(load.Url, bytes, why);
  if (load.Variables) {
    if (!came) {
      p_.Note("\"" + load.Url.substr(0, 256) + "\" is not loaded: " + why);
      return;
    }
    if (!clip) clip = p_.SharedOf(p_.LevelClip(load.Level, true));
    if (!clip) return;
    std::string text(bytes.begin(), bytes.end());
    if (!Work(1, text.size())) return;
    const TSwfMovie* was = p_.Running();
    p_.SetRunning(&p_.FilmOf(*clip));
    if (p_.Version() >= 6) {
      if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
      text = ReadUtf8Loosely(text);
    }
    size_t at = 0;
    while (at <= text.size() && p_.Working()) {
      size_t end = text.find('&', at);
      if (end == std::string::npos) end = text.size();
      const std::string pair = text.substr(at, end - at);
      const size_t eq = pair.find('=');
      if (!pair.empty() && Work(1, 0))
        Write(*clip, UrlDecode(pair.substr(0, eq)), Str(eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1))));
      at = end + 1;
    }
    p_.SetRunning(was);
    // The clip hears that its data came.
    p_.QueueClipEvent(*clip, 0x100);
    p_.Queue({clip, nullptr, nullptr, "onData"});
    p_.RunPending();
    return;
  }
  const std::string address = p_.ResolveUrl(load.Url);
  std::shared_ptr<const TSwfLoadedFilm> film;
  if (came) film = p_.MakeFilm(bytes, address, clip.get(), why);
  // What came but is neither a film nor a picture loads as nothing: the clip is emptied and
  // the loader hears of a load like any other.
  const bool unknown = came && !film && clip && p_.Halted().empty() && !LooksLikeMedia(bytes);
  if (unknown) {
    const double size = static_cast<double>(bytes.size());
    clip->LoadedUrl = address;
    clip->FilmRoot = true;
    TArrivingScope now(clip.get(), size);
    tell("onLoadStart", {});
    tell("onLoadProgress", {Num(size), Num(size)});
    if (load.Overlaps) tell("onLoadProgress", {Num(size), Num(size)});
    tell("onLoadComplete", {Num(0)});
    if (!p_.Halted().empty() || !p_.OnStage(*clip)) return;
    p_.ReplaceContent(*clip, nullptr, address);
    clip->LoadedUrl = address;
    p_.RunPending();
    tell("onLoadInit", {});
    return;
  }
  if (!film) {
    p_.Note("\"" + load.Url.substr(0, 256) + "\" is not loaded: " + why);
    if (clip) {
      clip->LoadedUrl = address;
      clip->FilmRoot = true;
    }
    // The error names the target, what went wrong and the HTTP status, none for a file.
    tell("onLoadError", {Str("URLNotFound"), Num(0)});
    return;
  }
  if (!clip) clip = p_.SharedOf(p_.LevelClip(load.Level, true));
  if (!clip) return;
  clip->LoadedUrl = address;
  clip->FilmRoot = true;
  const double size = static_cast<double>(film->Bytes);
  // A level is the new film from the start: its scripts run by that film's version, its
  // name is none, and the loader hears of its progress twice, as it does when an earlier load
  // of its own into the place still listens.
  const bool level = !clip->Parent;
  if (level) {
    clip->Film = film;
    if (clip->Owner) clip->Owner->Name.clear();
  }
  TArrivingScope now(clip.get(), size);
  tell("onLoadStart", {});
  if (clip == p_.Root()) p_.SetRootVersion(film->Movie.Version);
  tell("onLoadProgress", {Num(size), Num(size)});
  if (level || load.Overlaps) tell("onLoadProgress", {Num(size), Num(size)});
  tell("onLoadComplete", {Num(0)});
  if (!p_.Halted().empty() || (load.Level < 0 && !p_.OnStage(*clip))) return;
  p_.ReplaceContent(*clip, film, address);
  if (clip == p_.Root()) {
    // The stage takes the size of the film that is now the root.
    const TSwfValue stage = Get(Obj(global_), "Stage");
    const TSwfRect& st = film->Movie.Stage;
    if (stage.T == TSwfValue::Object && stage.O) {
      stage.O->Props[Key("width")] = {Num((st.XMax - st.XMin) / 20.0), kMemberReadOnly};
      stage.O->Props[Key("height")] = {Num((st.YMax - st.YMin) / 20.0), kMemberReadOnly};
    }
  }
  // The address's query gives the film's first variables.
  if (const size_t q = load.Url.find('?'); q != std::string::npos) {
    const TSwfMovie* was = p_.Running();
    p_.SetRunning(&film->Movie);
    const std::string query = load.Url.substr(q + 1, load.Url.find('#', q) - q - 1);
    size_t at = 0;
    while (at <= query.size()) {
      size_t end = query.find('&', at);
      if (end == std::string::npos) end = query.size();
      const std::string pair = query.substr(at, end - at);
      const size_t eq = pair.find('=');
      if (!pair.empty() && Work(1, pair.size()))
        Write(*clip, UrlDecode(pair.substr(0, eq)), Str(eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1))));
      at = end + 1;
    }
    p_.SetRunning(was);
  }
  p_.RunPending();
  tell("onLoadInit", {});
}

bool TSwfMachine::UrlLoad(TSwfClip* from, const std::string& url, const TSwfValue& target, uint8_t flags) {
  const bool toClip = flags & 0x40, variables = flags & 0x80;
  const std::string name = ToString(target);
  // "_levelN" names a level, made when the film comes.
  if (name.size() > 6 && name.size() < 12 && EqualNoCase(name.substr(0, 6), "_level") &&
      name.find_first_not_of("0123456789", 6) == std::string::npos) {
    QueueClipLoad(nullptr, std::stoi(name.substr(6)), url, variables, TSwfValue{});
    return true;
  }
  if (!toClip) return false;
  TSwfClip* clip = ClipOf(target);
  if (!clip && from) clip = p_.ResolveTarget(from, name);
  if (clip) QueueClipLoad(clip, -1, url, variables, TSwfValue{});
  return true;
}

}  // namespace zel
