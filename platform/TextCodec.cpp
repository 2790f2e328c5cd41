#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>

#include "base/Edition.h"

namespace zel {
namespace {

class TIconv {
 public:
  TIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~TIconv() {
    if (ok()) ::iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much as it can; on an invalid or unconvertible sequence calls onBad, which
  // returns false to stop (the result is then nullopt) or true after skipping input.
  template <typename OnBad>
  std::optional<std::string> Run(std::string_view in, OnBad onBad) {
    if (!ok()) return std::nullopt;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buffer[4096];
    while (srcLeft > 0) {
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t r = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, static_cast<size_t>(dst - buffer));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        if (!onBad(src, srcLeft, out)) return std::nullopt;
      }
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    ::iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string ToUtf8(std::string_view bytes, const char* codePage) {
  TIconv cv("UTF-8", codePage);
  auto r = cv.Run(bytes, [](char*& src, size_t& left, std::string& out) {
    out += "\xEF\xBF\xBD";  // U+FFFD for a byte the code page does not map
    ++src;
    --left;
    return true;
  });
  return r ? *r : std::string();
}

std::optional<std::string> FromUtf8(std::string_view utf8, const char* codePage) {
  TIconv cv(codePage, "UTF-8");
  return cv.Run(utf8, [](char*&, size_t&, std::string&) { return false; });
}

std::string ToUtf8(std::string_view editionBytes) {
  return ToUtf8(editionBytes, EditionCodePage());
}

std::optional<std::string> FromUtf8(std::string_view utf8) {
  return FromUtf8(utf8, EditionCodePage());
}

}  // namespace zel
