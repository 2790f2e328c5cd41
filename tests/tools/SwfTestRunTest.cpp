// The conformance runner: its reading of a test's description and input, a film played
// through the engine's real host with input between ticks, and the suite script's verdicts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/SwfActionAsm.h"
#include "tools/SwfTestRun.h"
#include "tools/SwfWriter.h"

namespace zel::swftest {
namespace {

using namespace zel::swf;
using A = TActionAsm;

// mkdtemp fills the XXXXXX of the pattern in place, so the returned path names the folder it made.
// A failure is only recorded with EXPECT, and the test goes on.
std::filesystem::path TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "swfrun-test-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern;
}

// The parent folders are made first, so nested names such as tests/group_tests/inner/test.swf can
// be written in one call.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A film of the given frames, each tracing its lines.
std::vector<uint8_t> TracingFilm(const std::vector<std::vector<std::string>>& frames,
                                 const A& firstFrameExtra = A(), uint8_t version = 6) {
  // The stage is 100*20 twips (20 to the pixel) on each side. Each frame gets one tag of type 12,
  // the SWF action tag, holding its code, followed by a ShowFrame.
  TMovieWriter w(version, {0, 100 * 20, 0, 100 * 20}, 10);
  for (size_t i = 0; i < frames.size(); ++i) {
    A a;
    // Only the first frame starts with the extra code, so the objects and listeners it sets up
    // exist before frame 1's own traces run.
    if (i == 0) a.Raw(firstFrameExtra.Code());
    // Each line is pushed and traced. A frame given no lines ({{}}) holds only the extra code and
    // traces nothing.
    for (const std::string& line : frames[i]) a.Str(line).Op(kTrace);
    auto code = a.Finish();
    w.Tag(12, code);
    w.ShowFrame();
  }
  return w.Finish(false);
}

TEST(SwfTestRunTest, ReadsTheRunFromTestToml) {
  // known_failure alone leaves the defaults of one tick and 0 ms. A num_frames inside
  // [player_options] is not the run's count, and 999999999 is held to kMaxTicks rather than
  // refused. A string count or a negative count is refused.
  const struct {
    const char* text;
    bool ok;
    int32_t ticks, tickMs;
  } cases[] = {
      {"num_frames = 7\n", true, 7, 0},
      {"num_ticks = 3 # a comment\ntick_rate = 40\n", true, 3, 40},
      {"known_failure = true\n", true, 1, 0},
      {"num_frames = 2\n[player_options]\nnum_frames = 9\n", true, 2, 0},
      {"num_frames = 999999999\n", true, kMaxTicks, 0},
      {"num_frames = \"many\"\n", false, 0, 0},
      {"num_ticks = -2\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TFilmRun run;
    std::string error;
    ASSERT_EQ(ReadTestToml(c.text, run, error), c.ok) << error;
    // A refused text must always leave a message in error.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(run.Ticks, c.ticks);
    EXPECT_EQ(run.TickMs, c.tickMs);
  }
}

// The screen a film is told of is the viewport's size over its scale factor; log_fetch asks
// for the pages the film opens.
TEST(SwfTestRunTest, ReadsTheScreenAndTheFetchLog) {
  // 1920 x 1080 at scale 1.25 gives a screen of 1536 x 864. Keys after [other] belong to that
  // table, so neither its viewport nor its log_fetch is taken. A scale factor of 0 leaves the
  // screen 0 x 0 and the pointer scale 1, as if no viewport were given.
  const struct {
    const char* text;
    int32_t width, height;
    bool logFetch;
    double pointerScale;
  } cases[] = {
      {"[player_options]\nviewport_dimensions = { width = 1920, height = 1080, scale_factor = 1.25 }\n", 1536, 864, false, 1.25},
      {"log_fetch = true\n[player_options]\nviewport_dimensions = { width = 800, height = 600 }\n", 800, 600, true, 1},
      {"[other]\nviewport_dimensions = { width = 800, height = 600 }\nlog_fetch = true\n", 0, 0, false, 1},
      {"[player_options]\nviewport_dimensions = { width = 800, height = 600, scale_factor = 0 }\n", 0, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TFilmRun run;
    std::string error;
    ASSERT_TRUE(ReadTestToml(c.text, run, error)) << error;
    EXPECT_EQ(run.ScreenWidth, c.width);
    EXPECT_EQ(run.ScreenHeight, c.height);
    EXPECT_EQ(run.LogFetch, c.logFetch);
    EXPECT_EQ(run.PointerScale, c.pointerScale);
  }
}

TEST(SwfTestRunTest, ReadsInputEvents) {
  std::vector<TInputEvent> events;
  std::string error;
  // A float position is taken as an integer. A named key gives its key code and no character. A
  // Char key gives the code of its upper-case letter, or 222 for the quote, along with the
  // character itself. An unknown key name gives an Unsupported event rather than an error.
  ASSERT_TRUE(ReadInputJson(R"([
    {"type": "MouseMove", "pos": [12, 34.0]},
    {"type": "MouseDown", "pos": [1, 2], "btn": "Right"},
    {"type": "KeyDown", "key": "Tab"},
    {"type": "KeyDown", "key": {"Char": "\""}},
    {"type": "KeyUp", "key": {"Char": "b"}},
    {"type": "KeyDown", "key": "NoSuchKey"},
    {"type": "TextInput", "codepoint": "a"},
    {"type": "Wait"},
    {"type": "FocusLost"},
    {"type": "FocusGained"}
  ])", events, error)) << error;
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events[0].Kind, TInputEvent::MouseMove);
  EXPECT_EQ(events[0].X, 12);
  EXPECT_EQ(events[0].Y, 34);
  EXPECT_EQ(events[1].Kind, TInputEvent::MouseDown);
  EXPECT_FALSE(events[1].Left);
  EXPECT_EQ(events[2].Code, 9);
  EXPECT_EQ(events[2].Char, 0);
  EXPECT_EQ(events[3].Code, 222);
  EXPECT_EQ(events[3].Char, '"');
  EXPECT_EQ(events[4].Kind, TInputEvent::KeyUp);
  EXPECT_EQ(events[4].Code, 'B');
  EXPECT_EQ(events[4].Char, 'b');
  EXPECT_EQ(events[5].Kind, TInputEvent::Unsupported);
  EXPECT_EQ(events[6].Kind, TInputEvent::TextInput);
  EXPECT_EQ(events[6].Char, 'a');
  EXPECT_EQ(events[7].Kind, TInputEvent::Wait);
  EXPECT_EQ(events[8].Kind, TInputEvent::FocusLost);
  EXPECT_EQ(events[9].Kind, TInputEvent::FocusGained);

  // Each of these is refused: a top-level object instead of an array, a MouseDown without pos,
  // cut-off JSON, a TextInput without codepoint, and an empty Char.
  for (const char* bad : {"{}", "[{\"type\": \"MouseDown\"}]", "[", "[{\"type\": \"TextInput\"}]",
                          "[{\"type\": \"KeyDown\", \"key\": {\"Char\": \"\"}}]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadInputJson(bad, events, error));
  }
}

// The first tick enters frame 1 and each later tick plays one frame period; the events up to
// a wait follow each tick (the last tick's too, none after it), a held key's repeats
// included; a long line arrives whole.
TEST(SwfTestRunTest, PlaysTheFilmAsTheHostDoesWithInputBetweenTicks) {
  // Frame 1's extra code makes an object whose onKeyDown traces "key " followed by Key.getCode()
  // and Key.getAscii(), and adds that object as a Key listener. Arguments are pushed last first
  // and then their count, as AVM1 calls take them.
  A keys;
  A down;
  down.Str("key ").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kAdd2);
  down.Str(" ").Op(kAdd2).Int(0).Get("Key").Str("getAscii").Op(kCallMethod).Op(kAdd2).Op(kTrace);
  keys.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
  keys.Get("o").Str("onKeyDown").Function("", {}, down).Op(kSetMember);
  keys.Get("o").Int(1).Get("Key").Str("addListener").Op(kCallMethod).Op(kPop);
  // The 3000-character line shows that a long trace arrives as one line, neither split nor cut.
  const std::string longLine(3000, 'x');
  const auto dir = TempFolder();
  WriteFile(dir / "film.swf", TracingFilm({{"f1"}, {"f2"}, {"f3", longLine}, {"f4"}}, keys));

  TFilmRun run;
  run.Film = (dir / "film.swf").string();
  run.Ticks = 3;
  std::string error;
  // Tick 1 enters f1 and then takes the events up to the first Wait. The repeated KeyDown b traces
  // twice (66 is B's code, 98 is b's character), while the KeyUp and the TextInput trace nothing.
  // Tick 2 plays f2 and then delivers Enter. Tick 3 plays f3 and the long line, then delivers
  // Space. Escape comes after the last Wait with no tick after it, so it never arrives.
  ASSERT_TRUE(ReadInputJson(R"([
    {"type": "KeyDown", "key": {"Char": "b"}},
    {"type": "KeyDown", "key": {"Char": "b"}},
    {"type": "KeyUp", "key": {"Char": "b"}},
    {"type": "TextInput", "codepoint": "b"},
    {"type": "Wait"},
    {"type": "KeyDown", "key": "Enter"},
    {"type": "Wait"},
    {"type": "KeyDown", "key": "Space"},
    {"type": "Wait"},
    {"type": "KeyDown", "key": "Escape"}
  ])", run.Input, error)) << error;
  std::vector<std::string> lines, notes;
  ASSERT_TRUE(RunFilm(run, [&](const std::string& l) { lines.push_back(l); }, error, notes))
      << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"f1", "key 66 98", "key 66 98", "f2", "key 13 13",
                                             "f3", longLine, "key 32 32"}));
  EXPECT_TRUE(notes.empty()) << "typed text reaches the film";

  // Ticks shorter than the film's frame period: frames come as the time adds up.
  run.Input.clear();
  // With 50 ms ticks, two ticks make one frame period here. Tick 1 enters f1, ticks 2 and 3 add up
  // to 100 ms and play f2, and tick 4 leaves 50 ms over, so f3 never plays.
  run.Ticks = 4;
  run.TickMs = 50;
  lines.clear();
  notes.clear();
  ASSERT_TRUE(RunFilm(run, [&](const std::string& l) { lines.push_back(l); }, error, notes));
  EXPECT_EQ(lines, (std::vector<std::string>{"f1", "f2"}));
  std::filesystem::remove_all(dir);
}

