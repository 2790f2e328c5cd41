// The image command family, "\?hit" and the "eff" family through the engine's own set-up.

#include <gtest/gtest.h>

#include <map>

#include "engine/scene/ZelGraphicLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "support/EngineFolderTest.h"
#include "tests/engine/anim/AnimationFixtures.h"
#include "support/ScriptProbe.h"

namespace zel::test {
namespace {

// Tests run script lines on a thread with a 64 x 48 screen whose virtual files hold a 20 x 10
// solid bitmap. They then inspect the image object's state S, the result variables and the error
// log. Each test declares its image variables with gvar and makes one current with scp before the
// commands that act on it. Files must be in files_ before the lines that load them. The
// byte-string constants are error texts that FailureMessages looks for after "]:" in the log.
const std::string kLoadFailed =
    "\\l\x81\x46\x89\xe6\x91\x9c\x82\xcc\x83\x8d\x81\x5b\x83\x68\x82\xc9\x8e\xb8\x94\x73\x81\x46";
const std::string kOutOfRange =
    "\x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x83\x60\x83\x83\x83\x93\x83\x6c\x83\x8b\x82\xf0\x8e\x77\x92"
    "\xe8\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// Unlike kOutOfRange, this text carries its own command prefix, so its case appends only the line
// break.
const std::string kListExpected =
    "\\mem:list\x8c\x5e\x82\xf0\x88\xf8\x90\x94\x82\xc9\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82"
    "\xbe\x82\xb3\x82\xa2";

class ImageCommandsTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 64;
    CurrentSystemData.ScreenHeight = 48;
    files_["pic.bmp"] = SolidBmp(20, 10, 0xFF00FF00);
    ASSERT_TRUE(game_.SetupScript({}, nullptr));
  }
  void Run(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) game_.ExecuteLine(line);
  }
  TReturnValue Value(const std::string& expression) {
    return QuietValue(game_, expression);
  }
  int32_t Int(int i) { return Value("ResultInt[" + std::to_string(i) + "]").Number; }
  std::string Str(int i) { return Value("ResultStr[" + std::to_string(i) + "]").Text; }
  std::string Errors() {
    return TakeErrors();
  }
  TImageLib& Image(const char* variable) {
    auto* object = game_.ObjectManager->Find(Value(variable).Text);
    EXPECT_NE(object, nullptr);
    return *object->SceneImage();
  }

  TVirtualFiles virtual_;
  // files_ aliases the virtual file map; declared before game_, virtual_ is constructed before the
  // script thread and destroyed after it.
  std::map<std::string, Bytes>& files_ = virtual_.files;
  TZelScript game_{"GameThread"};
};

TEST_F(ImageCommandsTest, SettersReachTheImage) {
  // Each setter's effect is checked on the image. The empty middle argument of ui leaves user int
  // 1 at 0, and mi,1 sets BlocksLower. The expected values record what a write becomes, such as
  // ps,20000 leaving the animation speed at 100.
  Run({"\\gvar,img,I", "\\scp,I", "\\l,\"pic.bmp\"", "\\e,1", "\\p,10,20,30,0", "\\a,128,500",
       "\\mm,3", "\\in,", "\\out,6", "\\sp,4,5", "\\ui,7,,9", "\\alg,1,2", "\\tab,3", "\\mi,1",
       "\\ps,20000", "\\tmp,2", "\\ost,1,100,2000", "\\flt,16,\"x\"", "\\vtn,4"});
  EXPECT_EQ(Errors(), "");
  TImageLib& image = Image("I");
  EXPECT_EQ(image.S.MainName, "pic.bmp");
  EXPECT_TRUE(image.IsVisible());
  EXPECT_EQ(image.GetZ(), 30);
  EXPECT_EQ(image.S.X, 10);
  EXPECT_EQ(image.S.AlphaTarget, 128);
  EXPECT_EQ(image.S.Curve, 3);
  EXPECT_EQ(image.S.CurveStrength, 100);
  EXPECT_EQ(image.S.HitMask, 255u);
  EXPECT_EQ(image.S.DrawMask, 6u);
  EXPECT_EQ(image.S.UserInts, (std::array<int32_t, 4>{7, 0, 9, 0}));
  EXPECT_EQ(image.Animation().Speed, 100.0);
  EXPECT_EQ(image.S.Tmp, 0);
  EXPECT_EQ(image.S.BlocksLower, 1);
  EXPECT_EQ(image.S.SoundGroup, 4);
  EXPECT_EQ(image.S.SyncLoop, 2000);
}

