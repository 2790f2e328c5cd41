/*
 * Drives loaded animations through Advance and checks clocks, waits, events and motion switches,
 * plus the values InterpolateLayer computes between keyframes. RecordingSound stands in for the
 * sound object and logs each static-channel call with the clock of layer 0. WithSound loads a file
 * first and then adds one decoded sound item. UseRandomTable fills the random table with a single
 * value, which makes random waits and shaking predictable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/anim/AnimationBMP.h"
#include "engine/anim/AnimationFixtures.h"
#include "engine/shell/MathTables.h"

namespace zel {
namespace {

using test::Key;
using test::LoadBytes;
using test::MakeLayer;
using test::OneMotion;

// Records the static-channel calls of keyframe sounds, with the clock of layer 0 at each play.
class RecordingSound : public TAnimationSound {
 public:
  // One logged call: its kind, channel, a name for loads, and a value that is the group, volume or
  // loop flag (0 for stops).
  struct Call {
    std::string what;
    int32_t channel = 0;
    std::string name;
    int32_t value = 0;
    double clock = 0;
  };
  // Set by WithSound only after loading, so calls made while loading record clock 0.
  const TAnimationBMP* anim = nullptr;
  std::vector<Call> calls;
  double level = 0;

  // A bank of eight channels, so the sound test's channel 3 + 9 = 12 lies outside it.
  int32_t StaticChannelCount() override { return 8; }
  bool LoadStatic(int32_t channel, TMemoryStream& pcm, std::string_view name,
                  int32_t group) override {
    calls.push_back({"load", channel, std::string(name), group, Clock()});
    return true;
  }
  void SetStaticVolume(int32_t channel, int32_t volume) override {
    calls.push_back({"volume", channel, "", volume, Clock()});
  }
  void PlayStatic(int32_t channel, bool loop, int32_t) override {
    calls.push_back({"play", channel, "", loop ? 1 : 0, Clock()});
  }
  void StopStatic(int32_t channel) override { calls.push_back({"stop", channel, "", 0, Clock()}); }
  // The same level is returned for every stream. The tests set it before each level check.
  double GetStreamLevel(int32_t) override { return level; }

  std::vector<double> PlayClocks() const {
    std::vector<double> out;
    for (const Call& c : calls)
      if (c.what == "play") out.push_back(c.clock);
    return out;
  }

 private:
  double Clock() const { return anim ? anim->Clock[0] : 0; }
};

// An animation from a file with the sound object and one decoded sound item.
std::unique_ptr<TAnimationBMP> WithSound(const abmp::File& f, const std::string& name,
                                         RecordingSound& sound) {
  auto a = std::make_unique<TAnimationBMP>(&sound);
  TMemoryStream s(abmp::Write(f));
  EXPECT_TRUE(a->LoadAnimation(&s, name));
  sound.anim = a.get();
  // The item is added after loading, so the file itself needs no sound. Sound events with index 0
  // pick it. Loading it uses the animation name plus the display name, "snd\\voice" + "beep".
  auto item = std::make_unique<TABMPSoundData10>("SndDat0", a->Sounds.get());
  item->DisplayName = "beep";
  item->Pcm = TWaveHandle(std::make_unique<TMemoryStream>(Bytes(16, 0)));
  a->Sounds->Items.push_back(std::move(item));
  return a;
}

// A kind 1 keyframe with an event and up to four parameter bytes.
AbmpKeyframe EventKey(int32_t time, uint8_t event, uint8_t p1 = 0, uint8_t p2 = 0,
                      uint8_t p3 = 0, uint8_t p4 = 0) {
  AbmpKeyframe k = Key(time, 1);
  k.Event = event;
  k.Param = {p1, p2, p3, p4};
  return k;
}

// 1024 copies of value as 32-bit little-endian words. SetRandomIndex(0) makes reading start at the
// first word.
void UseRandomTable(int32_t value) {
  Bytes table;
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 4; ++b) table.push_back(static_cast<uint8_t>(value >> (8 * b)));
  TMemoryStream s(table);
  ASSERT_TRUE(LoadRandomTable(&s));
  SetRandomIndex(0);
}

// Advance splits time into steps of at most 50 ms of animation time. Speed 0.5 turns 120 into 60,
// stepped as 50 and 60. Speed 2 turns it into 240, stepped as 50, 100, 150, 200 and 240. One sound
// plays per step, at the keyframe where the step ends.
TEST(AnimationPlayback, FramesRunInStepsOfAtMost50Ms) {
  // A sound keyframe every 10 ms: each step plays the one its clock lands on.
  std::vector<AbmpKeyframe> keys;
  for (int t = 0; t <= 500; t += 10) keys.push_back(EventKey(t, t == 0 ? 0 : 8, 0));
  struct Case {
    double speed;
    std::vector<double> clocks;
  };
  const Case cases[] = {{1.0, {50, 100, 120}}, {0.5, {50, 60}}, {2.0, {50, 100, 150, 200, 240}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    RecordingSound sound;
    auto a = WithSound(OneMotion({MakeLayer("L", keys)}), "steps.b", sound);
    a->Advance(0, false, nullptr);  // nothing happens without time
    a->Speed = c.speed;
    a->Advance(120, false, nullptr);
    EXPECT_EQ(sound.PlayClocks(), c.clocks);
  }
}

TEST(AnimationPlayback, WaitsHoldTheClock) {
  auto a = LoadBytes(abmp::Write(OneMotion({MakeLayer("L", {Key(0, 2), Key(3000, 2)})})), "w.b");
  // The wait is spent before the clock moves. 100 less 50 leaves 50. The new wait of 30 is then
  // used up within the next 50, leaving 20 for the clock.
  a->SetLayerWait(0, 100);
  a->Advance(50, false, nullptr);
  EXPECT_EQ(a->Clock[0], 0);
  EXPECT_EQ(a->Wait[0], 50);
  a->SetLayerWait(0, 30);
  a->Advance(50, false, nullptr);
  EXPECT_EQ(a->Clock[0], 20);
  EXPECT_EQ(a->Wait[0], 0);
  // The clock stops at the last keyframe, and the motion is then finished.
  EXPECT_FALSE(a->IsFinished());
  a->Advance(5000, false, nullptr);
  EXPECT_EQ(a->Clock[0], 3000);
  EXPECT_TRUE(a->IsFinished());
  a->SeekLayer(0, 1200);
  EXPECT_EQ(a->Clock[0], 1200);
  // With layer -1, Clock[255] takes the value as well.
  a->SeekLayer(-1, 700);
  EXPECT_EQ(a->Clock[255], 700);
}

// Layer 1 runs with no events, so its clock shows whether an event reached every layer.
TEST(AnimationPlayback, EventTable) {
  UseRandomTable(12345);  // TableRandom(n) = 12345 mod n
  struct Case {
    const char* what;
    std::vector<AbmpKeyframe> keys;  // layer 0; layer 1 runs 0..10000 with no events
    double advance;
    double clock0, clock1, wait0;
    int32_t motion;
  };
  // Event 6 waits 2 s less the 50 ms overshoot, which is 1950. Event 9 waits 12345 % 2000 = 345
  // and event 3 waits 12345 % 20000 = 12345. For event 13, layer 0 reaches 50, waits 50 ms,
  // reaches 150 after 200 ms, sets both clocks to 150 and runs the remaining 100 ms to 250. Event
  // 12 gives 3 s plus the 20 ms overshoot, 3020.
  const Case cases[] = {
      {"1 jumps back keeping the overshoot", {Key(0, 1), EventKey(100, 1, 0), Key(1000, 1)},
       120, 20, 120, 0, 0},
      {"1 to itself freezes", {Key(0, 1), EventKey(100, 1, 1), Key(1000, 1)}, 300, 100, 300, 0,
       0},
      {"1 past the keyframes is clamped to the last", {Key(0, 1), EventKey(100, 1, 200), Key(1000, 1)},
       120, 1000, 120, 0, 0},
      {"3 random wait in seconds", {Key(0, 1), EventKey(100, 3, 20), Key(1000, 1)}, 100, 100,
       100, 12345 % 20000, 0},
      {"6 fixed wait in seconds", {Key(0, 1), EventKey(100, 6, 2), Key(1000, 1)}, 150, 100, 150,
       1950, 0},
      {"9 random wait in 10 ms", {Key(0, 1), EventKey(100, 9, 200), Key(1000, 1)}, 100, 100, 100,
       12345 % 2000, 0},
      {"10 fixed wait in 10 ms", {Key(0, 1), EventKey(100, 10, 7), Key(1000, 1)}, 100, 100, 100,
       70, 0},
      {"7 sends every layer to its end", {Key(0, 1), EventKey(100, 7), Key(1000, 1)}, 100, 1000,
       10000, 0, 0},
      {"12 sets every clock in seconds", {Key(0, 1), EventKey(100, 12, 3), Key(5000, 1)}, 120,
       3020, 3020, 0, 0},
      {"13 sets every clock to this one",
       {Key(0, 1), EventKey(50, 10, 5), EventKey(150, 13), Key(1000, 1)}, 300, 250, 250, 0, 0},
      {"5 switches the motion and keeps the overshoot", {Key(0, 1), EventKey(100, 5, 1), Key(1000, 1)},
       120, 20, 20, 0, 1},
      {"5 past the motions keeps the motion", {Key(0, 1), EventKey(100, 5, 9), Key(1000, 1)},
       120, 140, 140, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRandomIndex(0);
    abmp::File f = OneMotion({MakeLayer("A", c.keys), MakeLayer("B", {Key(0, 1), Key(10000, 1)})});
    abmp::Motion other;
    other.name = "Other";
    other.layers.push_back(MakeLayer("A", {Key(0, 1), Key(2000, 1)}));
    other.layers.push_back(MakeLayer("B", {Key(0, 1), Key(2000, 1)}));
    f.motions.push_back(other);
    auto a = LoadBytes(abmp::Write(f), "events.b");
    a->Advance(c.advance, false, nullptr);
    EXPECT_EQ(a->GetMotion(), c.motion);
    EXPECT_DOUBLE_EQ(a->Clock[0], c.clock0);
    EXPECT_DOUBLE_EQ(a->Clock[1], c.clock1);
    EXPECT_DOUBLE_EQ(a->Wait[0], c.wait0);
  }
}

// The event 8 parameters are sound 0, volume 100, loop 1 and channel offset 2. With
// FirstStaticChannel 3 that is channel 5, and the volume is 100 * 128 / 255 = 50. Event 11 with
// offset 2 stops that channel again. All four calls happen within the first 100 ms, because the
// keyframe at 100 is included.
TEST(AnimationPlayback, SoundEventsAndLevelJumps) {
  RecordingSound sound;
  abmp::File f = OneMotion({MakeLayer(
      "L", {Key(0, 1), EventKey(50, 8, 0, 100, 1, 2), EventKey(100, 11, 2),
            EventKey(150, 8, 5), EventKey(200, 8, 0, 0, 0, 9), EventKey(250, 4, 7, 0),
            Key(300, 1), Key(350, 1), Key(1000, 1)})});
  auto a = WithSound(f, "snd\\voice.b", sound);
  a->FirstStaticChannel = 3;
  a->Volume = 128;
  a->Advance(100, false, nullptr);
  ASSERT_EQ(sound.calls.size(), 4u);
  EXPECT_EQ(sound.calls[0].what, "load");
  EXPECT_EQ(sound.calls[0].channel, 5);  // first static channel + p4
  EXPECT_EQ(sound.calls[0].name, "snd\\voicebeep");
  EXPECT_EQ(sound.calls[0].value, 2);  // sound group
  EXPECT_EQ(sound.calls[1].what, "volume");
  EXPECT_EQ(sound.calls[1].value, 100 * 128 / 255);
  EXPECT_EQ(sound.calls[2].what, "play");
  EXPECT_EQ(sound.calls[2].value, 1);  // looped
  EXPECT_EQ(sound.calls[3].what, "stop");
  EXPECT_EQ(sound.calls[3].channel, 5);
  // Sound 5 does not exist and channel 3 + 9 lies outside the bank: nothing.
  a->Advance(100, false, nullptr);
  EXPECT_EQ(sound.calls.size(), 4u);
  // Level jump with threshold 0 compares against 32: 32/255 stays, 33/255 jumps to 350.
  sound.level = 32.0 / 255;
  EXPECT_EQ(a->GetStreamLevel(), 32);
  a->Advance(50, false, nullptr);
  EXPECT_EQ(a->Clock[0], 250);
  sound.level = 33.0 / 255;
  a->Advance(10, false, nullptr);
  EXPECT_EQ(a->Clock[0], 360);
  a->LevelGain = 2;
  // LevelGain scales the level, giving 33 * 2 = 66.
  EXPECT_EQ(a->GetStreamLevel(), 66);
}

// Advance with its second argument true moves the clocks to the given time. Layer 1 stops at its
// last keyframe, 2200, and the event at 2000 fires once. A second call fires nothing new.
TEST(AnimationPlayback, SetModeFiresTheEnteringEventsOnce) {
  RecordingSound sound;
  auto a = WithSound(OneMotion({MakeLayer("L", {Key(0, 1), EventKey(2000, 8), Key(3000, 1)}),
                                MakeLayer("M", {Key(0, 1), Key(2200, 1)})}),
                     "setmode.b", sound);
  a->Advance(2500, true, nullptr);
  EXPECT_EQ(a->Clock[0], 2500);
  EXPECT_EQ(a->Clock[1], 2200);
  EXPECT_EQ(sound.PlayClocks().size(), 1u);
  a->Advance(2500, true, nullptr);
  EXPECT_EQ(sound.PlayClocks().size(), 1u);
  // A motion set anew fires them again; restored clocks synchronised first do not.
  a->SetMotion(0);
  a->Advance(2500, true, nullptr);
  EXPECT_EQ(sound.PlayClocks().size(), 2u);
  // The clocks are placed at 2500 and the keyframe indexes are synchronised before advancing. The
  // event at 2000 is then already behind and does not play again.
  a->SetMotion(0);
  a->SeekLayer(-1, 2500);
  a->SyncKeyIndexes();
  a->Advance(10, false, nullptr);
  EXPECT_EQ(sound.PlayClocks().size(), 2u);
}

// Only the layer with event 2 among its keyframes starts at the day fraction, 0.25. The other
// layer starts at 0. The saved function is put back at the end.
TEST(AnimationPlayback, DayFractionStartsMarkedLayers) {
  auto saved = AnimationDayFraction;
  AnimationDayFraction = [] { return 0.25; };
  auto a = LoadBytes(abmp::Write(OneMotion({MakeLayer("L", {Key(0, 1), EventKey(10, 2)}),
                                            MakeLayer("M", {Key(0, 1)})})),
                     "day.b");
  a->SetMotion(0);
  EXPECT_EQ(a->Clock[0], 0.25);
  EXPECT_EQ(a->Clock[1], 0);
  AnimationDayFraction = saved;
}

// X runs from 0 to 100 over 1000 ms and is checked at 500. Curve 3 eases out: 100 * (1 - 0.5^2.4)
// is about 81.05. Curve 4 mirrors it. shake is about (10 - 20) * 0.5 = -5, so curve 6 is about
// 76.05. 0x81 gives the same 50 as curve 1, and curve 7 gives the 0 of curve 0.
TEST(AnimationInterpolation, CurvesAtTheMiddle) {
  UseRandomTable(4194303);  // TableRandomFloat(x) = x / 4 (nearly)
  const double shake = (4194303.0 * 40 / 16777215 - 20) * 0.5;
  struct Case {
    uint8_t curve;
    double x;
  };
  const double easeOut = 100 * (1 - std::pow(0.5, 2.4));
  const Case cases[] = {{0, 0},     {1, 50},          {2, 50}, {3, easeOut}, {4, 100 - easeOut},
                        {5, 50},    {6, easeOut + shake}, {0x81, 50}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.curve));
    // Each case restarts the table so curve 6 reads the same random value.
    SetRandomIndex(0);
    TABMPLayer10 l("L", nullptr);
    AbmpKeyframe a = Key(0, 2, 0);
    a.PosCurve = c.curve;
    AbmpKeyframe b = Key(1000, 2, 100);
    l.Keys = {a, b};
    const LayerState s = InterpolateLayer(l, 500);
    EXPECT_NEAR(s.X, c.x, 1e-9);
  }
}

// Halfway between the keyframes: Width (50 + 200) / 2 = 125 percent gives 1.25. Rotation 45
// degrees gives 0.125 turns. ValueA 500.5 rounds to 501, and each colour channel 0xFF * 128 / 255
// gives 0x80.
TEST(AnimationInterpolation, BytesColoursZoomsAndRotation) {
  TABMPLayer10 l("L", nullptr);
  AbmpKeyframe a = Key(0, 4);
  a.ColourCurve = 1;
  a.PosCurve = 1;
  a.IndexCurve = 1;
  a.Alpha = 0;
  a.MultiplyColour = 0x000000;
  a.Width = 50;
  a.Rotation = 0;
  a.ValueA = 0;
  a.Image1 = 0;
  a.Blend = 0x83;  // high bit ignored: screen
  AbmpKeyframe b = Key(1000, 4);
  b.Alpha = 255;
  b.MultiplyColour = 0xFF00FF;
  b.Width = 200;
  b.Rotation = 90;
  b.ValueA = 1001;
  b.Image1 = 3;
  l.Keys = {a, b};
  const LayerState s = InterpolateLayer(l, 500);
  EXPECT_EQ(s.Alpha, 128);                      // 127.5 rounds away from zero
  EXPECT_EQ(s.MultiplyColour, 0x800080u);       // weight 128 of 255
  EXPECT_DOUBLE_EQ(s.Width, 1.25);              // zoom factor
  EXPECT_DOUBLE_EQ(s.Rotation, 0.125);          // turns
  EXPECT_EQ(s.ValueA, 501);                     // value curve 1 by default, rounded
  EXPECT_EQ(s.Image1, 2);                       // 1.5 rounds up
  EXPECT_EQ(s.Mode, 4);
  EXPECT_EQ(s.RawBlend, 0x83);
  // Before the first keyframe nothing is shown; past the last the last holds.
  l.Keys[0].Time = 100;
  EXPECT_EQ(InterpolateLayer(l, 50).Kind, 0);
  EXPECT_DOUBLE_EQ(InterpolateLayer(l, 5000).Width, 2.0);
  // Equal times never divide.
  l.Keys[1].Time = 100;
  EXPECT_EQ(InterpolateLayer(l, 100).Alpha, 255);
}

}  // namespace
}  // namespace zel
