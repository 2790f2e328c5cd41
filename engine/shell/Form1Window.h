#pragma once

#include <QWidget>

#include "engine/shell/Form1.h"
#include "platform/Display.h"

namespace zel {

// The main window: a fixed-size window whose client area shows the display's frame. It hands
// close requests, keys and minimise changes to the window logic (TForm1).
class TForm1Window : public QWidget, public IMainWindow {
  Q_OBJECT
 public:
  TForm1Window();
  ~TForm1Window() override;

  void Attach(TForm1* form) { form_ = form; }
  TDisplay& Display() { return display_; }

  // IMainWindow
  void CloseWindow() override;
  void ShowWindow() override;
  void SetClientSize(int width, int height) override;
  void MoveWindow(int left, int top) override;
  void RepaintWindow() override;
  void DesktopSize(int& width, int& height) const override;
  TFrameView* FrameView() override { return view_; }

  // The virtual-key code of a Qt key (0 when it has none the shell cares about).
  static int VirtualKeyOf(int qtKey);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TForm1* form_ = nullptr;
  TFrameView* view_;
  TDisplay display_;
};

}  // namespace zel
