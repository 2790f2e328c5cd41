#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace zel::test {

// How far this process's resident memory rises while one case runs. The kernel's high-water
// mark is set back to what is resident when the watch starts, so that a higher peak left by an
// earlier case cannot hide this case's growth, as a difference of the process-wide peak
// (getrusage's ru_maxrss) would.
class TResidentWatch {
 public:
  TResidentWatch() { Restart(); }

  // Starts again from what is resident now.
  void Restart() {
    const int64_t before = Field("VmHWM:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    start_ = Field("VmRSS:");
    mark_ = Field("VmHWM:");
    // Other threads may take a little between the two reads; an old peak is further above.
    reset_ = start_ >= 0 && mark_ >= 0 && mark_ <= start_ + kSlackKb;
    if (!reset_) mark_ = before;
  }

  // Whether the kernel set its mark back (Linux 4.0 and later).
  bool Reset() const { return reset_; }

  // KiB the resident memory rose to above where the watch started, at its highest. Where the
  // mark could not be set back, only what rose above the earlier peak is seen.
  int64_t GrowthKb() const {
    const int64_t now = Field("VmHWM:");
    if (now < 0) return 0;
    return now - (reset_ ? start_ : mark_);
  }

 private:
  static constexpr int64_t kSlackKb = 8 * 1024;

  // A "Name:  123 kB" line of /proc/self/status in KiB; -1 when it is missing.
  static int64_t Field(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::strlen(key)));
    return -1;
  }

  int64_t start_ = 0, mark_ = 0;
  bool reset_ = false;
};

}  // namespace zel::test
