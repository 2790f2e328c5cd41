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
  if (!std::isfinite(local)) return local;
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

// The getters as Date.prototype lists them.
struct TGetter {
  TPart Part;
  bool Utc;
};
constexpr TGetter kGetters[] = {
    {kFullYear, false}, {kYear, false},    {kMonth, false},   {kDate, false},    {kWeekDay, false},
    {kHours, false},    {kMinutes, false}, {kSeconds, false}, {kMs, false},      {kFullYear, true},
    {kYear, true},      {kMonth, true},    {kDate, true},     {kWeekDay, true},  {kHours, true},
    {kMinutes, true},   {kSeconds, true},  {kMs, true},
};

// A setter: the first part it sets and how many parts it takes at most.
struct TSetter {
  TPart First;
  int Parts;
  bool Utc;
};
constexpr TSetter kSetters[] = {
    {kFullYear, 3, false}, {kMonth, 2, false},   {kDate, 1, false},    {kHours, 4, false},
    {kMinutes, 3, false},  {kSeconds, 2, false}, {kMs, 1, false},      {kYear, 3, false},
    {kFullYear, 3, true},  {kMonth, 2, true},    {kDate, 1, true},     {kHours, 4, true},
    {kMinutes, 3, true},   {kSeconds, 2, true},  {kMs, 1, true},
};

// The constructor and UTC count years below 100 from 1900, years before 0 too.
double CenturyYear(double y) { return std::isfinite(y) && y < 100 ? 1900 + std::trunc(y) : y; }

// setYear counts only the years 0 to 99 from 1900.
double SetYearYear(double y) {
  const double whole = std::trunc(y);
  return std::isfinite(y) && whole >= 0 && whole < 100 ? 1900 + whole : y;
}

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

template <int I>
TSwfValue TSwfMachine::TDateLib::Get(TCall& c) {
  return GetPart(c, I);
}

template <int I>
TSwfValue TSwfMachine::TDateLib::Set(TCall& c) {
  return SetPart(c, I);
}

