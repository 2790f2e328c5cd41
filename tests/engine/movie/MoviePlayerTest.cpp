// The movie player over FFmpeg: films written by the project's film writer into a temporary
// engine folder, played by the real decoder thread into a recording window and, for sound,
// into OpenAL's loopback device.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <QApplication>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "FilmFixtures.h"
#include "base/Stream.h"
#include "engine/movie/DirectShowLib.h"
#include "engine/movie/FilmDecoder.h"
#include "engine/movie/ZelDirectShow.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/SystemData.h"
#include "platform/Display.h"
#include "platform/QtVideoWindow.h"
#include "platform/SoundDevice.h"
#include "support/EngineFolderTest.h"

namespace zel::test {
namespace {

// Polls a condition for up to ten seconds (a film plays in real time).
template <typename F>
bool Eventually(F f, int ms = 10000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!f()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MoviePlayerTest : public TEngineFolderTest {
 protected:
  void SetUp() override {
    TEngineFolderTest::SetUp();
    CurrentSystemData.ScreenWidth = 800;
    CurrentSystemData.ScreenHeight = 600;
    CurrentSystemData.Slot(ssMovieDecoder) = 1;
    ASSERT_NO_FATAL_FAILURE(Mount({{"StartUp.s", "@@top\r\n"}}));
    ASSERT_EQ(DataFolder, std::filesystem::canonical(dir_ / "GameData"));
  }
  TMovieOwner Owner() {
    TMovieOwner owner;
    auto log = log_;
    owner.MakeWindow = [log] { return std::make_unique<TFakeVideoWindow>(log); };
    owner.RenderTargetSize = [this](int32_t& w, int32_t& h) { w = targetW_, h = targetH_; };
    return owner;
  }
  std::filesystem::path Film(const std::string& name) { return dir_ / "GameData" / "movie" / name; }

  std::shared_ptr<TFakeVideoWindow::TLog> log_ = std::make_shared<TFakeVideoWindow::TLog>();
  int32_t targetW_ = 800, targetH_ = 600;
};

TEST_F(MoviePlayerTest, OpensPausedAndHiddenAtItsNativeSizeCentredOnTheTarget) {
  MakeTestFilm(Film("a.mpg"), 10, 25);
  struct Case {
    int32_t targetW, targetH, x, y, wantX, wantY;
  } cases[] = {
      {800, 600, 0, 0, 0, 0},
      {1024, 768, 0, 0, 112, 84},
      {1024, 768, 10, -5, 122, 79},
      {801, 601, 0, 0, 0, 0},  // halves toward zero
  };
  for (const Case& c : cases) {
    targetW_ = c.targetW, targetH_ = c.targetH;
    TZelDirectShowPlayer player(Owner());
    ASSERT_EQ(player.Open("a.mpg"), 1);
    EXPECT_EQ(player.GetState(), 1);
    EXPECT_EQ(player.Record().Width, 64);
    EXPECT_EQ(player.Record().Height, 48);
    player.SetPosition(c.x, c.y);
    std::lock_guard g(log_->lock);
    EXPECT_EQ(log_->x, c.wantX) << c.targetW;
    EXPECT_EQ(log_->y, c.wantY) << c.targetW;
    EXPECT_EQ(log_->width, 64);
    EXPECT_FALSE(log_->visible);
  }
}

TEST_F(MoviePlayerTest, PlaysToItsEndThenAnswersStateZero) {
  MakeTestFilm(Film("end.mpg"), 10, 25);
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("end.mpg"), 1);
  const int32_t duration = player.GetDuration();
  EXPECT_GE(duration, 350);
  EXPECT_LE(duration, 500);
  player.Play();
  EXPECT_EQ(player.GetState(), 2);
  EXPECT_TRUE(log_->visible);
  ASSERT_TRUE(Eventually([&] { return player.GetState() == 0; }));
  EXPECT_EQ(player.GetPosition(), player.GetDuration());
  EXPECT_TRUE(player.Player()->IsFinished());
  ASSERT_TRUE(player.Player()->WaitPresented(10000));
  // The pictures came at the window's size, the last one the film's last frame.
  std::lock_guard g(log_->lock);
  EXPECT_GT(log_->pictures, 1);
  EXPECT_EQ(log_->pictureWidth, 64);
  EXPECT_EQ(FrameOfColour(log_->centre, 10), 9);
}

TEST_F(MoviePlayerTest, SeekingInASixMinuteFilmLandsWhereAsked) {
  // Six minutes, each second one colour.
  MakeTestFilm(Film("long.mpg"), 360 * 25, 25, false, 16, 16, "mpeg", 25);
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("long.mpg"), 1);
  EXPECT_NEAR(player.GetDuration(), 360000, 1000);
  for (int32_t ms : {300500, 305500, 12500}) {
    player.Seek(ms);
    EXPECT_EQ(player.GetPosition(), ms);
    ASSERT_TRUE(player.Player()->WaitPresented(10000));
    std::lock_guard g(log_->lock);
    EXPECT_EQ(FrameOfColour(log_->centre, 360), ms / 1000) << ms;
  }
}

TEST_F(MoviePlayerTest, SeekShowsTheExactPictureNotTheKeyFrameBefore) {
  MakeTestFilm(Film("frames.mpg"), 250, 25, false, 64, 48, "mpeg", 1, true);  // key frames every 12
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("frames.mpg"), 1);
  // The key frames before the targets lie 5, 2 and 3 pictures back; the last is the film's last.
  for (int32_t ms : {5500, 2020, 9990}) {
    player.Seek(ms);
    ASSERT_TRUE(player.Player()->WaitPresented(10000));
    std::lock_guard g(log_->lock);
    EXPECT_EQ(FrameOfColour(log_->centre, 250), ms / 40) << ms;
  }
}

