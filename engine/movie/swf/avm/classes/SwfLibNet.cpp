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
    // Null, and from Flash 7 undefined, ask for the local connection; before, undefined is
    // an address like any other.
    if (to.T == TSwfValue::Null || (to.T == TSwfValue::Undefined && m.Version() >= 7)) {
      Put(c, "isConnected", m.Bool(true));
      Status(c, "status", "NetConnection.Connect.Success");
      return m.Bool(true);
    }
    if (url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0) {
      o->Prim = m.Str(url);
      return m.Bool(true);
    }
    // An empty text is refused before anything is tried.
    if (to.T != TSwfValue::String || !url.empty()) Status(c, "error", "NetConnection.Connect.Failed");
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
  static TSwfValue Call(TCall& c) {
    if (IsConnection(c)) c.M.RemoteCall(c);
    return TSwfValue{};
  }

  // FileReference and FileReferenceList: each has its own list of listeners, which
  // addListener pushes onto.
  static TSwfValue FileCtor(TCall& c, TBuiltin kind) {
    TSwfMachine& m = c.M;
    if (TSwfObject* o = c.SelfObject()) {
      o->Builtin = kind;
      o->Props[m.Key("_listeners")] = {m.Obj(m.NewArray({})), kMemberHidden};
    }
    return TSwfValue{};
  }
  static TSwfValue FileRefCtor(TCall& c) { return FileCtor(c, kFileRefObject); }
  static TSwfValue FileListCtor(TCall& c) { return FileCtor(c, kFileListObject); }
  static bool Is(TCall& c, TBuiltin kind) {
    TSwfObject* o = c.SelfObject();
    return o && o->Builtin == kind;
  }
  static TSwfValue Browse(TCall& c, bool multiple) {
    TSwfMachine& m = c.M;
    if (!Is(c, multiple ? kFileListObject : kFileRefObject)) return m.Bool(false);
    // Filters, when given, are a list of objects each with a description and extensions.
    TSwfFilm::TFileDialog dialog;
    dialog.Multiple = multiple;
    const TSwfValue filters = c.Arg(0);
    if (filters.T == TSwfValue::Object && filters.O && filters.O->Kind == TSwfObject::Array) {
      std::vector<TSwfValue> scratch;
      const std::vector<TSwfValue>* elems = nullptr;
      if (!m.Elements(filters.O, scratch, elems)) return m.Bool(false);
      const std::vector<TSwfValue> given = *elems;
      if (given.empty()) return m.Bool(false);
      if (!m.Work(given.size(), 0)) return m.Bool(false);
      for (const TSwfValue& f : given) {
        const TSwfValue description = m.Get(f, "description"), extension = m.Get(f, "extension");
        if (description.T == TSwfValue::Undefined || extension.T == TSwfValue::Undefined) return m.Bool(false);
        dialog.Filters.emplace_back(m.ToString(description), m.ToString(extension));
        if (dialog.Filters.back().first.empty() || dialog.Filters.back().second.empty()) return m.Bool(false);
      }
    }
    const std::vector<std::string> chosen = FileDialog(m.p_, dialog, kMaxChosenFiles);
    if (chosen.empty()) {
      m.QueueClassEvent({c.Self, "onCancel", {c.Self}, true});
      return m.Bool(true);
    }
    if (dialog.Multiple) {
      std::vector<TSwfValue> files;
      for (const std::string& name : chosen) {
        TSwfObject* file = m.New(TSwfObject::Plain, m.fileRefProto_);
        file->Builtin = kFileRefObject;
        m.ChosenFile(m.Obj(file), name);
        files.push_back(m.Obj(file));
      }
      m.Set(c.Self, "fileList", m.Obj(m.NewArray(std::move(files))));
    } else {
      m.ChosenFile(c.Self, chosen.front());
    }
    m.QueueClassEvent({c.Self, "onSelect", {c.Self}, true});
    return m.Bool(true);
  }
  static TSwfValue FileRefBrowse(TCall& c) { return Browse(c, false); }
  static TSwfValue FileListBrowse(TCall& c) { return Browse(c, true); }
  static TSwfValue Download(TCall& c) {
    TSwfMachine& m = c.M;
    if (!Is(c, kFileRefObject)) return m.Bool(false);
    const std::string url = m.ToString(c.Arg(0));
    if (c.Arg(0).T == TSwfValue::Undefined || !HasHost(url)) return m.Bool(false);
    // The dialog asks where to keep the file, offering the name given or the address's last.
    TSwfFilm::TFileDialog dialog;
    dialog.Save = true;
    if (c.Arg(1).T != TSwfValue::Undefined) {
      dialog.DefaultName = m.ToString(c.Arg(1));
    } else {
      const std::string path = url.substr(0, url.find_first_of("?#"));
      dialog.DefaultName = path.substr(path.rfind('/') + 1);
    }
    const std::vector<std::string> chosen = FileDialog(m.p_, dialog, kMaxChosenFiles);
    if (chosen.empty()) {
      m.QueueClassEvent({c.Self, "onCancel", {c.Self}, true});
      return m.Bool(true);
    }
    m.ChosenFile(c.Self, chosen.front());
    m.QueueClassEvent({c.Self, "onSelect", {c.Self}, true});
    m.QueueClassEvent({c.Self, "onOpen", {c.Self}, true});
    size_t bytes = 0;
    if (m.p_.OnFetch && m.p_.OnFetch(url.substr(0, TSwfFilm::kMaxString), bytes)) {
      const TSwfValue size = Num(static_cast<double>(bytes));
      m.QueueClassEvent({c.Self, "onProgress", {c.Self, size, size}, true});
      m.QueueClassEvent({c.Self, "onComplete", {c.Self}, true});
    } else {
      // Flash logs the failure, tells of it, then of the nothing that arrived.
      TClassEvent line;
      line.Line = "Error opening URL '" + url.substr(0, TSwfFilm::kMaxString) + "'";
      m.QueueClassEvent(std::move(line));
      m.QueueClassEvent({c.Self, "onIOError", {c.Self}, true});
      m.QueueClassEvent({c.Self, "onProgress", {c.Self, Num(0), Num(0)}, true});
    }
    return m.Bool(true);
  }
  // A file must have been chosen, and the address must name a server.
  static TSwfValue Upload(TCall& c) {
    TSwfMachine& m = c.M;
    if (!Is(c, kFileRefObject)) return m.Bool(false);
    bool chosen = false;
    const TSwfValue name = m.GetOwn(c.SelfObject(), "name", chosen);
    if (!chosen || name.T != TSwfValue::String) return m.Bool(false);
    const std::string url = m.ToString(c.Arg(0));
    if (c.Arg(0).T == TSwfValue::Undefined || !HasHost(url)) return m.Bool(false);
    // The upload starts; with no network to carry it the server is never reached, which
    // the film hears as an input/output error.
    m.QueueClassEvent({c.Self, "onOpen", {c.Self}, true});
    TClassEvent line;
    line.Line = "Error opening URL '" + url.substr(0, TSwfFilm::kMaxString) + "'";
    m.QueueClassEvent(std::move(line));
    m.QueueClassEvent({c.Self, "onIOError", {c.Self}, true});
    return m.Bool(true);
  }
  static std::span<const TSwfMember> FileRefProto() {
    static constexpr TSwfMember rows[] = {
        MethodRow("browse", &FileRefBrowse), MethodRow("upload", &Upload),
        MethodRow("download", &Download),    MethodRow("cancel", &Nothing),
    };
    return rows;
  }
  static std::span<const TSwfMember> FileListProto() {
    static constexpr TSwfMember rows[] = {MethodRow("browse", &FileListBrowse)};
    return rows;
  }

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
        MethodRow("call", &Call),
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
  auto cls = [&](TSwfObject* on, const char* name, TSwfNativeFn ctorFn) {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(TSwfNativeRef{0, ctorFn});
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    on->Props[Key(name)] = {Obj(ctor), kMemberHidden};
    classRoots_.push_back(proto);
    return proto;
  };

  fileRefProto_ = cls(net, "FileReference", &TNetLib::FileRefCtor);
  // The listeners' methods first, as Flash makes them.
  Install(fileRefProto_, TBroadcasterLib::Given().subspan(1, 2));
  Install(fileRefProto_, TNetLib::FileRefProto());
  TSwfObject* fileList = cls(net, "FileReferenceList", &TNetLib::FileListCtor);
  Install(fileList, TBroadcasterLib::Given().subspan(1, 2));
  Install(fileList, TNetLib::FileListProto());
  Install(cls(global_, "NetConnection", &TNetLib::Ctor), TNetLib::ConnectionProto());
  {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(TSwfNativeRef{0, &TNetLib::Nothing});
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    global_->Props[Key("XMLSocket")] = {Obj(ctor), kMemberHidden};
    Install(proto, TNetLib::SocketProto());
  }
  Install(cls(global_, "NetStream", &TStreamLib::Ctor), TStreamLib::Proto());
  Install(cls(global_, "LocalConnection", &TLocalConnLib::Ctor), TLocalConnLib::Proto());
  localConns_ = New(TSwfObject::Plain, nullptr);
  classRoots_.push_back(localConns_);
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
