// Shell special folder ids mapped onto the platform's standard locations.

#include "engine/script/ZelScriptLib.h"
#include "platform/ShellFolders.h"
#include "platform/TextCodec.h"

namespace zel {

std::string TZelScript::SpecialFolderPath(int32_t folderId) {
  std::string path = SpecialFolderUtf8(folderId);
  if (path.empty()) return {};
  auto bytes = FromUtf8(path);
  if (!bytes || bytes->size() > 262) return {};
  return *bytes;
}

}  // namespace zel
