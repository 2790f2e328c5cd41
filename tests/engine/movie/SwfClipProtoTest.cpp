// MovieClip.prototype as scripts see it: which members are a clip's own, the Flash 8 members
// as getter/setter pairs on the prototype, the player-wide properties (_quality, _highquality,
// _soundbuftime) and the names every clip answers. Films made with the project's writer and
// assembler leave what they read in a variable.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/movie/SwfFilmFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

// on.method(args...) with its arguments already pushed in reverse.
A& CallOn(A& a, const std::function<void(A&)>& on, const std::string& method, int args) {
  a.Int(args);
  on(a);
  return a.Str(method).Op(kCallMethod);
}

A& Member(A& a, const std::string& on, const std::string& name) { return a.Get(on).Str(name).Op(kGetMember); }

A& SetMember(A& a, const std::string& on, const std::string& name, const std::function<void(A&)>& value) {
  a.Get(on).Str(name);
  value(a);
  return a.Op(kSetMember);
}

// A film of the given version: a clip "mc" made on the root, then the case's script, whose last
// value is kept as "out".
std::string Film(uint8_t version, const std::function<void(A&)>& script) {
  TMovieWriter w(version, Stage(100, 100), 10);
  A a;
  a.Str("mc").Num(1).Str("mc");
  CallOn(a, [](A& b) { b.Get("_root"); }, "createEmptyMovieClip", 2).Op(kSetVariable);
  a.Str("/:out");
  script(a);
  a.Op(kSetVariable).Op(kStop);
  w.Tag(12, a.Finish());
  w.ShowFrame();
  TSwfFilm p;
  EXPECT_TRUE(p.Load(w.Finish(false))) << p.Error;
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  return p.GetVariable("out");
}

// o.hasOwnProperty(name) as "true" or "false".
std::function<void(A&)> HasOwn(const std::function<void(A&)>& on, const std::string& name) {
  return [=](A& a) {
    a.Str(name);
    CallOn(a, on, "hasOwnProperty", 1);
  };
}

const auto kClip = [](A& a) { a.Get("mc"); };
const auto kRoot = [](A& a) { a.Get("_root"); };
const auto kClipProto = [](A& a) { Member(a, "MovieClip", "prototype"); };

// A clip's properties are no members of its own; the Flash 8 members, enabled and
// useHandCursor live on the prototype.
TEST(SwfClipProtoTest, OwnMembersAreTheClipsVariablesOnly) {
  const struct {
    std::function<void(A&)> on;
    const char* name;
    const char* own;
  } cases[] = {
      {kClip, "_x", "false"},           {kClip, "_width", "false"},      {kClip, "_parent", "false"},
      {kRoot, "_root", "false"},        {kClip, "_level0", "false"},     {kClip, "_lockroot", "false"},
      {kClip, "tabIndex", "false"},     {kClip, "enabled", "false"},     {kClip, "filters", "false"},
      {kClipProto, "enabled", "true"},  {kClipProto, "useHandCursor", "true"},
      {kClipProto, "blendMode", "true"}, {kClipProto, "transform", "true"},
      {kClipProto, "filters", "true"},  {kClipProto, "tabIndex", "true"}, {kClipProto, "_lockroot", "true"},
      {kClipProto, "meth", "true"},     {kClipProto, "attachAudio", "true"},
      {kClipProto, "_x", "false"},      {kClipProto, "loadMovieNum", "false"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Film(8, HasOwn(k.on, k.name)), k.own);
  }
  // A variable of the clip is its own.
  EXPECT_EQ(Film(8, [](A& a) {
              a.Get("mc").Str("v").Num(1).Op(kSetMember);
              HasOwn(kClip, "v")(a);
            }),
            "true");
}

