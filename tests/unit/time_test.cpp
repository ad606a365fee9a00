// CTime built from a local date: the zone's own rules for that date decide
// daylight saving, whatever the season is today. Run once per zone (TZ).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "framework/afxfile.h"

namespace {

struct CZoneCase {
    const char* zone;
    int offsetMinutesInJune1998;  // local minus UTC
    int offsetMinutesInJanuary1998;
};

const CZoneCase kZones[] = {
    { "America/New_York", -4 * 60, -5 * 60 },
    { "Asia/Kolkata", 5 * 60 + 30, 5 * 60 + 30 },
    { "Europe/Berlin", 2 * 60, 1 * 60 },
    { "UTC", 0, 0 },
};

// Whole seconds of a file time, counted from 1601; CTime itself keeps
// seconds since 1970 and is compared through its file time.
LONGLONG Seconds(const FILETIME& ft)
{
    return ((static_cast<LONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 10000000LL;
}

LONGLONG Seconds(const CTime& time)
{
    FILETIME ft = {};
    EXPECT_TRUE(time.GetAsFileTime(&ft));
    return Seconds(ft);
}

LONGLONG UtcSeconds(int year, int month, int day, int hour, int minute)
{
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    return Seconds(ft);
}

TEST(CTime, LocalTimeUsesTheZoneRulesForThatDate)
{
    const char* zone = getenv("TZ");
    ASSERT_NE(nullptr, zone) << "run with TZ set to one of the zones of this test";
    const CZoneCase* zoneCase = nullptr;
    for (const CZoneCase& c : kZones)
        if (strcmp(c.zone, zone) == 0)
            zoneCase = &c;
    ASSERT_NE(nullptr, zoneCase) << "no expectation for TZ=" << zone;

    const LONGLONG june = UtcSeconds(1998, 6, 25, 12, 0) - zoneCase->offsetMinutesInJune1998 * 60LL;
    EXPECT_EQ(june, Seconds(CTime(1998, 6, 25, 12, 0, 0, -1)));
    const LONGLONG january = UtcSeconds(1998, 1, 15, 12, 0) - zoneCase->offsetMinutesInJanuary1998 * 60LL;
    EXPECT_EQ(january, Seconds(CTime(1998, 1, 15, 12, 0, 0, -1)));
}

TEST(CTime, RoundTripsThroughFileTime)
{
    const CTime when(1998, 6, 25, 12, 0, 0);
    FILETIME ft;
    ASSERT_TRUE(when.GetAsFileTime(&ft));
    EXPECT_EQ(Seconds(ft), Seconds(CTime(ft)));
}

}  // namespace