TEST_F(MoviePlayerTest, PositionAndSizeChangesLeaveAPlayingFilmPaused) {
  MakeTestFilm(Film("p.mpg"), 100, 25, false);
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("p.mpg"), 1);
  for (int step = 0; step < 2; ++step) {
    player.Play();
    ASSERT_EQ(player.GetState(), 2);
    if (step == 0) player.SetPosition(5, 6);
    else player.SetSize(32, 24);
    EXPECT_EQ(player.GetState(), 1);
    const int32_t at = player.GetPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(player.GetPosition(), at);
  }
  ASSERT_TRUE(player.Player()->WaitPresented(10000));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard g(log_->lock);
    return log_->pictureWidth == 32;
  }));
  std::lock_guard g(log_->lock);
  EXPECT_EQ(log_->width, 32);
  EXPECT_EQ(log_->height, 24);
  EXPECT_EQ(log_->x, 5);
}

TEST_F(MoviePlayerTest, SizesAreBoundedAndNothingShowsAtZero) {
  MakeTestFilm(Film("s.mpg"), 5, 25, false);
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("s.mpg"), 1);
  player.SetSize(100000, 50);
  EXPECT_EQ(player.Record().Width, 8192);
  {
    std::lock_guard g(log_->lock);
    EXPECT_EQ(log_->width, 8192);
  }
  player.SetSize(0, 50);
  std::lock_guard g(log_->lock);
  EXPECT_EQ(log_->width, 0);
  EXPECT_EQ(log_->height, 0);
}

TEST_F(MoviePlayerTest, VolumeInHundredthsOfADecibel) {
  const struct {
    int32_t volume, db;
  } cases[] = {{255, 0}, {128, -299}, {1, -2407}, {0, -10000}, {-7, -10000}, {400, 0}};
  for (const auto& c : cases) EXPECT_EQ(TDirectShowPlayer::VolumeToHundredthsDb(c.volume), c.db) << c.volume;
  MakeTestFilm(Film("v.mpg"), 5, 25);
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("v.mpg"), 1);
  player.SetVolume(128);
  EXPECT_EQ(player.Player()->DeviceVolume(), -299);
  player.SetVolume(-3);
  EXPECT_EQ(player.Record().Volume, 0);
  EXPECT_EQ(player.Player()->DeviceVolume(), -10000);
}

