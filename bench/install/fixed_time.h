// The fixed time setup.exe gives every installed file, for the bench's own
// programs: 25 June 1998, 12:00:00 by the local zone's rules for that date.
#pragma once

#include <windows.h>

inline bool GetFixedFileTime(FILETIME* pFixed)
{
    SYSTEMTIME stLocal = {}, stUtc;
    stLocal.wYear = 1998;
    stLocal.wMonth = 6;
    stLocal.wDay = 25;
    stLocal.wHour = 12;
    return ::TzSpecificLocalTimeToSystemTime(nullptr, &stLocal, &stUtc) && ::SystemTimeToFileTime(&stUtc, pFixed);
}
