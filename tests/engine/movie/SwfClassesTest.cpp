// Sound's mix, System, ContextMenu, ExternalInterface, PrintJob and the net classes through
// films made with the project's writer and assembler: each script computes a result into "r",
// read back as the host reads variables.
#include <gtest/gtest.h>

#include <functional>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Push = std::function<void(A&)>;
using Step = std::function<void(A&)>;

Bytes ScriptFilm(const A& script, int version = 8, int frames = 1) {
  TMovieWriter w(version, Stage(40, 40), 10);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  for (int i = 1; i < frames; ++i) w.ShowFrame();
  return w.Finish(false);
}

Push N(double v) { return [v](A& a) { a.Num(v); }; }
Push S(const std::string& s) { return [s](A& a) { a.Str(s); }; }
Push V(const std::string& name) { return [name](A& a) { a.Get(name); }; }
Push Undef() { return [](A& a) { a.Undefined(); }; }

void Args(A& a, const std::vector<Push>& args) {
  for (auto it = args.rbegin(); it != args.rend(); ++it) (*it)(a);
  a.Int(static_cast<int32_t>(args.size()));
}

Push New(const std::string& cls, std::vector<Push> args = {}) {
  return [=](A& a) {
    Args(a, args);
    a.Str(cls).Op(kNewObject);
  };
}

Push Call(Push on, const std::string& method, std::vector<Push> args = {}) {
  return [=](A& a) {
    Args(a, args);
    on(a);
    a.Str(method).Op(kCallMethod);
  };
}

Push Member(Push on, const std::string& name) {
  return [=](A& a) {
    on(a);
    a.Str(name).Op(kGetMember);
  };
}

// flash.<package>.<cls>
Push Package(const std::string& package, const std::string& cls) {
  return [=](A& a) { a.Get("flash").Str(package).Op(kGetMember).Str(cls).Op(kGetMember); };
}

// {name: value, ...}
Push Object(std::vector<std::pair<std::string, Push>> members) {
  return [=](A& a) {
    for (const auto& [n, v] : members) {
      a.Str(n);
      v(a);
    }
    a.Int(static_cast<int32_t>(members.size())).Op(kInitObject);
  };
}

Push Array(std::vector<Push> elems) {
  return [=](A& a) {
    Args(a, elems);
    a.Op(kInitArray);
  };
}

Step Let(const std::string& name, Push value) {
  return [=](A& a) {
    a.Str(name);
    value(a);
    a.Op(kSetVariable);
  };
}

Step Do(Push call) {
  return [=](A& a) {
    call(a);
    a.Op(kPop);
  };
}

Step Assign(Push on, const std::string& name, Push value) {
  return [=](A& a) {
    on(a);
    a.Str(name);
    value(a);
    a.Op(kSetMember);
  };
}

// a + "," + b + ...
Push Join(std::vector<Push> parts) {
  return [=](A& a) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) a.Str(",").Op(kAdd2);
      parts[i](a);
      a.Op(kToString);
      if (i) a.Op(kAdd2);
    }
  };
}

struct TCase {
  const char* name;
  std::vector<Step> setup;
  Push result;
  const char* expected;
  int version = 8;
};

std::string Run(const std::vector<Step>& setup, Push result, int version = 8) {
  A a;
  for (const auto& s : setup) s(a);
  a.Str("r");
  result(a);
  a.Op(kToString).Op(kSetVariable);
  TSwfFilm p;
  EXPECT_TRUE(p.Load(ScriptFilm(a, version)));
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  return p.GetVariable("r");
}

void RunCases(const TCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(Run(cases[i].setup, cases[i].result, cases[i].version), cases[i].expected);
  }
}

Push Mix(Push sound) {
  return [=](A& a) {
    a.Str("t");
    Call(sound, "getTransform")(a);
    a.Op(kSetVariable);
    Join({Call(sound, "getVolume"), Call(sound, "getPan"), Member(V("t"), "ll"), Member(V("t"), "lr"),
          Member(V("t"), "rl"), Member(V("t"), "rr")})(a);
  };
}