TEST_F(MoviePlayerTest, OnlyPlainNamesBelowTheFilmFolderOpen) {
  MakeTestFilm(Film("sub/ok.mpg"), 5, 25, false);
  MakeTestFilm(dir_ / "GameData" / "outside.mpg", 5, 25, false);
  TZelDirectShowPlayer player(Owner());
  EXPECT_EQ(player.Open("SUB\\OK.MPG"), 1);  // names are matched without regard to case
  for (const char* name : {"..\\outside.mpg", "sub\\..\\..\\outside.mpg", "\\outside.mpg",
                           "/etc/passwd", "C:\\outside.mpg", "", "missing.mpg", "sub"}) {
    EXPECT_EQ(player.Open(name), 0) << name;
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(player.Record().Name, "");
  }
}

TEST_F(MoviePlayerTest, WithTheDecoderSettingOffNothingHappens) {
  MakeTestFilm(Film("off.mpg"), 5, 25, false);
  CurrentSystemData.Slot(ssMovieDecoder) = 0;
  TZelDirectShowPlayer player(Owner());
  EXPECT_EQ(player.Open("off.mpg"), 0);
  player.Play();
  player.SetPosition(3, 4);
  EXPECT_EQ(player.GetState(), 0);
  EXPECT_EQ(player.GetPosition(), 0);
  EXPECT_EQ(player.GetDuration(), 0);
  EXPECT_EQ(player.Record().X, 0);
  std::lock_guard g(log_->lock);
  EXPECT_EQ(log_->pictures, 0);
}

TEST_F(MoviePlayerTest, AFileThatIsNoFilmOpensButNeverPlays) {
  std::filesystem::create_directories(Film("x").parent_path());
  for (const char* text : {"", "not a film at all, just some text\n"}) {
    std::ofstream(Film("text.mpg"), std::ios::binary) << text;
    TZelDirectShowPlayer player(Owner());
    EXPECT_EQ(player.Open("text.mpg"), 1);
    player.Play();
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_EQ(player.Record().Width, 0);
  }
}