// enabled is a plain value on the prototype: a clip's own setting hides it, whatever its type,
// and delete brings it back.
TEST(SwfClipProtoTest, EnabledIsAPrototypeValueAClipCanHide) {
  const auto typeOfEnabled = [](A& a) { Member(a, "mc", "enabled").Op(kTypeOf); };
  EXPECT_EQ(Film(6, typeOfEnabled), "boolean");
  EXPECT_EQ(Film(6, [](A& a) { Member(a, "mc", "useHandCursor"); }), "true");
  EXPECT_EQ(Film(6, [&](A& a) {
              SetMember(a, "mc", "enabled", [](A& b) { b.Str("a string"); });
              typeOfEnabled(a);
            }),
            "string");
  EXPECT_EQ(Film(6, [](A& a) {
              SetMember(a, "mc", "enabled", [](A& b) { b.Num(56.5); });
              a.Get("mc").Str("enabled").Op(kDelete).Op(kPop);
              Member(a, "mc", "enabled");
            }),
            "true");
}

// blendMode reads a mode's name; it takes a number from 1 to 14 as a 32-bit integer or a name
// as written, and passes over anything else.
TEST(SwfClipProtoTest, BlendModeTakesNumbersAndNames) {
  const struct {
    std::function<void(A&)> first, second;  // set in turn
    const char* reads;
  } cases[] = {
      {[](A& a) { a.Num(2); }, [](A& a) { a.Str("layer"); }, "layer"},
      {[](A& a) { a.Num(14); }, [](A& a) { a.Num(0); }, "hardlight"},           // 0 passed over
      {[](A& a) { a.Str("darken"); }, [](A& a) { a.Str("Some rubbish"); }, "darken"},
      {[](A& a) { a.Str("darken"); }, [](A& a) { a.Num(-1); }, "darken"},
      {[](A& a) { a.Str("darken"); }, [](A& a) { a.Num(4294967295.0); }, "darken"},  // -1 as an integer
      {[](A& a) { a.Str("darken"); }, [](A& a) { a.Num(-4294967295.0); }, "normal"},  // 1 as an integer
      {[](A& a) { a.Num(5.5); }, [](A& a) { a.Str("NORMAL"); }, "lighten"},     // names as written
      {[](A& a) { a.Num(15); }, [](A& a) { a.Str("multiply"); }, "multiply"},
  };
  EXPECT_EQ(Film(8, [](A& a) { Member(a, "mc", "blendMode"); }), "normal");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.reads);
    EXPECT_EQ(Film(8, [&](A& a) {
                SetMember(a, "mc", "blendMode", k.first);
                SetMember(a, "mc", "blendMode", k.second);
                Member(a, "mc", "blendMode");
              }),
              k.reads);
  }
  // Films before Flash 8 see no blendMode: the name is a plain variable of the clip.
  EXPECT_EQ(Film(7, [](A& a) {
              SetMember(a, "mc", "blendMode", [](A& b) { b.Num(2); });
              Member(a, "mc", "blendMode");
            }),
            "2");
}

// meth turns how variables are sent into a number: none 0, GET 1, POST 2, in any case. The
// argument's own toLowerCase names it: an object's toString is not asked, and a number has none.
TEST(SwfClipProtoTest, MethNumbersTheWayVariablesAreSent) {
  const struct {
    std::function<void(A&)> args;  // pushed in reverse, then their count
    const char* is;
  } cases[] = {
      {[](A& a) { a.Int(0); }, "0"},
      {[](A& a) { a.Str("get").Int(1); }, "1"},
      {[](A& a) { a.Str("POST").Int(1); }, "2"},
      {[](A& a) { a.Str("posts").Int(1); }, "0"},
      {[](A& a) { a.Undefined().Int(1); }, "0"},
      {[](A& a) { a.Num(1).Int(1); }, "0"},
      {[](A& a) { a.Str("pOStIcipate").Int(1); }, "0"},
      {[](A& a) { a.Str("toString").Function("", {}, A().Str("post").Op(kReturn)).Int(1).Op(kInitObject).Int(1); }, "0"},
      {[](A& a) { a.Str("toLowerCase").Function("", {}, A().Str("get").Op(kReturn)).Int(1).Op(kInitObject).Int(1); },
       "1"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Film(6, [&](A& a) {
                k.args(a);
                a.Get("mc").Str("meth").Op(kCallMethod);
              }),
              k.is);
  }
}

