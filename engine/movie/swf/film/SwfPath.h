#pragma once

// How Flash reads a path to a clip or a variable: "/a/b:x", "../:x", "_root.a.x", "a:x" and
// their mixtures. The walk itself (what a part names) is left to the caller: the film walks
// its display list, the action machine clips and objects.

#include <string>
#include <string_view>

namespace zel {

enum class TSwfPathPart { Root, Parent, Name };

inline bool SwfIsPathSeparator(char ch) { return ch == '/' || ch == ':' || ch == '.'; }

// Whether a name is a path rather than a plain variable name.
inline bool SwfIsPath(std::string_view name) {
  return name.find_first_of("/:.") != std::string_view::npos;
}

// A variable's path and name: cut at the last ':' or '.'. A name with neither (a slash path,
// or a plain name) has no variable part: false.
inline bool SwfSplitPathVar(std::string_view name, std::string_view& path, std::string_view& var) {
  const size_t cut = name.find_last_of(":.");
  if (cut == std::string_view::npos) return false;
  path = name.substr(0, cut);
  var = name.substr(cut + 1);
  return true;
}

// The parts of a target path, in order, given to step(kind, name); false when the path is
// broken or a step fails. A leading '/' is the root; colons before the first part are passed
// over; ".." (a part of its own, not followed by a dot) is the parent; '/', ':' and '.' each
// end a part, one at a time: an empty part ("a//b", "a::", "...") names nothing.
template <class F>
bool SwfWalkPath(std::string_view path, F&& step) {
  size_t i = 0;
  const size_t n = path.size();
  if (n > 0 && path[0] == '/') {
    if (!step(TSwfPathPart::Root, std::string_view())) return false;
    i = 1;
  }
  while (i < n && path[i] == ':') ++i;
  while (i < n) {
    if (path[i] == '.' && i + 1 < n && path[i + 1] == '.' && (i + 2 == n || path[i + 2] == '/' || path[i + 2] == ':')) {
      if (!step(TSwfPathPart::Parent, std::string_view())) return false;
      i += 2;
      if (i < n) ++i;
      continue;
    }
    size_t j = i;
    while (j < n && !SwfIsPathSeparator(path[j])) ++j;
    if (j == i) return false;
    if (!step(TSwfPathPart::Name, path.substr(i, j - i))) return false;
    i = j < n ? j + 1 : j;
  }
  return true;
}

}  // namespace zel
