#pragma once

// The media library's side of MediaModule.h: the table of its makers.

#include "engine/movie/MediaModule.h"

namespace zel {

const TMediaEntries& LinkedMediaEntries();

}  // namespace zel
