#pragma once

// A persistent name-to-number log: the read-text log (file and label name to the highest line
// reached) and the value log (file name to how often it was opened).

#include <cstdint>
#include <string_view>

#include "base/HashTable.h"
#include "base/Stream.h"

namespace zel {

class TLabelLog {
 public:
  TLabelLog() : table_(256) {}

  // Without force only a higher value than the stored one is kept; false when nothing changed.
  bool RecordValue(std::string_view name, int32_t value, bool force);
  // The stored value, -1 when none.
  int32_t QueryValue(std::string_view name);
  void Clear() { table_.Clear(); }
  bool SaveToStream(TStream* stream) const;
  bool LoadFromStream(TStream* stream);
  int32_t Count() const { return table_.Count(); }

 private:
  THashTable table_;
};

}  // namespace zel