// createEmptyMovieClip is ASnative(901, 0) and takes its depth as a 32-bit integer; a clip
// method called as a function, with no object, acts on the timeline whose script calls it.
TEST(SwfClipProtoTest, ClipMethodsByNumberAndAsFunctions) {
  const struct {
    const char* name;
    std::function<void(A&)> script;
    const char* is;
  } cases[] = {
      {"by number, as a function",
       [](A& a) {
         a.Str("make").Int(0).Int(901).Int(2).Str("ASnative").Op(kCallFunction).Op(kSetVariable);
         a.Num(3).Str("made").Int(2).Str("make").Op(kCallFunction).Op(kPop);
         a.Get("_root.made").Op(kTargetPath);
       },
       "_level0.made"},
      {"by number, on a clip",
       [](A& a) {
         SetMember(a, "mc", "make", [](A& b) { b.Int(0).Int(901).Int(2).Str("ASnative").Op(kCallFunction); });
         a.Num(3).Str("made");
         CallOn(a, kClip, "make", 2).Op(kTargetPath);
       },
       "_level0.mc.made"},
      {"a depth wraps as a 32-bit integer",
       [](A& a) {
         a.Num(-4294967295.0).Str("w");
         CallOn(a, kRoot, "createEmptyMovieClip", 2).Op(kPop);
         a.Num(4294967295.0).Str("v");
         CallOn(a, kRoot, "createEmptyMovieClip", 2).Op(kPop);
         CallOn(a, [](A& b) { b.Get("w"); }, "getDepth", 0).Str(" ").Op(kAdd2);
         CallOn(a, [](A& b) { b.Get("v"); }, "getDepth", 0).Op(kAdd2);
       },
       "1 -1"},
      {"the prototype's, as a function",
       [](A& a) {
         a.Str("f");
         Member(a, "MovieClip", "prototype").Str("getDepth").Op(kGetMember).Op(kSetVariable);
         a.Int(0).Str("f").Op(kCallFunction);
       },
       "-16384"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Film(8, k.script), k.is);
  }
}

// getURL, loadMovie and loadVariables ask the clip's own meth how to send variables, once a
// call, whatever they are given; meth is given the method argument.
TEST(SwfClipProtoTest, LoadingMethodsAskTheClipsMeth) {
  const struct {
    const char* method;
    std::vector<const char*> args;
    const char* is;  // calls of meth, and what it was given
  } cases[] = {
      {"loadVariables", {}, "1:undefined"},
      {"loadVariables", {"nowhere.txt", "POST"}, "1:POST"},
      {"loadMovie", {"nowhere.swf", "GET"}, "1:GET"},
      {"getURL", {}, "1:undefined"},
      {"getURL", {"nowhere.html", "_self"}, "1:undefined"},
      {"getURL", {"nowhere.html", "_self", "POST"}, "1:POST"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + std::to_string(k.args.size()));
    EXPECT_EQ(Film(8, [&](A& a) {
                a.Str("n").Int(0).Op(kSetVariable);
                A meth;
                meth.Str("n").Get("n").Op(kIncrement).Op(kSetVariable);
                meth.Str("got").Get("how").Op(kSetVariable).Int(0).Op(kReturn);
                SetMember(a, "mc", "meth", [&](A& b) { b.Function("", {"how"}, meth); });
                for (auto it = k.args.rbegin(); it != k.args.rend(); ++it) a.Str(*it);
                CallOn(a, kClip, k.method, static_cast<int>(k.args.size())).Op(kPop);
                a.Get("n").Str(":").Op(kAdd2).Get("got").Op(kAdd2);
              }),
              k.is);
  }
}

