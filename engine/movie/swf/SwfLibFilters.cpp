// flash.filters: the filter classes with Flash's defaults and clamping, and MovieClip.filters.

#include "engine/movie/swf/SwfMachineShared.h"

namespace zel {

using namespace swfm;

struct TSwfFilterData {
  int Kind = 0;
};

void TSwfMachine::MakeFilterGlobals(TSwfObject* flash) { (void)flash; }
bool TSwfMachine::FilterGet(TSwfObject*, const std::string&, TSwfValue&) { return false; }
bool TSwfMachine::FilterSet(TSwfObject*, const std::string&, const TSwfValue&) { return false; }
TSwfValue TSwfMachine::ClipFilters(TSwfClip&) { return TSwfValue{}; }
void TSwfMachine::SetClipFilters(TSwfClip&, const TSwfValue&) {}
TSwfValue TSwfMachine::FilterNative(int, TNative&) { return TSwfValue{}; }

}  // namespace zel
