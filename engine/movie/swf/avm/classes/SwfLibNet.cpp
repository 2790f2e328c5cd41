// The net classes without a network: flash.net.FileReference and FileReferenceList (their
// dialogs and downloads go to the host's stand-ins; without them a dialog is cancelled),
// NetConnection (only the local connection, connect(null)), NetStream's members and
// LocalConnection's. Nothing here ever reaches the network.

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// Whether the address names a scheme and a host ("http://host..."): what a download needs.
bool HasHost(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0 || colon + 3 >= url.size()) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(url[i])) && url[i] != '+' && url[i] != '-' && url[i] != '.') return false;
  return true;
}

// The names the host's dialog chose, none when it was cancelled or there is no dialog.
std::vector<std::string> FileDialog(TSwfFilm& player, const TSwfFilm::TFileDialog& dialog, size_t most) {
  std::vector<std::string> chosen;
  if (player.OnFileDialog) chosen = player.OnFileDialog(dialog);
  if (chosen.size() > most) chosen.resize(most);
  for (std::string& name : chosen)
    if (name.size() > TSwfFilm::kMaxString) name.resize(TSwfFilm::kMaxString);
  return chosen;
}

}  // namespace

// NetConnection: connect(null) (or undefined) makes the local connection; an HTTP address
// makes a remoting connection, which holds nothing open; any other address fails. Each
// status is heard at once, from within the call; a connection open before is closed first.
struct TSwfMachine::TNetLib {
  static bool IsConnection(TCall& c) {
    TSwfObject* o = c.SelfObject();
    return o && o->Builtin == kNetConnObject;
  }
  static void Status(TCall& c, const char* level, const char* code) {
    TSwfMachine& m = c.M;
    TSwfObject* info = m.New(TSwfObject::Plain, m.objectProto_);
    m.Set(m.Obj(info), "code", m.Str(code));
    m.Set(m.Obj(info), "level", m.Str(level));
    const TSwfValue handler = m.Get(c.Self, "onStatus");
    std::vector<TSwfValue> args = {m.Obj(info)};
    if (handler.T == TSwfValue::Object) m.Call(handler, c.Self, args, nullptr, c.Target);
  }
  // isConnected and uri: the connection's, read-only to the film.
  static void Put(TCall& c, const char* name, const TSwfValue& v) {
    c.SelfObject()->Props[c.M.Key(name)] = {v, kMemberLocked};
  }
  static bool Connected(TCall& c) {
    auto it = c.SelfObject()->Props.find(c.M.Key("isConnected"));
    return it != c.SelfObject()->Props.end() && c.M.ToBool(it->second.V);
  }
  static TSwfValue Ctor(TCall& c) {
    TSwfObject* o = c.SelfObject();
    if (!o || o->Kind != TSwfObject::Plain || o->Builtin) return TSwfValue{};
    o->Builtin = kNetConnObject;
    Put(c, "isConnected", c.M.Bool(false));
    return TSwfValue{};
  }
  static TSwfValue Connect(TCall& c) {
    TSwfMachine& m = c.M;
    if (!IsConnection(c) || c.Args.empty()) return TSwfValue{};
    const TSwfValue to = c.Arg(0);
    const std::string url = m.ToString(to).substr(0, TSwfFilm::kMaxString);
    if (!IsConnection(c)) return TSwfValue{};
    TSwfObject* o = c.SelfObject();
    const bool was = Connected(c);
    Put(c, "isConnected", m.Bool(false));
    Put(c, "uri", m.Str(url));
    o->Prim = TSwfValue{};
    if (was) Status(c, "status", "NetConnection.Connect.Closed");
    if (to.T == TSwfValue::Null || to.T == TSwfValue::Undefined) {
      Put(c, "isConnected", m.Bool(true));
      Status(c, "status", "NetConnection.Connect.Success");
      return m.Bool(true);
    }
    if (url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0) {
      o->Prim = m.Str(url);
      return m.Bool(true);
    }
    // An empty address is refused before anything is tried.
    if (!url.empty()) Status(c, "error", "NetConnection.Connect.Failed");
    return m.Bool(false);
  }
  static TSwfValue Close(TCall& c) {
    if (!IsConnection(c)) return TSwfValue{};
    c.SelfObject()->Prim = TSwfValue{};
    if (!Connected(c)) return TSwfValue{};
    Put(c, "isConnected", c.M.Bool(false));
    Status(c, "status", "NetConnection.Connect.Closed");
    return TSwfValue{};
  }
  static TSwfValue AddHeader(TCall&) { return TSwfValue{}; }

