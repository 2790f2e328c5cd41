// Date: times kept as milliseconds from 1970 in UTC, read and set by their parts in local time
// or in UTC, with the calendar arithmetic of ECMAScript and the player's ways with odd values.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

namespace {

constexpr double kMsPerDay = 86400000.0;

double Day(double t) { return std::floor(t / kMsPerDay); }
double TimeWithinDay(double t) {
  const double r = std::fmod(t, kMsPerDay);
  return r < 0 ? r + kMsPerDay : r;
}
double DayFromYear(double y) {
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
bool LeapYear(double y) {
  return std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0);
}
double YearFromTime(double t) {
  // The estimate is off by a year at most; past 2^53 years the steps are lost in rounding, so
  // they are counted.
  double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
  for (int i = 0; i < 4 && DayFromYear(y) * kMsPerDay > t; ++i) --y;
  for (int i = 0; i < 4 && DayFromYear(y + 1) * kMsPerDay <= t; ++i) ++y;
  return y;
}
// The first day of each month from the year's start, in a common year.
constexpr int kMonthStart[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
double MonthStart(int month, bool leap) { return kMonthStart[month] + (leap && month >= 2 ? 1 : 0); }

// Year, month (0-11), date (1-31) of a time.
void Calendar(double t, double& year, int& month, double& date) {
  year = YearFromTime(t);
  const bool leap = LeapYear(year);
  const double inYear = Day(t) - DayFromYear(year);
  month = 0;
  while (month < 11 && inYear >= MonthStart(month + 1, leap)) ++month;
  date = inYear - MonthStart(month, leap) + 1;
}

double MakeTime(double h, double m, double s, double ms) {
  if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(ms)) return std::nan("");
  return std::trunc(h) * 3600000.0 + std::trunc(m) * 60000.0 + std::trunc(s) * 1000.0 + std::trunc(ms);
}

double MakeDay(double year, double month, double date) {
  if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) return std::nan("");
  year = std::trunc(year);
  month = std::trunc(month);
  date = std::trunc(date);
  const double y = year + std::floor(month / 12);
  double m = std::fmod(month, 12);
  if (m < 0) m += 12;
  return DayFromYear(y) + MonthStart(static_cast<int>(m), LeapYear(y)) + date - 1;
}

// A time set on a date: whole milliseconds within 100 million days of 1970, else NaN.
double TimeClip(double t) {
  if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return std::nan("");
  return std::trunc(t) + 0.0;
}

double MakeDate(double day, double time) {
  if (!std::isfinite(day) || !std::isfinite(time)) return std::nan("");
  return day * kMsPerDay + time;
}

// What local time adds to UTC at the moment t, by the system's time zone.
double LocalOffset(double t) {
  if (!std::isfinite(t)) return std::nan("");
  const std::time_t s = static_cast<std::time_t>(std::clamp(std::floor(t / 1000), -6.7e16, 6.7e16));
  std::tm tm{};
  if (!localtime_r(&s, &tm)) return 0;
  return static_cast<double>(tm.tm_gmtoff) * 1000.0;
}
double LocalTime(double t) { return t + LocalOffset(t); }
double Utc(double local) {
  if (!std::isfinite(local)) return std::nan("");
  return local - LocalOffset(local - LocalOffset(local));
}

// The part of a time a getter or setter names.
enum TPart { kFullYear, kYear, kMonth, kDate, kWeekDay, kHours, kMinutes, kSeconds, kMs };

double PartOf(double t, TPart part) {
  double year, date;
  int month;
  switch (part) {
    case kFullYear: return YearFromTime(t);
    case kYear: return YearFromTime(t) - 1900;
    case kMonth: Calendar(t, year, month, date); return month;
    case kDate: Calendar(t, year, month, date); return date;
    case kWeekDay: {
      const double d = std::fmod(Day(t) + 4, 7);
      return d < 0 ? d + 7 : d;
    }
    case kHours: return std::floor(TimeWithinDay(t) / 3600000.0);
    case kMinutes: return std::fmod(std::floor(TimeWithinDay(t) / 60000.0), 60);
    case kSeconds: return std::fmod(std::floor(TimeWithinDay(t) / 1000.0), 60);
    default: return std::floor(std::fmod(TimeWithinDay(t), 1000.0));
  }
}

