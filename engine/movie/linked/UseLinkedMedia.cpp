// Compiled into every program that links the media code itself (tests, benchmarks, tools): its
// films and Flash films are played by that code, and no library is loaded for them.

#include "engine/movie/MediaEntries.h"

namespace {

const bool kLinked = (zel::UseLinkedMedia(&zel::LinkedMediaEntries()), true);

}  // namespace
