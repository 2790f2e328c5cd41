/* The entry points a script-object library exports, for library writers.
 *
 * The engine loads each library named as "DLLObject[n]=DLL\name.dll,tag" in the game settings
 * (the file DLL/name.so beside the engine) once at start-up, and scripts then make objects of
 * kind "tag" and send them commands. All seven entries must be exported with C linkage.
 * Texts are bytes in the game's encoding. */
#ifndef ZELVARINE_SCRIPT_OBJECT_H
#define ZELVARINE_SCRIPT_OBJECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZEL_SCRIPT_OBJECT_ARGUMENTS 8
#define ZEL_SCRIPT_OBJECT_TEXT 256

/* Arguments going in, results coming back (2080 bytes, zeroed before each call). */
typedef struct ZelScriptObjectExchange {
  /* The number of each argument 1..8 (0 for an empty one); with result 2, ResultInt[i]. */
  int32_t Ints[ZEL_SCRIPT_OBJECT_ARGUMENTS];
  /* The text of each argument, NUL-terminated; with result 2, ResultStr[i] (up to the first
   * NUL, at most 256 bytes are read). */
  char Strings[ZEL_SCRIPT_OBJECT_ARGUMENTS][ZEL_SCRIPT_OBJECT_TEXT];
} ZelScriptObjectExchange;

/* Results of ObjectOP. */
enum {
  ZEL_SCRIPT_OBJECT_NOT_HANDLED = 0,
  ZEL_SCRIPT_OBJECT_HANDLED = 1,
  ZEL_SCRIPT_OBJECT_RESULTS = 2 /* the Result arrays are cleared and filled from the buffer */
};

/* Once after loading, and once before the library is unloaded (after all its objects). */
void _DLLInitialize(void);
void _DLLFinalize(void);
/* A new object; the handle is handed to the calls below. */
uint32_t ObjectCreate(void);
void ObjectDestroy(uint32_t handle);
/* The object is reset. */
void ObjectInit(uint32_t handle);
/* Must be exported; never called. */
void ObjectTimeMove(void);
/* A command: the word as written ("\\add") in a 256-byte buffer, and the exchange buffer. */
int32_t ObjectOP(uint32_t handle, const char* command, ZelScriptObjectExchange* exchange);

#ifdef __cplusplus
}
#endif

#endif