TEST(SwfClassesTest, SoundMix) {
  const Step film = Let("s", New("Sound"));
  const Step clip = Do(Call(V("_root"), "createEmptyMovieClip", {S("c"), N(1)}));
  const TCase cases[] = {
      {"a new sound", {film}, Mix(V("s")), "100,0,100,0,0,100"},
      {"volume is truncated", {film, Do(Call(V("s"), "setVolume", {N(50.5)}))}, Mix(V("s")), "50,0,100,0,0,100"},
      {"no volume is silence", {film, Do(Call(V("s"), "setVolume"))}, Call(V("s"), "getVolume"), "0"},
      {"NaN and out of range volumes are the lowest integer",
       {film, Do(Call(V("s"), "setVolume", {N(2147483648.0)})), Let("a", Call(V("s"), "getVolume")),
        Do(Call(V("s"), "setVolume", {V("NaN")}))},
       Join({V("a"), Call(V("s"), "getVolume")}), "-2147483648,-2147483648"},
      {"pan to the right lowers the left", {film, Do(Call(V("s"), "setPan", {N(50)}))}, Mix(V("s")), "100,50,50,0,0,100"},
      {"pan past the edge turns the left negative", {film, Do(Call(V("s"), "setPan", {N(200.2)}))}, Mix(V("s")),
       "100,0,-100,0,0,100"},
      {"pan to the left lowers the right", {film, Do(Call(V("s"), "setPan", {N(-50)}))}, Mix(V("s")), "100,-50,100,0,0,50"},
      {"a huge pan wraps", {film, Do(Call(V("s"), "setPan", {N(3e9)}))}, Call(V("s"), "getPan"), "2147483448"},
      {"a transform wraps its numbers and takes NaN as 0",
       {film, Do(Call(V("s"), "setTransform", {Object({{"ll", N(3e9)}, {"lr", V("NaN")}, {"rl", N(1)}, {"rr", N(2)}})}))},
       Mix(V("s")), "100,-1294967196,-1294967296,0,1,2"},
      {"a transform's missing and inherited members change nothing",
       {film, Let("o", Object({{"rr", N(40)}})), Assign(V("o"), "__proto__", Object({{"ll", N(22)}})),
        Do(Call(V("s"), "setTransform", {V("o")}))},
       Mix(V("s")), "100,-60,100,0,0,40"},
      {"a clip's mix is its own",
       {film, clip, Let("c1", New("Sound", {V("c")})), Let("c2", New("Sound", {S("c")})),
        Do(Call(V("c1"), "setVolume", {N(30)})), Do(Call(V("s"), "setVolume", {N(70)}))},
       Join({Call(V("c2"), "getVolume"), Call(V("s"), "getVolume"), Call(New("Sound"), "getVolume")}), "30,70,70"},
      {"null is no clip: the film's mix",
       {film, Do(Call(V("s"), "setVolume", {N(76)})), Let("z", New("Sound", {[](A& a) { a.Null(); }}))},
       Join({Call(V("z"), "getVolume"), Call(New("Sound", {Undef()}), "getVolume")}), "76,76"},
      {"a path to no clip gives nothing", {film, Let("n", New("Sound", {S("nowhere")}))},
       Join({Call(V("n"), "getVolume"), Call(V("n"), "getTransform")}), "undefined,undefined"},
      {"another object is no sound", {},
       Call(Member(Member(V("Sound"), "prototype"), "getVolume"), "call", {Object({})}), "undefined"},
      {"no attached sound has no duration", {film}, Join({Member(V("s"), "duration"), Call(V("s"), "getDuration")}),
       "undefined,undefined"},
  };
  RunCases(cases, std::size(cases));
}

