/*
 * Holds the loaded dialog text table; a null stream leaves it unchanged.
 */
#include "engine/shell/MessageTable.h"

namespace zel {

TStringList MessageTable;

void LoadMessageTable(TStream* stream) {
  if (stream) MessageTable.LoadFromStream(*stream);
}

}  // namespace zel
