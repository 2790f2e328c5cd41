// The built-ins that tell of and reach the machine around the film: System (capabilities,
// security), ContextMenu and ContextMenuItem, flash.external.ExternalInterface (no container
// to call: only its serialisers work) and PrintJob (no printer: a job never starts).

#include "engine/movie/swf/avm/SwfMachineShared.h"

namespace zel {

using namespace swfm;

namespace {

// The built-in menu's items, made in this order (Flash lists an object's members backwards).
const char* const kBuiltInItems[] = {"print", "forward_back", "rewind", "loop", "play", "quality", "zoom", "save"};

// A print job's page sizes, read-only and known only once a job started.
const char* const kPrintJobSizes[] = {"paperHeight", "paperWidth", "pageHeight", "pageWidth", "orientation"};

// How deep the serialisers follow arrays and objects within each other.
constexpr int kMaxXmlDepth = 64;

// What the XML serialiser writes a value as.
enum : int { kXmlValue, kXmlArray, kXmlObject, kXmlArguments };

using TDevice = TSwfMachine::TDeviceLib;

// A device's settings as its prototype shows them once get() made a device: a getter each,
// read-only.
#define ZEL_SETTING(name) \
  AccessorRow(name, {0, +[](TSwfMachine::TCall& c) { return TDevice::Setting(c, name); }}, {}, kMemberHidden)

// Installed on Camera.prototype at startup; the settings' getters are added later, by Make.
constexpr TSwfMember kCameraProto[] = {
    MethodRow("setMode", &TDevice::CameraSetMode),
    MethodRow("setQuality", &TDevice::CameraSetQuality),
    MethodRow("setKeyFrameInterval", &TDevice::CameraSetKeyFrameInterval),
    MethodRow("setMotionLevel", &TDevice::CameraSetMotionLevel),
    MethodRow("setLoopback", &TDevice::CameraSetLoopback),
    MethodRow("setCursor", &TDevice::CameraSetCursor),
};
// Each getter reads the entry of the same name in the device's hidden state.
constexpr TSwfMember kCameraSettings[] = {
    ZEL_SETTING("activityLevel"), ZEL_SETTING("bandwidth"), ZEL_SETTING("currentFps"),
    ZEL_SETTING("fps"), ZEL_SETTING("height"), ZEL_SETTING("index"), ZEL_SETTING("keyFrameInterval"),
    ZEL_SETTING("loopback"), ZEL_SETTING("motionLevel"), ZEL_SETTING("motionTimeout"),
    ZEL_SETTING("muted"), ZEL_SETTING("name"), ZEL_SETTING("quality"), ZEL_SETTING("width"),
};
constexpr TSwfMember kMicrophoneProto[] = {
    MethodRow("setSilenceLevel", &TDevice::MicSetSilenceLevel),
    MethodRow("setRate", &TDevice::MicSetRate),
    MethodRow("setGain", &TDevice::MicSetGain),
    MethodRow("setUseEchoSuppression", &TDevice::MicSetUseEchoSuppression),
};
constexpr TSwfMember kMicrophoneSettings[] = {
    ZEL_SETTING("activityLevel"), ZEL_SETTING("gain"), ZEL_SETTING("index"), ZEL_SETTING("muted"),
    ZEL_SETTING("name"), ZEL_SETTING("rate"), ZEL_SETTING("silenceLevel"), ZEL_SETTING("silenceTimeout"),
    ZEL_SETTING("useEchoSuppression"),
};
#undef ZEL_SETTING

// Getters that read the host's screen size each time, so a change of size shows.
constexpr TSwfMember kScreen[] = {
    AccessorRow("screenResolutionX", {0, &TSwfMachine::TSystemLib::ScreenWidth}, {}, kMemberPlain),
    AccessorRow("screenResolutionY", {0, &TSwfMachine::TSystemLib::ScreenHeight}, {}, kMemberPlain),
};
// Both names share one handler, which returns true when any argument is given.
constexpr TSwfMember kSecurity[] = {
    MethodRow("allowDomain", &TSwfMachine::TSystemLib::AllowDomain),
    MethodRow("allowInsecureDomain", &TSwfMachine::TSystemLib::AllowDomain),
};
// A product to download and launch: none is ever offered.
constexpr TSwfMember kProductProto[] = {
    MethodRow("launch", &TSwfMachine::TSystemLib::Nothing),
    MethodRow("download", &TSwfMachine::TSystemLib::Nothing),
};

using TExternal = TSwfMachine::TExternalLib;
// The serialisers work; _callIn and _initJS do nothing, and the three that need a container return
// null.
constexpr TSwfMember kExternalHelpers[] = {
    MethodRow("_toAS", &TExternal::ToAS),
    MethodRow("_arrayToAS", &TExternal::ArrayToAS),
    MethodRow("_objectToAS", &TExternal::ObjectToAS),
    MethodRow("_argumentsToAS", &TExternal::ArgumentsToAS),
    MethodRow("_toJS", &TExternal::ToJS),
    MethodRow("_arrayToJS", &TExternal::ArrayToJS),
    MethodRow("_objectToJS", &TExternal::ObjectToJS),
    MethodRow("_jsQuoteString", &TExternal::JsQuoteString),
    MethodRow("_unescapeXML", &TExternal::UnescapeXML),
    MethodRow("_callIn", &TExternal::Nothing),
    MethodRow("_initJS", &TExternal::Nothing),
    MethodRow("_callOut", &TExternal::NoContainer),
    MethodRow("_evalJS", &TExternal::NoContainer),
    MethodRow("_objectID", &TExternal::NoContainer),
};

// ExternalInterface's own members, before its helpers.
constexpr TSwfMember kExternalMembers[] = {
    MethodRow("call", &TExternal::Call),
    MethodRow("addCallback", &TExternal::AddCallback),
    MethodRow("_toXML", &TExternal::ToXML),
    MethodRow("_arrayToXML", &TExternal::ArrayToXML),
    MethodRow("_objectToXML", &TExternal::ObjectToXML),
    MethodRow("_argumentsToXML", &TExternal::ArgumentsToXML),
    MethodRow("_escapeXML", &TExternal::EscapeXML),
};

using TSystem = TSwfMachine::TSystemLib;
// showSettings, setClipboard and loadPolicyFile take any call and do nothing.
constexpr TSwfMember kSystemMembers[] = {MethodRow("showSettings", &TSystem::Nothing)};
constexpr TSwfMember kSystemClipboard[] = {MethodRow("setClipboard", &TSystem::Nothing)};
constexpr TSwfMember kPolicyFile[] = {MethodRow("loadPolicyFile", &TSystem::Nothing)};

using TMenu = TSwfMachine::TMenuLib;
constexpr TSwfMember kMenuProto[] = {
    MethodRow("copy", &TMenu::Copy),
    MethodRow("hideBuiltInItems", &TMenu::HideBuiltInItems),
};
constexpr TSwfMember kMenuItemProto[] = {MethodRow("copy", &TMenu::ItemCopy)};

using TPrintJob = TSwfMachine::TPrintJobLib;
// start and addPage return false; send does nothing.
constexpr TSwfMember kPrintJobProto[] = {
    MethodRow("start", &TPrintJob::Refused),
    MethodRow("addPage", &TPrintJob::Refused),
    MethodRow("send", &TPrintJob::Send),
};

constexpr TSwfMember kCameraStatics[] = {MethodRow("get", &TDevice::GetCamera, kMemberPlain)};
constexpr TSwfMember kMicrophoneStatics[] = {MethodRow("get", &TDevice::GetMicrophone, kMemberPlain)};

}  // namespace

void TSwfMachine::MakeDeviceGlobals() {
  // Devices are cleared here, so the first get() after this call makes them again.
  cameraObject_ = microphoneObject_ = nullptr;
  for (bool camera : {true, false}) {
    // The class constructor does nothing, so an object made with new gets no state, and Setting
    // and Change ignore it.
    TSwfObject* f = StubClass(global_, camera ? "Camera" : "Microphone", &TGlobalsLib::Nothing);
    TSwfObject* proto = Get(Obj(f), "prototype").O;
    Install(proto, camera ? std::span<const TSwfMember>(kCameraProto) : std::span<const TSwfMember>(kMicrophoneProto));
    Install(f, camera ? std::span<const TSwfMember>(kCameraStatics) : std::span<const TSwfMember>(kMicrophoneStatics));
    // A read-only list holding one empty name.
    f->Props[Key("names")] = {Obj(NewArray({Str("")})), kMemberReadOnly};
  }
}

// The device's settings are kept on an object of their own, out of the film's reach.
TSwfValue TSwfMachine::TDeviceLib::Setting(TCall& c, const char* name) {
  TSwfObject* self = c.SelfObject();
  // Only the two objects that get() made answer; any other object, even one that inherits from the
  // prototype, gets undefined.
  if (!self || (self != c.M.cameraObject_ && self != c.M.microphoneObject_)) return TSwfValue{};
  if (self->Prim.T != TSwfValue::Object || !self->Prim.O) return TSwfValue{};
  auto it = self->Prim.O->Props.find(c.M.Key(name));
  return it == self->Prim.O->Props.end() ? TSwfValue{} : it->second.V;
}

void TSwfMachine::TDeviceLib::Change(TCall& c, const char* name, const TSwfValue& v) {
  TSwfObject* self = c.SelfObject();
  // Writes for any other object are dropped without notice.
  if (!self || (self != c.M.cameraObject_ && self != c.M.microphoneObject_)) return;
  if (self->Prim.T == TSwfValue::Object && self->Prim.O) self->Prim.O->Props[c.M.Key(name)] = {v, 0};
}

namespace {

// NaN becomes lo: Clamped(NaN, 1, 48) gives 1, and Clamped(60, 1, 48) gives 48.
double Clamped(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

}  // namespace

// Its settings appear on the prototype when the first device is made.
TSwfValue TSwfMachine::TDeviceLib::Make(TCall& c, TSwfObject*& device, std::span<const TSwfMember> settings,
                                       std::initializer_list<std::pair<const char*, TSwfValue>> initial) {
  TSwfMachine& m = c.M;
  // The device is cached in the machine's member passed by reference, so a second get() returns
  // the same object and ignores initial.
  if (device) return m.Obj(device);
  // The prototype is taken from the class that get was called on.
  const TSwfValue proto = m.Get(c.Self, "prototype");
  TSwfObject* p = proto.T == TSwfValue::Object ? proto.O : nullptr;
  if (p) m.Install(p, settings);
  device = m.New(TSwfObject::Plain, p);
  // The state has no prototype, so a lookup finds only its own entries; it lives in the device's
  // Prim rather than in a member.
  TSwfObject* state = m.New(TSwfObject::Plain, nullptr);
  for (const auto& [name, v] : initial) state->Props[m.Key(name)] = {v, 0};
  device->Prim = m.Obj(state);
  return m.Obj(device);
}

TSwfValue TSwfMachine::TDeviceLib::GetCamera(TCall& c) {
  TSwfMachine& m = c.M;
  // No picture comes: its size and rate are unknown (-1) whatever mode is asked for.
  return Make(c, m.cameraObject_, kCameraSettings,
                    {{"activityLevel", Num(-1)}, {"bandwidth", Num(16384)}, {"currentFps", Num(0)},
                     {"fps", Num(-1)}, {"height", Num(-1)}, {"index", m.Str("0")},
                     {"keyFrameInterval", Num(15)}, {"loopback", m.Bool(false)}, {"motionLevel", Num(50)},
                     {"motionTimeout", Num(2000)}, {"muted", m.Bool(true)}, {"name", m.Str("")},
                     {"quality", Num(0)}, {"width", Num(-1)}});
}

TSwfValue TSwfMachine::TDeviceLib::GetMicrophone(TCall& c) {
  TSwfMachine& m = c.M;
  // The microphone's index is the number 0, while the camera's is the string "0".
  return Make(c, m.microphoneObject_, kMicrophoneSettings,
                    {{"activityLevel", Num(-1)}, {"gain", Num(50)}, {"index", Num(0)}, {"muted", m.Bool(true)},
                     {"name", m.Str("")}, {"rate", Num(8)}, {"silenceLevel", Num(10)},
                     {"silenceTimeout", Num(2000)}, {"useEchoSuppression", Num(0)}});
}

TSwfValue TSwfMachine::TDeviceLib::CameraSetMode(TCall&) { return TSwfValue{}; }

TSwfValue TSwfMachine::TDeviceLib::CameraSetQuality(TCall& c) {
  if (c.Args.empty()) return TSwfValue{};
  // NaN and negatives store 0, and the top is 1e9.
  Change(c, "bandwidth", Num(std::max(0.0, Clamped(c.M.ToNumber(c.Arg(0)), 0, 1e9))));
  // Quality changes only when a second argument is given, and is kept within 0 to 100.
  if (c.Args.size() > 1) Change(c, "quality", Num(Clamped(c.M.ToNumber(c.Arg(1)), 0, 100)));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::CameraSetKeyFrameInterval(TCall& c) {
  // The interval is kept within 1 to 48, and NaN gives 1.
  if (!c.Args.empty()) Change(c, "keyFrameInterval", Num(Clamped(c.M.ToNumber(c.Arg(0)), 1, 48)));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::CameraSetMotionLevel(TCall& c) {
  if (c.Args.empty()) return TSwfValue{};
  Change(c, "motionLevel", Num(Clamped(c.M.ToNumber(c.Arg(0)), 0, 100)));
  // The timeout changes only when a second argument is given.
  if (c.Args.size() > 1) Change(c, "motionTimeout", Num(Clamped(c.M.ToNumber(c.Arg(1)), 0, 1e9)));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::CameraSetLoopback(TCall& c) {
  // A call with no argument stores false.
  Change(c, "loopback", c.M.Bool(c.M.ToBool(c.Arg(0))));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::CameraSetCursor(TCall&) { return TSwfValue{}; }

TSwfValue TSwfMachine::TDeviceLib::MicSetGain(TCall& c) {
  if (!c.Args.empty()) Change(c, "gain", Num(Clamped(c.M.ToNumber(c.Arg(0)), 0, 100)));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::MicSetRate(TCall& c) {
  // The rates a microphone takes, kHz; another is taken as the nearest above it.
  if (c.Args.empty()) return TSwfValue{};
  // 9 gives 11, 0 gives 5, and 100 gives 44; NaN passes no comparison and keeps 44.
  const double want = c.M.ToNumber(c.Arg(0));
  double rate = 44;
  for (double r : {5.0, 8.0, 11.0, 22.0, 44.0})
    if (want <= r) {
      rate = r;
      break;
    }
  Change(c, "rate", Num(rate));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::MicSetSilenceLevel(TCall& c) {
  if (c.Args.empty()) return TSwfValue{};
  Change(c, "silenceLevel", Num(Clamped(c.M.ToNumber(c.Arg(0)), 0, 100)));
  // The timeout changes only when a second argument is given.
  if (c.Args.size() > 1) Change(c, "silenceTimeout", Num(Clamped(c.M.ToNumber(c.Arg(1)), 0, 1e9)));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TDeviceLib::MicSetUseEchoSuppression(TCall& c) {
  // A call with no argument stores false, replacing the number 0 that get() set.
  Change(c, "useEchoSuppression", c.M.Bool(c.M.ToBool(c.Arg(0))));
  return TSwfValue{};
}

// Reads the film's version for exactSettings and the PrintJob methods, so it must run once the
// movie is known.
void TSwfMachine::MakeSystemGlobals() {
  // Makes a constructor whose prototype is hidden and fixed, with a hidden constructor link back,
  // hangs it on on, records the prototype in classRoots_, and returns that prototype for the
  // methods.
  auto cls = [&](TSwfObject* on, const char* name, TSwfNativeFn run) {
    TSwfObject* proto = New(TSwfObject::Plain, objectProto_);
    TSwfObject* ctor = NewNative(TSwfNativeRef{0, run});
    ctor->Props[Key("prototype")] = {Obj(proto), kMemberHiddenFixed};
    proto->Props[Key("constructor")] = {Obj(ctor), kMemberHidden};
    on->Props[Key(name)] = {Obj(ctor), kMemberHidden};
    classRoots_.push_back(proto);
    return proto;
  };

  TSwfObject* system = New(TSwfObject::Plain, objectProto_);
  global_->Props[Key("System")] = {Obj(system), kMemberHidden};
  // capabilities inherits from a prototype of its own between it and Object.prototype.
  capabilitiesProto_ = New(TSwfObject::Plain, objectProto_);
  classRoots_.push_back(capabilitiesProto_);
  TSwfObject* caps = New(TSwfObject::Plain, capabilitiesProto_);
  system->Props[Key("capabilities")] = {Obj(caps), kMemberHidden};
  // A player without microphone, camera, printer or input method, on a plain screen; the
  // members in Flash's order.
  auto flag = [&](const char* n, bool b) { caps->Props[Key(n)] = {Bool(b), kMemberPlain}; };
  flag("hasAccessibility", false);
  caps->Props[Key("pixelAspectRatio")] = {Num(1), kMemberPlain};
  caps->Props[Key("screenColor")] = {Str("color"), kMemberPlain};
  caps->Props[Key("screenDPI")] = {Num(72), kMemberPlain};
  flag("hasVideoEncoder", false);
  flag("hasAudioEncoder", false);
  flag("hasMP3", true);
  flag("hasAudio", true);
  caps->Props[Key("version")] = {Str(TSwfFilm::kVersionString), kMemberPlain};
  flag("hasStreamingAudio", true);
  flag("hasStreamingVideo", false);
  flag("hasEmbeddedVideo", true);
  flag("hasPrinting", false);
  flag("hasScreenPlayback", false);
  flag("hasScreenBroadcast", false);
  flag("isDebugger", false);
  caps->Props[Key("playerType")] = {Str("StandAlone"), kMemberPlain};
  flag("avHardwareDisable", true);
  flag("localFileReadDisable", false);
  flag("windowlessDisable", true);
  caps->Props[Key("os")] = {Str("Linux"), kMemberPlain};
  caps->Props[Key("language")] = {Str("en"), kMemberPlain};
  flag("hasIME", false);
  flag("hasTLS", false);
  caps->Props[Key("manufacturer")] = {Str("Zel Linux"), kMemberPlain};
  // The screen's size, its own members, asked of the host each time.
  Install(caps, kScreen);
  // All of the above as one query string, as a server is told them.
  {
    // Reads back the members just set, so the string agrees with them: "t" or "f" each.
    auto b = [&](const char* n) { return ToBool(caps->Props[Key(n)].V) ? "t" : "f"; };
    // Every byte that is not a letter or digit becomes %XX in upper-case hex, so "Zel Linux" gives
    // "Zel%20Linux".
    auto SwfEscapeUrl = [](std::string_view text) {
      std::string out;
      for (unsigned char ch : text) {
        if (std::isalnum(ch)) {
          out += static_cast<char>(ch);
        } else {
          out += '%';
          // The high nibble comes first: ',' is 0x2C, which gives "%2C".
          out += "0123456789ABCDEF"[ch >> 4];
          out += "0123456789ABCDEF"[ch & 15];
        }
      }
      return out;
    };
    // R is the screen size at this moment, unlike screenResolutionX and Y, which are read on each
    // use; the other fixed fields repeat the members set above.
    std::string server = std::string("A=") + b("hasAudio") + "&SA=" + b("hasStreamingAudio") +
                         "&SV=" + b("hasStreamingVideo") + "&EV=" + b("hasEmbeddedVideo") + "&MP3=" +
                         b("hasMP3") + "&AE=" + b("hasAudioEncoder") + "&VE=" + b("hasVideoEncoder") +
                         "&ACC=" + b("hasAccessibility") + "&PR=" + b("hasPrinting") + "&SP=" +
                         b("hasScreenPlayback") + "&SB=" + b("hasScreenBroadcast") + "&DEB=" + b("isDebugger") +
                         "&V=" + SwfEscapeUrl(TSwfFilm::kVersionString) + "&M=" + SwfEscapeUrl("Zel Linux") +
                         "&R=" + std::to_string(p_.ScreenWidth()) + "x" + std::to_string(p_.ScreenHeight()) + "&DP=72&COL=color&AR=1.0&OS=Linux&L=en&IME=" + b("hasIME") +
                         "&PT=StandAlone&AVD=" + b("avHardwareDisable") + "&LFD=" + b("localFileReadDisable") +
                         "&WD=" + b("windowlessDisable") + "&TLS=" + b("hasTLS");
    caps->Props[Key("serverString")] = {Str(std::move(server)), kMemberPlain};
  }
  {
    // Product has a locked constructor; its launch and download do nothing.
    TSwfObject* product = StubClass(system, "Product", &TGlobalsLib::LockedCtor);
    Install(Get(Obj(product), "prototype").O, kProductProto);
  }

  Install(system, kSystemMembers);
  // True for films of version 7 and later, seen from version 6.
  system->Props[Key("exactSettings")] = {Bool(p_.Movie().Version >= 7), kSince6};
  system->Props[Key("useCodepage")] = {Bool(false), kMemberPlain};
  TSwfObject* security = New(TSwfObject::Plain, objectProto_);
  system->Props[Key("security")] = {Obj(security), kMemberHidden};
  Install(security, kSecurity);
  Install(security, kPolicyFile);
  // Each film's own, by what its file attributes ask for.
  TSwfProp sandbox;
  // Built by hand as a read-only member with a getter alone, given the next serial from
  // nextSerial_.
  sandbox.Getter = NewNative(TSwfNativeRef{0, &TSystemLib::SandboxType});
  sandbox.Serial = nextSerial_++;
  sandbox.Flags = kMemberReadOnly;
  security->Props[Key("sandboxType")] = sandbox;
  // Called after members are written straight into Props, as it is again after the kSince8 flags
  // below.
  TSwfTables::Changed();
  Install(system, kSystemClipboard);

  Install(cls(global_, "ContextMenu", &TMenuLib::Ctor), kMenuProto);
  Install(cls(global_, "ContextMenuItem", &TMenuLib::ItemCtor), kMenuItemProto);

  TSwfObject* external = Package(Package(global_, "flash"), "external");
  TSwfObject* ei = New(TSwfObject::Plain, objectProto_);
  external->Props[Key("ExternalInterface")] = {Obj(ei), kMemberHidden};
  // Always false and read-only: no container is there.
  ei->Props[Key("available")] = {Bool(false), kMemberReadOnly};
  Install(ei, kExternalMembers);
  Install(ei, kExternalHelpers);
  // A class of Flash 8: older films see none of its members, though it has them.
  for (auto& [k, prop] : ei->Props) prop.Flags |= kSince8;
  TSwfTables::Changed();

  printJobProto_ = cls(global_, "PrintJob", &TPrintJobLib::Ctor);
  // Its prototype stands outside Object's: a print job has no toString.
  printJobProto_->Proto = nullptr;
  // The five sizes stay 0 and can be neither written nor removed, since no job ever starts.
  for (const char* n : kPrintJobSizes) printJobProto_->Props[Key(n)] = {Num(0), kMemberFixedReadOnly};
  // Films before version 7 knew no print jobs: the class is there, its methods are not.
  if (p_.Movie().Version >= 7) {
    Install(printJobProto_, kPrintJobProto);
  }
}

TSwfValue TSwfMachine::XmlLength(const TSwfValue& v) {
  // A String object's length is its text's.
  if (v.T == TSwfValue::Object && v.O && v.O->Kind == TSwfObject::Boxed && v.O->Prim.T == TSwfValue::String)
    return Num(static_cast<double>(v.O->Prim.S.size()));
  // Undefined when the value has no length, which makes ExternalXml write it as an object.
  return Get(v, "length");
}

bool TSwfMachine::ExternalXml(const TSwfValue& v, int mode, int depth, std::string& out) {
  // Failing stops the whole output, and Xml then returns undefined: past a quarter of
  // kMaxLiveStringBytes, or once the work budget is spent.
  if (out.size() > kMaxLiveStringBytes / 4 || !Work(1, 0)) return false;
  if (mode == kXmlValue) {
    switch (v.T) {
      case TSwfValue::Undefined: out += "<undefined/>"; return true;
      case TSwfValue::Null: out += "<null/>"; return true;
      // A boolean's truth is kept in N.
      case TSwfValue::Boolean: out += v.N != 0 ? "<true/>" : "<false/>"; return true;
      case TSwfValue::Number: out += "<number>" + NumberToString(v.N) + "</number>"; return true;
      case TSwfValue::String:
        // The empty text is written as the escape gives it back: null.
        out += "<string>" + (v.S.empty() ? std::string("null") : SwfEscapeMarkup(v.S)) + "</string>";
        return true;
      default: break;
    }
    // Functions, whose TypeOf is not "object", and anything past kMaxXmlDepth levels are written
    // as <null/> rather than failing.
    if (v.T != TSwfValue::Object || !v.O || TypeOf(v) != "object" || depth >= kMaxXmlDepth) {
      out += "<null/>";
      return true;
    }
    // What has a length is written as an array.
    mode = XmlLength(v).T != TSwfValue::Undefined ? kXmlArray : kXmlObject;
    // Depth rises only when a value opens an array or object; the direct calls for arrays and
    // objects start at 0.
    ++depth;
  }
  if (mode == kXmlObject) {
    out += "<object>";
    if (v.T == TSwfValue::Object && v.O) {
      // In the order for-in gives them: the newest first.
      const std::vector<std::string> keys = Keys(v.O);
      for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const std::string& k = *it;
        // Names go as they are, unescaped, as Flash writes them.
        out += "<property id=\"" + k + "\">";
        if (!ExternalXml(Get(v, k), kXmlValue, depth, out)) return false;
        out += "</property>";
      }
    }
    out += "</object>";
    return true;
  }
  // Elements by index up to the length; the arguments leave out the first (the name called).
  const bool args = mode == kXmlArguments;
  // A NaN length writes no elements, and 2.5 writes indices 0, 1 and 2.
  const double n = v.T == TSwfValue::Undefined || v.T == TSwfValue::Null ? 0 : ToNumber(XmlLength(v));
  out += args ? "<arguments>" : "<array>";
  // Arguments start at 1: for ["f", 1, "a"] the output is
  // <arguments><number>1</number><string>a</string></arguments>.
  for (double i = args ? 1 : 0; i < n; ++i) {
    const std::string index = NumberToString(i);
    if (!args) out += "<property id=\"" + index + "\">";
    // Elements are read by their index names, so holes come out as <undefined/>.
    if (!ExternalXml(Get(v, index), kXmlValue, depth, out)) return false;
    if (!args) out += "</property>";
  }
  out += args ? "</arguments>" : "</array>";
  return true;
}

TSwfValue TSwfMachine::TSystemLib::SandboxType(TCall& c) {
  TSwfMachine& m = c.M;
  // The film now running if there is one, else the main movie.
  const TSwfMovie& film = m.p_.Running() ? *m.p_.Running() : m.p_.Movie();
  return m.Str(film.UseNetwork ? "localWithNetwork" : "localWithFile");
}

// ---- ContextMenu and ContextMenuItem

TSwfValue TSwfMachine::TMenuLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  // onSelect is set even when no function was given.
  m.Set(c.Self, "onSelect", c.Arg(0));
  TSwfObject* items = m.New(TSwfObject::Plain, m.objectProto_);
  // All eight built-in items start shown.
  for (const char* n : kBuiltInItems) m.Set(m.Obj(items), n, m.Bool(true));
  m.Set(c.Self, "builtInItems", m.Obj(items));
  m.Set(c.Self, "customItems", m.Obj(m.NewArray({})));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TMenuLib::Copy(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  // The current global ContextMenu builds the copy, so one the film replaced is used.
  const TSwfValue ctor = m.Get(m.Obj(m.global_), "ContextMenu");
  std::vector<TSwfValue> args{m.Get(c.Self, "onSelect")};
  const TSwfValue copy = m.Construct(ctor, args, c.Target);
  // A constructor that gives no object has its result returned as it is.
  if (copy.T != TSwfValue::Object || !copy.O) return copy;
  // The copy shares the built-in items as they stand, whatever they are; its custom items are
  // a new array of what each item's copy() gives, read by index up to the list's length.
  m.Set(copy, "builtInItems", m.Get(c.Self, "builtInItems"));
  const TSwfValue custom = m.Get(c.Self, "customItems");
  std::vector<TSwfValue> copies;
  if (custom.T == TSwfValue::Object && custom.O) {
    // The length goes through ToInt32 and is clamped, so a negative length copies nothing.
    const int64_t n = std::clamp<int64_t>(m.ToInt32(m.Get(custom, "length")), 0, kMaxArray);
    if (!m.Work(static_cast<size_t>(n), 0)) return copy;
    // Stops early once p_.Working() is false, leaving a shorter list.
    for (int64_t i = 0; i < n && m.p_.Working(); ++i) {
      const TSwfValue it = m.Get(custom, std::to_string(i));
      const TSwfValue fn = m.Get(it, "copy");
      std::vector<TSwfValue> none;
      // An item with no copy function stands as undefined in the new list.
      copies.push_back(fn.T == TSwfValue::Object ? m.Call(fn, it, none, nullptr, c.Target) : TSwfValue{});
    }
  }
  m.Set(copy, "customItems", m.Obj(m.NewArray(std::move(copies))));
  return copy;
}

TSwfValue TSwfMachine::TMenuLib::HideBuiltInItems(TCall& c) {
  TSwfMachine& m = c.M;
  // A menu without its items gets them, all hidden.
  TSwfValue items = m.Get(c.Self, "builtInItems");
  // Without an object for this, nothing new is made; only a menu that exists gets a fresh items
  // object.
  if (c.SelfObject() && (items.T != TSwfValue::Object || !items.O)) {
    items = m.Obj(m.New(TSwfObject::Plain, m.objectProto_));
    m.Set(c.Self, "builtInItems", items);
  }
  // Sets the eight built-in names to false and leaves any other member as it is.
  if (items.T == TSwfValue::Object && items.O)
    for (const char* n : kBuiltInItems) m.Set(items, n, m.Bool(false));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TMenuLib::ItemCtor(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  m.Set(c.Self, "caption", c.Arg(0));
  m.Set(c.Self, "onSelect", c.Arg(1));
  // The defaults go by argument count, so an undefined passed on purpose stays undefined.
  m.Set(c.Self, "separatorBefore", c.Args.size() > 2 ? c.Arg(2) : m.Bool(false));
  m.Set(c.Self, "enabled", c.Args.size() > 3 ? c.Arg(3) : m.Bool(true));
  m.Set(c.Self, "visible", c.Args.size() > 4 ? c.Arg(4) : m.Bool(true));
  return TSwfValue{};
}

TSwfValue TSwfMachine::TMenuLib::ItemCopy(TCall& c) {
  TSwfMachine& m = c.M;
  if (!c.SelfObject()) return TSwfValue{};
  std::vector<TSwfValue> args;
  // All five are passed every time, so a value the original lacks stays undefined in the copy
  // instead of taking the constructor's default.
  for (const char* n : {"caption", "onSelect", "separatorBefore", "enabled", "visible"})
    args.push_back(m.Get(c.Self, n));
  return m.Construct(m.Get(m.Obj(m.global_), "ContextMenuItem"), args, c.Target);
}

// ---- PrintJob

TSwfValue TSwfMachine::TPrintJobLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  // A job holds no state; its page sizes stay the prototype's zeros.
  if (m.FreshObject(c.SelfObject())) c.SelfObject()->Builtin = kNativeObject;
  return TSwfValue{};
}

// No printer: the job is refused as when the user cancels the dialog.
TSwfValue TSwfMachine::TPrintJobLib::Refused(TCall& c) { return c.M.Bool(false); }
TSwfValue TSwfMachine::TPrintJobLib::Send(TCall&) { return TSwfValue{}; }

// ---- ExternalInterface's own members

TSwfValue TSwfMachine::TExternalLib::Call(TCall&) { return NullValue(); }
// No callback can be registered without a container.
TSwfValue TSwfMachine::TExternalLib::AddCallback(TCall& c) { return c.M.Bool(false); }

TSwfValue TSwfMachine::TExternalLib::EscapeXML(TCall& c) {
  TSwfMachine& m = c.M;
  const std::string s = m.ToString(c.Arg(0));
  // The work is charged by the text's length before escaping.
  if (!m.Work(0, s.size())) return TSwfValue{};
  return m.Str(SwfEscapeMarkup(s));
}

TSwfValue TSwfMachine::TExternalLib::Xml(TCall& c, int mode) {
  std::string out;
  // The result's length is charged in Text; a failed serialisation gives undefined.
  if (!c.M.ExternalXml(c.Arg(0), mode, 0, out)) return TSwfValue{};
  return Text(c, std::move(out));
}

TSwfValue TSwfMachine::TExternalLib::ToXML(TCall& c) { return Xml(c, kXmlValue); }
TSwfValue TSwfMachine::TExternalLib::ArrayToXML(TCall& c) { return Xml(c, kXmlArray); }
TSwfValue TSwfMachine::TExternalLib::ObjectToXML(TCall& c) { return Xml(c, kXmlObject); }
TSwfValue TSwfMachine::TExternalLib::ArgumentsToXML(TCall& c) { return Xml(c, kXmlArguments); }

// True for any argument, undefined included, and false only when called with none.
TSwfValue TSwfMachine::TSystemLib::AllowDomain(TCall& c) { return c.M.Bool(!c.Args.empty()); }
TSwfValue TSwfMachine::TSystemLib::Nothing(TCall&) { return TSwfValue{}; }
TSwfValue TSwfMachine::TSystemLib::ScreenWidth(TCall& c) { return Num(c.M.p_.ScreenWidth()); }
TSwfValue TSwfMachine::TSystemLib::ScreenHeight(TCall& c) { return Num(c.M.p_.ScreenHeight()); }

// ---- ExternalInterface's helpers

namespace {

// The same four modes as the XML serialiser, for reading nodes and writing script.
enum : int { kNodeValue, kNodeArray, kNodeObject, kNodeArguments };

// Replaces every occurrence from left to right without reading the new text again: "aaa" with "aa"
// as "b" gives "ba".
std::string Replaced(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t e = s.find(from, at);
    out.append(s, at, e == std::string::npos ? std::string::npos : e - at);
    if (e == std::string::npos) break;
    out += to;
    at = e + from.size();
  }
  return out;
}

}  // namespace

TSwfValue TSwfMachine::TExternalLib::NodeToAS(TSwfMachine& m, const TSwfValue& node, int kind, int depth) {
  // Undefined past kMaxXmlDepth levels or once the budget is spent.
  if (depth > kMaxXmlDepth || !m.Work(1, 0)) return TSwfValue{};
  // The children of an array, an object or an argument list, each read again: film code may
  // change them.
  auto children = [&](auto&& each) {
    const TSwfValue list = m.Get(node, "childNodes");
    const double n = list.T == TSwfValue::Object ? m.ToNumber(m.Get(list, "length")) : 0;
    // The length is read once, capped at kMaxArray, and a NaN length reads nothing.
    for (double i = 0; i < n && i < kMaxArray && m.p_.Working(); ++i) each(m.Get(list, m.NumberToString(i)));
  };
  if (kind == kNodeArray || kind == kNodeArguments) {
    TSwfObject* a = m.NewArray({});
    const TSwfValue out = m.Obj(a);
    size_t next = 0;
    children([&](const TSwfValue& child) {
      // An array's properties are placed by their id; arguments come in order.
      const std::string at = kind == kNodeArray ? m.ToString(m.Get(m.Get(child, "attributes"), "id"))
                                                : std::to_string(next++);
      // For an array the value is the property's first child; an argument is itself the value
      // element.
      const TSwfValue v = NodeToAS(m, kind == kNodeArray ? m.Get(child, "firstChild") : child, kNodeValue, depth + 1);
      m.Set(out, at, v);
    });
    return out;
  }
  if (kind == kNodeObject) {
    const TSwfValue out = m.Obj(m.New(TSwfObject::Plain, m.objectProto_));
    // A node that is not an object gives an empty object.
    if (node.T != TSwfValue::Object) return out;
    children([&](const TSwfValue& child) {
      const std::string name = m.ToString(m.Get(m.Get(child, "attributes"), "id"));
      m.Set(out, name, NodeToAS(m, m.Get(child, "firstChild"), kNodeValue, depth + 1));
    });
    return out;
  }
  // One value by its element's name.
  const std::string type = node.T == TSwfValue::Object ? m.ToString(m.Get(node, "nodeName")) : std::string();
  auto first = [&]() {
    const TSwfValue f = m.Get(node, "firstChild");
    if (f.T == TSwfValue::Undefined) return TSwfValue{};
    const TSwfValue fn = m.Get(f, "toString");
    std::vector<TSwfValue> none;
    // The first child's text comes through its own toString when it has one, else through
    // ToString.
    return fn.T == TSwfValue::Object ? m.Call(fn, f, none, nullptr, nullptr) : m.Str(m.ToString(f));
  };
  // A number with no child reads undefined and gives NaN.
  if (type == "number") return Num(m.ToNumber(first()));
  if (type == "string") {
    const TSwfValue f = first();
    // &amp; comes last, so "&amp;lt;" gives "&lt;" and not "<"; an element with no child gives "",
    // though the serialiser writes "" as the text "null", which reads back as "null".
    return m.Str(f.T == TSwfValue::Undefined ? std::string() : Replaced(Replaced(Replaced(Replaced(Replaced(
        m.ToString(f), "&lt;", "<"), "&gt;", ">"), "&quot;", "\""), "&apos;", "'"), "&amp;", "&"));
  }
  if (type == "true") return m.Bool(true);
  if (type == "false") return m.Bool(false);
  if (type == "null") return NullValue();
  if (type == "array") return NodeToAS(m, node, kNodeArray, depth + 1);
  if (type == "object") return NodeToAS(m, node, kNodeObject, depth + 1);
  // Names a global: <class>Date</class> gives _global.Date.
  if (type == "class") {
    const TSwfValue f = first();
    return f.T == TSwfValue::Undefined ? TSwfValue{} : m.Get(m.Obj(m.global_), m.ToString(f));
  }
  // An unknown element name gives undefined.
  return TSwfValue{};
}

TSwfValue TSwfMachine::TExternalLib::ToAS(TCall& c) { return NodeToAS(c.M, c.Arg(0), kNodeValue, 0); }
TSwfValue TSwfMachine::TExternalLib::ArrayToAS(TCall& c) { return NodeToAS(c.M, c.Arg(0), kNodeArray, 0); }
TSwfValue TSwfMachine::TExternalLib::ObjectToAS(TCall& c) { return NodeToAS(c.M, c.Arg(0), kNodeObject, 0); }
TSwfValue TSwfMachine::TExternalLib::ArgumentsToAS(TCall& c) {
  return NodeToAS(c.M, c.Arg(0), kNodeArguments, 0);
}

bool TSwfMachine::TExternalLib::ValueToJS(TSwfMachine& m, const TSwfValue& v, int kind, int depth, std::string& out) {
  // Unlike the XML writer, too deep a value fails the whole result, which is then undefined.
  if (depth > kMaxXmlDepth || out.size() > kMaxLiveStringBytes / 4 || !m.Work(1, 0)) return false;
  auto quote = [&](const std::string& s) {
    // Backslashes go first, so the ones added for quotes and line ends are not doubled: a"b gives
    // a\"b.
    return Replaced(Replaced(Replaced(Replaced(s, "\\", "\\\\"), "\"", "\\\""), "\n", "\\n"), "\r", "\\r");
  };
  if (kind == kNodeValue) {
    switch (v.T) {
      case TSwfValue::Undefined: out += "undefined"; return true;
      case TSwfValue::Null: out += "null"; return true;
      case TSwfValue::Boolean: out += v.N != 0 ? "true" : "false"; return true;
      case TSwfValue::Number: out += m.NumberToString(v.N); return true;
      case TSwfValue::String: out += "\"" + quote(v.S) + "\""; return true;
      default: break;
    }
    // Functions and missing objects are written as null.
    if (!v.O || v.O->Kind == TSwfObject::Function) {
      out += "null";
      return true;
    }
    // Only a real Array is listed by index; another object with a length is written as an object.
    kind = v.O->Kind == TSwfObject::Array ? kNodeArray : kNodeObject;
  }
  if (kind == kNodeArray) {
    // A NaN length gives "[]", and the count is capped at kMaxArray.
    const double n = v.T == TSwfValue::Object ? m.ToNumber(m.Get(v, "length")) : 0;
    out += "[";
    for (double i = 0; i < n && i < kMaxArray; ++i) {
      if (i > 0) out += ",";
      if (!ValueToJS(m, m.Get(v, m.NumberToString(i)), kNodeValue, depth + 1, out)) return false;
    }
    out += "]";
    return true;
  }
  // The braces are wrapped in parentheses so script reads them as a value rather than a block.
  out += "({";
  if (v.T == TSwfValue::Object && v.O) {
    const std::vector<std::string> keys = m.Keys(v.O);
    bool firstOne = true;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      if (!firstOne) out += ",";
      firstOne = false;
      // Names are written bare, unquoted and unescaped, newest first.
      out += *it + ":";
      if (!ValueToJS(m, m.Get(v, *it), kNodeValue, depth + 1, out)) return false;
    }
  }
  out += "})";
  return true;
}

namespace {

TSwfValue Js(TSwfMachine::TCall& c, int kind) {
  std::string out;
  if (!TSwfMachine::TExternalLib::ValueToJS(c.M, c.Arg(0), kind, 0, out)) return TSwfValue{};
  return TSwfMachine::TExternalLib::Text(c, std::move(out));
}

}  // namespace

TSwfValue TSwfMachine::TExternalLib::Text(TCall& c, std::string s) {
  // The result's length is charged with SpendWork before it is returned.
  c.M.p_.SpendWork(0, s.size());
  return c.M.Str(std::move(s));
}

TSwfValue TSwfMachine::TExternalLib::ToJS(TCall& c) { return Js(c, kNodeValue); }
TSwfValue TSwfMachine::TExternalLib::ArrayToJS(TCall& c) { return Js(c, kNodeArray); }
TSwfValue TSwfMachine::TExternalLib::ObjectToJS(TCall& c) { return Js(c, kNodeObject); }

TSwfValue TSwfMachine::TExternalLib::JsQuoteString(TCall& c) {
  TSwfMachine& m = c.M;
  const std::string s = m.ToString(c.Arg(0));
  if (!m.Work(0, s.size())) return TSwfValue{};
  // The same escape as ValueToJS uses for strings, without the surrounding quotes.
  return m.Str(Replaced(Replaced(Replaced(Replaced(s, "\\", "\\\\"), "\"", "\\\""), "\n", "\\n"), "\r", "\\r"));
}

TSwfValue TSwfMachine::TExternalLib::UnescapeXML(TCall& c) {
  // The five entities the escape writes, &amp; last so that what it makes is not read again.
  TSwfMachine& m = c.M;
  const std::string s = m.ToString(c.Arg(0));
  // The work is charged by the text's length before unescaping.
  if (!m.Work(0, s.size())) return TSwfValue{};
  return m.Str(Replaced(Replaced(Replaced(Replaced(Replaced(s, "&lt;", "<"), "&gt;", ">"), "&quot;", "\""),
                                 "&apos;", "'"), "&amp;", "&"));
}

TSwfValue TSwfMachine::TExternalLib::Nothing(TCall&) { return TSwfValue{}; }
// Null, the answer for each call that needs a container.
TSwfValue TSwfMachine::TExternalLib::NoContainer(TCall&) { return NullValue(); }

}  // namespace zel
