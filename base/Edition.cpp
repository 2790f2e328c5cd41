/*
 * Holds the process-wide edition, Japanese until set, and maps it to a code page name.
 */
#include "base/Edition.h"

namespace zel {
namespace {
TEdition gEdition = TEdition::Japanese;
}

TEdition Edition() { return gEdition; }
void SetEdition(TEdition edition) { gEdition = edition; }
const char* EditionCodePage() { return IsChineseEdition() ? "GBK" : "CP932"; }

}  // namespace zel