namespace {

using TDate = TSwfMachine::TDateLib;

// Date.prototype in Flash's order: family 103 from 0, the UTC half from 128.
constexpr TSwfMember kDateProto[] = {
    MethodRow("getFullYear", &TDate::Get<0>, kMemberHidden, 103, 0),
    MethodRow("getYear", &TDate::Get<1>, kMemberHidden, 103, 1),
    MethodRow("getMonth", &TDate::Get<2>, kMemberHidden, 103, 2),
    MethodRow("getDate", &TDate::Get<3>, kMemberHidden, 103, 3),
    MethodRow("getDay", &TDate::Get<4>, kMemberHidden, 103, 4),
    MethodRow("getHours", &TDate::Get<5>, kMemberHidden, 103, 5),
    MethodRow("getMinutes", &TDate::Get<6>, kMemberHidden, 103, 6),
    MethodRow("getSeconds", &TDate::Get<7>, kMemberHidden, 103, 7),
    MethodRow("getMilliseconds", &TDate::Get<8>, kMemberHidden, 103, 8),
    MethodRow("setFullYear", &TDate::Set<0>, kMemberHidden, 103, 9),
    MethodRow("setMonth", &TDate::Set<1>, kMemberHidden, 103, 10),
    MethodRow("setDate", &TDate::Set<2>, kMemberHidden, 103, 11),
    MethodRow("setHours", &TDate::Set<3>, kMemberHidden, 103, 12),
    MethodRow("setMinutes", &TDate::Set<4>, kMemberHidden, 103, 13),
    MethodRow("setSeconds", &TDate::Set<5>, kMemberHidden, 103, 14),
    MethodRow("setMilliseconds", &TDate::Set<6>, kMemberHidden, 103, 15),
    MethodRow("getTime", &TDate::GetTime, kMemberHidden, 103, 16),
    MethodRow("setTime", &TDate::SetTime, kMemberHidden, 103, 17),
    MethodRow("getTimezoneOffset", &TDate::GetTimezoneOffset, kMemberHidden, 103, 18),
    MethodRow("toString", &TDate::ToString, kMemberHidden, 103, 19),
    MethodRow("setYear", &TDate::Set<7>, kMemberHidden, 103, 20),
    MethodRow("getUTCFullYear", &TDate::Get<9>, kMemberHidden, 103, 128),
    MethodRow("getUTCYear", &TDate::Get<10>, kMemberHidden, 103, 129),
    MethodRow("getUTCMonth", &TDate::Get<11>, kMemberHidden, 103, 130),
    MethodRow("getUTCDate", &TDate::Get<12>, kMemberHidden, 103, 131),
    MethodRow("getUTCDay", &TDate::Get<13>, kMemberHidden, 103, 132),
    MethodRow("getUTCHours", &TDate::Get<14>, kMemberHidden, 103, 133),
    MethodRow("getUTCMinutes", &TDate::Get<15>, kMemberHidden, 103, 134),
    MethodRow("getUTCSeconds", &TDate::Get<16>, kMemberHidden, 103, 135),
    MethodRow("getUTCMilliseconds", &TDate::Get<17>, kMemberHidden, 103, 136),
    MethodRow("setUTCFullYear", &TDate::Set<8>, kMemberHidden, 103, 137),
    MethodRow("setUTCMonth", &TDate::Set<9>, kMemberHidden, 103, 138),
    MethodRow("setUTCDate", &TDate::Set<10>, kMemberHidden, 103, 139),
    MethodRow("setUTCHours", &TDate::Set<11>, kMemberHidden, 103, 140),
    MethodRow("setUTCMinutes", &TDate::Set<12>, kMemberHidden, 103, 141),
    MethodRow("setUTCSeconds", &TDate::Set<13>, kMemberHidden, 103, 142),
    MethodRow("setUTCMilliseconds", &TDate::Set<14>, kMemberHidden, 103, 143),
    MethodRow("valueOf", &TDate::GetTime, kMemberHidden),
};

constexpr TSwfMember kDateStatics[] = {
    MethodRow("UTC", &TDate::Utc, kMemberLocked, 103, 257),
};

// A time from a year, month and the rest, as the constructor and UTC take them.
// What endless parts make a time: the sum of them (NaN for both signs), 0 when none is
// endless or one is no number.
double Endless(const double* v, size_t from, size_t to) {
  double endless = 0;
  for (size_t k = from; k < to; ++k) {
    if (std::isnan(v[k])) return 0;
    if (std::isinf(v[k])) endless += v[k];
  }
  return std::isinf(endless) ? endless : 0;
}

double FromParts(const double* v, size_t given) {
  // The year and month are whole numbers of the calendar: endless, they make no time. An
  // endless day or time of day makes the time endless the same way.
  if (const double endless = Endless(v, 2, given); endless != 0 && std::isfinite(v[0]) && (given < 2 || std::isfinite(v[1])))
    return endless;
  // A year past 32 bits, NaN or endless, is read as the player's integer conversion reads it:
  // the lowest 32-bit integer.
  const double year = given > 1 && !(std::fabs(v[0]) < 2147483648.0) ? -2147483648.0 : CenturyYear(v[0]);
  const double day = MakeDay(year, given > 1 ? v[1] : 0, given > 2 ? v[2] : 1);
  return MakeDate(day, MakeTime(given > 3 ? v[3] : 0, given > 4 ? v[4] : 0, given > 5 ? v[5] : 0, given > 6 ? v[6] : 0));
}

}  // namespace

std::span<const TSwfMember> TSwfMachine::TDateLib::Proto() { return kDateProto; }
std::span<const TSwfMember> TSwfMachine::TDateLib::Statics() { return kDateStatics; }

void TSwfMachine::MakeDateGlobals() {
  Install(dateProto_, kDateProto);
  const TSwfValue ctor = Get(Obj(global_), "Date");
  if (ctor.T == TSwfValue::Object && ctor.O) Install(ctor.O, kDateStatics);
}

bool TSwfMachine::TDateLib::Parts(TCall& c, size_t n, double* out) {
  // The parts given as numbers, in order, the first missing ones NaN; false when a conversion
  // threw.
  for (size_t i = 0; i < n; ++i) {
    out[i] = i < c.Args.size() ? c.Num(i) : std::nan("");
    if (c.M.thrown_) return false;
  }
  return true;
}

TSwfObject* TSwfMachine::TDateLib::DateOf(TCall& c) {
  TSwfObject* so = c.SelfObject();
  return so && so->Builtin == kDateObject ? so : nullptr;
}