// getSWFVersion of anything that is no clip is -1; a text field given it answers with its film's.
TEST(SwfClipProtoTest, GetSwfVersionOfNoClipIsMinusOne) {
  EXPECT_EQ(Film(7, [](A& a) {
              a.Num(10).Num(10).Num(0).Num(0).Num(2).Str("t");
              CallOn(a, kRoot, "createTextField", 6).Op(kPop);
              a.Get("t").Str("f");
              Member(a, "MovieClip", "prototype").Str("getSWFVersion").Op(kGetMember);
              a.Op(kSetMember);
              CallOn(a, [](A& b) { b.Get("t"); }, "f", 0);
            }),
            "7");
  EXPECT_EQ(Film(7, [](A& a) { CallOn(a, kClip, "getSWFVersion", 0); }), "7");
  EXPECT_EQ(Film(7, [](A& a) {
              a.Str("o").Int(0).Str("Object").Op(kNewObject).Op(kSetVariable);
              a.Get("o").Str("f");
              Member(a, "MovieClip", "prototype").Str("getSWFVersion").Op(kGetMember);
              a.Op(kSetMember);
              CallOn(a, [](A& b) { b.Get("o"); }, "f", 0);
            }),
            "-1");
}

// Members a later player brought are there for films of that version on: older films find no
// such method, nor the player's broadcasters' own.
TEST(SwfClipProtoTest, LaterMembersAreHiddenFromOlderFilms) {
  const struct {
    const char* on;
    const char* member;
    int since;
  } cases[] = {
      // _root, since a Flash 5 film cannot make a clip by script.
      {"_root", "getNextHighestDepth", 7}, {"_root", "getInstanceAtDepth", 7}, {"_root", "getRect", 8},
      {"_root", "getDepth", 5},            {"Stage", "addListener", 6}, {"_root", "attachAudio", 6},
      {"Key", "removeListener", 6},
      {"Mouse", "broadcastMessage", 6}, {"AsBroadcaster", "initialize", 6}, {"AsBroadcaster", "prototype", 6},
  };
  for (const auto& k : cases)
    for (uint8_t version = 5; version <= 8; ++version) {
      const std::string on = k.on, member = k.member;
      const std::string seen = Film(version, [&](A& a) { Member(a, on, member).Op(kTypeOf); });
      EXPECT_EQ(seen == "undefined", version < k.since) << k.on << "." << k.member << " in " << int(version);
    }
}

// Every clip answers _level (the level it is on), _levelN and, from Flash 6, _global; a plain
// variable named _level is none.
TEST(SwfClipProtoTest, ClipsAnswerLevelAndGlobal) {
  const struct {
    uint8_t version;
    std::function<void(A&)> value;
    const char* is;
  } cases[] = {
      {6, [](A& a) { Member(a, "mc", "_level"); }, "_level0"},
      {6, [](A& a) { Member(a, "mc", "_level0"); }, "_level0"},
      {6, [](A& a) { Member(a, "mc", "_level3").Op(kTypeOf); }, "undefined"},
      {6, [](A& a) { Member(a, "_root", "_global").Op(kTypeOf); }, "object"},
      {5, [](A& a) { Member(a, "_root", "_global").Op(kTypeOf); }, "undefined"},
      {6, [](A& a) { a.Get("_level").Op(kTypeOf); }, "undefined"},
      // In a dotted variable path a level is named only where the path starts.
      {6, [](A& a) { a.Get("mc._level0").Op(kTypeOf); }, "undefined"},
      {6, [](A& a) { a.Get("_level0.mc").Op(kTypeOf); }, "movieclip"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.is);
    EXPECT_EQ(Film(k.version, k.value), k.is);
  }
}