// The film's real window on the game view comes up only with a decoded picture: a file that
// decodes to nothing leaves the game uncovered.
TEST_F(MoviePlayerTest, TheWindowShowsOnlyOnceAPictureIsDecoded) {
  std::filesystem::create_directories(Film("x").parent_path());
  std::ofstream(Film("text.mpg"), std::ios::binary) << "not a film at all, just some text\n";
  MakeTestFilm(Film("real.mpg"), 10, 25, false);
  TFrameView view;
  TDisplay display;
  display.InitialScreenWidth = 800;
  display.InitialScreenHeight = 600;
  view.resize(800, 600);
  view.show();
  ASSERT_TRUE(display.Initialize(&view));
  TQtVideoWindow* made = nullptr;
  TMovieOwner owner = Owner();
  owner.MakeWindow = [&view, &made]() -> std::unique_ptr<TVideoWindow> {
    auto window = std::make_unique<TQtVideoWindow>(&view);
    made = window.get();
    return window;
  };
  struct Case {
    const char* name;
    bool shows;
  } cases[] = {{"text.mpg", false}, {"real.mpg", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZelDirectShowPlayer player(owner);
    ASSERT_EQ(player.Open(c.name), 1);
    ASSERT_NE(made, nullptr);
    player.SetSize(320, 240);  // as a script sizes its film
    player.Play();
    EXPECT_TRUE(made->Visible()) << "asked to show";
    const bool came = Eventually([&] {
      QApplication::processEvents();
      return !made->Widget()->isHidden();
    }, c.shows ? 10000 : 500);
    EXPECT_EQ(came, c.shows);
    if (c.shows) {
      EXPECT_FALSE(made->Picture().isNull());
    }
    player.Close();
    made = nullptr;
  }
  display.Finalize();
}

// A raw MPEG-1 video stream says nothing trustworthy about its length: the decoder's end of
// stream finishes it, so a script waiting on it goes on.
TEST_F(MoviePlayerTest, AFilmOfUnknownLengthFinishesAtItsEndOfStream) {
  MakeTestFilm(Film("raw.m1v"), 8, 25, false, 64, 48, "mpeg1video");
  TZelDirectShowPlayer player(Owner());
  ASSERT_EQ(player.Open("raw.m1v"), 1);
  player.Play();
  ASSERT_TRUE(Eventually([&] { return player.GetState() == 0; }));
  EXPECT_NEAR(player.GetDuration(), 320, 80);
}

TEST_F(MoviePlayerTest, SavedStateRoundTripsFieldByField) {
  MovieStateRecord r;
  r.X = -3, r.Y = 0x01020304, r.Width = 640, r.Height = 480, r.Name = "op.mpg";
  r.State = 2, r.Volume = 200, r.Position = 12300;
  TMemoryStream s;
  r.Write(s);
  ASSERT_EQ(s.Size(), MovieStateRecord::kBytes);
  const std::string bytes = s.AsString();
  EXPECT_EQ(bytes.substr(4, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes[16], 6);
  EXPECT_EQ(bytes.substr(17, 6), "op.mpg");
  s.Seek(0);
  MovieStateRecord back;
  ASSERT_TRUE(back.Read(s));
  EXPECT_EQ(back.Name, "op.mpg");
  EXPECT_EQ(back.Position, 12300);
  EXPECT_EQ(back.X, -3);

  // A length byte past the field is clamped; sizes are capped; a short record is refused.
  std::string bad = bytes;
  bad[16] = static_cast<char>(200);
  bad[8] = bad[9] = bad[10] = 0x7F;  // width 0x007F7F7F
  TMemoryStream badStream(bad.data(), bad.size());
  ASSERT_TRUE(back.Read(badStream));
  EXPECT_EQ(back.Name.size(), 127u);
  EXPECT_EQ(back.Width, 8192);
  TMemoryStream shortStream(bytes.data(), 155);
  EXPECT_FALSE(back.Read(shortStream));
  EXPECT_EQ(shortStream.Position(), 0u);
}

// The order in which a loaded record is applied.
class TRecordingPlayer : public TDirectShowPlayer {
 public:
  TRecordingPlayer(const TMovieOwner& o, std::vector<std::string>& calls) : TDirectShowPlayer(o), calls_(calls) {}
  int32_t Open(const std::filesystem::path& f) override {
    calls_.push_back("open");
    return TDirectShowPlayer::Open(f);
  }
  void Play() override { calls_.push_back("play"); TDirectShowPlayer::Play(); }
  void Pause() override { calls_.push_back("pause"); TDirectShowPlayer::Pause(); }
  void Stop() override { calls_.push_back("stop"); TDirectShowPlayer::Stop(); }
  void SetPosition(int32_t x, int32_t y) override {
    calls_.push_back("position " + std::to_string(x) + "," + std::to_string(y));
    TDirectShowPlayer::SetPosition(x, y);
  }
  void SetSize(int32_t w, int32_t h) override {
    calls_.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    TDirectShowPlayer::SetSize(w, h);
  }
  void SetVolume(int32_t v) override {
    calls_.push_back("volume " + std::to_string(v));
    TDirectShowPlayer::SetVolume(v);
  }
  void Seek(int32_t ms) override {
    calls_.push_back("seek " + std::to_string(ms));
    TDirectShowPlayer::Seek(ms);
  }

 private:
  std::vector<std::string>& calls_;
};

TEST_F(MoviePlayerTest, SaveAndLoadResumeAtTheSavedPlaceAndState) {
  MakeTestFilm(Film("save.mpg"), 375, 25, false, 16, 16);  // 15 s
  for (int32_t state : {2, 1, 0}) {
    TZelDirectShowPlayer saving(Owner());
    ASSERT_EQ(saving.Open("save.mpg"), 1);
    saving.SetPosition(10, 20);
    saving.SetSize(40, 30);
    saving.SetVolume(100);
    saving.Seek(12300);
    if (state == 2) saving.Play();
    if (state == 0) saving.Stop();
    TMemoryStream stream;
    saving.SaveState(&stream);
    ASSERT_EQ(stream.Size(), MovieStateRecord::kBytes);
    EXPECT_EQ(saving.Record().State, state);
    const int32_t savedAt = saving.Record().Position;
    EXPECT_GE(savedAt, 12300);

    std::vector<std::string> calls;
    TZelDirectShowPlayer loading(Owner());
    loading.MakePlayer = [&](const TMovieOwner& o) { return std::make_unique<TRecordingPlayer>(o, calls); };
    stream.Seek(0);
    ASSERT_TRUE(loading.LoadState(&stream));
    const char* last = state == 2 ? "play" : state == 1 ? "pause" : "stop";
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "open", "position 0,0", "size 16x16", "position 10,20", "size 40x30",
                         "volume 100", "seek " + std::to_string(savedAt), last}));
    EXPECT_EQ(loading.GetState(), state);
    EXPECT_GE(loading.GetPosition(), savedAt);
    EXPECT_EQ(loading.Record().Width, 40);
    EXPECT_EQ(loading.Record().Volume, 100);
    EXPECT_EQ(loading.Player()->DeviceVolume(), TDirectShowPlayer::VolumeToHundredthsDb(100));
  }
}

