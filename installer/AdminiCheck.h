#pragma once

#include <cstdint>

namespace zel {

// `IsAdministrator`: whether the installer may write the machine-wide part of the registry
// store; the group number (0x220, the administrators) names what is asked for.
bool IsAdministrator(uint32_t group);

}  // namespace zel
