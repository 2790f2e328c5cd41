#include "engine/shell/Program.h"

#include <QApplication>

#include <filesystem>

#include "engine/text/ARGB8888Font.h"
#include "engine/shell/Form1.h"
#include "engine/shell/Form1Services.h"
#include "engine/shell/Form1Window.h"
#include "engine/shell/GameFiles.h"
#include "engine/shell/MathTables.h"
#include "engine/shell/SystemData.h"
#include "platform/Application.h"
#include "platform/SingleInstance.h"

namespace zel {

namespace {

std::string LowerCasedExeName() {
  std::error_code ec;
  std::string name = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return name;
}

}  // namespace

int RunEngine(int argc, char** argv, TEdition edition) {
  SetEdition(edition);
  // Module start-up, before the main window exists.
  InitSystemData();
  InitMathTables();
  InitFontSlots();
  // A second copy ends at once, before it has a window.
  if (!AcquireSingleInstance(LowerCasedExeName())) return 0;

  int exitCode = 0;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Untitle");

    TForm1Window window;
    TEngineServices services(&window);
    TForm1 form(&window, &services);
    window.Attach(&form);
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
    DamagedEntryHandler = nullptr;
  }
  ReleaseSingleInstance();
  return exitCode;
}

}  // namespace zel
