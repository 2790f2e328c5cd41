// The one escaper of markup, which XML's toString, a field's htmlText and ExternalInterface
// write with (their output is tested with their classes).
#include <gtest/gtest.h>

#include "engine/movie/SwfFixtures.h"
#include "engine/movie/swf/display/SwfText.h"

namespace zel::swftest {
namespace {

TEST(SwfMarkupTest, EscapesTheFiveCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"'", "&apos;"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"&amp; again", "&amp;amp; again"},
      {"\xC3\xA9\xE2\x82\xAC\t\r\n", "\xC3\xA9\xE2\x82\xAC\t\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SwfEscapeMarkup(c.in), c.out);
    std::string out = "kept:";
    SwfEscapeMarkup(c.in, out);
    EXPECT_EQ(out, std::string("kept:") + c.out) << "added to what is there";
  }
  const std::string nul("a\0<", 3);
  EXPECT_EQ(SwfEscapeMarkup(nul), std::string("a\0&lt;", 6));
}

}  // namespace
}  // namespace zel::swftest
