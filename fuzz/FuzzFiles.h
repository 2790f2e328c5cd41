// The files a fuzzed film may load, the same for every film fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/movie/swf/film/SwfFilm.h"

namespace zel {

// Any ".swf" is the film itself, "missing..." is not there, any other name is a short text of
// variables (read as XML it is one element).
inline TFilmFileReader FuzzFiles(const std::vector<uint8_t>& film) {
  return [film](const std::string& name, std::vector<uint8_t>& out, std::string& why) {
    if (name.rfind("missing", 0) == 0) {
      why = "there is no such file";
      return false;
    }
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".swf") == 0) {
      out = film;
      return true;
    }
    static const char kText[] = "a=1&b=<c d='2'/>&e";
    out.assign(kText, kText + sizeof kText - 1);
    return true;
  };
}

}  // namespace zel
