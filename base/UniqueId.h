#pragma once

#include <cstdint>
#include <string>

namespace zel {

// A new identifier of 32 upper-case hexadecimal digits, made from a fresh random GUID.
std::string NewUniqueId();

// The mixing of one GUID (16 bytes in the platform's GUID layout) into the identifier text;
// exposed so the fixed part can be checked.
std::string UniqueIdFromGuid(const uint8_t guid[16]);

}  // namespace zel