TSwfValue TSwfMachine::TDateLib::Ctor(TCall& c) {
  TSwfMachine& m = c.M;
  // Called on an object no built-in made yet (super() in a subclass), it makes it a date;
  // called as a function it gives the time now, as text.
  TSwfObject* so = c.SelfObject();
  if (m.FreshObject(so)) {
    const TSwfValue made = New(c);
    if (made.T == TSwfValue::Object && made.O) {
      so->Kind = TSwfObject::Boxed;
      so->Builtin = kDateObject;
      so->Prim = made.O->Prim;
    }
    return TSwfValue{};
  }
  return m.Str(m.DateText(m.DateNow()));
}

TSwfValue TSwfMachine::TDateLib::New(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* o = m.New(TSwfObject::Boxed, m.dateProto_);
  o->Builtin = kDateObject;
  const TSwfValue keep = m.Obj(o);
  double t = m.DateNow();
  if (c.Args.size() == 1) {
    t = c.Num(0);
  } else if (c.Args.size() > 1) {
    double v[7];
    if (!Parts(c, std::min<size_t>(c.Args.size(), 7), v)) return m.thrownValue_;
    t = ::zel::Utc(FromParts(v, std::min<size_t>(c.Args.size(), 7)));
  }
  o->Prim = Num(t);
  return keep;
}

TSwfValue TSwfMachine::TDateLib::Utc(TCall& c) {
  TSwfMachine& m = c.M;
  if (c.Args.size() < 2) return TSwfValue{};
  double v[7];
  const size_t given = std::min<size_t>(c.Args.size(), 7);
  if (!Parts(c, given, v)) return m.thrownValue_;
  return Num(FromParts(v, given));
}

TSwfValue TSwfMachine::TDateLib::ToString(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* date = DateOf(c);
  return m.Str(date ? m.DateText(m.ToNumber(date->Prim)) : "Invalid Date");
}

TSwfValue TSwfMachine::TDateLib::GetTime(TCall& c) {
  TSwfObject* date = DateOf(c);
  return date ? Num(c.M.ToNumber(date->Prim)) : Num(std::nan(""));
}

TSwfValue TSwfMachine::TDateLib::GetTimezoneOffset(TCall& c) {
  TSwfObject* date = DateOf(c);
  if (!date) return TSwfValue{};  // not a date: no answer
  const double t = c.M.ToNumber(date->Prim);
  return Num(std::isfinite(t) ? -LocalOffset(t) / 60000.0 : std::nan(""));
}

TSwfValue TSwfMachine::TDateLib::SetTime(TCall& c) {
  TSwfMachine& m = c.M;
  TSwfObject* date = DateOf(c);
  if (!date) return TSwfValue{};  // not a date: no answer
  double t;
  if (!Parts(c, 1, &t)) return m.thrownValue_;
  date->Prim = Num(TimeClip(t));
  return date->Prim;
}

TSwfValue TSwfMachine::TDateLib::GetPart(TCall& c, int i) {
  TSwfMachine& m = c.M;
  const TGetter& g = kGetters[i];
  TSwfObject* date = DateOf(c);
  if (!date) return TSwfValue{};
  const double t = m.ToNumber(date->Prim);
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

TSwfValue TSwfMachine::TDateLib::SetPart(TCall& c, int i) {
  TSwfMachine& m = c.M;
  const TSetter& s = kSetters[i];
  TSwfObject* date = DateOf(c);
  if (!date) return TSwfValue{};
  const double now = m.ToNumber(date->Prim);
  double v[4];
  const size_t given = std::min<size_t>(c.Args.size(), static_cast<size_t>(s.Parts));
  if (!Parts(c, std::max<size_t>(given, 1), v)) return m.thrownValue_;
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
    for (size_t k = 0; k < std::max<size_t>(given, 1); ++k) all[first + k] = v[k];
    if (s.First == kYear) all[0] = SetYearYear(all[0]);
    const double made = MakeDate(MakeDay(all[0], all[1], all[2]), MakeTime(all[3], all[4], all[5], all[6]));
    result = TimeClip(s.Utc ? made : ::zel::Utc(made));
  }
  date->Prim = Num(result);
  return date->Prim;
}

}  // namespace zel