// _quality and _highquality are one setting of the whole player: LOW, MEDIUM, HIGH and BEST read
// 0, 0, 1 and 2; _highquality 0 sets LOW, above 1 BEST, any other number HIGH; a name is taken
// in any case. toggleQuality turns high quality off (to LOW) or on (to HIGH); MEDIUM counts as
// off and BEST as on.
TEST(SwfClipProtoTest, QualityIsOneSettingOfThePlayer) {
  const struct {
    const char* prop;
    std::function<void(A&)> value;
    const char* quality;
    const char* high;
  } cases[] = {
      {"_quality", [](A& a) { a.Str("best"); }, "BEST", "2"},
      {"_quality", [](A& a) { a.Str("Low"); }, "LOW", "0"},
      {"_quality", [](A& a) { a.Str("MEDIUM"); }, "MEDIUM", "0"},
      {"_quality", [](A& a) { a.Str("nonsense"); }, "HIGH", "1"},
      {"_highquality", [](A& a) { a.Num(0); }, "LOW", "0"},
      {"_highquality", [](A& a) { a.Num(2); }, "BEST", "2"},
      {"_highquality", [](A& a) { a.Num(1); }, "HIGH", "1"},
      {"_highquality", [](A& a) { a.Num(3); }, "BEST", "2"},
      {"_highquality", [](A& a) { a.Num(-2); }, "HIGH", "1"},
      {"_highquality", [](A& a) { a.Bool(false); }, "LOW", "0"},
      {"_highquality", [](A& a) { a.Str("1"); }, "HIGH", "1"},
  };
  EXPECT_EQ(Film(6, [](A& a) { Member(a, "_root", "_quality"); }), "HIGH");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.quality);
    // Set through the clip, read through the root.
    EXPECT_EQ(Film(6, [&](A& a) {
                SetMember(a, "mc", k.prop, k.value);
                Member(a, "_root", "_quality").Str("/").Op(kAdd2);
                Member(a, "_root", "_highquality").Op(kAdd2);
              }),
              std::string(k.quality) + "/" + k.high);
  }
}

TEST(SwfClipProtoTest, ToggleQualitySwitchesHighQuality) {
  const struct {
    const char* from;
    const char* to;
  } cases[] = {{"HIGH", "LOW"}, {"LOW", "HIGH"}, {"MEDIUM", "HIGH"}, {"BEST", "LOW"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.from);
    EXPECT_EQ(Film(8, [&](A& a) {
                SetMember(a, "_root", "_quality", [&](A& b) { b.Str(k.from); });
                a.Op(0x08);
                Member(a, "_root", "_quality");
              }),
              k.to);
  }
}

// _soundbuftime keeps whole seconds; the root's _focusrect reads a number in Flash 5 and a
// boolean from Flash 6.
TEST(SwfClipProtoTest, PlayerPropertiesReadAsFlashKeepsThem) {
  EXPECT_EQ(Film(6, [](A& a) {
              SetMember(a, "mc", "_soundbuftime", [](A& b) { b.Num(1.5); });
              Member(a, "_root", "_soundbuftime");
            }),
            "1");
  EXPECT_EQ(Film(6, [](A& a) {
              SetMember(a, "mc", "_soundbuftime", [](A& b) { b.Num(-20.7); });
              Member(a, "_root", "_soundbuftime");
            }),
            "-20");
  EXPECT_EQ(Film(5, [](A& a) { Member(a, "_root", "_focusrect").Op(kTypeOf); }), "number");
  EXPECT_EQ(Film(6, [](A& a) { Member(a, "_root", "_focusrect").Op(kTypeOf); }), "boolean");
}