TEST(SwfClassesTest, ExternalInterfaceXml) {
  auto toXml = [](const char* fn, Push v) { return Call(Package("external", "ExternalInterface"), fn, {v}); };
  const TCase cases[] = {
      {"not available", {}, Member(Package("external", "ExternalInterface"), "available"), "false"},
      {"values", {},
       Join({toXml("_toXML", Undef()), toXml("_toXML", N(-2)), toXml("_toXML", [](A& a) { a.Null(); }),
             toXml("_toXML", [](A& a) { a.Bool(true); })}),
       "<undefined/>,<number>-2</number>,<null/>,<true/>"},
      {"text is escaped and the empty text is null", {},
       Join({toXml("_toXML", S("<a&'\">")), toXml("_toXML", S(""))}),
       "<string>&lt;a&amp;&apos;&quot;&gt;</string>,<string>null</string>"},
      {"an array and what has a length", {},
       Join({toXml("_toXML", Array({N(1), Array({})})), toXml("_toXML", New("String", {S("ab")}))}),
       "<array><property id=\"0\"><number>1</number></property><property id=\"1\"><array></array></property></array>,"
       "<array><property id=\"0\"><undefined/></property><property id=\"1\"><undefined/></property></array>"},
      {"an object's members", {}, toXml("_toXML", Object({{"x", S("y")}})),
       "<object><property id=\"x\"><string>y</string></property></object>"},
      {"arguments leave out the first", {}, toXml("_argumentsToXML", Array({N(1), N(2)})),
       "<arguments><number>2</number></arguments>"},
      {"a function is null", {}, toXml("_toXML", V("Sound")), "<null/>"},
      {"an array holding itself stops", {Let("a", Array({})), Assign(V("a"), "0", V("a"))},
       [&](A& a) {
         a.Int(0);
         Call(toXml("_toXML", V("a")), "indexOf", {S("<null/>")})(a);
         a.Op(kLess2);
       },
       "true"},
  };
  RunCases(cases, std::size(cases));
}

// Every writer of markup writes & < > " ' as entities: XML's texts and attribute values, a
// field's htmlText, ExternalInterface's strings; the names ExternalInterface writes go as they are.
TEST(SwfClassesTest, MarkupWritersEscape) {
  const char* text = "<&'\">";
  Push external = Package("external", "ExternalInterface");
  Step xml = Let("x", New("XML"));
  const TCase cases[] = {
      {"an XML text", {xml, Do(Call(V("x"), "appendChild", {Call(V("x"), "createTextNode", {S(text)})}))},
       Call(V("x"), "toString"), "&lt;&amp;&apos;&quot;&gt;"},
      {"an XML attribute value",
       {xml, Let("e", Call(V("x"), "createElement", {S("a")})), Assign(Member(V("e"), "attributes"), "k", S(text)),
        Do(Call(V("x"), "appendChild", {V("e")}))},
       Call(V("x"), "toString"), "<a k=\"&lt;&amp;&apos;&quot;&gt;\" />"},
      {"a field's htmlText",
       {Do(Call(V("_root"), "createTextField", {S("f"), N(1), N(0), N(0), N(100), N(20)})),
        Assign(V("f"), "html", [](A& a) { a.Bool(true); }), Assign(V("f"), "text", S(text)),
        Let("h", Member(V("f"), "htmlText"))},
       Call(V("h"), "substr", {Call(V("h"), "indexOf", {S("&lt;")}), N(25)}), "&lt;&amp;&apos;&quot;&gt;"},
      {"ExternalInterface's escape", {}, Call(external, "_escapeXML", {S(text)}), "&lt;&amp;&apos;&quot;&gt;"},
      {"ExternalInterface's names", {Let("o", Object({})), Assign(V("o"), text, S(text))},
       Call(external, "_objectToXML", {V("o")}),
       "<object><property id=\"<&'\">\"><string>&lt;&amp;&apos;&quot;&gt;</string></property></object>"},
  };
  RunCases(cases, std::size(cases));
}

