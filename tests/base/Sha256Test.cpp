/*
 * Tests check that Sha256Hex returns 64 upper-case hexadecimal digits that match fixed expected
 * digests. They also check that feeding TSha256 in pieces gives the same digest as hashing the
 * message in one call. Zero bytes give empty text from Sha256Hex, while the object itself still
 * finishes with the empty-message digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Sha256.h"

namespace zel {
namespace {

// A null digest means only the output's length and alphabet are checked.
struct DigestCase {
  std::string message;
  const char* digest;
};

TEST(Sha256, StandardMessagesGiveUpperCaseDigests) {
  const DigestCase cases[] = {
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(1000000, 'a'),
       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
      // 55, 56 and 64 bytes: the padding's boundary cases.
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    const std::string hex = Sha256Hex(c.message.data(), c.message.size());
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    if (c.digest) {
      EXPECT_EQ(hex, c.digest) << c.message.size();
    }
  }
}

TEST(Sha256, PiecewiseUpdatesMatchOneUpdate) {
  std::string message;
  // The cast to char wraps, so bytes above 0x7F appear in the message too.
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7);
  const std::string whole = Sha256Hex(message.data(), message.size());
  // Steps of 63, 64 and 65 bytes make the pieces end before, on and after the 64-byte block
  // boundary. Since 300 is not a multiple of 64, each run ends with a partial block.
  for (size_t step : {1u, 3u, 63u, 64u, 65u}) {
    TSha256 sha;
    for (size_t at = 0; at < message.size(); at += step)
      sha.Update(message.data() + at, std::min(step, message.size() - at));
    sha.Final();
    EXPECT_EQ(sha.HexDigest(), whole) << step;
  }
}

TEST(Sha256, ZeroBytesGiveEmptyText) {
  EXPECT_EQ(Sha256Hex("", 0), "");
  // The digest of the empty message is still there for callers who ask the object.
  TSha256 sha;
  sha.Final();
  EXPECT_EQ(sha.HexDigest(), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

}  // namespace
}  // namespace zel
