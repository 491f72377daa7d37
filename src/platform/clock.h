// The system date, from one place so that tests can fix it.
#pragma once

struct CalendarDate {
    int year = 0;   // e.g. 1990
    int month = 0;  // 1-12
    int day = 0;    // 1-31
};

// Today's local date, or the date a test has fixed.
CalendarDate systemDate();
// Fixes the date systemDate returns; a year of 0 goes back to the real clock.
void setSystemDate(CalendarDate date);
// Back to the real date.
void resetClock();

// Makes the C library read the local time zone once. Without TZ, glibc
// looks at /etc/localtime again on every mktime, which libarchive calls for
// each zip member's date; TZ=:/etc/localtime is the same zone read once.
void readTimeZoneOnce();
