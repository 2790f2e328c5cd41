#pragma once

namespace zel {

// The engine is built in three editions from one code base. Each entry point sets its edition
// before anything else runs; the edition never changes afterwards.
enum class TEdition { Japanese, Chinese, ChineseNoFont };

TEdition Edition();
void SetEdition(TEdition edition);

// Shift-JIS in the Japanese edition, GBK in both Chinese editions.
inline bool IsChineseEdition() { return Edition() != TEdition::Japanese; }

// The iconv name of the edition's text encoding ("CP932" or "GBK").
const char* EditionCodePage();

}  // namespace zel