// What the display properties keep of numbers out of their range: a position is whole twips
// cut to a 32-bit integer (what does not fit is the lowest), a scale reads back as set, infinities
// too, the alpha is a signed 8.8 factor, and a turn that is no finite number reads back as none.
TEST(SwfClipProtoTest, DisplayPropertiesKeepWhatFlashKeeps) {
  const struct {
    const char* prop;
    double set;
    const char* reads;
  } cases[] = {
      {"_x", 12.34, "12.3"},
      {"_x", HUGE_VAL, "-107374182.4"},
      {"_y", -HUGE_VAL, "-107374182.4"},
      {"_y", 2e8, "-107374182.4"},
      {"_x", std::nan(""), "0"},  // passed over
      {"_xscale", HUGE_VAL, "Infinity"},
      {"_yscale", -HUGE_VAL, "-Infinity"},
      {"_xscale", 1e9, "1000000000"},
      {"_alpha", HUGE_VAL, "0"},
      {"_alpha", 20000, "-5600"},  // past the 16 bits
      {"_alpha", 50, "50"},
      {"_rotation", HUGE_VAL, "NaN"},
      {"_rotation", 270, "-90"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.prop);
    EXPECT_EQ(Film(8, [&](A& a) {
                SetMember(a, "mc", k.prop, [&](A& b) { b.Num(k.set); });
                Member(a, "mc", k.prop);
              }),
              k.reads);
  }
  // A turn set after an infinite scale is read back.
  EXPECT_EQ(Film(8, [](A& a) {
              SetMember(a, "mc", "_xscale", [](A& b) { b.Num(HUGE_VAL); });
              SetMember(a, "mc", "_rotation", [](A& b) { b.Num(90); });
              Member(a, "mc", "_rotation");
            }),
            "90");
}

// TextField.prototype gets its properties as getter/setter pairs when the first field is made;
// a field has none of them, nor its display properties, as its own.
TEST(SwfClipProtoTest, TheFirstFieldPutsThePropertiesOnTheFieldPrototype) {
  const auto fieldProto = [](A& a) { Member(a, "TextField", "prototype"); };
  const auto field = [](A& a) { Member(a, "_root", "tf"); };
  const auto makeField = [](A& a) {
    for (double n : {10.0, 10.0, 0.0, 0.0, 2.0}) a.Num(n);
    a.Str("tf");
    CallOn(a, kRoot, "createTextField", 6).Op(kPop);
  };
  EXPECT_EQ(Film(8, HasOwn(fieldProto, "text")), "false");
  const struct {
    std::function<void(A&)> on;
    const char* name;
    const char* own;
  } cases[] = {
      {fieldProto, "text", "true"},     {fieldProto, "htmlText", "true"}, {fieldProto, "wordWrap", "true"},
      {fieldProto, "length", "true"},   {fieldProto, "_x", "false"},      {fieldProto, "_listeners", "true"},
      {field, "text", "false"},         {field, "autoSize", "false"},     {field, "_x", "false"},
      {field, "_root", "false"},        {field, "_listeners", "true"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Film(8, [&](A& a) {
                makeField(a);
                HasOwn(k.on, k.name)(a);
              }),
              k.own);
  }
  // The properties still read through the pairs.
  EXPECT_EQ(Film(8, [&](A& a) {
              makeField(a);
              SetMember(a, "tf", "text", [](A& b) { b.Str("hi"); });
              Member(a, "tf", "text");
            }),
            "hi");
}

// A field answers _root, _global and the levels: without case up to Flash 6, exactly from 7.
TEST(SwfClipProtoTest, FieldsAnswerRootGlobalAndLevels) {
  const struct {
    uint8_t version;
    const char* name;
    const char* is;  // typeof
  } cases[] = {
      {8, "_root", "movieclip"},  {8, "_ROOT", "undefined"}, {6, "_ROOT", "movieclip"},
      {8, "_global", "object"},   {8, "_level0", "movieclip"}, {8, "_LEVEL0", "undefined"},
      {8, "_level1", "undefined"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Film(k.version, [&](A& a) {
                for (double n : {10.0, 10.0, 0.0, 0.0, 2.0}) a.Num(n);
                a.Str("tf");
                CallOn(a, kRoot, "createTextField", 6).Op(kPop);
                Member(a, "_root", "tf").Str(k.name).Op(kGetMember).Op(kTypeOf);
              }),
              k.is);
  }
  // getFontList is TextField's own, and gives an array.
  EXPECT_EQ(Film(8, [](A& a) {
              CallOn(a, [](A& b) { b.Get("TextField"); }, "getFontList", 0);
              a.Get("Array").Op(kInstanceOf);
            }),
            "true");
}

