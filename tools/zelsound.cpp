// Makes the demo game's sounds: "bgm.ogg", a looping tune whose "COMMENT" tag sends the play
// from 8 s back to 2 s, "click.wav", a short click, and "voice.ogg", a short voice line (four
// sung syllables). Usage: zelsound <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/OggMaker.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979;

// A note of the tune at time t (seconds): a plucked tone with a soft decay.
float Tone(double frequency, double t) {
  const double envelope = std::exp(-3.0 * t) * std::min(1.0, t * 200.0);
  return static_cast<float>(envelope * (0.6 * std::sin(2 * kPi * frequency * t) +
                                        0.2 * std::sin(4 * kPi * frequency * t)));
}

// Two seconds of introduction, then a six-second phrase that the loop point repeats; half a
// second of tail after the loop point that is never heard while the loop holds.
float Tune(long frame, int channel) {
  static const double kIntro[] = {261.63, 329.63, 392.00, 523.25};
  static const double kPhrase[] = {440.00, 392.00, 349.23, 329.63, 293.66, 329.63,
                                   349.23, 392.00, 440.00, 523.25, 493.88, 392.00};
  const double t = double(frame) / kRate;
  double frequency, start;
  if (t < 2.0) {
    const int i = static_cast<int>(t / 0.5);
    frequency = kIntro[i];
    start = i * 0.5;
  } else {
    const int k = static_cast<int>((t - 2.0) / 0.5);
    frequency = kPhrase[k % 12];
    start = 2.0 + k * 0.5;
  }
  const double bass = 0.15 * std::sin(2 * kPi * frequency / 2 * t);
  const float v = 0.55f * Tone(frequency, t - start) + static_cast<float>(bass);
  return channel == 0 ? v : 0.9f * v;
}

// A voice line of 1.2 s: four syllables on a falling pitch, each a buzz with two vowel
// formants, so that it sounds like speech more than a tone.
float Voice(long frame, int /*channel*/) {
  static const double kPitch[] = {230.0, 260.0, 220.0, 180.0};
  static const double kFormant[][2] = {{800, 1200}, {300, 2300}, {500, 900}, {350, 1900}};
  const double t = double(frame) / kRate;
  const int syllable = std::min(3, static_cast<int>(t / 0.3));
  const double local = t - syllable * 0.3;
  const double envelope = std::sin(kPi * std::min(1.0, local / 0.28));
  double v = 0;
  for (int h = 1; h <= 12; ++h) {
    const double f = kPitch[syllable] * h;
    double gain = 0;
    for (const double formant : kFormant[syllable])
      gain += 1.0 / (1.0 + std::pow((f - formant) / 150.0, 2));
    v += gain * std::sin(2 * kPi * f * t) / h;
  }
  return static_cast<float>(0.35 * envelope * v);
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

std::vector<uint8_t> ClickWave() {
  const int frames = kRate / 12;
  std::vector<uint8_t> out;
  auto u16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  };
  auto id = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
  id("RIFF");
  u32(36 + frames * 4);
  id("WAVE");
  id("fmt ");
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  id("data");
  u32(frames * 4);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / kRate;
    const double v = std::exp(-60.0 * t) * std::sin(2 * kPi * 1800 * t) * 0.7;
    const auto s = static_cast<int16_t>(std::lround(v * 32767));
    u16(static_cast<uint16_t>(s));
    u16(static_cast<uint16_t>(s));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelsound <output folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::vector<uint8_t> bgm =
      zel::MakeOgg(kRate, 2, static_cast<long>(8.5 * kRate), {"TITLE=zelvarine demo", "COMMENT=*looptime,0,2.0,8.0,-1"}, Tune);
  const std::vector<uint8_t> click = ClickWave();
  const std::vector<uint8_t> voice =
      zel::MakeOgg(kRate, 1, static_cast<long>(1.2 * kRate), {"TITLE=zelvarine demo voice"}, Voice);
  if (bgm.empty() || voice.empty() || !WriteFile(folder / "voice.ogg", voice.data(), voice.size()) || !WriteFile(folder / "bgm.ogg", bgm.data(), bgm.size()) ||
      !WriteFile(folder / "click.wav", click.data(), click.size())) {
    std::fprintf(stderr, "zelsound: cannot write the sounds into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