// The window's focus and size as a test's input gives them: no key reaches a window out of
// focus, and pointer positions in window pixels are scaled down to the stage's.
TEST(SwfTestRunTest, WindowFocusAndViewportScaleShapeTheInput) {
  // One object is added as both a Key and a Mouse listener. Its onKeyDown traces the key code, and
  // its onMouseMove traces _root._xmouse and _root._ymouse joined by a comma.
  A listen;
  A down;
  down.Str("key ").Int(0).Get("Key").Str("getCode").Op(kCallMethod).Op(kAdd2).Op(kTrace);
  A moved;
  moved.Str("at ").Get("_root").Str("_xmouse").Op(kGetMember).Op(kAdd2).Str(",").Op(kAdd2);
  moved.Get("_root").Str("_ymouse").Op(kGetMember).Op(kAdd2).Op(kTrace);
  listen.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
  listen.Get("o").Str("onKeyDown").Function("", {}, down).Op(kSetMember);
  listen.Get("o").Str("onMouseMove").Function("", {}, moved).Op(kSetMember);
  listen.Get("o").Int(1).Get("Key").Str("addListener").Op(kCallMethod).Op(kPop);
  listen.Get("o").Int(1).Get("Mouse").Str("addListener").Op(kCallMethod).Op(kPop);
  const auto dir = TempFolder();
  WriteFile(dir / "film.swf", TracingFilm({{"f1"}, {"f2"}, {"f3"}}, listen));

  TFilmRun run;
  run.Film = (dir / "film.swf").string();
  run.Ticks = 3;
  // Window pixels are divided by 2, so a MouseMove to 40,60 is seen at 20,30.
  run.PointerScale = 2;
  std::string error;
  // Tick 1 traces the move, then FocusLost drops the Enter and the TextInput. Tick 2 drops Space,
  // which still comes before FocusGained, then lets Tab (code 9) through. Tick 3 only plays f3.
  ASSERT_TRUE(ReadInputJson(R"([
    {"type": "MouseMove", "pos": [40, 60]},
    {"type": "FocusLost"},
    {"type": "KeyDown", "key": "Enter"},
    {"type": "TextInput", "codepoint": "a"},
    {"type": "Wait"},
    {"type": "KeyDown", "key": "Space"},
    {"type": "FocusGained"},
    {"type": "KeyDown", "key": "Tab"}
  ])", run.Input, error)) << error;
  std::vector<std::string> lines, notes;
  ASSERT_TRUE(RunFilm(run, [&](const std::string& l) { lines.push_back(l); }, error, notes))
      << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"f1", "at 20,30", "f2", "key 9", "f3"}));
  std::filesystem::remove_all(dir);
}