struct TGetter {
  int Id;
  TPart Part;
  bool Utc;
};
constexpr TGetter kGetters[] = {
    {kDateGetFullYear, kFullYear, false}, {kDateGetMonth, kMonth, false},
    {kDateGetDate, kDate, false},         {kDateGetDay, kWeekDay, false},
    {kDateGetHours, kHours, false},       {kDateGetMinutes, kMinutes, false},
    {kDateGetSeconds, kSeconds, false},   {kDateGetMilliseconds, kMs, false},
    {kDateGetYear, kYear, false},         {kDateGetUTCFullYear, kFullYear, true},
    {kDateGetUTCYear, kYear, true},       {kDateGetUTCMonth, kMonth, true},
    {kDateGetUTCDate, kDate, true},       {kDateGetUTCDay, kWeekDay, true},
    {kDateGetUTCHours, kHours, true},     {kDateGetUTCMinutes, kMinutes, true},
    {kDateGetUTCSeconds, kSeconds, true}, {kDateGetUTCMilliseconds, kMs, true},
};

// A setter: the first part it sets and how many parts it takes at most.
struct TSetter {
  int Id;
  TPart First;
  int Parts;
  bool Utc;
};
constexpr TSetter kSetters[] = {
    {kDateSetFullYear, kFullYear, 3, false},   {kDateSetYear, kYear, 3, false},
    {kDateSetMonth, kMonth, 2, false},         {kDateSetDate, kDate, 1, false},
    {kDateSetHours, kHours, 4, false},         {kDateSetMinutes, kMinutes, 3, false},
    {kDateSetSeconds, kSeconds, 2, false},     {kDateSetMilliseconds, kMs, 1, false},
    {kDateSetUTCFullYear, kFullYear, 3, true}, {kDateSetUTCMonth, kMonth, 2, true},
    {kDateSetUTCDate, kDate, 1, true},         {kDateSetUTCHours, kHours, 4, true},
    {kDateSetUTCMinutes, kMinutes, 3, true},   {kDateSetUTCSeconds, kSeconds, 2, true},
    {kDateSetUTCMilliseconds, kMs, 1, true},
};

// Years below 100 are counted from 1900.
double CenturyYear(double y) { return std::isfinite(y) && y < 100 ? 1900 + std::trunc(y) : y; }

}  // namespace

std::string TSwfMachine::DateText(double t) {
  if (!std::isfinite(t)) return "Invalid Date";
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const double offset = LocalOffset(t);
  const double local = t + offset;
  double year, date;
  int month;
  Calendar(local, year, month, date);
  const int minutes = static_cast<int>(std::fabs(offset) / 60000.0);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %s %.0f %02d:%02d:%02d GMT%c%02d%02d %.0f",
                kDays[static_cast<int>(PartOf(local, kWeekDay))], kMonths[month], date,
                static_cast<int>(PartOf(local, kHours)), static_cast<int>(PartOf(local, kMinutes)),
                static_cast<int>(PartOf(local, kSeconds)), offset < 0 ? '-' : '+', minutes / 60, minutes % 60,
                year + 0.0);
  return buf;
}

double TSwfMachine::DateNow() const {
  if (std::isfinite(p_.DateNowMs)) return p_.DateNowMs;
  return std::floor(static_cast<double>(std::time(nullptr)) * 1000);
}

