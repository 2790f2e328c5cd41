// The command families of the objects without a picture of their own ("math", "list", "misc",
// "inp", "file", "log", "cam", "rep", "slog", "flog", "ext", "dlg", "clip", "dlgs"), through
// the real controller with a pack written by the project's own writer.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/Codecs.h"
#include "engine/raster/ARGB8888Lib.h"
#include "engine/scene/ZelCameraLib.h"
#include "engine/scene/ZelGraphicLib.h"
#include "engine/script/ZelObjectDataCustom.h"
#include "engine/script/ZelObjectManager.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"
#include "engine/shell/ZelTextDialog.h"
#include "engine/shell/SystemData.h"
#include "engine/system/ZelFontDialog.h"
#include "engine/system/ZelSystem.h"
#include "platform/Clipboard.h"
#include "platform/Dialogs.h"
#include "support/FileText.h"
#include "support/ScriptProbe.h"
#include "tests/engine/ModalDriver.h"
#include "tests/engine/anim/AnimationFixtures.h"
#include "tests/engine/system/ControllerTestSupport.h"

namespace zel::test {
namespace {

// "未定義の命令" (undefined command)
const std::string kUndefined = "\x96\xa2\x92\xe8\x8b`\x82\xcc\x96\xbd\x97\xdf";
// Body of the out-of-range error. The tests put the failing command and a colon in front of it and
// the bad index after it, as in "\\s:" + kOutOfLine + "5".
const std::string kOutOfLine =
    "\x94\xcd\x88\xcd\x8a" "O\x82\xcc\x8ds\x82\xc9\x83" "A\x83N\x83Z\x83X\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd\x81" "F";
// Carries its own "\\l:" command text. The tests append the name of the file that failed to load,
// for both the list and the file family.
const std::string kLoadFailed =
    "\\l:\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94s"
    "\x81" "F";
// Carries its own "\\fout:" text and is matched whole, between "]:" and the line end, when \\ptof
// is given a source that does not exist.
const std::string kNotFound =
    "\\fout:\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xbd\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x8c\xa9\x82"
    "\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// Used with \\asn when the named object cannot be found; the argument is appended exactly as
// written, quotes included.
const std::string kAssignMissing =
    "\\asn:\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82"
    "\xf1\x81" "F";
// Used with \\asn when the object exists but is of another kind, here an image given to a list;
// the variable name is appended.
const std::string kAssignOther =
    "\\asn:\x88\xd9\x82\xc8\x82\xe9\x83I\x83u\x83W\x83" "F\x83N\x83g\x82\xcd" "Assign\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1\x81" "F";

// Passes @@main twice; "\\k" is asked in @@main itself and in a quiet routine it calls, each
// answer kept as a digit (1 unread, 2 read).
const char kReadScript[] =
    "@@start\r\n"
    "\\gvar,int,Pass,Direct,Inside\r\n"
    "@@main\r\n"
    "\\scp,llog\r\n"
    "\\k\r\n"
    "\\cal,Direct=Direct*10+ResultInt[0]+1\r\n"
    "\\sub,@@!helper\r\n"
    "\\cal,Pass=Pass+1\r\n"
    "\\if,Pass<2\r\n"
    "\\jmp,@@main\r\n"
    "\\fi\r\n"
    "@@idle\r\n"
    "\\wait,100000\r\n"
    "\\jmp,@@idle\r\n"
    "@@!helper\r\n"
    "\\scp,llog\r\n"
    "\\k\r\n"
    "\\cal,Inside=Inside*10+ResultInt[0]+1\r\n"
    "\\ret\r\n";

// Each label marks the frame it starts in, gives a command that holds the line loop, then
// marks the frame the lines go on in.
const char kHoldScript[] =
    "@@ext_s\r\n\\scp,E\r\n\\cal,Started=1\r\n\\s,\"x\"\r\n\\cal,Done=1\r\n\\jmp,@@rest\r\n"
    "@@ext_i\r\n\\scp,E\r\n\\cal,Started=1\r\n\\i\r\n\\cal,Done=1\r\n\\jmp,@@rest\r\n"
    "@@dlg_e\r\n\\scp,D\r\n\\cal,Started=1\r\n\\e\r\n\\cal,Done=1\r\n\\jmp,@@rest\r\n"
    "@@rest\r\n\\jmp,@@rest\r\n";

// Copies the bytes one for one, zero bytes included, so a bitmap built in memory can be mounted
// like the text files.
std::string ToText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Each test starts from the mounted files below and a freshly initialised system on the fixture's
// clock. It also gets a desktop opener that only records what it is asked to open.
class ServiceFamiliesTest : public TControllerTest {
 protected:
  void SetUp() override {
    TControllerTest::SetUp();
    // The tests rely on these contents: lines.txt holds the lines "one" and "two", and keys.txt
    // holds two key=value lines, so the file family's \\c answers 2. pic.bmp is a solid green 20 x
    // 10 picture that the drawing tests look for.
    Mount({{"lines.txt", "one\r\ntwo\r\n"},
           {"keys.txt", "name=Alice\r\nage=17\r\n"},
           {"pic.bmp", ToText(SolidBmp(20, 10, 0xFF00FF00))},
           {"read.s", kReadScript},
           {"hold.s", kHoldScript}});
    // The system runs on the fixture's clock, so time only moves when a test steps frames or
    // updates objects itself.
    system_ = std::make_unique<TZelSystem>(clock_.Clock());
    // Stops the test at set-up if the system cannot start, since every T() call below dereferences
    // its game thread.
    ASSERT_TRUE(system_->InitSystem(nullptr));
    // Records the URL and reports success, so \\exct can be checked without launching anything.
    SetDesktopOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    // Cleared before the base tear-down so the opener cannot push into opened_ after the fixture
    // is gone.
    SetDesktopOpener(nullptr);
    TControllerTest::TearDown();
  }
  // All commands in these tests go to the game thread unless a test picks another thread
  // explicitly.
  TZelScript& T() { return *system_->GameThread; }
  void Run(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) T().ExecuteLine(line);
  }
  // Reads slot i of ResultInt through QuietValue, by the name a script would use; Str does the
  // same for ResultStr.
  int32_t Int(int i) { return QuietValue(T(), "ResultInt[" + std::to_string(i) + "]").Number; }
  std::string Str(int i) { return QuietValue(T(), "ResultStr[" + std::to_string(i) + "]").Text; }
  std::string Errors() { return TakeErrors(); }
  // Resolves a script variable to its object: the variable's text value is the name the object
  // manager looks up. The result can be null, which EveryWordOfEveryFamilyIsKnown checks.
  TZelObjectDataCustom* Object(const char* variable) {
    return T().ObjectManager->Find(QuietValue(T(), variable).Text);
  }
  // The reference dynamic_cast throws std::bad_cast when the object is not a string list, so only
  // pass variables declared as list.
  TStringList& List(const char* variable) {
    return dynamic_cast<TZelObjectDataStringList&>(*Object(variable)).List;
  }

