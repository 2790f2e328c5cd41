/* A small script-object library: counters. "\add",n adds n; "\set",n sets; "\get" answers the
 * value and its text; "\name",text names the counter; "\?name" answers the name; "\long"
 * answers a text that fills its whole slot without a terminator. Every other word is left to
 * the engine. ZelCounterCalls lists the entries called so far, for tests. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugins/include/zelvarine_script_object.h"

#define COUNTERS 1024
#define EXPORT __attribute__((visibility("default")))

static struct {
  int used;
  int32_t value;
  char name[ZEL_SCRIPT_OBJECT_TEXT];
} counters[COUNTERS];

static char calls[4096];
/* Slots below this have been handed out; the rest are still the zeroes the library was loaded
 * with, and are left untouched so that their pages are never made resident. */
static uint32_t handedOut = 1;

static void Called(const char* what, uint32_t handle) {
  char entry[64];
  if (handle) snprintf(entry, sizeof entry, "%s(%u) ", what, (unsigned)handle);
  else snprintf(entry, sizeof entry, "%s ", what);
  if (strlen(calls) + strlen(entry) < sizeof calls) strcat(calls, entry);
}

EXPORT const char* ZelCounterCalls(void) { return calls; }

EXPORT void _DLLInitialize(void) {
  calls[0] = 0;
  memset(counters, 0, handedOut * sizeof counters[0]);
  handedOut = 1;
  Called("init", 0);
}

EXPORT void _DLLFinalize(void) { Called("final", 0); }

EXPORT uint32_t ObjectCreate(void) {
  for (uint32_t i = 1; i < COUNTERS; ++i) {
    if (counters[i].used) continue;
    memset(&counters[i], 0, sizeof counters[i]);
    counters[i].used = 1;
    if (i >= handedOut) handedOut = i + 1;
    Called("create", i);
    return i;
  }
  return 0;
}

EXPORT void ObjectDestroy(uint32_t handle) {
  Called("destroy", handle);
  if (handle && handle < COUNTERS) counters[handle].used = 0;
}

EXPORT void ObjectInit(uint32_t handle) {
  Called("reset", handle);
  if (handle && handle < COUNTERS) {
    counters[handle].value = 0;
    counters[handle].name[0] = 0;
  }
}

EXPORT void ObjectTimeMove(void) {}

EXPORT int32_t ObjectOP(uint32_t handle, const char* command, ZelScriptObjectExchange* x) {
  if (!handle || handle >= COUNTERS || !counters[handle].used) return 0;
  if (strcmp(command, "\\add") == 0) {
    counters[handle].value += x->Ints[0];
    return 1;
  }
  if (strcmp(command, "\\set") == 0) {
    counters[handle].value = x->Ints[0];
    return 1;
  }
  if (strcmp(command, "\\name") == 0) {
    memcpy(counters[handle].name, x->Strings[0], ZEL_SCRIPT_OBJECT_TEXT);
    counters[handle].name[ZEL_SCRIPT_OBJECT_TEXT - 1] = 0;
    return 1;
  }
  memset(x, 0, sizeof *x);
  if (strcmp(command, "\\get") == 0) {
    x->Ints[0] = counters[handle].value;
    snprintf(x->Strings[0], ZEL_SCRIPT_OBJECT_TEXT, "%d", (int)counters[handle].value);
    return 2;
  }
  if (strcmp(command, "\\?name") == 0) {
    memcpy(x->Strings[0], counters[handle].name, ZEL_SCRIPT_OBJECT_TEXT);
    return 2;
  }
  if (strcmp(command, "\\long") == 0) {
    memset(x->Strings[0], 'x', ZEL_SCRIPT_OBJECT_TEXT);
    x->Ints[1] = 7;
    return 2;
  }
  return 0;
}