TEST(SwfClassesTest, SystemMenusAndPrinting) {
  const TCase cases[] = {
      {"a local film's sandbox", {}, Member(Member(V("System"), "security"), "sandboxType"), "localWithFile"},
      {"the screen is the stage's without a host's", {},
       Join({Member(Member(V("System"), "capabilities"), "screenResolutionX"),
             Member(Member(V("System"), "capabilities"), "screenResolutionY")}),
       "40,40"},
      {"a menu's built-in items are its own",
       {Let("m", New("ContextMenu")), Do(Call(V("m"), "hideBuiltInItems")), Let("c", Call(V("m"), "copy"))},
       Join({Member(Member(V("m"), "builtInItems"), "play"), Member(Member(V("c"), "builtInItems"), "play"),
             Member(Member(New("ContextMenu"), "builtInItems"), "save")}),
       "false,false,true"},
      {"a copied menu copies its custom items",
       {Let("m", New("ContextMenu")), Do(Call(Member(V("m"), "customItems"), "push", {New("ContextMenuItem", {S("x")})})),
        Let("c", Call(V("m"), "copy"))},
       Join({Member(Member(Member(V("c"), "customItems"), "0"), "caption"),
             [](A& a) {
               Member(Member(V("c"), "customItems"), "0")(a);
               Member(Member(V("m"), "customItems"), "0")(a);
               a.Op(kStrictEquals);
             }}),
       "x,false"},
      {"an item's defaults", {Let("i", New("ContextMenuItem", {S("x")}))},
       Join({Member(V("i"), "separatorBefore"), Member(V("i"), "enabled"), Member(V("i"), "visible")}), "false,true,true"},
      {"a print job cannot start", {Let("j", New("PrintJob"))},
       Join({Call(V("j"), "start"), Member(V("j"), "pageWidth")}), "false,0", 7},
      {"a print job's sizes are read-only",
       {Let("j", New("PrintJob")), Assign(V("j"), "pageWidth", N(5)), [](A& a) { a.Get("j").Str("paperWidth").Op(kDelete).Op(kPop); }},
       Join({Member(V("j"), "pageWidth"), Member(V("j"), "paperWidth")}), "0,0", 7},
      {"before version 7 a print job has no methods", {},
       [](A& a) {
         Member(New("PrintJob"), "start")(a);
         a.Op(kTypeOf);
       },
       "undefined", 6},
      {"a local connection only", {Let("n", New("NetConnection")), Let("a", Member(V("n"), "isConnected")),
                                    Let("b", Call(V("n"), "connect", {[](A& a) { a.Null(); }}))},
       Join({V("a"), V("b"), Member(V("n"), "isConnected"), Call(New("NetConnection"), "connect", {S("rtmp://host/app")})}),
       "false,true,true,false"},
  };
  RunCases(cases, std::size(cases));
}

// A connection tells each status from within the call that caused it: connect(null) or
// connect(undefined) connects, an HTTP address makes a remoting connection with no status, an
// empty address is refused silently and any other fails; connecting again or closing first
// closes what was open. isConnected and uri are the connection's, not the film's to write.
TEST(SwfClassesTest, NetConnectionStatuses) {
  // n = new NetConnection(); s = ""; n.onStatus = function(i) { s += i.code + "/" + i.level + ";" }
  const Step made = [](A& a) {
    a.Str("n").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
    a.Str("s").Str("").Op(kSetVariable);
    A body;
    body.Str("s").Get("s").Get("i").Str("code").Op(kGetMember).Op(kAdd2).Str("/").Op(kAdd2);
    body.Get("i").Str("level").Op(kGetMember).Op(kAdd2).Str(";").Op(kAdd2).Op(kSetVariable);
    a.Get("n").Str("onStatus").Function("", {"i"}, body).Op(kSetMember);
  };
  const Push null = [](A& a) { a.Null(); };
  const Push state = Join({V("r0"), Member(V("n"), "isConnected"), Member(V("n"), "uri"), V("s")});
  auto connect = [](Push to) { return Let("r0", Call(V("n"), "connect", {to})); };
  const TCase cases[] = {
      {"no address", {made, Let("r0", Call(V("n"), "connect"))}, state, "undefined,false,undefined,"},
      {"null", {made, connect(null)}, state, "true,true,null,NetConnection.Connect.Success/status;"},
      {"undefined", {made, connect(Undef())}, state, "true,true,undefined,NetConnection.Connect.Success/status;"},
      {"undefined before Flash 7 is an address", {made, connect(Undef())}, state,
       "false,false,,NetConnection.Connect.Failed/error;", 6},
      {"null in Flash 6", {made, connect(null)}, state, "true,true,null,NetConnection.Connect.Success/status;", 6},
      {"a name", {made, connect(S("null"))}, state, "false,false,null,NetConnection.Connect.Failed/error;"},
      {"empty", {made, connect(S(""))}, state, "false,false,,"},
      {"http", {made, connect(S("http://h/gateway"))}, state, "true,false,http://h/gateway,"},
      {"again", {made, connect(null), connect(N(1))}, state,
       "false,false,1,NetConnection.Connect.Success/status;NetConnection.Connect.Closed/status;"
       "NetConnection.Connect.Failed/error;"},
      {"closed twice", {made, connect(null), Do(Call(V("n"), "close")), Do(Call(V("n"), "close"))}, state,
       "true,false,null,NetConnection.Connect.Success/status;NetConnection.Connect.Closed/status;"},
      {"read-only", {made, connect(null), Assign(V("n"), "isConnected", N(5)), Assign(V("n"), "uri", N(6))}, state,
       "true,true,null,NetConnection.Connect.Success/status;"},
      {"heard within the call", {made, connect(null), Let("r0", V("s"))}, V("r0"), "NetConnection.Connect.Success/status;"},
  };
  RunCases(cases, std::size(cases));
}