  // XMLSocket: with no network no server is reached, so a connection fails at once; what the
  // others do is nothing. onData's default makes the text a document for onXML.
  static TSwfValue SocketConnect(TCall& c) { return c.M.Bool(false); }
  static TSwfValue Nothing(TCall&) { return TSwfValue{}; }
  static TSwfValue SocketOnData(TCall& c) {
    TSwfMachine& m = c.M;
    const TSwfValue xml = m.Get(m.Obj(m.global_), "XML");
    if (xml.T != TSwfValue::Object) return TSwfValue{};
    std::vector<TSwfValue> args = {c.Arg(0)};
    const TSwfValue doc = m.Construct(xml, args, c.Target);
    const TSwfValue onXml = m.Get(c.Self, "onXML");
    std::vector<TSwfValue> docArgs = {doc};
    if (onXml.T == TSwfValue::Object) m.Call(onXml, c.Self, docArgs, nullptr, c.Target);
    return TSwfValue{};
  }
  static std::span<const TSwfMember> SocketProto() {
    static constexpr TSwfMember rows[] = {
        MethodRow("connect", &SocketConnect), MethodRow("send", &Nothing),
        MethodRow("close", &Nothing),         MethodRow("onData", &SocketOnData),
        MethodRow("getTimeout", &Nothing),    MethodRow("setTimeout", &Nothing),
    };
    return rows;
  }
  static std::span<const TSwfMember> ConnectionProto() {
    static constexpr TSwfMember rows[] = {
        MethodRow("connect", &Connect),
        MethodRow("close", &Close),
        MethodRow("call", kNetConnectionCall),
        MethodRow("addHeader", &AddHeader),
    };
    return rows;
  }
};

void TSwfMachine::ChosenFile(const TSwfValue& file, const std::string& name) {
  // Its type is the name's extension, dot included.
  const size_t dot = name.rfind('.');
  Set(file, "name", Str(name));
  Set(file, "type", dot == std::string::npos ? TSwfValue{TSwfValue::Null} : Str(name.substr(dot)));
}

void TSwfMachine::MakeNetGlobals() {
  TSwfObject* net = Package(Package(global_, "flash"), "net");
  auto cls = [&](TSwfObject* on, const char* name, int id) {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(id);
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    on->Props[Key(name)] = {Obj(ctor), kMemberHidden};
    classRoots_.push_back(proto);
    return proto;
  };
  auto methods = [&](TSwfObject* proto, std::initializer_list<std::pair<const char*, int>> list) {
    for (const auto& [n, id] : list) Method(proto, n, id);
  };

  fileRefProto_ = cls(net, "FileReference", kFileRefCtor);
  // The listeners' methods first, as Flash makes them.
  Install(fileRefProto_, TBroadcasterLib::Given().subspan(1, 2));
  methods(fileRefProto_,
          {{"browse", kFileRefBrowse}, {"upload", kFileRefUpload}, {"download", kFileRefDownload},
           {"cancel", kFileRefCancel}});
  TSwfObject* fileList = cls(net, "FileReferenceList", kFileListCtor);
  Install(fileList, TBroadcasterLib::Given().subspan(1, 2));
  methods(fileList, {{"browse", kFileListBrowse}});
  {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TNetLib::Ctor});
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    global_->Props[Key("NetConnection")] = {Obj(ctor), kMemberHidden};
    classRoots_.push_back(proto);
    Install(proto, TNetLib::ConnectionProto());
  }
  {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TNetLib::Nothing});
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    global_->Props[Key("XMLSocket")] = {Obj(ctor), kMemberHidden};
    Install(proto, TNetLib::SocketProto());
  }
  methods(cls(global_, "NetStream", kNetStreamCtor),
          {{"play", kNetStreamPlay}, {"pause", kNetStreamPause}, {"seek", kNetStreamSeek},
           {"close", kNetStreamClose}, {"setBufferTime", kNetStreamSetBufferTime}});
  TSwfObject* local = cls(global_, "LocalConnection", kLocalConnCtor);
  methods(local, {{"connect", kLocalConnConnect}, {"send", kLocalConnSend}, {"close", kLocalConnClose},
                  {"domain", kLocalConnDomain}});
  localConns_ = New(TSwfObject::Plain, nullptr);
  classRoots_.push_back(localConns_);
  // LocalConnection's methods cannot be deleted.
  for (const char* n : {"connect", "send", "close", "domain"}) local->Props[Key(n)].Flags |= kMemberFixed;
}

