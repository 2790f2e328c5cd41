// Date through films run by the real player, in a fixed time zone (UTC+05:45) and with a fixed
// now: the constructor and Date called, the local and UTC parts, the text, the setters with odd
// arguments and Date.UTC. Each script leaves its answer in "r".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "engine/movie/SwfFixtures.h"
#include "tools/SwfActionAsm.h"

namespace zel::swftest {
namespace {

using A = TActionAsm;
using Step = std::function<void(A&)>;

// The zone the tests run in, put back afterwards.
class TZone {
 public:
  explicit TZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TZone() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// 2001-02-03 04:05:06 at UTC+05:45.
constexpr double kNow = 981152406000.0;

// d = new Date(args...)
Step NewDate(std::vector<double> args) {
  return [=](A& a) {
    a.Str("d");
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
    a.Int(static_cast<int32_t>(args.size())).Str("Date").Op(kNewObject).Op(kSetVariable);
  };
}
// on.method(args...) pushed
Step Call(const std::string& on, const std::string& method, std::vector<double> args = {}) {
  return [=](A& a) {
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.Num(*it);
    a.Int(static_cast<int32_t>(args.size())).Get(on).Str(method).Op(kCallMethod);
  };
}
// r += "," + the value pushed by value
Step Append(Step value) {
  return [=](A& a) {
    a.Str("r").Get("r").Str(",").Op(kAdd2);
    value(a);
    a.Op(kAdd2).Op(kSetVariable);
  };
}
Step Text(const std::string& on) { return [=](A& a) { a.Get(on).Op(kToString); }; }

TEST(SwfDateTest, DatesInLocalTimeAndUtc) {
  TZone zone("<+0545>-05:45");
  struct TCase {
    const char* name;
    std::vector<Step> steps;
    const char* expected;  // r, after a leading comma
  } cases[] = {
      {"called, Date is the time now as text", {Append([](A& a) { a.Int(0).Str("Date").Op(kCallFunction).Op(kTypeOf); }),
        Append([](A& a) { a.Int(0).Str("Date").Op(kCallFunction); })},
       "string,Sat Feb 3 04:05:06 GMT+0545 2001"},
      {"made without arguments it is now", {NewDate({}), Append(Call("d", "getTime"))}, "981152406000"},
      {"a time is kept as given", {NewDate({5.5}), Append(Call("d", "getTime")), Append(Call("d", "getMilliseconds"))},
       "5.5,5"},
      {"local and UTC parts", {NewDate({0}), Append(Text("d")), Append(Call("d", "getHours")),
        Append(Call("d", "getUTCHours")), Append(Call("d", "getTimezoneOffset")), Append(Call("d", "getYear"))},
       "Thu Jan 1 05:45:00 GMT+0545 1970,5,0,-345,70"},
      {"before 1970", {NewDate({-1000}), Append(Call("d", "getUTCFullYear")), Append(Call("d", "getUTCDate")),
        Append(Call("d", "getSeconds"))},
       "1969,31,59"},
      {"parts in local time, years below 100 from 1900", {NewDate({-1, -2, -3, -4, -5, -6, -7}), Append(Text("d"))},
       "Thu Oct 27 19:54:53 GMT+0545 1898"},
      {"a part that is no number makes no date", {NewDate({2000, NAN}), Append(Text("d")), Append(Call("d", "getDay"))},
       "Invalid Date,NaN"},
      {"an endless time has the player's parts", {NewDate({INFINITY}), Append(Call("d", "getFullYear")),
        Append(Call("d", "getHours")), Append(Call("d", "getTimezoneOffset"))},
       "-2147481678,-2147483624,NaN"},
      {"a time past any calendar still has parts", {NewDate({1e300}), Append(Call("d", "getMonth")),
        Append([](A& a) { Call("d", "getFullYear")(a); a.Op(kTypeOf); })},
       "0,number"},
      {"UTC", {Append(Call("Date", "UTC", {2000, 11, 31, 23, 59, 59, 999})),
        Append([](A& a) { Call("Date", "UTC", {1})(a); a.Op(kTypeOf); })},
       "978307199999,undefined"},
      {"setters keep the parts not given", {NewDate({1594844387653}), Append(Call("d", "setFullYear", {2000})),
        Append(Text("d")), Append(Call("d", "setUTCHours", {0, 0})), Append(Call("d", "getMinutes"))},
       "963692387653,Sun Jul 16 02:04:47 GMT+0545 2000,963619247653,45"},
      {"setters carry over", {NewDate({0}), Append(Call("d", "setMonth", {13, 32})), Append(Text("d"))},
       "36892800000,Thu Mar 4 05:45:00 GMT+0545 1971"},
      {"an endless day or time of day makes the time endless", {NewDate({2000, 0, INFINITY}), Append(Call("d", "getTime")),
        NewDate({2000, 0, 1, 0, 0, 0, -INFINITY}), Append(Call("d", "getTime")),
        NewDate({2000, 0, INFINITY, -INFINITY}), Append(Call("d", "getTime"))},
       "Infinity,-Infinity,NaN"},
      {"an endless month makes no time", {NewDate({2000, INFINITY}), Append(Call("d", "getTime")),
        NewDate({2000, -INFINITY, INFINITY}), Append(Call("d", "getTime"))},
       "NaN,NaN"},
      {"setYear counts only 0 to 99 from 1900", {NewDate({0}), Append(Call("d", "setYear", {5})),
        Append(Call("d", "getFullYear")), Append(Call("d", "setYear", {-5})), Append(Call("d", "getFullYear")),
        NewDate({-5, 0}), Append(Call("d", "getFullYear"))},
       "-2051222400000,1905,-62324985600000,-5,1895"},
      {"setting a part of no date gives none", {NewDate({NAN}), Append(Call("d", "setDate", {1}))}, "NaN"},
      {"times are held to 100 million days", {NewDate({0}), Append(Call("d", "setTime", {8.64e15 + 2})),
        Append(Call("d", "setTime", {-8.64e15})), Append(Call("d", "setFullYear", {300000}))},
       "NaN,-8.64e+15,NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    A a;
    a.Set("r", "");
    for (const Step& s : c.steps) s(a);
    TMovieWriter w(8, Stage(40, 40), 10);
    w.Tag(12, a.Finish());
    w.ShowFrame();
    TSwfFilm p;
    p.DateNowMs = kNow;
    ASSERT_TRUE(p.Load(w.Finish(false)));
    EXPECT_EQ(p.GetVariable("r"), std::string(",") + c.expected);
    EXPECT_TRUE(p.Halted().empty()) << p.Halted();
  }
}

}  // namespace
}  // namespace zel::swftest
