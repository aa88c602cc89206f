/*
 * Checks the conversions between calendar fields, seconds and text on fixed values, then the
 * current-time functions against the C library. The at helper builds the LocalTime inputs, and the
 * expected timestamps rest on a clock eight hours ahead of UTC. The one test that reads the real
 * clock works with bounds and a tolerance, because its values differ from run to run.
 */
#include "web/text/clock_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace tp::web {
namespace {

LocalTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.millisecond = ms;
  return t;
}

TEST(DateTime, TimestampOfAFixedTime) {
  // 08:00 on 1 January 2015 at UTC+8 is midnight UTC, second 1420070400. The milliseconds follow
  // as three padded digits, so 42 gives 042, and second 0 with 5 ms gives 0005.
  EXPECT_EQ(timestamp_text(at(2015, 1, 1, 8, 0, 0, 42)), "1420070400042");
  EXPECT_EQ(timestamp_text(at(2015, 1, 1, 8, 0, 0, 42), true), "1420070400");
  EXPECT_EQ(timestamp_text(at(2015, 1, 1, 8, 0, 1, 999)), "1420070401999");
  EXPECT_EQ(timestamp_text(at(1970, 1, 1, 8, 0, 0, 5)), "0005");
  EXPECT_EQ(date_time_text(at(2015, 1, 1, 8, 0, 0, 42)), "2015-01-01 08:00:00");
  EXPECT_EQ(date_time_text(at(2024, 12, 31, 23, 59, 58)), "2024-12-31 23:59:58");
}

TEST(DateTime, SecondsAgreeWithTheCLibraryCalendar) {
  const std::vector<LocalTime> times = {
      at(1970, 1, 1, 0, 0, 0),   at(1999, 12, 31, 23, 59, 59), at(2000, 2, 29, 12, 0, 0),
      at(2000, 3, 1, 0, 0, 0),   at(2016, 2, 28, 8, 30, 0),    at(2016, 3, 1, 8, 30, 0),
      at(2100, 3, 1, 0, 0, 1),   at(2038, 1, 19, 11, 14, 8),   at(1969, 12, 31, 23, 0, 0),
  };
  const LocalTime origin = at(1970, 1, 1, 8, 0, 0);
  for (const auto& t : times) {
    std::tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // timegm reads the fields as UTC, while origin stands at 08:00, so the 28800 seconds up to
    // 08:00 come off.
    const long long want = static_cast<long long>(timegm(&parts)) - 8 * 3600;
    EXPECT_EQ(seconds_between(t, origin), want) << date_time_text(t);
    EXPECT_EQ(seconds_between(origin, t), -want) << date_time_text(t);
  }
}

TEST(DateTime, LocalNowIsTheWallClock) {
  const std::time_t before = std::time(nullptr);
  const LocalTime now = local_now();
  std::tm parts{};
  localtime_r(&before, &parts);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  // Wall-clock seconds minus Unix time is the zone offset (allow a tick).
  const long long wall = seconds_between(now, at(1970, 1, 1, 0, 0, 0));
  EXPECT_NEAR(static_cast<double>(wall - before), static_cast<double>(parts.tm_gmtoff), 2.0);
  const std::string ts = timestamp_text();
  EXPECT_EQ(ts.size(), 13u);
  EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(timestamp_text(true).size(), 10u);
}

}  // namespace
}  // namespace tp::web