// LoadVars writes every member for-in lists, functions too, through the global escape a film
// may replace; decode() with nothing to decode answers false. Sound's members of Flash 6 are
// none of older films'. A socket reaches no server. A stream made without a connection has
// none of a stream's state.
TEST(SwfClassesTest, LoadVarsAndStreamsWithoutConnections) {
  const Push fn = [](A& a) { a.Function("", {}, A()); };
  const TCase cases[] = {
      {"functions are written", {Let("v", New("LoadVars")), Assign(V("v"), "a", N(3)), Assign(V("v"), "c", fn)},
       Call(V("v"), "toString"), "c=%5Btype%20Function%5D&a=3"},
      {"through the global escape",
       {Let("v", New("LoadVars")), Assign(V("v"), "a", S("&")),
        Assign(V("_global"), "escape", [](A& a) {
          A body;
          body.Str("E").Op(kReturn);
          a.Function("", {"s"}, body);
        })},
       Call(V("v"), "toString"), "E=E"},
      {"decode of nothing", {Let("v", New("LoadVars"))},
       Join({Call(V("v"), "decode"), Call(V("v"), "decode", {S("a=1")}), Member(V("v"), "a")}), "false,undefined,1"},
      {"onLoad is there to replace", {Let("v", New("LoadVars"))},
       [](A& a) { Member(V("v"), "onLoad")(a); a.Op(kTypeOf); }, "function"},
      {"Sound's members of Flash 6 to a film of 5", {},
       [](A& a) { Member(Member(V("Sound"), "prototype"), "loadSound")(a); a.Op(kTypeOf); }, "undefined", 5},
      {"and of 6", {},
       [](A& a) { Member(Member(V("Sound"), "prototype"), "loadSound")(a); a.Op(kTypeOf); }, "function", 6},
      {"a sound's checkPolicyFile", {Let("s", New("Sound"))},
       [](A& a) { Member(V("s"), "checkPolicyFile")(a); a.Op(kTypeOf); }, "boolean", 5},
      {"a socket reaches no server", {Let("k", New("XMLSocket"))},
       Join({Call(V("k"), "connect", {S("localhost"), N(3660)}), Call(V("k"), "send", {S("x")})}), "false,undefined"},
      {"a socket's data is a document for onXML",
       {Let("k", New("XMLSocket")),
        Assign(V("k"), "onXML", [](A& a) {
          A body;
          body.Str("got").Int(0).Get("d").Str("toString").Op(kCallMethod).Op(kSetVariable);
          a.Function("", {"d"}, body);
        }),
        Do(Call(V("k"), "onData", {S("<a><b/></a>")}))},
       V("got"), "<a><b /></a>"},
      {"a stream without a connection", {Let("s", New("NetStream"))},
       Join({Member(V("s"), "time"), Member(V("s"), "bufferTime"), Member(V("s"), "bytesTotal")}),
       "undefined,undefined,undefined"},
      {"a stream with one",
       {Let("n", New("NetConnection")), Do(Call(V("n"), "connect", {[](A& a) { a.Null(); }})),
        Let("s", New("NetStream", {V("n")}))},
       Join({Member(V("s"), "time"), Member(V("s"), "bytesTotal")}), "0,0"},
      {"only a stream on a connection has a buffer to set",
       {Let("n", New("NetConnection")), Do(Call(V("n"), "connect", {[](A& a) { a.Null(); }})),
        Let("s", New("NetStream", {V("n")})), Do(Call(V("s"), "setBufferTime", {N(5)})),
        Let("t", New("NetStream")), Do(Call(V("t"), "setBufferTime", {N(5)}))},
       Join({Member(V("s"), "bufferTime"), Member(V("t"), "bufferTime")}), "5,undefined"},
  };
  RunCases(cases, std::size(cases));
}