TEST_F(MoviePlayerTest, TheFilmsSoundReachesTheSoundDevice) {
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  MakeTestFilm(Film("tone.mpg"), 25, 25);
  TMovieOwner owner = Owner();
  owner.Sound = device.get();
  TZelDirectShowPlayer player(owner);
  ASSERT_EQ(player.Open("tone.mpg"), 1);
  player.Play();
  std::vector<float> heard;
  ASSERT_TRUE(Eventually([&] {
    for (float v : device->Render(1024)) heard.push_back(v);
    float peak = 0;
    for (float v : heard) peak = std::max(peak, std::abs(v));
    return peak > 0.2f;
  }));
}

// A film read through: in file order, or asking for sound first whenever the sound decoded
// lags the pictures decoded, as the player does.
struct TSoundFirstRun {
  std::vector<int64_t> pictures;
  size_t soundBytes = 0;
  int64_t worstLag = 0;  // how far the pictures decoded ran ahead of the sound decoded
  size_t mostKept = 0;
};
TSoundFirstRun PlaySoundFirst(const std::filesystem::path& file, bool soundFirst) {
  TSoundFirstRun run;
  TFilmDecoder decoder;
  EXPECT_TRUE(decoder.Open(file));
  int64_t pictureEnd = 0, soundEnd = 0;
  for (int i = 0; i < 10000; ++i) {
    const TFilmDecoder::TItem item = decoder.Next(soundFirst && soundEnd < pictureEnd);
    run.mostKept = std::max(run.mostKept, decoder.KeptPacketBytes());
    if (item == TFilmDecoder::TItem::End) break;
    if (item == TFilmDecoder::TItem::Video) {
      run.pictures.push_back(decoder.PictureTimeUs());
      pictureEnd = decoder.PictureTimeUs() + decoder.PictureDurationUs();
    } else {
      run.soundBytes += decoder.Sound().size();
      soundEnd = decoder.SoundTimeUs() +
                 static_cast<int64_t>(decoder.Sound().size() / 4) * 1000000 / 44100;
    }
    if (soundEnd < 2900000) run.worstLag = std::max(run.worstLag, pictureEnd - soundEnd);
  }
  return run;
}

// A program stream of flat pictures stores its sound well behind them. Asking for sound
// first reaches it without decoding the pictures in between, which wait undecoded and then
// come out all, in order; the sound comes out the same too.
TEST_F(MoviePlayerTest, SoundStoredBehindThePicturesIsReachedWithoutDecodingThem) {
  const std::filesystem::path file = Film("behind.mpg");
  ASSERT_NO_FATAL_FAILURE(MakeTestFilm(file, 75, 25, true, 320, 240, "mpeg", 1, false));
  const TSoundFirstRun plain = PlaySoundFirst(file, false), first = PlaySoundFirst(file, true);
  ASSERT_EQ(plain.pictures.size(), 75u);
  EXPECT_GT(plain.worstLag, 300000) << "the fixture stores its sound behind its pictures";
  EXPECT_EQ(plain.mostKept, 0u);
  EXPECT_EQ(first.pictures, plain.pictures);
  EXPECT_EQ(first.soundBytes, plain.soundBytes);
  EXPECT_LE(first.worstLag, 100000) << "a picture and a piece of sound at most";
  EXPECT_GT(first.mostKept, 0u);
  EXPECT_LE(first.mostKept, TFilmDecoder::kMaxKeptPacketBytes);
}

