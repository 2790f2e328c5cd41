#include <QApplication>

#include "launcher/Form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::launcher::TLauncherHost host = zel::launcher::SystemLauncherHost();
  if (argc >= 2) return zel::launcher::UninstallOverlay(argv[1], host);
  QApplication::setApplicationDisplayName(QString::fromUtf8("Kalvia中文补丁"));
  zel::launcher::TForm1 form(std::move(host));
  form.show();
  return app.exec();
}
