// NetStream playing a video file of the game's own, through films made with the project's
// writer and assembler and a video file made here: its status events and metadata in Flash's
// order, its clock with the film's time, seek to a key frame, pause, its end; files that are
// missing or broken are told of or played as far as they go, never past their bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;

void Be(Bytes& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AmfString(Bytes& out, const std::string& s) {
  Be(out, static_cast<uint32_t>(s.size()), 2);
  out.insert(out.end(), s.begin(), s.end());
}

void AmfNumber(Bytes& out, double v) {
  out.push_back(0);
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Be(out, static_cast<uint32_t>(bits >> 32), 4);
  Be(out, static_cast<uint32_t>(bits), 4);
}

void Tag(Bytes& out, uint8_t type, uint32_t ms, const Bytes& body) {
  out.push_back(type);
  Be(out, static_cast<uint32_t>(body.size()), 3);
  Be(out, ms & 0xFFFFFF, 3);
  out.push_back(static_cast<uint8_t>(ms >> 24));
  Be(out, 0, 3);
  out.insert(out.end(), body.begin(), body.end());
  Be(out, static_cast<uint32_t>(body.size() + 11), 4);
}

// A 3-second video: metadata (duration 3, width 320), a key frame each second and a frame
// between them.
Bytes Flv() {
  Bytes out = {'F', 'L', 'V', 1, 1};
  Be(out, 9, 4);
  Be(out, 0, 4);
  Bytes meta = {2};
  AmfString(meta, "onMetaData");
  meta.push_back(8);
  Be(meta, 2, 4);
  AmfString(meta, "duration");
  AmfNumber(meta, 3);
  AmfString(meta, "width");
  AmfNumber(meta, 320);
  meta.insert(meta.end(), {0, 0, 9});
  Tag(out, 18, 0, meta);
  for (uint32_t ms = 0; ms < 3000; ms += 500) Tag(out, 9, ms, {static_cast<uint8_t>(ms % 1000 ? 0x22 : 0x12), 0});
  return out;
}

// Frame 1 plays the file; frame 5 seeks to 1.7 s, frame 6 pauses, frame 10 resumes and stops
// the timeline. Every frame keeps the stream's time in "t".
Bytes Film(const std::string& file) {
  TMovieWriter w(8, Stage(40, 40), 10);
  A first;
  first.Set("r", "");
  first.Str("nc").Int(0).Str("NetConnection").Op(kNewObject).Op(kSetVariable);
  first.Null().Int(1).Get("nc").Str("connect").Op(kCallMethod).Op(kPop);
  first.Str("ns").Get("nc").Int(1).Str("NetStream").Op(kNewObject).Op(kSetVariable);
  A status;
  status.Str("r").Get("r").Get("info").Str("code").Op(kGetMember).Op(kAdd2).Str("/").Op(kAdd2);
  status.Get("info").Str("level").Op(kGetMember).Op(kAdd2).Str(";").Op(kAdd2).Op(kSetVariable);
  first.Get("ns").Str("onStatus").Function("", {"info"}, status).Op(kSetMember);
  A meta;
  meta.Str("r").Get("r").Str("meta ").Op(kAdd2).Get("m").Str("duration").Op(kGetMember).Op(kAdd2);
  meta.Str(",").Op(kAdd2).Get("m").Str("width").Op(kGetMember).Op(kAdd2).Str(";").Op(kAdd2).Op(kSetVariable);
  first.Get("ns").Str("onMetaData").Function("", {"m"}, meta).Op(kSetMember);
  A each;
  each.Str("/:t").Get("ns").Str("time").Op(kGetMember).Op(kSetVariable);
  first.Get("_root").Str("onEnterFrame").Function("", {}, each).Op(kSetMember);
  first.Str(file).Int(1).Get("ns").Str("play").Op(kCallMethod).Op(kPop);
  w.Tag(12, first.Finish());
  w.ShowFrame();
  for (int i = 0; i < 3; ++i) w.ShowFrame();
  A seek;
  seek.Num(1.7).Int(1).Get("ns").Str("seek").Op(kCallMethod).Op(kPop);
  seek.Str("s").Get("ns").Str("time").Op(kGetMember).Op(kSetVariable);
  w.Tag(12, seek.Finish());
  w.ShowFrame();
  A pause;
  pause.Int(0).Get("ns").Str("pause").Op(kCallMethod).Op(kPop);
  pause.Str("q").Get("ns").Str("time").Op(kGetMember).Op(kSetVariable);
  w.Tag(12, pause.Finish());
  w.ShowFrame();
  for (int i = 0; i < 3; ++i) w.ShowFrame();
  A resume;
  resume.Str("p").Get("ns").Str("time").Op(kGetMember).Op(kSetVariable);
  resume.Bool(false).Int(1).Get("ns").Str("pause").Op(kCallMethod).Op(kPop).Op(kStop);
  w.Tag(12, resume.Finish());
  w.ShowFrame();
  return w.Finish(false);
}

void Files(TSwfFilm& p, const Bytes& video) {
  p.SetFileAccess([video](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
    if (name != "v.flv") {
      why = "no such file";
      return false;
    }
    out = video;
    return true;
  });
}

TEST(SwfNetStreamTest, PlaysSeeksPausesAndEnds) {
  TSwfFilm p;
  Files(p, Flv());
  ASSERT_TRUE(p.Load(Film("v.flv"))) << p.Error;
  const std::string start = "NetStream.Play.Start/status;NetStream.Buffer.Full/status;meta 3,320;";
  EXPECT_EQ(p.GetVariable("r"), start);
  // One frame at a time, each a tenth of a second later.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) p.Advance(100);
  };
  frames(4);
  EXPECT_EQ(p.GetVariable("s"), "1") << "to the key frame before 1.7 s";
  EXPECT_EQ(p.GetVariable("r"), start + "NetStream.Seek.Notify/status;");
  frames(5);
  EXPECT_EQ(p.GetVariable("q"), "1.1");
  EXPECT_EQ(p.GetVariable("p"), "1.1") << "the clock stands while paused";
  frames(15);
  EXPECT_EQ(p.GetVariable("r"), start + "NetStream.Seek.Notify/status;");
  frames(10);
  EXPECT_EQ(p.GetVariable("r"), start + "NetStream.Seek.Notify/status;NetStream.Buffer.Flush/status;"
                                        "NetStream.Play.Stop/status;NetStream.Buffer.Empty/status;");
  EXPECT_EQ(p.GetVariable("t"), "3");
  EXPECT_TRUE(p.Halted().empty()) << p.Halted();
}