TEST_F(ImageCommandsTest, QueriesAndWhichOnesClear) {
  Run({"\\gvar,img,I", "\\scp,I", "\\l,\"pic.bmp\"", "\\e,1", "\\p,10,20,30,0", "\\a,0,500",
       "\\alg,1,1"});
  struct Case {
    const char* line;
    bool clears;
    int32_t int0;
    const char* str0;
  };
  const Case cases[] = {
      {"\\?a", true, 0, ""},           // the alpha at the end of the fade
      {"\\?e", true, 1, ""},
      {"\\ge", false, 1, "Enable"},
      {"\\gf", false, 1, "pic.bmp"},
      {"\\?l", true, 0, "pic.bmp"},
      {"\\?p,0,0", true, 0, ""},       // 10 - 10
      {"\\gx,2", false, 20, "keep"},
      {"\\gz", false, 30, "keep"},
      {"\\?wh", true, 20, ""},
      {"\\?lsk,300", true, 0, ""},
      {"\\?ps", true, 100, ""},
      {"\\?in", true, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // ResultInt[5] and ResultStr[0] are seeded before each query so the case can show whether it
    // cleared the integer results and whether it wrote a string.
    game_.SetResultInt("ResultInt", 5, 77);
    game_.SetResultStr("ResultStr", 0, "keep");
    Run({c.line});
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(Int(5), c.clears ? 0 : 77);
    EXPECT_EQ(Int(0), c.int0);
    // An empty str0 leaves the string result unchecked.
    if (std::string(c.str0) != "") {
      EXPECT_EQ(Str(0), c.str0);
    }
  }
  Run({"\\?p,0,2"});
  EXPECT_EQ(Int(1), 20 - 5 + 10);
  EXPECT_EQ(Int(2), 30);
}

TEST_F(ImageCommandsTest, FailureMessages) {
  struct Case {
    const char* line;
    std::string message;
  };
  const Case cases[] = {
      {"\\l,\"none.bmp\",\"\"", kLoadFailed + "none.bmp:\n"},
      {"\\l,\"none.bmp\",\"pic.bmp\"", kLoadFailed + "none.bmp:pic.bmp\n"},
      {"\\dc,99", "\\dc:" + kOutOfRange + "\n"},
      {"\\sc,-1", "\\sc:" + kOutOfRange + "\n"},
      {"\\mem,\"nolist\"", kListExpected + "\n"},
      {"\\flt,16,\"x\"", ""},
  };
  Run({"\\gvar,img,I", "\\scp,I"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Run({c.line});
    const std::string errors = Errors();
    // An empty message means the command must log nothing at all.
    if (c.message.empty())
      EXPECT_EQ(errors, "");
    else
      EXPECT_NE(errors.find("]:" + c.message), std::string::npos) << errors;
  }
  // Both strings are 64 bytes and at most 63 are kept. With the double-byte character first, the
  // cut drops one trailing a. With it last, the cut would split it, so both of its bytes go and 62
  // remain.
  Run({"\\us,\"\x82\xa0" + std::string(62, 'a') + "\""});  // a double-byte character first
  EXPECT_EQ(Image("I").S.UserStrings[0].size(), 63u);
  Run({"\\us,\"" + std::string(62, 'a') + "\x82\xa0\""});
  EXPECT_EQ(Image("I").S.UserStrings[0], std::string(62, 'a'));  // never half a character
}

TEST_F(ImageCommandsTest, HitQueryAndKindsThatShareTheFamily) {
  Run({"\\gvar,img,I", "\\gvar,simg,S", "\\gvar,csr,C", "\\scp,I", "\\l,\"pic.bmp\"", "\\e,1",
       "\\p,5,5,10,0", "\\ss,5,5,25,15"});
  game_.ObjectManager->Update(-1, 16, kAllKinds);
  EXPECT_TRUE(Image("I").HitTest(1, 10, 10));
  // Point 10,10 lies inside the area set by \ss and 40,40 outside it, so the query answers 1 and
  // then 0.
  Run({"\\?hit,10,10"});
  EXPECT_EQ(Int(0), 1);
  Run({"\\?hit,40,40"});
  EXPECT_EQ(Int(0), 0);
  // The simg and csr kinds share this command family: \?hit and \fr on S log no error, \fr names
  // its picture in lower-case hex, and \p on C moves the engine's cursor image.
  Run({"\\scp,S", "\\?hit,10,10", "\\fr,0,0,4,4,$FFFFFFFF", "\\scp,C", "\\p,1,2,3,0"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Image("S").S.MainName, "rect,0,0,4,4,$ffffffff");
  EXPECT_EQ(game_.CursorImage->S.X, 1);
}

// Two blocking images over one another: the upper one takes the hit, and which is upper follows
// their depths frame by frame, the later one of equal depths first.
TEST_F(ImageCommandsTest, HitQueryFollowsTheDepthsAsTheyChange) {
  Run({"\\gvar,img,A,B", "\\gvar,int,HitA,HitB"});
  for (const char* name : {"A", "B"})
    Run({std::string("\\scp,") + name, "\\l,\"pic.bmp\"", "\\e,1", "\\ss,5,5,25,15", "\\mi,1"});
  const struct Case {
    int32_t depthA, depthB;
    int32_t hitA, hitB;
  } cases[] = {
      {10, 20, 0, 1}, {10, 5, 1, 0}, {10, 10, 0, 1}, {10, 5, 1, 0},
      {10, 5, 1, 0},  {-3, 5, 0, 1}, {5, 5, 0, 1},   {6, 5, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depthA) + "/" + std::to_string(c.depthB));
    Run({"\\scp,A", "\\p,5,5," + std::to_string(c.depthA) + ",0", "\\scp,B",
         "\\p,5,5," + std::to_string(c.depthB) + ",0"});
    // A frame update takes up the new depths, so each case runs one before querying. The rows show
    // the larger depth on top: 10 against 20 gives B, 6 against 5 gives A. At equal depths B, set
    // up after A, takes the hit. The repeated 10/5 rows check that nothing stale carries over.
    game_.Services->UpdateObjects(game_, 16);
    Run({"\\scp,A", "\\?hit,10,10", "\\cal,HitA=ResultInt[0]", "\\scp,B", "\\?hit,10,10",
         "\\cal,HitB=ResultInt[0]"});
    EXPECT_EQ(Value("HitA").Number, c.hitA);
    EXPECT_EQ(Value("HitB").Number, c.hitB);
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(ImageCommandsTest, MouseMovesReachImagesWhileTheScriptWaitsForClicks) {
  abmp::File f;
  f.width = 40;
  f.height = 30;
  for (const char* name : {"Main", "*OnMouse", "*OffMouse"}) {
    abmp::Motion m;
    m.name = name;
    m.layers.push_back(MakeLayer("L", {Key(0, 2), Key(1000, 2)}));
    f.motions.push_back(std::move(m));
  }
  f.images.push_back(BmpItem(40, 30, 0xFFFF0000));
  files_["button.b"] = abmp::Write(f);
  Run({"\\gvar,img,I", "\\scp,I", "\\l,\"button.b\"", "\\e,1", "\\ss,0,0,40,30"});
  game_.Services->UpdateObjects(game_, 16);
  TImageLib& image = Image("I");
  // Not waiting for a click: images get no mouse.
  game_.Services->MouseMove(game_, 10, 10, 0);
  EXPECT_EQ(image.GetMotionName(), "Main");
  // Once the routine waits as wkStop, a move over the image plays *OnMouse, and a move to 50,40,
  // outside its 40 x 30 area, plays *OffMouse.
  game_.CurrentRoutine()->WaitKind = wkStop;
  game_.Services->MouseMove(game_, 10, 10, 0);
  EXPECT_EQ(image.GetMotionName(), "*OnMouse");
  game_.Services->MouseMove(game_, 50, 40, 0);
  EXPECT_EQ(image.GetMotionName(), "*OffMouse");
  // A hit mask the thread's input mask does not share: no motion.
  game_.Status.HitMask = 0x100;
  game_.Services->MouseMove(game_, 10, 10, 0);
  EXPECT_EQ(image.GetMotionName(), "*OffMouse");
}

TEST_F(ImageCommandsTest, EffectCommandsStartTransitions) {
  files_["rule.bmp"] = SolidBmp(64, 48, 0xFFFFFFFF);
  Run({"\\gvar,eff,E", "\\scp,E", "\\c", "\\?c"});
  EXPECT_EQ(Int(0), 1);
  // The rule bitmap covers the whole 64 x 48 screen, and the last argument 9 is expected to become
  // Smoothing 3.
  Run({"\\fdi,0,500,\"rule.bmp\",,9"});
  EXPECT_EQ(game_.Screen->S.Kind, tkRuleIn);
  EXPECT_EQ(game_.Screen->S.Smoothing, 3);
  Run({"\\fdo,2,500,$FF102030,0"});
  EXPECT_EQ(game_.Screen->S.Kind, tkColour);
  // A colour fade out starts from its target colour with the alpha byte cleared.
  EXPECT_EQ(game_.Screen->S.StartColour, 0x00102030u);
  EXPECT_EQ(game_.Screen->S.TargetColour, 0xFF102030u);
  // After \i the \?c query answers 0, and \dc with 99 still logs its out-of-range error.
  Run({"\\i", "\\?c", "\\dc,99"});
  EXPECT_EQ(Int(0), 0);
  EXPECT_NE(Errors().find("]:\\dc:"), std::string::npos);
}

}  // namespace
}  // namespace zel::test
