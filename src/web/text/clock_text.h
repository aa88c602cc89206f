// No positions: the wall clock and its texts (date and time, the site's
// millisecond timestamps).
#pragma once

#include <string>

namespace tp::web {

struct LocalTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
LocalTime local_now();
std::string date_time_text(const LocalTime& t);
// Whole seconds from b to a (a - b), on the wall clock, no time zone applied.
long long seconds_between(const LocalTime& a, const LocalTime& b);

std::string timestamp_text(bool seconds_only = false);
std::string timestamp_text(const LocalTime& now, bool seconds_only = false);

}  // namespace tp::web