// Sound that cannot be decoded does not cost the pictures: asking for it first still gives
// every picture.
TEST_F(MoviePlayerTest, SoundThatCannotBeDecodedLeavesThePicturesWhole) {
  const std::filesystem::path file = Film("badsound.mpg");
  ASSERT_NO_FATAL_FAILURE(MakeTestFilm(file, 75, 25, true, 320, 240, "mpeg", 1, false));
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Every audio packet's payload (past room for any header) becomes noise.
  uint32_t seed = 12345;
  int damaged = 0;
  for (size_t i = 0; i + 6 < bytes.size(); ++i) {
    if (bytes.compare(i, 4, std::string("\0\0\1\xC0", 4)) != 0) continue;
    const size_t length = (uint8_t(bytes[i + 4]) << 8) | uint8_t(bytes[i + 5]);
    for (size_t k = i + 6 + 24; k < std::min(bytes.size(), i + 6 + length); ++k) {
      seed = seed * 1664525u + 1013904223u;
      bytes[k] = static_cast<char>(seed >> 24);
    }
    ++damaged;
  }
  ASSERT_GT(damaged, 10);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  const TSoundFirstRun plain = PlaySoundFirst(file, false), first = PlaySoundFirst(file, true);
  ASSERT_EQ(plain.pictures.size(), 75u);
  EXPECT_EQ(first.pictures, plain.pictures);
  EXPECT_GT(first.mostKept, 0u) << "pictures were kept while the sound was looked for";
}

// The loopback device, with its films' voices counting the sound queued to them.
class TCountingSound : public TSoundDevice {
 public:
  explicit TCountingSound(TSoundDevice& device) : device_(device) {}
  std::shared_ptr<TSoundBuffer> CreateBuffer(const void* pcm, size_t bytes) override {
    return device_.CreateBuffer(pcm, bytes);
  }
  void Attach(int c, std::shared_ptr<TSoundBuffer> b) override { device_.Attach(c, std::move(b)); }
  void Play(int c, bool loop, uint32_t offset) override { device_.Play(c, loop, offset); }
  void Stop(int c) override { device_.Stop(c); }
  void SetVolume(int c, int32_t db) override { device_.SetVolume(c, db); }
  TSoundChannelStatus Status(int c) override { return device_.Status(c); }
  void StartStream(int c, uint32_t half, TFill fill) override {
    device_.StartStream(c, half, std::move(fill));
  }
  void StopStream() override { device_.StopStream(); }
  bool StreamCursor(uint32_t& cursor, uint32_t& size) override {
    return device_.StreamCursor(cursor, size);
  }
  std::unique_ptr<TSoundVoice> OpenVoice() override {
    struct TVoice : TSoundVoice {
      std::unique_ptr<TSoundVoice> voice;
      std::atomic<size_t>* queued;
      void Queue(const void* pcm, size_t bytes) override {
        *queued += bytes;
        voice->Queue(pcm, bytes);
      }
      size_t Pending() override { return voice->Pending(); }
      void SetPaused(bool paused) override { voice->SetPaused(paused); }
      void Flush() override {
        *queued = 0;
        voice->Flush();
      }
      void SetVolume(int32_t db) override { voice->SetVolume(db); }
    };
    auto voice = std::make_unique<TVoice>();
    voice->voice = device_.OpenVoice();
    voice->queued = &queued_;
    return voice->voice ? std::move(voice) : nullptr;
  }
  size_t Queued() const { return queued_; }

 private:
  TSoundDevice& device_;
  std::atomic<size_t> queued_{0};
};