namespace {

// Date.prototype in Flash's order: family 103 from 0, the UTC half from 128.
constexpr TSwfMember kDateProto[] = {
    MethodRow("getFullYear", kDateGetFullYear, kMemberHidden, 103, 0),
    MethodRow("getYear", kDateGetYear, kMemberHidden, 103, 1),
    MethodRow("getMonth", kDateGetMonth, kMemberHidden, 103, 2),
    MethodRow("getDate", kDateGetDate, kMemberHidden, 103, 3),
    MethodRow("getDay", kDateGetDay, kMemberHidden, 103, 4),
    MethodRow("getHours", kDateGetHours, kMemberHidden, 103, 5),
    MethodRow("getMinutes", kDateGetMinutes, kMemberHidden, 103, 6),
    MethodRow("getSeconds", kDateGetSeconds, kMemberHidden, 103, 7),
    MethodRow("getMilliseconds", kDateGetMilliseconds, kMemberHidden, 103, 8),
    MethodRow("setFullYear", kDateSetFullYear, kMemberHidden, 103, 9),
    MethodRow("setMonth", kDateSetMonth, kMemberHidden, 103, 10),
    MethodRow("setDate", kDateSetDate, kMemberHidden, 103, 11),
    MethodRow("setHours", kDateSetHours, kMemberHidden, 103, 12),
    MethodRow("setMinutes", kDateSetMinutes, kMemberHidden, 103, 13),
    MethodRow("setSeconds", kDateSetSeconds, kMemberHidden, 103, 14),
    MethodRow("setMilliseconds", kDateSetMilliseconds, kMemberHidden, 103, 15),
    MethodRow("getTime", kDateGetTime, kMemberHidden, 103, 16),
    MethodRow("setTime", kDateSetTime, kMemberHidden, 103, 17),
    MethodRow("getTimezoneOffset", kDateGetTimezoneOffset, kMemberHidden, 103, 18),
    MethodRow("toString", kDateToString, kMemberHidden, 103, 19),
    MethodRow("setYear", kDateSetYear, kMemberHidden, 103, 20),
    MethodRow("getUTCFullYear", kDateGetUTCFullYear, kMemberHidden, 103, 128),
    MethodRow("getUTCYear", kDateGetUTCYear, kMemberHidden, 103, 129),
    MethodRow("getUTCMonth", kDateGetUTCMonth, kMemberHidden, 103, 130),
    MethodRow("getUTCDate", kDateGetUTCDate, kMemberHidden, 103, 131),
    MethodRow("getUTCDay", kDateGetUTCDay, kMemberHidden, 103, 132),
    MethodRow("getUTCHours", kDateGetUTCHours, kMemberHidden, 103, 133),
    MethodRow("getUTCMinutes", kDateGetUTCMinutes, kMemberHidden, 103, 134),
    MethodRow("getUTCSeconds", kDateGetUTCSeconds, kMemberHidden, 103, 135),
    MethodRow("getUTCMilliseconds", kDateGetUTCMilliseconds, kMemberHidden, 103, 136),
    MethodRow("setUTCFullYear", kDateSetUTCFullYear, kMemberHidden, 103, 137),
    MethodRow("setUTCMonth", kDateSetUTCMonth, kMemberHidden, 103, 138),
    MethodRow("setUTCDate", kDateSetUTCDate, kMemberHidden, 103, 139),
    MethodRow("setUTCHours", kDateSetUTCHours, kMemberHidden, 103, 140),
    MethodRow("setUTCMinutes", kDateSetUTCMinutes, kMemberHidden, 103, 141),
    MethodRow("setUTCSeconds", kDateSetUTCSeconds, kMemberHidden, 103, 142),
    MethodRow("setUTCMilliseconds", kDateSetUTCMilliseconds, kMemberHidden, 103, 143),
    MethodRow("valueOf", kDateGetTime, kMemberHidden),
};

constexpr TSwfMember kDateStatics[] = {
    MethodRow("UTC", kDateUtc, kMemberLocked, 103, 257),
};

}  // namespace

void TSwfMachine::MakeDateGlobals() {
  Install(dateProto_, kDateProto);
  const TSwfValue ctor = Get(Obj(global_), "Date");
  if (ctor.T == TSwfValue::Object && ctor.O) Install(ctor.O, kDateStatics);
}

