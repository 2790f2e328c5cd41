#pragma once

#include <string>
#include <string_view>

#include "base/StringList.h"

namespace zel {

// The name=value texts every engine dialog takes its texts and button captions from.
// Names are matched without regard to case; a missing name gives "".
extern TStringList MessageTable;

// Replaces the table by the stream's lines; nothing happens for no stream.
void LoadMessageTable(TStream* stream);

inline std::string MessageText(std::string_view key) { return MessageTable.Value(key); }

}  // namespace zel
