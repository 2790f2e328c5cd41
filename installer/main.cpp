/*
 * Starts the installer: builds the host and the main form, then either shows the window and runs
 * the event loop or, with "--package" as the first argument, builds the installer without a window
 * and exits with 0 on success and 1 otherwise.
 */
#include <QApplication>

#include <cstring>

#include "installer/Form1.h"
#include "platform/Dialogs.h"

int main(int argc, char** argv) {
  // The build packs an installer without a window: "--package" answers the packaging question.
  const bool packageOnly = argc >= 2 && std::strcmp(argv[1], "--package") == 0;
  // This has to happen before QApplication is constructed, because the platform plugin is chosen
  // then; a platform already set in the environment is kept.
  if (packageOnly && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zel::SetApplicationTitleText(QString::fromUtf8("インストーラー"));
  zel::TInstallerHost host = zel::SystemInstallerHost(argc, argv);
  if (packageOnly) host.askPackaging = [] { return true; };
  zel::TForm1 form(std::move(host));
  if (form.EndedAtStartup()) return 0;
  // Without the package mode or a successful build the exit code is 1.
  if (packageOnly) return form.Mode == zel::TForm1::ModePackage && form.BuildInstaller() ? 0 : 1;
  form.show();
  return app.exec();
}