  // A table of lines and the results they leave; each query must clear what was there.
  struct Query {
    std::string line;
    // Whether the line must reset the results first. Every row in this file sets it, so the
    // sentinels planted by CheckQueries must be gone.
    bool clears;
    // Expected ResultInt[0] after the line, compared whatever clears says.
    int32_t int0;
    // Expected ResultStr[0]. It is only compared when clears is set; otherwise the sentinel "keep"
    // must survive.
    std::string str0;
  };
  // Before each row, plants 77 in ResultInt[5] and "keep" in ResultStr[0], then runs the line and
  // demands no error. A clearing command must zero slot 5, a slot none of the tabled lines is
  // expected to fill, which tells a reset apart from a partial overwrite.
  void CheckQueries(const std::vector<Query>& cases) {
    for (const Query& q : cases) {
      // Tags each failure with its row's line, since all rows share one loop.
      SCOPED_TRACE(q.line);
      T().SetResultInt("ResultInt", 5, 77);
      T().SetResultStr("ResultStr", 0, "keep");
      Run({q.line});
      EXPECT_EQ(Errors(), "");
      EXPECT_EQ(Int(5), q.clears ? 0 : 77);
      EXPECT_EQ(Int(0), q.int0);
      EXPECT_EQ(Str(0), q.clears ? q.str0 : "keep");
    }
  }

  // URLs handed to the desktop opener, in the order the commands asked for them.
  std::vector<std::string> opened_;
};

// Closes whatever dialog comes up, for as long as it lives.
class TDialogCloser {
 public:
  // Every millisecond, rejects whichever modal dialog is active. A QTimer only fires from a
  // running event loop, here the modal dialog's own, so a command that opens one returns instead
  // of waiting. The timer stops when the closer is destroyed.
  TDialogCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    timer_.start(1);
  }

 private:
  QTimer timer_;
};

// Declares one object per family as F0, F1 and so on, makes it current with \\scp, then sends
// every word with the arguments 1,2. A word may complain about those arguments, but none may
// produce the undefined-command error.
TEST_F(ServiceFamiliesTest, EveryWordOfEveryFamilyIsKnown) {
  const struct {
    const char* tag;
    std::vector<const char*> words;
  } families[] = {
      {"math", {"rnd", "sin", "cos", "tan", "atan", "sqr", "sqrt", "abs", "pow", "min", "max"}},
      {"list", {"a", "aa", "ad", "c", "d", "dd", "i", "l", "s", "sw", "sort", "stf", "asn", "v",
                "?c", "?s", "?n", "?v", "txt", "idx", "idxn"}},
      {"misc", {"id", "crc", "gcd", "cfe", "efe", "efn", "exp", "gfe", "gsf", "tgt", "code",
                "ptof", "glpk", "info", "exct"}},
      {"inp", {"k", "kl", "sk", "mp", "mw", "smp", "mh", "ms", "bsv", "?bsv", "bs", "sc", "gbc",
               "gsc"}},
      {"file", {"i", "l", "c", "g", "gl", "?l"}},
      {"log", {"i", "o", "t", "?c", "?o"}},
      {"cam", {"i", "p", "p2", "p3", "mm", "?p", "?p2", "?p3", "?mm"}},
      {"rep", {"a", "d", "i", "lk", "?lk", "et", "nt"}},
      {"slog", {"g", "s", "cc", "lk", "?lk", "i", "k"}},
      {"flog", {"g", "s", "cc", "lk", "?lk", "i", "a", "d"}},
      {"ext", {"s", "i"}},
      {"dlg", {"t", "c", "p", "l", "i", "e"}},
      {"clip", {"cb", "ci", "cl", "pl", "ct", "gt", "pt"}},
      {"dlgs", {"d", "d1", "d2", "d3", "c", "o", "s", "t", "f", "sl"}},
      {"snd", {"i", "l", "p", "s", "t", "vtn", "v", "sk", "sv", "eq", "agc", "sw", "gf", "?l",
               "gp", "?p", "?t", "?vtn", "gt", "tt", "?tt", "?v", "gv", "?sk", "?nt", "?nv",
               "?agc"}},
      {"dsnd", {"i", "l", "p", "s", "t", "vtn", "v", "mv", "gf", "?l", "gp", "?p", "?t", "?vtn",
                "?v", "gv"}},
      {"eff", {"c", "i", "mb", "?mb", "?c", "cc", "dc", "sc", "?dc", "?sc", "bg", "?bg", "fdi",
               "fdo"}},
      {"skey", {"a", "d", "i", "lk", "?lk"}},
      {"tcp", {"open", "send", "x"}},
      // The cursor kinds take the image family on the thread's cursor images.
      {"csr", {"l", "p", "e", "?p"}},
      {"scsr", {"l", "p", "e", "?p"}},
  };
  // Some of these words open modal dialogs; the closer dismisses them for the whole loop.
  TDialogCloser closer;
  int n = 0;
  for (const auto& family : families) {
    const std::string name = "F" + std::to_string(n++);
    Run({"\\gvar," + std::string(family.tag) + "," + name, "\\scp," + name});
    // Stops the test if a family tag produced no object, since the words would then reach no
    // object of that family.
    ASSERT_NE(Object(name.c_str()), nullptr) << family.tag;
    for (const char* word : family.words) {
      SCOPED_TRACE(std::string(family.tag) + " \\" + word);
      Run({"\\" + std::string(word) + ",1,2"});
      const std::string errors = Errors();
      EXPECT_EQ(errors.find(kUndefined), std::string::npos) << errors;
    }
  }
  // The built-in read-text log object.
  Run({"\\scp,llog", "\\g,\"x\""});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Int(0), -1);
}

