#include <gtest/gtest.h>

#include <set>

#include "base/UniqueId.h"

namespace zel {
namespace {

TEST(UniqueId, ThirtyTwoUpperCaseHexDigitsAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = NewUniqueId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UniqueId, WordsComeFromTheirGuidBytes) {
  // Each output word depends on every bit of its own four GUID bytes and on nothing else.
  uint8_t a[16] = {}, b[16] = {};
  const std::string ia = UniqueIdFromGuid(a);
  for (int bit = 0; bit < 32; ++bit) {
    b[bit / 8] = static_cast<uint8_t>(1 << (bit % 8));  // w4 = g0..g3
    const std::string ib = UniqueIdFromGuid(b);
    EXPECT_EQ(ia.substr(0, 24), ib.substr(0, 24)) << bit;
    EXPECT_NE(ia.substr(24), ib.substr(24)) << bit;
    b[bit / 8] = 0;
  }
  b[14] = 1;  // lowest byte of w1
  const std::string ic = UniqueIdFromGuid(b);
  EXPECT_NE(ia.substr(0, 8), ic.substr(0, 8));
  EXPECT_EQ(ia.substr(8), ic.substr(8));
}

}  // namespace
}  // namespace zel