TSwfValue TSwfMachine::NetNative(int id, TNative& c) {
  switch (id) {
    case kFileRefCtor:
    case kFileListCtor:
      if (c.So) {
        c.So->Builtin = id == kFileRefCtor ? kFileRefObject : kFileListObject;
        // Each has its own list of listeners, which addListener pushes onto.
        c.So->Props[Key("_listeners")] = {Obj(NewArray({})), kMemberHidden};
      }
      return TSwfValue{};
    case kFileRefBrowse:
    case kFileListBrowse: {
      if (!c.So || c.So->Builtin != (id == kFileRefBrowse ? kFileRefObject : kFileListObject)) return Bool(false);
      // Filters, when given, are a list of objects each with a description and extensions.
      TSwfFilm::TFileDialog dialog;
      dialog.Multiple = id == kFileListBrowse;
      const TSwfValue filters = c.Arg(0);
      if (filters.T == TSwfValue::Object && filters.O && filters.O->Kind == TSwfObject::Array) {
        std::vector<TSwfValue> scratch;
        const std::vector<TSwfValue>* elems = nullptr;
        if (!Elements(filters.O, scratch, elems)) return Bool(false);
        const std::vector<TSwfValue> given = *elems;
        if (given.empty()) return Bool(false);
        if (!Work(given.size(), 0)) return Bool(false);
        for (const TSwfValue& f : given) {
          const TSwfValue description = Get(f, "description"), extension = Get(f, "extension");
          if (description.T == TSwfValue::Undefined || extension.T == TSwfValue::Undefined) return Bool(false);
          dialog.Filters.emplace_back(ToString(description), ToString(extension));
          if (dialog.Filters.back().first.empty() || dialog.Filters.back().second.empty()) return Bool(false);
        }
      }
      const std::vector<std::string> chosen = FileDialog(p_, dialog, kMaxChosenFiles);
      if (chosen.empty()) {
        QueueClassEvent({c.Self, "onCancel", {c.Self}, true});
        return Bool(true);
      }
      if (dialog.Multiple) {
        std::vector<TSwfValue> files;
        for (const std::string& name : chosen) {
          TSwfObject* file = New(TSwfObject::Plain, fileRefProto_);
          file->Builtin = kFileRefObject;
          ChosenFile(Obj(file), name);
          files.push_back(Obj(file));
        }
        Set(c.Self, "fileList", Obj(NewArray(std::move(files))));
      } else {
        ChosenFile(c.Self, chosen.front());
      }
      QueueClassEvent({c.Self, "onSelect", {c.Self}, true});
      return Bool(true);
    }
    case kFileRefDownload: {
      if (!c.So || c.So->Builtin != kFileRefObject) return Bool(false);
      const std::string url = ToString(c.Arg(0));
      if (c.Arg(0).T == TSwfValue::Undefined || !HasHost(url)) return Bool(false);
      // The dialog asks where to keep the file, offering the name given or the address's last.
      TSwfFilm::TFileDialog dialog;
      dialog.Save = true;
      if (c.Arg(1).T != TSwfValue::Undefined) {
        dialog.DefaultName = ToString(c.Arg(1));
      } else {
        const std::string path = url.substr(0, url.find_first_of("?#"));
        dialog.DefaultName = path.substr(path.rfind('/') + 1);
      }
      const std::vector<std::string> chosen = FileDialog(p_, dialog, kMaxChosenFiles);
      if (chosen.empty()) {
        QueueClassEvent({c.Self, "onCancel", {c.Self}, true});
        return Bool(true);
      }
      ChosenFile(c.Self, chosen.front());
      QueueClassEvent({c.Self, "onSelect", {c.Self}, true});
      QueueClassEvent({c.Self, "onOpen", {c.Self}, true});
      size_t bytes = 0;
      if (p_.OnFetch && p_.OnFetch(url.substr(0, TSwfFilm::kMaxString), bytes)) {
        const TSwfValue size = Num(static_cast<double>(bytes));
        QueueClassEvent({c.Self, "onProgress", {c.Self, size, size}, true});
        QueueClassEvent({c.Self, "onComplete", {c.Self}, true});
      } else {
        // Flash logs the failure, tells of it, then of the nothing that arrived.
        TClassEvent line;
        line.Line = "Error opening URL '" + url.substr(0, TSwfFilm::kMaxString) + "'";
        QueueClassEvent(std::move(line));
        QueueClassEvent({c.Self, "onIOError", {c.Self}, true});
        QueueClassEvent({c.Self, "onProgress", {c.Self, Num(0), Num(0)}, true});
      }
      return Bool(true);
    }
    case kFileRefUpload: {
      // A file must have been chosen, and the address must name a server.
      if (!c.So || c.So->Builtin != kFileRefObject) return Bool(false);
      bool chosen = false;
      const TSwfValue name = GetOwn(c.So, "name", chosen);
      if (!chosen || name.T != TSwfValue::String) return Bool(false);
      const std::string url = ToString(c.Arg(0));
      if (c.Arg(0).T == TSwfValue::Undefined || !HasHost(url)) return Bool(false);
      // The upload starts; with no network to carry it the server is never reached, which
      // the film hears as an input/output error.
      QueueClassEvent({c.Self, "onOpen", {c.Self}, true});
      TClassEvent line;
      line.Line = "Error opening URL '" + url.substr(0, TSwfFilm::kMaxString) + "'";
      QueueClassEvent(std::move(line));
      QueueClassEvent({c.Self, "onIOError", {c.Self}, true});
      return Bool(true);
    }
    case kFileRefCancel:
      return TSwfValue{};
    case kNetConnectionCall:
      if (c.So && c.So->Builtin == kNetConnObject) RemoteCall(c);
      return TSwfValue{};
    case kNetStreamCtor:
      if (c.So) {
        c.So->Builtin = kNetStreamObject;
        // A stream made without a connection has none of a stream's state.
        const TSwfValue given = c.Arg(0);
        const TSwfObject* conn = given.T == TSwfValue::Object ? given.O : nullptr;
        if (!conn || conn->Builtin != kNetConnObject) return TSwfValue{};
        Set(c.Self, "time", Num(0));
        Set(c.Self, "bufferTime", Num(0.1));
        Set(c.Self, "bufferLength", Num(0));
        Set(c.Self, "bytesLoaded", Num(0));
        Set(c.Self, "bytesTotal", Num(0));
      }
      return TSwfValue{};
    case kNetStreamSetBufferTime:
      if (c.So && c.So->Builtin == kNetStreamObject) Set(c.Self, "bufferTime", Num(std::max(0.0, c.Num(0))));
      return TSwfValue{};
    case kNetStreamPlay:
    case kNetStreamSeek:
    case kNetStreamPause:
    case kNetStreamClose:
      return StreamNative(id, c);
    case kLocalConnCtor:
      return MarkNative(c);
    case kLocalConnConnect:
    case kLocalConnSend:
    case kLocalConnClose:
      return LocalConnNative(id, c);
    case kLocalConnDomain:
      return Str("localhost");
    default:
      break;
  }
  return TSwfValue{};
}

void TSwfMachine::Navigate(TSwfClip* from, const std::string& url, const std::string& window, int method) {
  TSwfFilm::TNavigation n;
  n.Url = url.substr(0, TSwfFilm::kMaxString);
  // Flash takes "blank" in any case, with or without its underscore, for a new window.
  n.Target = EqualNoCase(window, "_blank") || EqualNoCase(window, "blank") ? "_blank" : window;
  if (method == 1 || method == 2) {
    n.Method = method == 1 ? "GET" : "POST";
    if (from) {
      TSwfObject* o = ClipObject(*from);
      // In the order for-in gives them: the newest first.
      const std::vector<std::string> keys = Keys(o);
      for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const std::string& k = *it;
        const TSwfValue v = Get(Obj(o), k);
        if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Function) continue;
        if (!Work(1, k.size())) return;
        n.Params.emplace_back(k, ToString(v));
      }
    }
  }
  p_.OnNavigate(n);
}

}  // namespace zel