// Trigonometric results are scaled by 1000 and rounded, so \\cos,0 gives 1000 and \\atan,0,1 gives
// 1571 (π/2 is 1.5708). \\atan takes x then y: 2147483647,-2147483648 points at -π/4, which folds
// to 7π/4, 5497.8, hence 5498. \\sqr keeps 32 bits: 46341² is 2147488281, minus 2^32 gives
// -2147479015. In the same way 2^32 from \\pow is 0 and |INT_MIN| stays INT_MIN.
TEST_F(ServiceFamiliesTest, MathResults) {
  Run({"\\gvar,math,M", "\\scp,M"});
  CheckQueries({
      {"\\rnd,1", true, 0, ""},
      {"\\rnd,-5", true, 0, ""},
      {"\\sin,0", true, 0, ""},
      {"\\cos,0", true, 1000, ""},
      {"\\tan,0", true, 0, ""},
      {"\\atan,0,0", true, 0, ""},
      {"\\atan,0,1", true, 1571, ""},
      {"\\atan,2147483647,-2147483648", true, 5498, ""},  // no overflow far out
      {"\\sqr,46341", true, -2147479015, ""},              // wraps as 32-bit
      {"\\sqrt,10", true, 3, ""},
      {"\\abs,-7", true, 7, ""},
      {"\\abs,-2147483648", true, -2147483647 - 1, ""},
      {"\\pow,2,10", true, 1024, ""},
      {"\\pow,2,32", true, 0, ""},
      {"\\min,5,3,9", true, 3, ""},
      {"\\max,5,,9", true, 9, ""},
      {"\\min,-4", true, -4, ""},
  });
  // Fifty draws of \\rnd,6 must all land in 0..5, so the bound is exclusive.
  for (int i = 0; i < 50; ++i) {
    Run({"\\rnd,6"});
    EXPECT_GE(Int(0), 0);
    EXPECT_LT(Int(0), 6);
  }
  // A negative root, 10^400 and zero to a negative power must each log an error rather than answer
  // silently.
  for (const char* line : {"\\sqrt,-1", "\\pow,10,400", "\\pow,0,-1"}) {
    SCOPED_TRACE(line);
    Run({line});
    EXPECT_NE(Errors(), "");
  }
}

