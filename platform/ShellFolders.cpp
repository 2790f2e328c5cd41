#include "platform/ShellFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace zel {

std::string SpecialFolderUtf8(int32_t folderId) {
  QString path;
  auto location = [](QStandardPaths::StandardLocation l) {
    return QStandardPaths::writableLocation(l);
  };
  switch (folderId & 0xFF) {  // the high byte carries creation flags
    case 0x00:  // desktop
    case 0x10:  // desktop directory
    case 0x19:  // common desktop directory
      path = location(QStandardPaths::DesktopLocation);
      break;
    case 0x02:  // programs
    case 0x17:  // common programs
      path = location(QStandardPaths::ApplicationsLocation);
      break;
    case 0x05:  // personal (my documents)
    case 0x2E:  // common documents
      path = location(QStandardPaths::DocumentsLocation);
      break;
    case 0x07:  // start-up
    case 0x18:  // common start-up
      path = location(QStandardPaths::GenericConfigLocation) + "/autostart";
      break;
    case 0x0D:  // my music
    case 0x35:  // common music
      path = location(QStandardPaths::MusicLocation);
      break;
    case 0x0E:  // my video
    case 0x37:  // common video
      path = location(QStandardPaths::MoviesLocation);
      break;
    case 0x14:  // fonts
      path = location(QStandardPaths::FontsLocation);
      break;
    case 0x1A:  // application data
    case 0x1C:  // local application data
    case 0x23:  // common application data
      path = location(QStandardPaths::GenericDataLocation);
      break;
    case 0x20:  // internet cache
      path = location(QStandardPaths::GenericCacheLocation);
      break;
    case 0x27:  // my pictures
    case 0x36:  // common pictures
      path = location(QStandardPaths::PicturesLocation);
      break;
    case 0x28:  // profile
      path = location(QStandardPaths::HomeLocation);
      break;
    default:
      return {};
  }
  return path.isEmpty() ? std::string() : QDir::toNativeSeparators(path).toStdString();
}

}  // namespace zel