// A message cannot call the receiver's own members or its status handler, whatever their
// case, nor a method of no name; it is refused at once.
TEST(SwfClassesTest, LocalConnectionReservedNames) {
  const Step made = Let("l", New("LocalConnection"));
  auto send = [](const char* method) { return Call(V("l"), "send", {S("to"), S(method)}); };
  const TCase cases[] = {
      {"its own members", {made}, Join({send("send"), send("connect"), send("close"), send("domain")}),
       "false,false,false,false"},
      {"in any case", {made}, Join({send("Send"), send("conNeCt"), send("DOMAIn"), send("ALLOWDOMAIN")}),
       "false,false,false,false"},
      {"the handlers and the domains it allows", {made},
       Join({send("onStatus"), send("allowDomain"), send("allowInsecureDomain")}), "false,false,false"},
      {"no name", {made}, send(""), "false"},
      {"any other name", {made}, Join({send("8"), send("sendIt"), send("\xC3\x9F")}), "true,true,true"},
  };
  RunCases(cases, std::size(cases));
}

// The dialogs that cannot open are cancelled once the script that asked is done.
TEST(SwfClassesTest, FileDialogsAreCancelled) {
  const struct {
    const char* name;
    Push ask;
    const char* expected;
  } cases[] = {
      {"browse", Call(V("f"), "browse"), "true;cancel"},
      {"browse with a filter", Call(V("f"), "browse", {Array({Object({{"description", S("t")}, {"extension", S("*.txt")}})})}),
       "true;cancel"},
      {"browse with no filters", Call(V("f"), "browse", {Array({})}), "false"},
      {"browse with a filter lacking extensions", Call(V("f"), "browse", {Array({Object({{"description", S("t")}})})}),
       "false"},
      {"download", Call(V("f"), "download", {S("http://example.com/a.txt"), S("a.txt")}), "true;cancel"},
      {"download of no address", Call(V("f"), "download", {S("baddomain")}), "false"},
      {"a list's browse", Call(V("l"), "browse"), "true;cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A handler;
    handler.Str("r").Get("r").Str(";cancel").Op(kAdd2).Op(kSetVariable);
    A a;
    Let("f", [](A& b) { b.Int(0).Get("flash").Str("net").Op(kGetMember).Str("FileReference").Op(kNewMethod); })(a);
    Let("l", [](A& b) { b.Int(0).Get("flash").Str("net").Op(kGetMember).Str("FileReferenceList").Op(kNewMethod); })(a);
    Let("o", Object({}))(a);
    a.Get("o").Str("onCancel").Function("", {"file"}, handler).Op(kSetMember);
    Do(Call(V("f"), "addListener", {V("o")}))(a);
    Do(Call(V("l"), "addListener", {V("o")}))(a);
    a.Str("r");
    c.ask(a);
    a.Op(kToString).Op(kSetVariable);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(a, 8, 3)));
    p.Advance(300);
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// r = r + the parts, in a handler's body.
A AppendR(std::vector<Push> parts) {
  A a;
  a.Str("r").Get("r");
  for (const Push& part : parts) {
    part(a);
    a.Op(kAdd2);
  }
  a.Op(kSetVariable);
  return a;
}

Push NameAndType(Push file) {
  return [=](A& a) {
    Member(file, "name")(a);
    a.Str("/").Op(kAdd2);
    Member(file, "type")(a);
    a.Op(kAdd2);
  };
}

// With the host answering dialogs and downloads, the film hears what was chosen and what
// arrived, in Flash's order; a download or upload that fails is logged before its error.
TEST(SwfClassesTest, FileDialogsAreAnsweredByTheHost) {
  const struct {
    const char* name;
    Push ask;
    std::vector<std::string> chosen;
    bool arrives;
    const char* expected;
    const char* asked;  // the dialog: save or open, one or many, the name offered, the filters
    const char* logged;
  } cases[] = {
      {"a list's browse",
       Call(V("l"), "browse", {Array({Object({{"description", S("Texts")}, {"extension", S("*.txt")}})})}),
       {"a.txt", "b.bin"}, false, "true;list:a.txt/.txt,b.bin/.bin", "open many  Texts=*.txt", ""},
      {"browse", Call(V("f"), "browse"), {"one.txt"}, false, "true;select:one.txt/.txt", "open one ", ""},
      {"browse cancelled", Call(V("f"), "browse"), {}, false, "true;cancel", "open one ", ""},
      {"download", Call(V("f"), "download", {S("http://example.com/d/file.txt?x=1")}), {"kept.txt"}, true,
       "true;select:kept.txt/.txt;open;progress 12/12;complete", "save one file.txt", ""},
      {"download that fails", Call(V("f"), "download", {S("http://example.com/a.txt"), S("b.txt")}), {"b.txt"},
       false, "true;select:b.txt/.txt;open;ioerror;progress 0/0", "save one b.txt",
       "Error opening URL 'http://example.com/a.txt'"},
      // An upload needs a chosen file and a server; with no network it never reaches one.
      {"upload of a chosen file",
       [](A& a) {
         Do(Call(V("f"), "browse"))(a);
         Call(V("f"), "upload", {S("http://example.com/up")})(a);
       },
       {"one.txt"}, false, "true;select:one.txt/.txt;open;ioerror", "open one ",
       "Error opening URL 'http://example.com/up'"},
      {"upload with nothing chosen", Call(V("f"), "upload", {S("http://example.com/up")}), {}, false, "false", "", ""},
      {"upload to no server",
       [](A& a) {
         Do(Call(V("f"), "browse"))(a);
         Call(V("f"), "upload", {S("up")})(a);
       },
       {"one.txt"}, false, "false;select:one.txt/.txt", "open one ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    Let("f", [](A& b) { b.Int(0).Get("flash").Str("net").Op(kGetMember).Str("FileReference").Op(kNewMethod); })(a);
    Let("l", [](A& b) { b.Int(0).Get("flash").Str("net").Op(kGetMember).Str("FileReferenceList").Op(kNewMethod); })(a);
    Let("o", Object({}))(a);
    Let("m", Object({}))(a);
    const Push list = Member(V("file"), "fileList");
    a.Get("o").Str("onSelect").Function("", {"file"}, AppendR({S(";select:"), NameAndType(V("file"))})).Op(kSetMember);
    a.Get("m").Str("onSelect").Function("", {"file"}, AppendR({S(";list:"), NameAndType(Member(list, "0")), S(","),
                                                                NameAndType(Member(list, "1"))})).Op(kSetMember);
    a.Get("o").Str("onCancel").Function("", {"file"}, AppendR({S(";cancel")})).Op(kSetMember);
    a.Get("o").Str("onOpen").Function("", {"file"}, AppendR({S(";open")})).Op(kSetMember);
    a.Get("o").Str("onIOError").Function("", {"file"}, AppendR({S(";ioerror")})).Op(kSetMember);
    a.Get("o").Str("onComplete").Function("", {"file"}, AppendR({S(";complete")})).Op(kSetMember);
    a.Get("o").Str("onProgress").Function("", {"file", "got", "all"},
                                          AppendR({S(";progress "), V("got"), S("/"), V("all")})).Op(kSetMember);
    Do(Call(V("f"), "addListener", {V("o")}))(a);
    Do(Call(V("l"), "addListener", {V("m")}))(a);
    a.Str("r");
    c.ask(a);
    a.Op(kToString).Op(kSetVariable);
    TSwfFilm p;
    std::string asked, logged;
    p.OnFileDialog = [&](const TSwfFilm::TFileDialog& d) {
      asked = std::string(d.Save ? "save" : "open") + (d.Multiple ? " many " : " one ") + d.DefaultName;
      for (const auto& [description, extensions] : d.Filters) asked += " " + description + "=" + extensions;
      return c.chosen;
    };
    p.OnFetch = [&](const std::string&, size_t& bytes) {
      bytes = 12;
      return c.arrives;
    };
    p.OnTrace = [&](const std::string& line) { logged += line; };
    ASSERT_TRUE(p.Load(ScriptFilm(a, 8, 3)));
    p.Advance(300);
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(logged, c.logged);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

// GetURL's two strings, each ending in a zero.
Bytes Text(const std::string& url, const std::string& window) {
  Bytes b(url.begin(), url.end());
  b.push_back(0);
  b.insert(b.end(), window.begin(), window.end());
  b.push_back(0);
  return b;
}

// Pages a film asks to open reach the host, never a browser: "blank" in any spelling is a new
// window, variables go with a method (newest first, as for-in lists them, the player's version
// last), and films loaded into levels and FSCommands are no pages.
TEST(SwfClassesTest, PagesAreToldToTheHost) {
  A a;
  a.Set("v", "1");
  a.Set("w", "2");
  a.OpWith(0x83, Text("https://example.com/a", "bLaNk"));
  a.Str("https://example.com/b").Str("self").OpWith(kGetUrl2, {0});
  a.Str("https://example.com/c").Str("_blank").OpWith(kGetUrl2, {2});
  a.Str("other.swf").Str("_level1").OpWith(kGetUrl2, {0});
  a.OpWith(0x83, Text("FSCommand:quit", ""));
  TSwfFilm p;
  std::vector<std::string> told;
  p.OnNavigate = [&](const TSwfFilm::TNavigation& n) {
    std::string line = n.Url + " " + n.Target + " " + n.Method;
    for (const auto& [k, v] : n.Params) line += " " + k + "=" + v;
    told.push_back(line);
  };
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(told, (std::vector<std::string>{"https://example.com/a _blank ", "https://example.com/b self ",
                                            "https://example.com/c _blank POST w=2 v=1 $version=LNX 32,0,0,0"}));
}

// A film with a 100 ms sound exported as "s", then the script.
Bytes SoundFilm(const A& script) {
  TMovieWriter w(8, Stage(40, 40), 10);
  w.Tag(14, DefineSound(1, 3, 3, true, false, 4410, Bytes(8820, 0)));
  Bytes exports = {1, 0, 1, 0, 's', 0};
  w.Tag(56, exports);
  w.Tag(12, script.Finish());
  for (int i = 0; i < 4; ++i) w.ShowFrame();
  return w.Finish(false);
}

// An attached sound tells its length, and its object hears when it played to its end, unless
// it was stopped.
TEST(SwfClassesTest, AttachedSoundCompletes) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "played");
    A done;
    done.Set("r", "done");
    A a;
    Let("s", New("Sound"))(a);
    Do(Call(V("s"), "attachSound", {S("s")}))(a);
    a.Get("s").Str("onSoundComplete").Function("", {}, done).Op(kSetMember);
    Let("d", Join({Member(V("s"), "duration"), Member(V("s"), "position")}))(a);
    Do(Call(V("s"), "start"))(a);
    if (stop) Do(Call(V("s"), "stop"))(a);
    a.Set("r", "playing");
    TSwfFilm p;
    ASSERT_TRUE(p.Load(SoundFilm(a)));
    EXPECT_EQ(p.GetVariable("d"), "100,0");
    p.Advance(50);
    EXPECT_EQ(p.GetVariable("r"), "playing");
    p.Advance(200);
    EXPECT_EQ(p.GetVariable("r"), stop ? "playing" : "done");
  }
}

TEST(SwfClassesTest, ScreenFromTheHost) {
  A a;
  a.Str("r");
  Join({Member(Member(V("System"), "capabilities"), "screenResolutionX"),
        Member(Member(V("System"), "capabilities"), "screenResolutionY")})(a);
  a.Op(kSetVariable);
  TSwfFilm p;
  p.SetScreen(1536, 864);
  ASSERT_TRUE(p.Load(ScriptFilm(a)));
  EXPECT_EQ(p.GetVariable("r"), "1536,864");
}

}  // namespace
}  // namespace zel::swftest