// The adds give b, A, c=3. \\aa,0 puts "first" in, while \\aa,9 is beyond the end and neither adds
// nor logs anything. \\sort then orders the four as checked next.
TEST_F(ServiceFamiliesTest, ListEditingAndQueries) {
  Run({"\\gvar,list,L", "\\gvar,list,L2", "\\gvar,img,I", "\\scp,L", "\\a,\"b\"", "\\a,\"A\"",
       "\\a,\"c=3\"", "\\aa,0,\"first\"", "\\aa,9,\"never\"", "\\sort"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(List("L").Lines(), (std::vector<std::string>{"A", "b", "c=3", "first"}));
  // \\idx and \\idxn ignore case here: "B" finds "b" at 1, "C" finds the name of "c=3" at 2, and a
  // miss gives -1. \\?v and \\?n read the parts on either side of '='. \\txt joins with the given
  // separator; an empty one glues the lines together.
  CheckQueries({
      {"\\?c", true, 4, ""},
      {"\\?s,0", true, 0, "A"},
      {"\\idx,\"B\"", true, 1, ""},
      {"\\idx,\"zz\"", true, -1, ""},
      {"\\idxn,\"C\"", true, 2, ""},
      {"\\?v,\"c\"", true, 3, "3"},
      {"\\?n,2", true, 0, "c"},
      {"\\txt,\"|\"", true, 0, "A|b|c=3|first"},
      {"\\txt,\"\"", true, 0, "Abc=3first"},
  });
  // Starting from A, b, c=3, first: \\sw,0,3 gives first, b, c=3, A, and \\dd,1 removes b. \\dd,7
  // is past the end and changes nothing, and \\d drops the last line, leaving first, c=3.
  Run({"\\sw,0,3", "\\dd,1", "\\dd,7", "\\d"});
  EXPECT_EQ(List("L").Lines(), (std::vector<std::string>{"first", "c=3"}));
  // \\c sets the line count, growing the list to 4; after \\c,-1 and \\d the list is empty.
  Run({"\\c,4"});
  EXPECT_EQ(List("L").Count(), 4u);
  Run({"\\c,-1", "\\d"});
  EXPECT_EQ(List("L").Count(), 0u);
  // \\ad splits "x , y" at the comma and trims the pieces. Reading "12345678901" as a number keeps
  // the low 32 bits: 12345678901 − 2·2^32 = 3755744309, which is −539222987 as a signed value.
  Run({"\\ad,\",\",\"x , y\",1,0", "\\a,\"12345678901\"", "\\?s,2"});
  EXPECT_EQ(List("L").Lines(), (std::vector<std::string>{"x", "y", "12345678901"}));
  EXPECT_EQ(Int(0), -539222987);  // the low 32 bits of the 64-bit number
  // Assigning L to L2 copies the lines: loading lines.txt into L2 afterwards leaves L with its
  // three lines.
  Run({"\\scp,L2", "\\asn,L", "\\l,\"lines.txt\""});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(List("L2").Lines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(List("L").Count(), 3u);

  // Each message must follow "]:" and end a line of the error log. The \\c,5000000 row has no
  // message and is matched by the number and line end alone.
  const struct {
    const char* line;
    std::string message;
  } failures[] = {
      {"\\s,5,\"z\"", "\\s:" + kOutOfLine + "5"},
      {"\\?s,-1", "\\?s:" + kOutOfLine + "-1"},
      {"\\?n,9", "\\?n:" + kOutOfLine + "9"},
      {"\\asn,\"nothing\"", kAssignMissing + "\"nothing\""},
      {"\\asn,I", kAssignOther + "I"},
      {"\\l,\"none.txt\"", kLoadFailed + "none.txt"},
      {"\\c,5000000", ""},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.line);
    Run({f.line});
    const std::string errors = Errors();
    EXPECT_NE(errors.find(f.message.empty() ? "5000000\n" : "]:" + f.message + "\n"),
              std::string::npos)
        << errors;
  }
  // None of the failing lines, the failed load among them, changed L2.
  EXPECT_EQ(List("L2").Count(), 2u);
}

// \\stf writes a list and \\ptof copies a file, both only to names inside the mounted folder.
// "..\\" and absolute paths are refused with a warning, and the allowed files are written with
// CRLF line ends.
TEST_F(ServiceFamiliesTest, ListsAndCopiesWriteOnlyBelowTheEngineFolder) {
  Run({"\\gvar,list,L", "\\gvar,misc,X", "\\scp,L", "\\a,\"one\"", "\\a,\"two\"",
       "\\stf,\"out.txt\"", "\\stf,\"..\\escape.txt\"", "\\stf,\"/tmp/zel-absolute.txt\"",
       "\\scp,X", "\\ptof,\"keys.txt\",\"copy.txt\"", "\\ptof,\"keys.txt\",\"..\\copy.txt\""});
  // A refused name is a warning, never a halt.
  EXPECT_EQ(ErrorFlag, 0);
  Errors();
  EXPECT_EQ(Get(dir_ / "out.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(Get(dir_ / "copy.txt"), "name=Alice\r\nage=17\r\n");
  // Checks the parent folder too, since "..\\" would have led there.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path().parent_path() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path().parent_path() / "copy.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/zel-absolute.txt"));
  // No temporary file is left beside the written ones.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  // A missing \\ptof source is reported with kNotFound.
  Run({"\\ptof,\"none.txt\",\"x.txt\""});
  EXPECT_NE(Errors().find("]:" + kNotFound + "\n"), std::string::npos);
}

// \\cfe and \\efe look only at the last path part, so a dot in a directory name is no extension.
// \\efn keeps what follows the last '\\' or ':', and \\exp keeps everything up to and including
// it. \\crc is checked against Crc16Hex of the same three bytes.
TEST_F(ServiceFamiliesTest, MiscNamesCodesAndFiles) {
  Run({"\\gvar,misc,X", "\\scp,X"});
  const std::string crc = Crc16Hex("abc", 3);
  CheckQueries({
      {"\\cfe,\"a\\b.c.txt\",\".bmp\"", true, 0, "a\\b.c.bmp"},
      {"\\cfe,\"dir.x\\name\",\".s\"", true, 0, "dir.x\\name.s"},
      {"\\efe,\"x\\y.png\"", true, 0, ".png"},
      {"\\efe,\"x.d\\y\"", true, 0, ""},
      {"\\efn,\"a\\b:c\\d.txt\"", true, 0, "d.txt"},
      {"\\exp,\"a\\b:c\\d.txt\"", true, 0, "a\\b:c\\"},
      // A double-byte character whose second byte is 0x5C is no separator.
      {"\\efn,\"\x83\x5c.txt\"", true, 0, "\x83\x5c.txt"},
      {"\\crc,\"abc\"", true, 0, crc},
      {"\\glpk,0", true, 1, ""},
      {"\\glpk,5", true, 0, ""},
      {"\\gfe,\"GameData\\data0.pack\"", true, 1, ""},
      {"\\gfe,\"none.txt\"", true, 0, ""},
  });
  // Mode 0 of \\code encodes and mode 1 decodes: the coded text differs from the input and decodes
  // back to it.
  Run({"\\code,\"hello\",0"});
  const std::string coded = Str(0);
  EXPECT_NE(coded, "hello");
  Run({"\\code,\"" + coded + "\",1"});
  EXPECT_EQ(Str(0), "hello");
  // Two calls to \\id must give different, non-empty texts.
  Run({"\\id"});
  const std::string id = Str(0);
  Run({"\\id"});
  EXPECT_FALSE(id.empty());
  EXPECT_NE(Str(0), id);
  EXPECT_EQ(Errors(), "");
}

TEST_F(ServiceFamiliesTest, ExctOpensAddressesAndDocumentsButNeverPrograms) {
  std::ofstream(dir_ / "notes.txt") << "x";
  std::ofstream(dir_ / "run.sh") << "#!/bin/sh\n";
  // "tool" gets mode 0755 next, so it counts as a program although it has no extension.
  std::ofstream(dir_ / "tool") << "x";
  ::chmod((dir_ / "tool").c_str(), 0755);
  Run({"\\gvar,misc,X", "\\scp,X", "\\exct,\"https://example.org/a\",\"--flag\"",
       "\\exct,\"mailto:someone@example.org\"", "\\exct,\"notes.txt\",\"x\"", "\\exct,\"run.sh\"",
       "\\exct,\"tool\"", "\\exct,\"..\\notes.txt\"", "\\exct,\"/bin/sh\"",
       "\\exct,\"missing.txt\""});
  EXPECT_EQ(ErrorFlag, 0);
  Errors();
  std::error_code ec;
  // The error_code overload of weakly_canonical does not throw.
  const std::string notes =
      "file://" + std::filesystem::weakly_canonical(dir_ / "notes.txt", ec).string();
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/a",
                                               "mailto:someone@example.org", notes}));
}

// Keys match regardless of case: "AGE" finds age=17 and gives both 17 and "17", while a
// non-numeric value gives 0 and its text. \\gl reads a whole line and \\?l the loaded file name.
TEST_F(ServiceFamiliesTest, FileFamily) {
  Run({"\\gvar,file,F", "\\scp,F", "\\l,\"keys.txt\""});
  EXPECT_EQ(Errors(), "");
  CheckQueries({
      {"\\c", true, 2, ""},
      {"\\g,\"AGE\"", true, 17, "17"},
      {"\\g,\"name\"", true, 0, "Alice"},
      {"\\gl,0", true, 0, "name=Alice"},
      {"\\?l", true, 0, "keys.txt"},
  });
  // A failed load reports kLoadFailed with the file name. After \\i, \\c counts 0.
  Run({"\\l,\"none.txt\""});
  EXPECT_NE(Errors().find("]:" + kLoadFailed + "none.txt\n"), std::string::npos);
  Run({"\\i", "\\c"});
  EXPECT_EQ(Int(0), 0);
}

TEST_F(ServiceFamiliesTest, InputFamily) {
  // \\mh and \\ms write straight into the thread's status, as checked next.
  Run({"\\gvar,inp,P", "\\scp,P", "\\mh,500", "\\ms,0", "\\k,1,2", "\\kl,0"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(T().Status.CursorHideTime, 500);
  EXPECT_EQ(T().Status.CursorVisible, 0);
  EXPECT_EQ(Int(0), 0);
  // With three click frames pending, \\sc answers 1 and leaves ClickFrames at 1; with none pending
  // it answers 0.
  T().ClickFrames = 3;
  Run({"\\sc"});
  EXPECT_EQ(Int(0), 1);
  EXPECT_EQ(T().ClickFrames, 1);
  T().ClickFrames = 0;
  Run({"\\sc"});
  EXPECT_EQ(Int(0), 0);

  // Two clicked buttons: the earlier-created one first, the other waits for the next "\gbc".
  Run({"\\gvar,btn,B1", "\\gvar,btn,B2", "\\scp,B2", "\\ui,5,6", "\\scp,P"});
  auto& b1 = dynamic_cast<TZelObjectDataButton&>(*Object("B1"));
  auto& b2 = dynamic_cast<TZelObjectDataButton&>(*Object("B2"));
  // Both buttons report a pending click. Each \\gbc takes the earliest-created clicked button,
  // names it in ResultObj[0] and zeroes its countdown, leaving the other for the next call.
  b1.Button.ClickCountdown = 2;
  b2.Button.ClickCountdown = 2;
  Run({"\\gbc"});
  EXPECT_EQ(QuietValue(T(), "ResultObj[0]").Text, b1.Name());
  EXPECT_EQ(b1.Button.ClickCountdown, 0);
  EXPECT_EQ(b2.Button.ClickCountdown, 2);
  Run({"\\gbc"});
  EXPECT_EQ(QuietValue(T(), "ResultObj[0]").Text, b2.Name());
  EXPECT_EQ(Int(0), 5);
  EXPECT_EQ(Int(1), 6);
  T().SetResultInt("ResultInt", 0, 9);
  Run({"\\gbc"});  // none clicked: the results stay
  EXPECT_EQ(Int(0), 9);
  EXPECT_EQ(Errors(), "");
}

// \\i empties the log, then \\o and \\t add one entry each; \\t takes its arguments unquoted.
TEST_F(ServiceFamiliesTest, LogCameraRewritingAndLabelLogs) {
  Run({"\\gvar,log,G", "\\scp,G", "\\i", "\\o,\"Spk\",\"Hello\",\"v.ogg\",200,3",
       "\\t,Bob,Hi there,none.ogg,10,0"});
  EXPECT_EQ(Errors(), "");
  // Index 0 is the newest entry: \\?o,0 gives the \\t entry (Bob, 10) and \\?o,1 the \\o one (Spk,
  // 200).
  CheckQueries({{"\\?c", true, 2, ""}, {"\\?o,1", true, 200, "Spk"}, {"\\?o,0", true, 10, "Bob"}});
  // The rest of an entry comes in later slots: its text in ResultStr[1], its sound in ResultStr[2]
  // and its last number in ResultInt[1].
  Run({"\\?o,1"});
  EXPECT_EQ(Str(1), "Hello");
  EXPECT_EQ(Str(2), "v.ogg");
  EXPECT_EQ(Int(1), 3);

  // 320 x 240: "\p2" takes the centre.
  Run({"\\gvar,cam,C", "\\scp,C", "\\p2,160,120,200,150,0", "\\mm,4"});
  EXPECT_EQ(T().Camera->X, 0);
  EXPECT_EQ(T().Camera->ZoomX, 2000);
  CheckQueries({{"\\?p", true, 0, ""}, {"\\?p2", true, 160, ""}, {"\\?mm", true, 4, ""}});
  Run({"\\p3,170,130,100,50,90,0", "\\?p3"});
  EXPECT_EQ(Int(1), 130);
  EXPECT_EQ(Int(3), 50);
  EXPECT_EQ(Int(4), 90);
  // \\i puts the camera back, and \\?p2 then reports the zoom as 100 in ResultInt[2].
  Run({"\\i", "\\?p2"});
  EXPECT_EQ(Int(2), 100);

  // \\a adds one rewriting rule and \\et sets the prefix of text lines. For this family \\?lk
  // answers 0 after \\lk,1 and 1 after \\lk,0.
  Run({"\\gvar,rep,R", "\\scp,R", "\\a,{foo},{bar},0", "\\lk,1", "\\et,{>}", "\\?lk"});
  EXPECT_EQ(T().Reader->GetRules().size(), 1u);
  EXPECT_EQ(T().Reader->TextLinePrefix, ">");
  EXPECT_EQ(Int(0), 0);
  Run({"\\lk,0", "\\d,{foo}", "\\?lk"});
  EXPECT_EQ(Int(0), 1);
  EXPECT_TRUE(T().Reader->GetRules().empty());

  // In the read-text log \\?lk follows \\lk directly, and \\lk,1 sets ReadLogOff. After \\i and
  // \\cc, ReadLogOff is 0 and the stored key is gone, so \\g answers -1.
  Run({"\\scp,llog", "\\s,\"key\",5", "\\g,\"KEY\""});
  EXPECT_EQ(Int(0), 5);
  Run({"\\lk,1", "\\?lk"});
  EXPECT_EQ(Int(0), 1);
  EXPECT_EQ(T().ReadLogOff, 1);
  Run({"\\i", "\\cc", "\\g,\"key\""});
  EXPECT_EQ(T().ReadLogOff, 0);
  EXPECT_EQ(Int(0), -1);

  // Patterns are stored lowercased, but \\d compares as written: "BGM" leaves "bgm" in place while
  // "bgm" empties the slot.
  Run({"\\gvar,flog,V", "\\scp,V", "\\a,\"BGM\"", "\\d,\"BGM\""});
  EXPECT_EQ(T().ValueLog.Patterns[0], "bgm");  // capitals do not remove the stored pattern
  Run({"\\d,\"bgm\"", "\\lk,1"});
  EXPECT_EQ(T().ValueLog.Patterns[0], "");
  EXPECT_EQ(T().ValueLog.ValueLogOff, 1);
  // \\i clears ValueLogOff and the patterns, including the "x" just added.
  Run({"\\a,\"x\"", "\\i"});
  EXPECT_EQ(T().ValueLog.ValueLogOff, 0);
  EXPECT_EQ(T().ValueLog.Patterns[0], "");

  // \\s hands its text over through RequestText and starts a hold of the line loop.
  Run({"\\gvar,ext,E", "\\scp,E", "\\s,\"hello\""});
  EXPECT_EQ(T().RequestText, "hello");
  EXPECT_GT(T().HoldFrames, 0);
  EXPECT_EQ(Errors(), "");
}

// "\\s" and "\\i" of "ext" and "\\e" of "dlg" hold the line loop for two frames, as the film
// commands do: the frame after the command runs no line, the next one goes on.
TEST_F(ServiceFamiliesTest, ExtendAndTextDialogHoldTheLinesTwoFrames) {
  // Started and Done are the markers hold.s sets before and after the holding command. E and D
  // exist so that the script's \\scp,E and \\scp,D find objects.
  Run({"\\gvar,int,Started,Done", "\\gvar,ext,E", "\\gvar,dlg,D"});
  auto value = [this](const char* name) { return QuietValue(T(), name).Number; };
  for (const char* label : {"@@ext_s", "@@ext_i", "@@dlg_e"}) {
    SCOPED_TRACE(label);
    Run({"\\cal,Started=0", "\\cal,Done=0"});
    // The text dialog is modal, so the form hook presses its Button1 to let \\e return.
    if (std::string(label) == "@@dlg_e")
      WhenForm([](QWidget* w) { w->findChild<QPushButton*>("Button1")->click(); });
    T().ExecuteCommands(std::string("\\go,") + label + ",\"hold.s\"");
    // Steps at most ten 16 ms frames until the label's first line has run.
    for (int i = 0; i < 10 && value("Started") == 0; ++i) T().StepFrame(16, 1, 1);
    ASSERT_EQ(value("Started"), 1);
    EXPECT_EQ(value("Done"), 0) << "held in the frame of the command";
    // Counts the frames after the command's own frame until Done is set. The count is capped at
    // ten so a hold that never ends fails instead of hanging.
    int frames = 0;
    while (frames < 10 && value("Done") == 0) {
      T().StepFrame(16, 1, 1);
      ++frames;
    }
    EXPECT_EQ(frames, 2);
  }
  EXPECT_EQ(Errors(), "");
}

// "\\k" of the read-text log: in a quiet routine the position asked about is where the
// innermost caller under a recorded label stands.
TEST_F(ServiceFamiliesTest, ReadLogKnowsTheReadPositionAlsoInsideARoutine) {
  // On pass one nothing is read yet, so both \\k calls answer 0 and each counter becomes 0·10+0+1
  // = 1. On pass two @@main is read, and the helper is asked about its caller's position, so both
  // answer 1 and give 1·10+1+1 = 12.
  T().ExecuteCommands("\\go,@@start,\"read.s\"");
  // Runs frames until the script parks in @@idle, at most ten.
  for (int i = 0; i < 10 && T().Reader->LabelName() != "@@idle"; ++i) T().StepFrame(16, 1, 1);
  EXPECT_EQ(Errors(), "");
  ASSERT_EQ(T().Reader->LabelName(), "@@idle");
  EXPECT_EQ(QuietValue(T(), "Direct").Number, 12);
  EXPECT_EQ(QuietValue(T(), "Inside").Number, 12);
}

// "\\swap" of a thread that uses its parent's objects swaps the parent's objects.
TEST_F(ServiceFamiliesTest, SwapUnderTheParentsObjectsSwapsThem) {
  Run({"\\svar,list,A,B", "\\scp,A", "\\a,\"a\"", "\\scp,B", "\\a,\"b\""});
  // The system thread's own objects hold neither list, as its first failing \\swap shows.
  TZelScript& child = *system_->SystemThread;
  child.ExecuteLine("\\swap,A,B");
  EXPECT_NE(Errors(), "") << "its own objects hold no A and B";
  EXPECT_EQ(List("A").Lines(), std::vector<std::string>{"a"});
  // After \\srct,1 the same command reaches the lists declared on the game thread, and their lines
  // trade places.
  child.ExecuteLine("\\srct,1");
  child.ExecuteLine("\\swap,A,B");
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(List("A").Lines(), std::vector<std::string>{"b"});
  EXPECT_EQ(List("B").Lines(), std::vector<std::string>{"a"});
}

TEST_F(ServiceFamiliesTest, TimedCameraMoveAdvancesWithTheFrames) {
  // A 1000 ms move to 100,40 is a quarter done after 250 ms, at 25 and 10, and the object
  // manager's float copy agrees.
  Run({"\\gvar,cam,C", "\\scp,C", "\\p,100,40,1000"});
  EXPECT_EQ(T().Camera->X, 0);
  T().Services->UpdateObjects(T(), 250);
  EXPECT_EQ(T().Camera->X, 25);
  EXPECT_EQ(T().Camera->Y, 10);
  EXPECT_FLOAT_EQ(T().ObjectManager->Camera().X, 25.0f);
  // Updating past the end stops at the target rather than overshooting.
  T().Services->UpdateObjects(T(), 2000);
  EXPECT_EQ(T().Camera->X, 100);
  // A reset of the thread puts the camera back.
  T().ResetScript();
  EXPECT_EQ(T().Camera->X, 0);
  EXPECT_EQ(T().Camera->TargetX, 0);
}

// A camera caught in the middle of a move is saved with the game and goes on from there.
TEST_F(ServiceFamiliesTest, TheCameraIsSavedWithTheGame) {
  // The move ends at X 100, ZoomX 1500 and a vertical zoom target of 1200, as checked after the
  // load. Halfway through, X lies strictly between 0 and 100.
  Run({"\\gvar,cam,C", "\\scp,C", "\\mm,4", "\\p2,260,170,150,120,1000"});
  T().Services->UpdateObjects(T(), 500);
  const TCamera before = *T().Camera;
  ASSERT_GT(before.X, 0);
  ASSERT_LT(before.X, 100);
  ASSERT_TRUE(T().SaveGameState("cam.svd", true));
  // \\i resets the camera after the save, so the load has something to restore.
  Run({"\\scp,C", "\\i"});
  EXPECT_EQ(T().Camera->X, 0);
  ASSERT_TRUE(T().LoadGameState("cam.svd"));
  EXPECT_EQ(T().Camera->X, before.X);
  EXPECT_EQ(T().Camera->ZoomX, before.ZoomX);
  EXPECT_EQ(T().Camera->TargetZoomY, 1200);
  EXPECT_EQ(T().Camera->Curve, 4);
  // The remaining 500 ms after loading reach the target, so the move's progress was saved along
  // with its position.
  T().Services->UpdateObjects(T(), 500);
  EXPECT_EQ(T().Camera->X, 100);
  EXPECT_EQ(T().Camera->ZoomX, 1500);
  EXPECT_EQ(Errors(), "");
}

TEST_F(ServiceFamiliesTest, CameraPanMovesTheComposedFrame) {
  // Masks off alpha and compares with pure green, the colour of pic.bmp.
  auto green = [this](int x, int y) {
    return (T().Screen->GetScreenImage()->Bitmap()->Row(y)[x] & 0xFFFFFF) == 0x00FF00;
  };
  // pic.bmp is 20 x 10 and shown at 100,100, so column 105 is inside it and column 95 is left of
  // it.
  Run({"\\gvar,img,I", "\\scp,I", "\\l,\"pic.bmp\"", "\\e,1", "\\p,100,100,10,0"});
  EXPECT_EQ(Errors(), "");
  T().Services->UpdateObjects(T(), 16);
  T().Redraw(false, true, 0xFFFF);
  EXPECT_TRUE(green(105, 105));
  EXPECT_FALSE(green(95, 105));
  // A camera at 10,0 with no move time shifts the composed picture 10 pixels left. The image then
  // covers columns 90 to 109, so 95 is green and 115 is not.
  Run({"\\gvar,cam,C", "\\scp,C", "\\p,10,0,0"});
  T().Services->UpdateObjects(T(), 16);
  T().Redraw(false, true, 0xFFFF);
  EXPECT_TRUE(green(95, 105));
  EXPECT_FALSE(green(115, 105));
}

// View mode turns the overlay off: neither cursor image is drawn, while the scene still is.
TEST_F(ServiceFamiliesTest, ViewModeDrawsNoCursor) {
  auto green = [this](int x, int y) {
    return (T().Screen->GetScreenImage()->Bitmap()->Row(y)[x] & 0xFFFFFF) == 0x00FF00;
  };
  Run({"\\gvar,img,I", "\\scp,I", "\\l,\"pic.bmp\"", "\\e,1", "\\p,10,10,10,0"});
  const struct {
    const char* kind;
    uint8_t mode;
    bool drawn;
  } kCases[] = {{"csr", pmNormal, true}, {"csr", pmView, false},
                {"scsr", pmNormal, true}, {"scsr", pmView, false}};
  // Each cursor kind loads the same picture at 100,100. The play mode is set only across one
  // update and redraw and then put back. \\e,0 hides the cursor so it cannot show in the next
  // case.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " mode " + std::to_string(c.mode));
    Run({std::string("\\scp,") + c.kind, "\\l,\"pic.bmp\"", "\\e,1", "\\p,100,100,10,0"});
    T().Status.PlayMode = c.mode;
    T().Services->UpdateObjects(T(), 16);
    T().Redraw(false, true, 0xFFFF);
    T().Status.PlayMode = pmNormal;
    EXPECT_EQ(green(105, 105), c.drawn);
    EXPECT_TRUE(green(15, 15)) << "the scene is drawn";
    Run({"\\e,0"});
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(ServiceFamiliesTest, TheFormTakesTheBackgroundColourWhenItChanges) {
  std::vector<uint32_t> colours;
  system_->OnFormColour = [&colours](uint32_t colour) { colours.push_back(colour); };
  Run({"\\gvar,eff,E", "\\scp,E", "\\bg,$123456"});
  // Two frames with the same background must report it once, and the later change reports again,
  // so only changes are passed on.
  T().StepFrame(16, 1, 0);
  T().StepFrame(16, 1, 0);
  Run({"\\bg,$000000"});
  T().StepFrame(16, 1, 0);
  // A written $RRGGBB arrives with red and blue swapped and 0x02 in the top byte: $123456 becomes
  // 0x02563412.
  EXPECT_EQ(colours, (std::vector<uint32_t>{0x02563412u, 0x02000000u}));
}

TEST_F(ServiceFamiliesTest, ClipboardFamily) {
  Run({"\\gvar,clip,K", "\\gvar,list,L", "\\gvar,list,L2", "\\scp,L", "\\a,\"a\"", "\\a,\"b\"",
       "\\scp,K", "\\ct,\"hello\"", "\\gt"});
  // \\gt reports the clipboard's kind: 1 after text is put there, 2 after a bitmap.
  EXPECT_EQ(Int(0), 1);
  Run({"\\pt"});
  EXPECT_EQ(Str(0), "hello");
  Run({"\\cl,L", "\\pl,L2"});
  EXPECT_EQ(List("L2").Lines(), (std::vector<std::string>{"a", "b"}));
  // Clipboard text longer than 65535 bytes is cut to 65535 when pasted.
  SetClipboardTextUtf8(std::string(70000, 'z'));
  Run({"\\pt"});
  EXPECT_EQ(Str(0).size(), 65535u);
  Run({"\\cb,\"pic.bmp\"", "\\gt"});
  EXPECT_EQ(Int(0), 2);
  EXPECT_EQ(Errors(), "");
}

TEST_F(ServiceFamiliesTest, TextDialogAndDialogCommands) {
  // The caption and the maximum length set before the dialog opens are read back straight from the
  // dialog object.
  Run({"\\gvar,dlg,D", "\\scp,D", "\\t,\"Name\"", "\\c,\"Your name\"", "\\p,\"Ann\"", "\\l,20"});
  EXPECT_EQ(T().TextDialog->Caption(), "Name");
  EXPECT_EQ(T().TextDialog->MaxLength(), 20);
  // Types into the edit box and presses Button1 once the form shows, so \\e returns 1 with the
  // typed text and holds the line loop.
  WhenForm([](QWidget* w) {
    w->findChild<QLineEdit*>("Edit1")->setText("Taro");
    w->findChild<QPushButton*>("Button1")->click();
  });
  Run({"\\e"});
  EXPECT_EQ(Int(0), 1);
  EXPECT_EQ(Str(0), "Taro");
  EXPECT_GT(T().HoldFrames, 0);

  // The one-line input: with one caption the result is 1 whatever closes it.
  Run({"\\gvar,dlgs,S", "\\scp,S"});
  // The edited text comes back even though the second button closes the input.
  WhenForm([](QWidget* w) {
    w->findChild<QLineEdit*>("Edit1")->setText("edited");
    w->findChild<QPushButton*>("Button2")->click();
  });
  Run({"\\t,\"start\",\"Title\",\"Group\",\"Close\""});
  EXPECT_EQ(Int(0), 1);
  EXPECT_EQ(Str(0), "edited");

  // The memo writes back an edited list even after cancel.
  Run({"\\gvar,list,L", "\\scp,L", "\\a,\"one\"", "\\scp,S"});
  // The memo text is split at the newline into the list's lines, while cancel makes the result 0.
  WhenForm([](QWidget* w) {
    w->findChild<QPlainTextEdit*>("Memo")->setPlainText("first\nsecond");
    w->findChild<QPushButton*>("CancelButton")->click();
  });
  Run({"\\sl,L,\"Memo\",\"\",\"Copy\",\"OK\",\"Cancel\",1,300,200"});
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(List("L").Lines(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Errors(), "");
}

// "\f" opens the font settings dialog over the slot it names: the dialog the player sees is
// driven here, and what it reports comes back in the results.
TEST_F(ServiceFamiliesTest, FontDialogEditsTheSlotAndReportsHowItClosed) {
  // Slots 0 and 2 get the same two faces, starting at FaceA, so a change shows as FaceB and a
  // revert as FaceA.
  TSystemData& d = CurrentSystemData;
  for (size_t slot : {size_t{0}, size_t{2}}) {
    d.FontChoiceList[slot].Clear();
    d.FontChoiceList[slot].Add("FaceA");
    d.FontChoiceList[slot].Add("FaceB");
    d.FontName[slot] = "FaceA";
  }
  // Puts the application title back when the test ends, even after a failed assertion; the cancel
  // case reads it as the default title.
  struct TitleBack {
    std::string title = ApplicationTitle();
    ~TitleBack() { SetApplicationTitle(title); }
  } titleBack;
  SetApplicationTitle("Demo title");
  Run({"\\gvar,dlgs,S", "\\scp,S"});
  struct Seen {
    QString title, ok, cancel;
    int32_t slot = -1, width = 0, height = 0;
    uint32_t text = 0, ground = 0;
    std::string sample;
  };
  // Builds a form hook that copies what the dialog shows into seen, switches to the second face,
  // and presses Button4 to confirm or Button5 to cancel. seen is captured by reference, so it must
  // outlive the run.
  auto look = [](Seen& seen, bool confirm) {
    return [&seen, confirm](QWidget* w) {
      auto* dialog = dynamic_cast<TZelFontDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      seen = {dialog->windowTitle(), dialog->Button4->text(), dialog->Button5->text(),
              dialog->Slot,          dialog->CellWidth,       dialog->CellHeight,
              dialog->TextColour,    dialog->BackgroundColour, dialog->SampleText};
      dialog->FontNameBox->setCurrentIndex(1);  // applies at once
      (confirm ? dialog->Button4 : dialog->Button5)->click();
    };
  };

  // Confirmed: the new face stays, and the result is 1.
  Seen seen;
  WhenForm(look(seen, true));
  // A sentinel in slot 5 shows that \\f clears the results before filling them.
  T().SetResultInt("ResultInt", 5, 77);
  // The arguments in order are slot, title, OK and cancel texts, sample text, cell width and
  // height, then text and background colours.
  Run({"\\f,2,\"Fonts\",\"Use\",\"Back\",\"AB\",24,20,$FF0000,$123456"});
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(Int(0), 1);
  EXPECT_EQ(Int(5), 0) << "the results are cleared first";
  EXPECT_EQ(seen.title, "Fonts");
  EXPECT_EQ(seen.ok, "Use");
  EXPECT_EQ(seen.cancel, "Back");
  EXPECT_EQ(seen.slot, 2);
  EXPECT_EQ(seen.width, 24);
  EXPECT_EQ(seen.height, 20);
  EXPECT_EQ(seen.text, 0xFF0000u);
  EXPECT_EQ(seen.ground, 0x123456u);
  EXPECT_EQ(seen.sample, "AB");
  EXPECT_EQ(d.FontName[2], "FaceB");

  // Cancelled: the face goes back, the result is 0. Slot 9 edits slot 0; empty texts keep the
  // dialog's own; the colours default when not written.
  const QString ownOk = TZelFontDialog(nullptr).Button4->text();
  WhenForm(look(seen, false));
  // With only the slot given, the title falls back to the application title, the cell width to 32,
  // and the colours to 0x1000000 and 0x888888.
  Run({"\\f,9"});
  EXPECT_EQ(Int(0), 0);
  EXPECT_EQ(seen.title, "Demo title");
  EXPECT_EQ(seen.ok, ownOk);
  EXPECT_EQ(seen.slot, 0);
  EXPECT_EQ(seen.width, 32);
  EXPECT_EQ(seen.text, 0x1000000u);
  EXPECT_EQ(seen.ground, 0x888888u);
  EXPECT_EQ(d.FontName[0], "FaceA");
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace zel::test
