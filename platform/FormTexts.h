#pragma once

// The engine's own form texts in the edition's language. The forms are written with their
// Japanese captions; the Chinese editions carry a translation of each, as they do of the
// start-up messages.

#include <string>
#include <string_view>

namespace zel {

// A form's own Japanese text (UTF-8) as the edition shows it: the Chinese translation in the
// Chinese editions when there is one, else the text itself. Runs of ASCII digits are matched
// as "%d", so formatted texts find their translation too.
std::string EditionFormText(std::string_view utf8);

// A built-in Japanese text held as CP932 bytes, in the edition's language and encoding, for
// places that take game text (drawn with the font slots, shown with EditionText, logged).
std::string BuiltInText(std::string_view cp932);
// The same for a built-in text written in UTF-8.
std::string BuiltInTextUtf8(std::string_view utf8);

}  // namespace zel