// A missing file is not found; a file that is no video is not found either; one cut short or
// with a tag running past its end plays what it holds, its length taken from its last frame
// when its metadata is gone or cannot be read (nested past the depth allowed).
TEST(SwfNetStreamTest, MissingAndBrokenFiles) {
  Bytes cut = Flv();
  cut.resize(cut.size() - 20);
  Bytes noMeta = {'F', 'L', 'V', 1, 1};
  Be(noMeta, 9, 4);
  Be(noMeta, 0, 4);
  Tag(noMeta, 9, 0, {0x12, 0});
  Tag(noMeta, 9, 200, {0x22, 0});
  Bytes past = noMeta;
  Tag(past, 9, 400, {0x12, 0});
  past[past.size() - 16] = 0xFF;  // the last tag's length, far past the end
  Bytes deep = {'F', 'L', 'V', 1, 1};
  Be(deep, 9, 4);
  Be(deep, 0, 4);
  Bytes nested = {2};
  AmfString(nested, "onMetaData");
  for (int i = 0; i < 5000; ++i) nested.insert(nested.end(), {10, 0, 0, 0, 1});
  Tag(deep, 18, 0, nested);
  const struct {
    const char* name;
    std::string file;
    Bytes video;
    const char* first;
    const char* time;  // at the end of the run
  } cases[] = {
      {"missing", "none.flv", Flv(), "NetStream.Play.StreamNotFound/error;", "0"},
      {"not a video", "v.flv", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "NetStream.Play.StreamNotFound/error;", "0"},
      {"cut short", "v.flv", cut, "NetStream.Play.Start/status;NetStream.Buffer.Full/status;meta 3,320;", "3"},
      {"no metadata", "v.flv", noMeta, "NetStream.Play.Start/status;NetStream.Buffer.Full/status;", "0.2"},
      {"a tag past the end", "v.flv", past, "NetStream.Play.Start/status;NetStream.Buffer.Full/status;", "0.2"},
      {"metadata nested deep", "v.flv", deep,
       "NetStream.Play.Start/status;NetStream.Buffer.Full/status;NetStream.Buffer.Flush/status;"
       "NetStream.Play.Stop/status;NetStream.Buffer.Empty/status;",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSwfFilm p;
    Files(p, c.video);
    ASSERT_TRUE(p.Load(Film(c.file))) << p.Error;
    EXPECT_EQ(p.GetVariable("r"), c.first);
    for (int i = 0; i < 50; ++i) p.Advance(100);
    EXPECT_EQ(p.GetVariable("t"), c.time);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

}  // namespace
}  // namespace zel::swftest
