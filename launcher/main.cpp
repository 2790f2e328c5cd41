/*
 * Starts the launcher. Any command-line argument marks this process as the temporary uninstall
 * copy, which runs removal stage 2 on that path without opening the window.
 */
#include <QApplication>

#include "launcher/Form1.h"
#include "platform/Dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::launcher::TLauncherHost host = zel::launcher::SystemLauncherHost();
  if (argc >= 2) return zel::launcher::UninstallOverlay(argv[1], host);
  zel::SetApplicationTitleText(QString::fromUtf8(zel::launcher::kLauncherTitle));
  zel::launcher::TForm1 form(std::move(host));
  form.show();
  return app.exec();
}
