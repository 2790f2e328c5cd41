/*
 * Answers the administrator question by whether the machine-wide registry hive is writable.
 */
#include "installer/AdminiCheck.h"

#include "platform/Registry.h"

namespace zel {

bool IsAdministrator(uint32_t group) {
  (void)group;
  return TRegistry(HKEY_LOCAL_MACHINE).CanWrite();
}

}  // namespace zel
