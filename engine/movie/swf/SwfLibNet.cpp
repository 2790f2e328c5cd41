// The net classes without a network or file dialogs: flash.net.FileReference and
// FileReferenceList (a dialog that cannot open is cancelled, as when the user closes it),
// NetConnection (only the local connection, connect(null)), NetStream's members and
// LocalConnection's. Nothing here ever reaches the network.

#include "engine/movie/swf/SwfMachineShared.h"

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

}  // namespace

void TSwfMachine::MakeNetGlobals() {
  TSwfObject* net = Package(Package(global_, "flash"), "net");
  auto cls = [&](TSwfObject* on, const char* name, int id) {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(id);
    ctor->Props[Key("prototype")] = {Obj(proto), 3};
    proto->Props[Key("constructor")] = {Obj(ctor), 1};
    on->Props[Key(name)] = {Obj(ctor), 1};
    classRoots_.push_back(proto);
    return proto;
  };
  auto methods = [&](TSwfObject* proto, std::initializer_list<std::pair<const char*, int>> list) {
    for (const auto& [n, id] : list) Method(proto, n, id);
  };

  methods(cls(net, "FileReference", kFileRefCtor),
          {{"browse", kFileRefBrowse}, {"download", kFileRefDownload}, {"upload", kFileRefUpload},
           {"cancel", kFileRefCancel}, {"addListener", kBroadcasterAdd}, {"removeListener", kBroadcasterRemove}});
  methods(cls(net, "FileReferenceList", kFileListCtor),
          {{"browse", kFileListBrowse}, {"addListener", kBroadcasterAdd}, {"removeListener", kBroadcasterRemove}});
  methods(cls(global_, "NetConnection", kNetConnectionCtor),
          {{"connect", kNetConnectionConnect}, {"close", kNetConnectionClose}, {"call", kNetConnectionCall},
           {"addHeader", kNetConnectionCall}});
  methods(cls(global_, "NetStream", kNetStreamCtor),
          {{"play", kNetStreamPlay}, {"seek", kNetStreamSeek}, {"pause", kNetStreamPause},
           {"close", kNetStreamClose}, {"setBufferTime", kNetStreamSetBufferTime}});
  TSwfObject* local = cls(global_, "LocalConnection", kLocalConnCtor);
  methods(local, {{"connect", kLocalConnConnect}, {"send", kLocalConnSend}, {"close", kLocalConnClose},
                  {"domain", kLocalConnDomain}});
  // LocalConnection's methods cannot be deleted.
  for (const char* n : {"connect", "send", "close", "domain"}) local->Props[Key(n)].Flags |= 2;
}

TSwfValue TSwfMachine::NetNative(int id, TNative& c) {
  auto status = [&](const TSwfValue& on, const char* level, const char* code) {
    TSwfObject* info = New(TSwfObject::Plain, objectProto_);
    Set(Obj(info), "code", Str(code));
    Set(Obj(info), "level", Str(level));
    QueueClassEvent({on, "onStatus", {Obj(info)}, false});
  };
  switch (id) {
    case kFileRefCtor:
    case kFileListCtor:
      if (c.So) c.So->Builtin = id == kFileRefCtor ? kFileRefObject : kFileListObject;
      return TSwfValue{};
    case kFileRefBrowse:
    case kFileListBrowse: {
      if (!c.So || c.So->Builtin != (id == kFileRefBrowse ? kFileRefObject : kFileListObject)) return Bool(false);
      // Filters, when given, are a list of objects each with a description and extensions.
      const TSwfValue filters = c.Arg(0);
      if (filters.T == TSwfValue::Object && filters.O && filters.O->Kind == TSwfObject::Array) {
        if (filters.O->Elems.empty()) return Bool(false);
        for (const TSwfValue& f : filters.O->Elems)
          if (ToString(Get(f, "description")).empty() || Get(f, "description").T == TSwfValue::Undefined ||
              ToString(Get(f, "extension")).empty() || Get(f, "extension").T == TSwfValue::Undefined)
            return Bool(false);
      }
      // No dialog can open: the user is taken to have cancelled it.
      QueueClassEvent({c.Self, "onCancel", {c.Self}, true});
      return Bool(true);
    }
    case kFileRefDownload: {
      if (!c.So || c.So->Builtin != kFileRefObject) return Bool(false);
      if (c.Arg(0).T == TSwfValue::Undefined || !HasHost(ToString(c.Arg(0)))) return Bool(false);
      // The dialog asking where to keep the file cannot open: cancelled, nothing fetched.
      QueueClassEvent({c.Self, "onCancel", {c.Self}, true});
      return Bool(true);
    }
    case kFileRefUpload:
      // Nothing was chosen, so there is nothing to send.
      return Bool(false);
    case kFileRefCancel:
      return TSwfValue{};
    case kNetConnectionCtor:
      if (c.So) {
        c.So->Builtin = kNetConnObject;
        Set(c.Self, "isConnected", Bool(false));
      }
      return TSwfValue{};
    case kNetConnectionConnect: {
      if (!c.So || c.So->Builtin != kNetConnObject) return Bool(false);
      // Only the local connection (null) is made; a server is never reached.
      const bool local = c.Arg(0).T == TSwfValue::Null || c.Arg(0).T == TSwfValue::Undefined;
      Set(c.Self, "isConnected", Bool(local));
      if (local) {
        status(c.Self, "status", "NetConnection.Connect.Success");
        return Bool(true);
      }
      status(c.Self, "error", "NetConnection.Connect.Failed");
      return Bool(false);
    }
    case kNetConnectionClose:
      if (c.So && c.So->Builtin == kNetConnObject) Set(c.Self, "isConnected", Bool(false));
      return TSwfValue{};
    case kNetConnectionCall:
      return TSwfValue{};
    case kNetStreamCtor:
      if (c.So) {
        c.So->Builtin = kNetStreamObject;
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
      // Streams are not played: the stream is not found.
      if (c.So && c.So->Builtin == kNetStreamObject) status(c.Self, "error", "NetStream.Play.StreamNotFound");
      return TSwfValue{};
    case kNetStreamSeek:
    case kNetStreamPause:
    case kNetStreamClose:
      return TSwfValue{};
    case kLocalConnCtor:
      return TSwfValue{};
    case kLocalConnConnect:
      // No other film runs beside this one to connect to; the name is taken all the same.
      return Bool(c.Arg(0).T == TSwfValue::String && !c.Arg(0).S.empty());
    case kLocalConnSend:
      return Bool(c.Args.size() >= 2);
    case kLocalConnClose:
      return TSwfValue{};
    case kLocalConnDomain:
      return Str("localhost");
    default:
      break;
  }
  return TSwfValue{};
}

void TSwfMachine::Navigate(TSwfClip* from, const std::string& url, const std::string& window, int method) {
  TSwfPlayer::TNavigation n;
  n.Url = url.substr(0, TSwfPlayer::kMaxString);
  // Flash takes "blank" in any case, with or without its underscore, for a new window.
  n.Target = EqualNoCase(window, "_blank") || EqualNoCase(window, "blank") ? "_blank" : window;
  if (method == 1 || method == 2) {
    n.Method = method == 1 ? "GET" : "POST";
    if (from) {
      TSwfObject* o = ClipObject(*from);
      for (const std::string& k : Keys(o)) {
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