// TextFormat.prototype has a getter/setter pair for each member; each format has its own
// getTextExtent; Flash 8 rounds what the setters take, no number turning to the lowest integer.
TEST(SwfClipProtoTest, FormatMembersArePairsOnThePrototype) {
  const auto formatProto = [](A& a) { Member(a, "TextFormat", "prototype"); };
  const auto format = [](A& a) { a.Get("f"); };
  const auto makeFormat = [](A& a) { a.Str("f").Int(0).Str("TextFormat").Op(kNewObject).Op(kSetVariable); };
  const struct {
    std::function<void(A&)> on;
    const char* name;
    const char* own;
  } cases[] = {
      {formatProto, "align", "true"},          {formatProto, "display", "true"},
      {formatProto, "tabStops", "true"},       {formatProto, "getTextExtent", "false"},
      {format, "getTextExtent", "true"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Film(6, [&](A& a) {
                makeFormat(a);
                HasOwn(k.on, k.name)(a);
              }),
              k.own);
  }
  const struct {
    uint8_t version;
    const char* member;
    double set;
    const char* reads;
  } values[] = {
      {8, "blockIndent", std::nan(""), "-2147483648"}, {6, "blockIndent", std::nan(""), "0"},
      {8, "size", 10.6, "11"},                         {6, "size", 10.6, "10"},
      {8, "leftMargin", std::nan(""), "0"},
  };
  for (const auto& k : values) {
    SCOPED_TRACE(k.member);
    EXPECT_EQ(Film(k.version, [&](A& a) {
                makeFormat(a);
                SetMember(a, "f", k.member, [&](A& b) { b.Num(k.set); });
                Member(a, "f", k.member);
              }),
              k.reads);
  }
}

// Rectangle's computed members are getter/setter pairs on its prototype; right and bottom add
// as a script adds, so text joins.
TEST(SwfClipProtoTest, RectangleMembersArePairsThatAddAsScriptsDo) {
  // r = new flash.geom.Rectangle(x, y, w, h) with the arguments given.
  const auto makeRect = [](A& a, const std::function<void(A&)>& args) {
    a.Str("r");
    args(a);
    a.Int(4);
    Member(a, "flash", "geom").Str("Rectangle").Op(kNewMethod).Op(kSetVariable);
  };
  const auto numbers = [](A& a) { a.Num(20).Num(5).Num(2).Num(10); };  // x 10, y 2, w 5, h 20
  const auto texts = [](A& a) { a.Str("h").Str("w").Str("y").Str("x"); };
  const struct {
    std::function<void(A&)> args;
    std::function<void(A&)> then;  // leaves the value read
    const char* is;
  } cases[] = {
      {numbers, [](A& a) { Member(a, "r", "right"); }, "15"},
      {numbers, [](A& a) { Member(a, "r", "bottom"); }, "22"},
      {numbers, [](A& a) { Member(a, "r", "bottomRight"); }, "(x=15, y=22)"},
      {texts, [](A& a) { Member(a, "r", "right"); }, "xw"},
      {texts, [](A& a) { Member(a, "r", "bottomRight"); }, "(x=xw, y=yh)"},
      {numbers,
       [](A& a) {
         SetMember(a, "r", "left", [](A& b) { b.Num(12); });  // the right stays
         Member(a, "r", "width");
       },
       "3"},
      {numbers,
       [](A& a) {
         SetMember(a, "r", "right", [](A& b) { b.Num(30); });  // the width follows
         Member(a, "r", "width");
       },
       "20"},
      {numbers, HasOwn([](A& b) { b.Get("r"); }, "right"), "false"},
      {numbers, HasOwn([](A& b) { Member(b, "flash", "geom").Str("Rectangle").Op(kGetMember).Str("prototype").Op(kGetMember); }, "right"), "true"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.is);
    EXPECT_EQ(Film(8, [&](A& a) {
                makeRect(a, k.args);
                k.then(a);
              }),
              k.is);
  }
}

}  // namespace
}  // namespace zel::swftest
