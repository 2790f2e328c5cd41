#include "engine/shell/Pending.h"

namespace zel::pending {

int LoadVorbisDecoder(const std::string&, std::string&) { return 0; }
void FreeVorbisDecoder() {}
bool InitializeSound() { return true; }
bool RunStartupMenu() { return true; }

}  // namespace zel::pending
