#include "engine/shell/Program.h"

#include <QApplication>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "engine/text/ARGB8888Font.h"
#include "engine/shell/Form1.h"
#include "engine/shell/Form1Services.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "engine/shell/SystemData.h"
#include "platform/Application.h"
#include "platform/SingleInstance.h"
#include "platform/SoundDevice.h"

namespace zel {

namespace {

std::string LowerCasedExeName() {
  std::error_code ec;
  std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return name;
}

// A second start on this display ends at once, as the single-instance rule asks, but not
// unseen: the running copy is asked to bring its window forward, and a line says why this one
// ends.
void ReportSecondStart(const std::string& name) {
  const std::optional<TRunningInstance> running = ReadRunningInstance(name);
  const bool forward = AskRunningInstanceForward(name);
  std::string who = "another process";
  if (running) who = "process " + std::to_string(running->Pid) + " from " + running->Folder;
  std::fprintf(stderr, "%s: the game is already running on this display (%s); %s\n", name.c_str(),
               who.c_str(),
               forward ? "its window is brought forward and this start ends"
                       : "this start ends");
}

// The running copy's answer to a second start: its window comes forward, out of the
// minimised state, keeping its full-screen or windowed size.
void BringForward(QWidget& window) {
  const Qt::WindowStates state = window.windowState();
  if (state & Qt::WindowMinimized) window.setWindowState(state & ~Qt::WindowMinimized);
  if (!window.isVisible()) window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace

int RunEngine(int argc, char** argv, TEdition edition) {
  // Memory the engine frees goes back to the system instead of staying with the allocator: a
  // picture, a film's buffers or a page's surfaces let go are not still resident when the next
  // ones come. Blocks of 128 KiB and more are mapped on their own (the threshold would otherwise
  // climb to the largest block freed), free memory at the heap's top is returned from 128 KiB,
  // and two arenas serve every thread instead of one arena per thread holding what it freed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 2);
  PrepareSoundOutput();
  SetEdition(edition);
  // Module start-up, before the main window exists.
  InitSystemData();
  InitMathTables();
  InitFontSlots();
  // A second copy ends at once, before it has a window.
  const std::string name = LowerCasedExeName();
  if (!AcquireSingleInstance(name)) {
    ReportSecondStart(name);
    return 0;
  }

  int exitCode = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Untitle");

    TForm1Window window;
    TEngineServices services(&window);
    TForm1 form(&window, &services);
    window.Attach(&form);
    ListenForSecondStarts([&window] { BringForward(window); });
    try {
      form.FormCreate();
      TApplicationIdle idle;
      idle.SetHandler([&form](bool& done) { form.ApplicationIdle(done); });
      window.show();
      form.SetWindowShowing(true);
      idle.Exec();
      exitCode = form.ExitCode();
    } catch (const EFatal& fatal) {
      services.ShowMessage(fatal.Text, fatal.Caption);
      exitCode = fatal.ExitCode;
    }
    form.FormDestroy();
    window.Attach(nullptr);
    ListenForSecondStarts({});  // the window is about to go
    DamagedEntryHandler = nullptr;
  }
  ReleaseSingleInstance();
  return exitCode;
}

}  // namespace zel
