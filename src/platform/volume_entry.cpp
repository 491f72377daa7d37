#include "platform/volume_entry.h"

#include <climits>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <memory>

#include "base/text.h"

namespace {

bool isPlainName(std::string_view raw) {
    for (char c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

}  // namespace

std::string storedEntryName(std::string_view raw) { return isPlainName(raw) ? std::string(raw) : decodeFileName(raw); }

namespace {

constexpr int64_t secondsPerDay = 86400;

// Day, month and year of a day counted from 1 Jan 1970, by the proleptic
// Gregorian calendar (eras of 400 years, years starting in March).
void civilFromDays(int64_t days, int64_t* year, int* month, int* day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t shifted = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    *month = int(shifted < 10 ? shifted + 3 : shifted - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

uint16_t packedDate(int year, int month, int day) {
    if (year < 1980) return (1 << 5) | 1;
    if (year > 2107) return uint16_t((127 << 9) | (12 << 5) | 31);
    return uint16_t(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t dateByLocalTime(int64_t seconds) {
    time_t t = time_t(seconds);
    struct tm local;
    // Beyond the library's years: the first or the last day the catalog holds.
    if (!localtime_r(&t, &local)) return seconds < 0 ? packedDate(1980, 1, 1) : packedDate(2107, 12, 31);
    return packedDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// The zone's offset from UTC over one whole UTC day, when it is the same at
// its first and last second (no change of summer time that day), and the
// two local dates that day's seconds fall on. Days and offsets fit 32 bits
// in the range asked for (2^40 seconds either way).
struct DayOffset {
    static constexpr int32_t unsteady = INT32_MIN;
    int32_t day = INT32_MIN;
    int32_t offset = unsteady;
    int32_t firstLocalDay = 0;
    uint16_t dates[2] = {};  // of firstLocalDay and the day after it
};

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

uint16_t dateOfDay(int64_t days) {
    int64_t year;
    int month, dayOfMonth;
    civilFromDays(days, &year, &month, &dayOfMonth);
    return packedDate(int(year), month, dayOfMonth);
}

DayOffset offsetOfDay(int64_t day) {
    DayOffset found{int32_t(day), DayOffset::unsteady};
    time_t first = time_t(day * secondsPerDay), last = time_t(first + secondsPerDay - 1);
    struct tm a, b;
    if (!localtime_r(&first, &a) || !localtime_r(&last, &b) || a.tm_gmtoff != b.tm_gmtoff) return found;
    found.offset = int32_t(a.tm_gmtoff);
    found.firstLocalDay = int32_t(floorDiv(day * secondsPerDay + found.offset, secondsPerDay));
    found.dates[0] = dateOfDay(found.firstLocalDay);
    found.dates[1] = dateOfDay(found.firstLocalDay + 1);
    return found;
}

// The zone's offsets this thread has asked for, by day: 44 years of distinct
// days before two share a slot, since a tree's files span decades and
// asking the zone takes the library's lock, which the walk's helpers share.
// Made on a thread's first date, so other threads pay nothing for it.
constexpr size_t dayOffsetSlots = 1 << 14;
thread_local std::unique_ptr<DayOffset[]> dayOffsets;

DayOffset& dayOffsetSlot(int64_t day) {
    if (!dayOffsets) dayOffsets = std::make_unique<DayOffset[]>(dayOffsetSlots);
    return dayOffsets[uint64_t(day) % dayOffsetSlots];
}

}  // namespace

void resetLocalDates() { dayOffsets.reset(); }

uint16_t dosDateOf(int64_t seconds) {
    // The local date by calendar arithmetic, with the zone asked once per
    // day that dates fall on (archives hold many members of the same days).
    // Far outside the calendar the library decides (and no sum overflows).
    if (seconds < -(int64_t(1) << 40) || seconds > int64_t(1) << 40) return dateByLocalTime(seconds);
    int64_t day = floorDiv(seconds, secondsPerDay);
    DayOffset& slot = dayOffsetSlot(day);
    if (slot.day != day) slot = offsetOfDay(day);
    if (slot.offset == DayOffset::unsteady) return dateByLocalTime(seconds);
    // A day's seconds span less than two local dates' worth.
    return slot.dates[floorDiv(seconds + slot.offset, secondsPerDay) - slot.firstLocalDay];
}

bool localTimeOf(int64_t seconds, LocalTime* local) {
    if (seconds >= -(int64_t(1) << 40) && seconds <= int64_t(1) << 40) {
        int64_t day = floorDiv(seconds, secondsPerDay);
        DayOffset& slot = dayOffsetSlot(day);
        if (slot.day != day) slot = offsetOfDay(day);
        if (slot.offset != DayOffset::unsteady) {
            int64_t moment = seconds + slot.offset, days = floorDiv(moment, secondsPerDay);
            civilFromDays(days, &local->year, &local->month, &local->day);
            int64_t inDay = moment - days * secondsPerDay;
            local->hour = int(inDay / 3600);
            local->minute = int(inDay / 60 % 60);
            local->second = int(inDay % 60);
            local->offset = slot.offset;
            return true;
        }
    }
    time_t t = time_t(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm)) return false;
    *local = {int64_t(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
              int32_t(tm.tm_gmtoff)};
    return true;
}

LocalTime utcTimeOf(int64_t seconds) {
    LocalTime utc;
    // The remainder first: days * secondsPerDay leaves the range at its ends.
    int64_t inDay = seconds % secondsPerDay;
    if (inDay < 0) inDay += secondsPerDay;
    int64_t days = floorDiv(seconds, secondsPerDay);
    civilFromDays(days, &utc.year, &utc.month, &utc.day);
    utc.hour = int(inDay / 3600);
    utc.minute = int(inDay / 60 % 60);
    utc.second = int(inDay % 60);
    return utc;
}
