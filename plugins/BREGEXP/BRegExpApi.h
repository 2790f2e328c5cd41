#pragma once

// The published interface of the regular-expression library "DLL\BREGEXP.dll" (DLL/BREGEXP.so):
// Perl-style match "m/.../flags", substitution "s/.../.../flags" and split "/.../flags"
// expressions over text in the engine's double-byte encoding. The caller keeps a pointer to the
// result record between calls; the library fills and owns it until "BRegfree".

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BRegExpResult {
  char* OutText;        // substitution output, zero-terminated (or null)
  char* OutEnd;         // its end
  int32_t SplitCount;   // pieces of the last split
  char** SplitPieces;   // 2 * SplitCount pointers: start, end of each piece in the caller's text
  char* PatternText;    // copy of the pattern text this record was compiled from
  char* PatternEnd;     // its end
  char** MatchStarts;   // GroupCount + 1 pointers into the caller's text (null: group unset)
  char** MatchEnds;
  int32_t GroupCount;   // capture groups of the pattern
  void* Private;        // the library's own state
} BRegExpResult;

// Messages are written to a caller buffer of this many bytes, zero-terminated.
#define BREGEXP_MESSAGE_SIZE 80

// Each returns the number of matches, substitutions or pieces (0: none); on an error the
// message buffer holds the reason and the result is negative.
typedef int (*BMatchProc)(const char* pattern, const char* text, const char* textEnd,
                          BRegExpResult** rx, char* message);
typedef int (*BSubstProc)(const char* pattern, const char* text, const char* textEnd,
                          BRegExpResult** rx, char* message);
typedef int (*BTransProc)(const char* pattern, const char* text, const char* textEnd,
                          BRegExpResult** rx, char* message);
typedef int (*BSplitProc)(const char* pattern, const char* text, const char* textEnd, int limit,
                          BRegExpResult** rx, char* message);
typedef void (*BRegfreeProc)(BRegExpResult* rx);
typedef const char* (*BRegexpVersionProc)(void);
// Optional: the double-byte code page of the text (932 Shift-JIS, 936 GBK; 932 until set).
typedef void (*BRegexpCodePageProc)(int codePage);

// A pattern whose matching needs more steps than this fails with a message instead of running on.
#define BREGEXP_MATCH_LIMIT 2000000
#define BREGEXP_DEPTH_LIMIT 20000
// The longest substitution result; a longer one fails with a message.
#define BREGEXP_OUTPUT_LIMIT (16u << 20)

#ifdef __cplusplus
}
#endif