// Trace text as Flash's log writes it: carriage returns end lines, and a film before version 6
// holds its text in the system's code page.
TEST(SwfTestRunTest, TraceTextIsWrittenAsFlashLogsIt) {
  const auto dir = TempFolder();
  const struct {
    uint8_t version;
    std::string traced, written;
  } cases[] = {
      {6, "a\rb", "a\nb"},
      {6, "a\r\nb", "a\n\nb"},
      {6, "caf\xC3\xA9", "caf\xC3\xA9"},
      {5, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Each case rewrites the same film file before its run, so each run plays only its own case.
    WriteFile(dir / "film.swf", TracingFilm({{c.traced}}, A(), c.version));
    TFilmRun run;
    run.Film = (dir / "film.swf").string();
    std::vector<std::string> lines, notes;
    std::string error;
    ASSERT_TRUE(RunFilm(run, [&](const std::string& l) { lines.push_back(l); }, error, notes));
    EXPECT_EQ(lines, std::vector<std::string>{c.written});
  }
  std::filesystem::remove_all(dir);
}

// The recording harness's dialogs and downloads: a list browse described as
// "debug-select-success" chooses its three files, any other browse is cancelled; a download
// kept as "debug-success.txt" arrives when its address asks for success, else fails.
TEST(SwfTestRunTest, DialogsAndDownloadsAnswerAsTheRecordingHarness) {
  const auto dir = TempFolder();
  // No arguments are pushed, then new is called on the flash.net class of that name, which leaves
  // the new object on the stack.
  auto fileRef = [](A& a, const char* cls) {
    a.Int(0).Get("flash").Str("net").Op(kGetMember).Str(cls).Op(kNewMethod);
  };
  auto on = [](A& a, const char* object, const char* event, const A& body) {
    // The handler's one parameter f is the object that the select body reads fileList from.
    a.Get(object).Str(event).Function("", {"f"}, body).Op(kSetMember);
  };
  auto traced = [](const std::string& text) {
    A a;
    a.Str(text).Op(kTrace);
    return a;
  };
  const struct {
    const char* name;
    const char* cls;
    const char* description;  // a browse's filter, or none for a download
    const char* url;
    std::vector<std::string> lines;
  } cases[] = {
      {"list chosen", "FileReferenceList", "debug-select-success", "", {"select", "test1.txt", "test3.txt"}},
      {"list cancelled", "FileReferenceList", "Texts", "", {"cancel"}},
      {"download", "FileReference", nullptr, "http://example.com/?debug-success", {"select", "open", "complete"}},
      {"failed download", "FileReference", nullptr, "http://example.com/?debug-error-statuscode",
       {"select", "open", "Error opening URL 'http://example.com/?debug-error-statuscode'", "ioerror"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    // These steps build x = new flash.net.<cls>() and a listener object o with one handler per
    // event, then add o to x.
    a.Str("x");
    fileRef(a, c.cls);
    a.Op(kSetVariable);
    a.Str("o").Int(0).Op(kInitObject).Op(kSetVariable);
    A select = traced("select");
    // A chosen list's select traces the names of fileList[0] and fileList[2], which the harness
    // fills with test1.txt and test3.txt.
    select.Get("f").Str("fileList").Op(kGetMember).Str("0").Op(kGetMember).Str("name").Op(kGetMember).Op(kTrace);
    select.Get("f").Str("fileList").Op(kGetMember).Str("2").Op(kGetMember).Str("name").Op(kGetMember).Op(kTrace);
    on(a, "o", "onSelect", c.description ? select : traced("select"));
    on(a, "o", "onCancel", traced("cancel"));
    on(a, "o", "onOpen", traced("open"));
    on(a, "o", "onComplete", traced("complete"));
    on(a, "o", "onIOError", traced("ioerror"));
    a.Get("o").Int(1).Get("x").Str("addListener").Op(kCallMethod).Op(kPop);
    if (c.description) {
      // These steps build [{extension: "*.txt", description: ...}] and pass it as x.browse's one
      // argument. Only the description decides whether the harness chooses or cancels.
      a.Str("extension").Str("*.txt").Str("description").Str(c.description).Int(2).Op(kInitObject);
      a.Int(1).Op(kInitArray).Int(1).Get("x").Str("browse").Op(kCallMethod).Op(kPop);
    } else {
      // This calls x.download(url, "debug-success.txt"), with the arguments pushed last first. The
      // address's query decides between completion and an I/O error.
      a.Str("debug-success.txt").Str(c.url).Int(2).Get("x").Str("download").Op(kCallMethod).Op(kPop);
    }
    // The code goes into a single version-8 frame that holds nothing else.
    WriteFile(dir / "film.swf", TracingFilm({{}}, a, 8));
    TFilmRun run;
    run.Film = (dir / "film.swf").string();
    std::vector<std::string> lines, notes;
    std::string error;
    ASSERT_TRUE(RunFilm(run, [&](const std::string& l) { lines.push_back(l); }, error, notes));
    EXPECT_EQ(lines, c.lines);
  }
  std::filesystem::remove_all(dir);
}

TEST(SwfTestRunTest, AFilmThatCannotBePlayedIsReported) {
  const auto dir = TempFolder();
  // The signature and version byte are right but the rest is no film, so the runner must refuse it
  // before any trace and name it in error.
  WriteText(dir / "bad.swf", "FWS\x06 this is no film");
  TFilmRun run;
  run.Film = (dir / "bad.swf").string();
  std::string error;
  std::vector<std::string> notes;
  bool traced = false;
  EXPECT_FALSE(RunFilm(run, [&](const std::string&) { traced = true; }, error, notes));
  EXPECT_NE(error.find("is not played"), std::string::npos) << error;
  EXPECT_FALSE(traced);
  std::filesystem::remove_all(dir);
}

// The suite script over a small folder of tests: exact and approximate verdicts, CR LF,
// nested tests, network tests skipped, a refused film failed, the summary and the floor.
TEST(SwfTestRunTest, SuiteScriptJudgesAFolderOfTests) {
  // The suite script needs Python's tomllib. Without it the test is skipped rather than failed.
  if (std::system("python3 -c 'import tomllib' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with tomllib is not installed";
  const auto dir = TempFolder();
  const auto tests = dir / "tests";
  auto test = [&](const std::string& name, const std::vector<uint8_t>& film,
                  const std::string& toml, const std::string& expected) {
    WriteFile(tests / name / "test.swf", film);
    WriteText(tests / name / "test.toml", toml);
    WriteText(tests / name / "output.txt", expected);
  };
  // pass_crlf passes although its recording ends lines with CR LF. fail_extra fails because the
  // film traces a line that the recording lacks.
  test("pass_crlf", TracingFilm({{"a", "b"}}), "num_frames = 1\n", "a\r\nb\r\n");
  test("fail_text", TracingFilm({{"a"}, {"b"}}), "num_frames = 2\n", "a\nc\n");
  test("fail_extra", TracingFilm({{"a"}, {"b"}}), "num_frames = 2\n", "a\n");
  // bare_numbers lets 0.30000000000000004 match 0.3, and the pattern's captured 45.0004 lies
  // within the epsilon of 45. approx_text_differs has equal numbers but differing text outside
  // them ("at 2" against "at 1"), so it fails.
  test("approx_numbers", TracingFilm({{"0.30000000000000004", "angle=45.0004 at 1"}}),
       "num_frames = 1\n[approximations]\nbare_numbers = true\nepsilon = 0.001\n"
       "number_patterns = [\"angle=([\\\\d.]+)\"]\n",
       "0.3\nangle=45 at 1\n");
  test("approx_text_differs", TracingFilm({{"angle=45 at 2"}}),
       "num_frames = 1\n[approximations]\nepsilon = 0.001\n"
       "number_patterns = [\"angle=([\\\\d.]+)\"]\n",
       "angle=45 at 1\n");
  test("group_tests/inner", TracingFilm({{"in"}}), "num_frames = 1\n", "in\n");
  // use_network marks a test that the script skips and counts apart from the judged ones.
  test("net_call", TracingFilm({{"x"}}), "num_frames = 1\n[player_options]\nuse_network = true\n",
       "x\n");
  // The runner refuses this film, and the script counts that as an error, not a failure.
  test("bad_film", {'F', 'W', 'S', 6, 1, 2, 3}, "num_frames = 1\n", "\n");
  // Check lines: the film prints two of the three recorded ones; the newest player's recording
  // is the one judged, and a subtest without a recording of its own keeps output.txt.
  const auto checks = TracingFilm({{"PASSED: a [t:1]", "FAILED: b [t:2]", "PASSED: x [t:4]", "end"}});
  WriteFile(tests / "Checks-v6" / "test.swf", checks);
  WriteText(tests / "Checks-v6" / "test.toml",
            "num_frames = 1\n[subtests.fp9]\noutput_path = \"output.fp9.txt\"\n"
            "player_options.version = 9\n[subtests.fp10]\noutput_path = \"output.fp10.txt\"\n"
            "player_options.version = 10\n");
  WriteText(tests / "Checks-v6" / "output.fp9.txt", "nothing alike\n");
  WriteText(tests / "Checks-v6" / "output.fp10.txt",
            "PASSED: a [t:1]\r\nFAILED: b [t:2]\r\nPASSED: c [t:3]\r\nend\r\n");
  WriteFile(tests / "Checks-v5" / "test.swf", checks);
  WriteText(tests / "Checks-v5" / "test.toml", "num_frames = 1\n[subtests.linux]\nfilter = 1\n");
  WriteText(tests / "Checks-v5" / "output.txt",
            "PASSED: a [t:1]\nFAILED: b [t:2]\nPASSED: x [t:4]\nend\n");

  // The script runs with two jobs and this build's runner, with stderr merged into out. The result
  // is the script's exit code, or -1 when it could not start or did not exit normally.
  auto run = [&](const std::string& extra, std::string& out) {
    const std::string cmd = std::string("python3 ") + ZEL_SOURCE_DIR +
                            "/scripts/avm1-suite --jobs 2 --runner " + ZEL_SWFRUN + " " + extra +
                            " 2>&1";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    size_t n;
    out.clear();
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  ASSERT_EQ(run(tests.string(), out), 0) << out;
  // Nine tests are judged and net_call is skipped. pass_crlf, approx_numbers, group_tests/inner
  // and Checks-v5 pass, bad_film errs, and the other four fail. Every film here is version 6,
  // hence v6 4/9. For check lines, Checks-v6 prints 2 of fp10's 3 and Checks-v5 prints all 3 of
  // output.txt, which makes 5 of 6 in all.
  for (const char* line : {"SKIP        net_call (network)",
                           "by SWF version: v6 4/9", "approx 1/2", "group 1/1", "Checks 1/2",
                           "Checks-v6  checks 2/3 (66.7 %)", "Checks-v5  checks 3/3 (100.0 %)",
                           "check lines by area: Checks 5/6 (83.3 %)",
                           "check lines by SWF version: v6 5/6 (83.3 %)",
                           "passed 4 of 9 (44.4 %), error 1, fail 4; skipped 1",
                           "check lines printed 5/6 (83.3 %)"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // The verdict opens the line that names the test.
  auto verdict = [&](const std::string& name) {
    // The name is looked for after two spaces at a line's end, and the line's first seven
    // characters are returned, e.g. "PASS   ". The result is empty when no such line names it, as
    // with the skip line's "(network)".
    const size_t at = out.find("  " + name + "\n");
    if (at == std::string::npos) return std::string();
    const size_t start = out.rfind('\n', at);
    return out.substr(start == std::string::npos ? 0 : start + 1, 7);
  };
  for (const char* name : {"pass_crlf", "approx_numbers", "group_tests/inner"})
    EXPECT_EQ(verdict(name), "PASS   ") << name;
  for (const char* name : {"fail_text", "fail_extra", "approx_text_differs"})
    EXPECT_EQ(verdict(name), "FAIL   ") << name;
  EXPECT_EQ(verdict("bad_film"), "ERROR  ");

  // A floor of 5 passes against the 4 made exits 1, and a floor of 4 exits 0. A check floor of 6
  // against 5 printed check lines exits 1, and 5 exits 0. The floor file's comment line is passed
  // over.
  WriteText(dir / "floor.txt", "# least passes\n5\n");
  EXPECT_EQ(run("--floor " + (dir / "floor.txt").string() + " " + tests.string(), out), 1) << out;
  EXPECT_NE(out.find("below the floor"), std::string::npos) << out;
  WriteText(dir / "floor.txt", "4\n");
  EXPECT_EQ(run("--floor " + (dir / "floor.txt").string() + " " + tests.string(), out), 0) << out;
  WriteText(dir / "checks.txt", "6\n");
  EXPECT_EQ(run("--check-floor " + (dir / "checks.txt").string() + " " + tests.string(), out), 1)
      << out;
  EXPECT_NE(out.find("below the check floor"), std::string::npos) << out;
  WriteText(dir / "checks.txt", "5\n");
  EXPECT_EQ(run("--check-floor " + (dir / "checks.txt").string() + " " + tests.string(), out), 0)
      << out;
  // A tests folder that is not there makes the script exit with 77.
  EXPECT_EQ(run((dir / "missing").string(), out), 77) << out;
  std::filesystem::remove_all(dir);
}

// The clipboard's text and the editing commands reach the focused input field.
TEST(SwfTestRunTest, ClipboardAndEditingCommandsReachTheFilm) {
  // Frame 1 creates the text field t on _root with six arguments pushed last first, makes it an
  // input field and gives it focus. Frame 2 traces its text.
  A field;
  field.Str("t").Num(0).Num(0).Num(50).Num(20).Num(1).Str("t").Int(6).Get("_root");
  field.Str("createTextField").Op(kCallMethod).Op(kPop);
  field.Get("t").Str("type").Str("input").Op(kSetMember);
  field.Get("t").Int(1).Get("Selection").Str("setFocus").Op(kCallMethod).Op(kPop);
  A second;
  second.Get("t").Str("text").Op(kGetMember).Op(kTrace);
  const auto dir = TempFolder();
  TMovieWriter w(8, {0, 100 * 20, 0, 100 * 20}, 10);
  w.Tag(12, field.Finish());
  w.ShowFrame();
  w.Tag(12, second.Finish());
  w.ShowFrame();
  WriteFile(dir / "film.swf", w.Finish(false));
  TFilmRun run;
  run.Film = (dir / "film.swf").string();
  run.Ticks = 2;
  std::string error;
  // Both events follow tick 1, so the clipboard is set and Paste reaches the focused field before
  // frame 2 traces "pasted".
  ASSERT_TRUE(ReadInputJson(R"([
    {"type": "SetClipboardText", "text": "pasted"},
    {"type": "TextControl", "code": "Paste"}
  ])", run.Input, error)) << error;
  ASSERT_EQ(run.Input.size(), 2u);
  EXPECT_EQ(run.Input[0].Kind, TInputEvent::Clipboard);
  // A TextControl event keeps its command's name in Text.
  EXPECT_EQ(run.Input[1].Text, "Paste");
  std::vector<std::string> lines, notes;
  ASSERT_TRUE(RunFilm(run, [&](const std::string& l) { lines.push_back(l); }, error, notes)) << error;
  EXPECT_EQ(lines, (std::vector<std::string>{"pasted"}));
  EXPECT_TRUE(notes.empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zel::swftest