// Where the file stores the sound a second behind the pictures, the player still decodes it as
// far ahead of the clock as the pictures, with no more pictures waiting than that.
TEST_F(MoviePlayerTest, SoundStoredLateInTheFileIsStillDecodedAheadOfTheClock) {
  auto device = OpenLoopbackSoundDevice();
  ASSERT_NE(device, nullptr);
  TCountingSound sound(*device);
  ASSERT_NO_FATAL_FAILURE(MakeTestFilm(Film("late.mpg"), 100, 25, true, 320, 240));
  TMovieOwner owner = Owner();
  owner.Sound = &sound;
  TDirectShowPlayer player(owner);
  ASSERT_EQ(player.Open(Film("late.mpg")), 1);
  player.Seek(2000);  // the clock stands there
  const int64_t pictureBytes = player.WaitDecodedAhead(10000);
  ASSERT_GE(pictureBytes, 0);
  const int64_t lead = TDirectShowPlayer::kDecodeAheadUs;
  EXPECT_GE(static_cast<int64_t>(sound.Queued()), lead * 44100 / 1000000 * 4)
      << "sound from the clock on, as far ahead as the pictures";
  EXPECT_LE(pictureBytes / (320 * 240 * 2), lead * 25 / 1000000 + 1);
}

// Damaged films: truncated and with bytes changed, opened and played to their end or a short
// while; nothing may crash or hang. (A longer run of the same is the fuzz target.)
TEST_F(MoviePlayerTest, DamagedFilmsNeitherCrashNorHang) {
  MakeTestFilm(Film("good.mpg"), 12, 25);
  std::string good;
  {
    std::ifstream in(Film("good.mpg"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 1000u);
  std::vector<std::string> damaged;
  for (size_t keep : {size_t{0}, size_t{4}, size_t{100}, good.size() / 3, good.size() - 7})
    damaged.push_back(good.substr(0, keep));
  uint32_t seed = 12345;
  for (int i = 0; i < 12; ++i) {
    std::string d = good;
    for (int k = 0; k < 1 + i * 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      d[(seed >> 8) % d.size()] = static_cast<char>(seed >> 24);
    }
    damaged.push_back(d);
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    std::ofstream(Film("bad.mpg"), std::ios::binary | std::ios::trunc) << damaged[i];
    TZelDirectShowPlayer player(Owner());
    ASSERT_EQ(player.Open("bad.mpg"), 1);
    player.Play();
    player.Seek(200);
    ASSERT_TRUE(Eventually([&] { return player.GetState() == 0; })) << i;
    player.Close();
  }
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// A flat MPEG-2 film (MPEG-1 cannot describe a side above 4095) of the given picture size.
void MakeFlatFilm(const std::filesystem::path& path, int32_t width, int32_t height, int32_t frames,
                  const std::string& container = "mpeg") {
  std::filesystem::create_directories(path.parent_path());
  TFilmSpec spec;
  spec.Width = width;
  spec.Height = height;
  spec.Frames = frames;
  spec.Sound = false;
  spec.Mpeg2 = true;
  spec.Quantiser = 31;
  spec.Container = container;
  std::string error;
  ASSERT_TRUE(WriteFilm(path.string(), spec,
                        [](int32_t n, std::vector<uint32_t>& px) {
                          std::fill(px.begin(), px.end(), FrameColour(n));
                        },
                        nullptr, &error))
      << error;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A few bytes may declare a picture of any size: past 4096 a side the film cannot be played,
// whether the size stands in its header or a picture grows to it mid-film.
TEST_F(MoviePlayerTest, PicturesPastTheSizeLimitMakeAFilmThatCannotBePlayed) {
  struct TCase {
    int32_t width, height;
    bool plays;
  };
  const TCase cases[] = {
      {8192, 16, false}, {16, 8192, false}, {4160, 4160, false}, {4098, 4096, false},
      {4096, 16, true},  {16, 4096, true},  {64, 48, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::filesystem::path file = Film("size.mpg");
    std::filesystem::remove(file);
    ASSERT_NO_FATAL_FAILURE(MakeFlatFilm(file, c.width, c.height, 2));
    EXPECT_LT(std::filesystem::file_size(file), 1u << 20) << "a small file";
    TFilmDecoder decoder;
    ASSERT_EQ(decoder.Open(file), c.plays);
    if (c.plays) {
      EXPECT_EQ(decoder.Width(), c.width);
      EXPECT_EQ(decoder.Next(), TFilmDecoder::TItem::Video);
    }
    // Through the player: opened as its Open answers, but never playing.
    TZelDirectShowPlayer player(Owner());
    EXPECT_EQ(player.Open("size.mpg"), 1);
    if (!c.plays) {
      player.Play();
      EXPECT_EQ(player.GetState(), 0);
      EXPECT_EQ(player.GetDuration(), 0);
      EXPECT_EQ(player.Record().Width, 0);
    }
    player.Close();
  }

  // An honest stream followed by one of 8192 x 16: small pictures come, then the film ends.
  ASSERT_NO_FATAL_FAILURE(MakeFlatFilm(Film("a.m2v"), 64, 48, 3, "mpeg2video"));
  ASSERT_NO_FATAL_FAILURE(MakeFlatFilm(Film("b.m2v"), 8192, 16, 3, "mpeg2video"));
  const std::string grown = ReadAll(Film("a.m2v")) + ReadAll(Film("b.m2v"));
  TFilmDecoder decoder;
  ASSERT_TRUE(decoder.OpenMemory(reinterpret_cast<const uint8_t*>(grown.data()), grown.size()));
  int pictures = 0;
  for (int i = 0; i < 100; ++i) {
    const TFilmDecoder::TItem item = decoder.Next();
    if (item == TFilmDecoder::TItem::End) break;
    ASSERT_EQ(item, TFilmDecoder::TItem::Video);
    ASSERT_LE(decoder.Picture()->width, TFilmDecoder::kMaxSide);
    ++pictures;
  }
  EXPECT_GE(pictures, 1) << "the honest part plays";
  EXPECT_EQ(decoder.Next(), TFilmDecoder::TItem::End);
}

// The pictures decoded ahead of a standing clock are bounded in bytes as well as in time and
// number: the lead of a 60-picture film of large pictures would pass the byte bound.
TEST_F(MoviePlayerTest, PicturesDecodedAheadStayWithinTheirBounds) {
  struct TCase {
    int32_t width, height;
    bool bound;  // whether the byte bound, not the count or the time, stops the decoder
    bool timed;  // whether the pictures are large enough to count them by their bytes
  };
  const TCase cases[] = {
      {2048, 2048, true, false}, {4096, 1024, true, false}, {320, 240, false, true},
      {64, 48, false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::filesystem::path file = Film("ahead.mpg");
    std::filesystem::remove(file);
    {
      std::filesystem::create_directories(file.parent_path());
      TFilmSpec spec;
      spec.Width = c.width;
      spec.Height = c.height;
      spec.Frames = 40;
      spec.FramesPerSecond = 60;
      spec.Sound = false;
      spec.Mpeg2 = true;
      spec.Quantiser = 31;
      std::string error;
      ASSERT_TRUE(WriteFilm(file.string(), spec,
                            [](int32_t n, std::vector<uint32_t>& px) {
                              std::fill(px.begin(), px.end(), FrameColour(n));
                            },
                            nullptr, &error))
          << error;
    }
    TDirectShowPlayer player(Owner());
    ASSERT_EQ(player.Open(file), 1);
    const int64_t bytes = player.WaitDecodedAhead(20000);
    ASSERT_GE(bytes, 0);
    // Each 4:2:0 picture is one and a half bytes a pixel, with some padding.
    const int64_t picture = int64_t{c.width} * c.height * 2;
    const int64_t bound = static_cast<int64_t>(TDirectShowPlayer::kMaxQueuedPictureBytes);
    EXPECT_LT(bytes, bound + picture) << "at most one picture past the bound";
    if (c.bound) {
      EXPECT_GE(bytes, bound) << "the bound, not the count, stopped the decoder";
      EXPECT_GT(TDirectShowPlayer::kDecodeAheadUs * 60 / 1000000 * picture * 3 / 4, bound)
          << "the film would pass it";
    }
    if (c.timed) {
      // No more pictures wait than the lead holds (and the one that passed it); counted at two
      // bytes a pixel, whatever padding the decoder gives them.
      const int64_t lead = TDirectShowPlayer::kDecodeAheadUs * 60 / 1000000;
      EXPECT_LE(bytes / picture, lead + 1) << bytes << " bytes";
    }
    // The film still plays to its end.
    player.Play();
    ASSERT_TRUE(Eventually([&] { return player.GetState() == 0; }, 30000));
    EXPECT_TRUE(player.IsFinished());
    player.Close();
  }
}

}  // namespace
}  // namespace zel::test