TSwfValue TSwfMachine::DateNative(int id, TNative& c) {
  // The parts given as numbers, in order, the first missing ones NaN; a throw ends the call.
  auto parts = [&](size_t n, double* out) {
    for (size_t i = 0; i < n; ++i) {
      out[i] = i < c.Args.size() ? c.Num(i) : std::nan("");
      if (thrown_) return false;
    }
    return true;
  };
  // A time from a year, month and the rest, as the constructor and UTC take them.
  auto fromParts = [&](double* v, size_t given) {
    const double year = CenturyYear(v[0]);
    const double day = MakeDay(year, given > 1 ? v[1] : 0, given > 2 ? v[2] : 1);
    return MakeDate(day, MakeTime(given > 3 ? v[3] : 0, given > 4 ? v[4] : 0, given > 5 ? v[5] : 0, given > 6 ? v[6] : 0));
  };
  TSwfObject* date = c.So && c.So->Builtin == kDateObject ? c.So : nullptr;
  switch (id) {
    case kDateCtor:
      // Called on an object no built-in made yet (super() in a subclass), it makes it a date;
      // called as a function it gives the time now, as text.
      if (FreshObject(c.So)) {
        TSwfObject* o = c.So;
        const TSwfValue made = DateNative(kDateNew, c);
        if (made.T == TSwfValue::Object && made.O) {
          o->Kind = TSwfObject::Boxed;
          o->Builtin = kDateObject;
          o->Prim = made.O->Prim;
        }
        return TSwfValue{};
      }
      return Str(DateText(DateNow()));
    case kDateNew: {
      TSwfObject* o = New(TSwfObject::Boxed, dateProto_);
      o->Builtin = kDateObject;
      double t = DateNow();
      if (c.Args.size() == 1) {
        t = c.Num(0);
      } else if (c.Args.size() > 1) {
        double v[7];
        if (!parts(std::min<size_t>(c.Args.size(), 7), v)) return thrownValue_;
        t = Utc(fromParts(v, std::min<size_t>(c.Args.size(), 7)));
      }
      o->Prim = Num(t);
      return Obj(o);
    }
    case kDateUtc: {
      if (c.Args.size() < 2) return TSwfValue{};
      double v[7];
      const size_t given = std::min<size_t>(c.Args.size(), 7);
      if (!parts(given, v)) return thrownValue_;
      return Num(fromParts(v, given));
    }
    case kDateToString:
      return Str(date ? DateText(ToNumber(date->Prim)) : "Invalid Date");
    case kDateGetTime:
      return date ? Num(ToNumber(date->Prim)) : Num(std::nan(""));
    case kDateGetTimezoneOffset: {
      if (!date) return TSwfValue{};  // not a date: no answer
      const double t = ToNumber(date->Prim);
      return Num(std::isfinite(t) ? -LocalOffset(t) / 60000.0 : std::nan(""));
    }
    case kDateSetTime: {
      if (!date) return TSwfValue{};  // not a date: no answer
      double t;
      if (!parts(1, &t)) return thrownValue_;
      date->Prim = Num(TimeClip(t));
      return date->Prim;
    }
    default:
      break;
  }
  for (const TGetter& g : kGetters) {
    if (g.Id != id) continue;
    if (!date) return TSwfValue{};
    const double t = ToNumber(date->Prim);
    if (std::isnan(t)) return Num(std::nan(""));
    if (std::isinf(t)) {
      // The player's parts of an endless time: its integer conversion gives the lowest int,
      // which each part then moves up by its period as it would a negative remainder.
      constexpr double kLowest = -2147483648.0;
      static constexpr double kEndless[] = {kLowest + 1970, kLowest + 70, 0, kLowest + 1, kLowest + 7,
                                            kLowest + 24,   kLowest + 60, kLowest + 60, kLowest + 1000};
      return Num(kEndless[g.Part]);
    }
    return Num(PartOf(g.Utc ? t : LocalTime(t), g.Part));
  }
  for (const TSetter& s : kSetters) {
    if (s.Id != id) continue;
    if (!date) return TSwfValue{};
    const double now = ToNumber(date->Prim);
    double v[4];
    const size_t given = std::min<size_t>(c.Args.size(), static_cast<size_t>(s.Parts));
    if (!parts(std::max<size_t>(given, 1), v)) return thrownValue_;
    double result = std::nan("");
    if (std::isfinite(now)) {
      const double t = s.Utc ? now : LocalTime(now);
      double year, date0;
      int month;
      Calendar(t, year, month, date0);
      // The parts from the first the setter names: those given replace the time's own.
      double all[7] = {year, static_cast<double>(month), date0, PartOf(t, kHours), PartOf(t, kMinutes),
                       PartOf(t, kSeconds), PartOf(t, kMs)};
      const int first = s.First == kYear ? 0 : s.First == kFullYear ? 0 : s.First == kMonth ? 1
                        : s.First == kDate ? 2 : s.First == kHours ? 3 : s.First == kMinutes ? 4
                        : s.First == kSeconds ? 5 : 6;
      for (size_t i = 0; i < std::max<size_t>(given, 1); ++i) all[first + i] = v[i];
      if (s.First == kYear) all[0] = CenturyYear(all[0]);
      const double made = MakeDate(MakeDay(all[0], all[1], all[2]), MakeTime(all[3], all[4], all[5], all[6]));
      result = TimeClip(s.Utc ? made : Utc(made));
    }
    date->Prim = Num(result);
    return date->Prim;
  }
  return TSwfValue{};
}

}  // namespace zel
