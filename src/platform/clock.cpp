#include "platform/clock.h"

#include <cstdlib>
#include <ctime>

namespace {
CalendarDate fixedDate;
}

CalendarDate systemDate() {
    if (fixedDate.year != 0) return fixedDate;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return {1980, 1, 1};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void setSystemDate(CalendarDate date) { fixedDate = date; }

void resetClock() { fixedDate = {}; }

void readTimeZoneOnce() {
    if (!std::getenv("TZ")) setenv("TZ", ":/etc/localtime", 1);
    tzset();
}
