/*
 * Reads the local wall clock and turns it into date texts and millisecond timestamps. Differences
 * are taken by mapping both times to seconds on one linear day count, with no time zone involved.
 */
#include "web/text/clock_text.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "web/text/number_text.h"

namespace tp::web {
namespace {

long long days_from_civil(long long y, int m, int d) {
  // Normalise the month so out-of-range fields still count linearly.
  long long mm = m - 1;
  // Rounds down for months below 1 too: month 14 of 2023 becomes February 2024, month 0 becomes
  // December of the year before.
  y += mm >= 0 ? mm / 12 : (mm - 11) / 12;
  mm = ((mm % 12) + 12) % 12 + 1;
  // Years start in March here, which puts the leap day last, so the month formula needs no leap
  // case.
  y -= mm <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (mm > 2 ? mm - 3 : mm + 9) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days; the offset makes 1970-01-01 day 0.
  return era * 146097 + doe - 719468;
}

long long wall_seconds(const LocalTime& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600LL + t.minute * 60LL +
         t.second;
}

}  // namespace

LocalTime local_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  LocalTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = std::min(parts.tm_sec, 59);  // a leap second reads as :59
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

std::string date_time_text(const LocalTime& t) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                              t.day, t.hour, t.minute, t.second);
  // snprintf returns the length it wanted, which may exceed the buffer.
  return std::string(buf, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof buf - 1) : 0);
}

long long seconds_between(const LocalTime& a, const LocalTime& b) {
  return wall_seconds(a) - wall_seconds(b);
}

std::string timestamp_text(bool seconds_only) { return timestamp_text(local_now(), seconds_only); }

std::string timestamp_text(const LocalTime& now, bool seconds_only) {
  LocalTime origin;
  origin.hour = 8;  // 1970-01-01 08:00:00: Unix time on a UTC+8 wall clock
  // Keeps the millisecond part at exactly three digits: 08:00:01.005 on the origin's day gives
  // "1005".
  const int ms = std::clamp(now.millisecond, 0, 999);
  std::string out = int_to_text(seconds_between(now, origin));
  out.push_back(static_cast<char>('0' + ms / 100));
  out.push_back(static_cast<char>('0' + ms / 10 % 10));
  out.push_back(static_cast<char>('0' + ms % 10));
  // Present-day second counts have ten digits, so this cuts off just the milliseconds.
  if (seconds_only && out.size() > 10) out.resize(10);
  return out;
}

}  // namespace tp::web
