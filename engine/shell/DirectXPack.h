#pragma once

namespace zel {

class TDisplay;

// The display-mode holder: owns the switch between windowed and full-screen presentation of
// the main window's frame. This first form only keeps the display it was made with.
class TDirectXPack {
 public:
  explicit TDirectXPack(TDisplay* display) : display_(display) {}
  TDisplay* Display() const { return display_; }

 private:
  TDisplay* display_;
};

// Records the desktop size the display modes are chosen against.
void RecordDesktopSize(int width, int height);

}  // namespace zel
