#pragma once

// The command families of the sound objects ("snd": a streamed slot, "dsnd": a static channel)
// and of the key-binding object ("skey").

#include <cstdint>
#include <string_view>

#include "base/StringList.h"

namespace zel {

struct TObjectCommand;

// The channel an object's name carries in its second comma-separated field (0 without one).
int32_t ChannelOfName(std::string_view name);

// Rows of the object command table; false when the command is not one of the family's.
bool StreamSoundCommands(TObjectCommand& c);
bool StaticSoundCommands(TObjectCommand& c);
bool SystemKeyCommands(TObjectCommand& c);

}  // namespace zel
