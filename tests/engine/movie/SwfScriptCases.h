#pragma once

// Films of one script for the action machine's tests, and tables of such scripts with the value
// each leaves in r.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {

// A film of the given version whose first frame runs the script (and frames more, empty).
inline Bytes ScriptFilm(uint8_t version, const TActionAsm& script, int frames = 1,
                        const std::function<void(TMovieWriter&)>& before = {}) {
  TMovieWriter w(version, Stage(40, 40), 10);
  if (before) before(w);
  w.Tag(12, script.Finish());
  w.ShowFrame();
  for (int i = 1; i < frames; ++i) w.ShowFrame();
  return w.Finish(false);
}

struct TScriptCase {
  const char* name;
  uint8_t version;
  std::function<void(TActionAsm&)> script;  // leaves r set
  const char* expected;
};

// Each case's film played: r as expected, the film not halted, and with runsToTheEnd no script
// stopped either.
inline void ExpectCases(std::span<const TScriptCase> cases, bool runsToTheEnd = false) {
  for (const TScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(static_cast<int>(c.version));
    TActionAsm a;
    c.script(a);
    TSwfFilm p;
    ASSERT_TRUE(p.Load(ScriptFilm(c.version, a)));
    EXPECT_EQ(p.GetVariable("r"), c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
    if (runsToTheEnd) {
      EXPECT_TRUE(p.ScriptStopped().empty()) << p.ScriptStopped();
    }
  }
}

inline void ExpectCases(std::initializer_list<TScriptCase> cases, bool runsToTheEnd = false) {
  ExpectCases(std::span<const TScriptCase>(cases.begin(), cases.size()), runsToTheEnd);
}

}  // namespace zel::swftest
