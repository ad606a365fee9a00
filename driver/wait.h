// Bounded waits: a program under test that hangs fails a test instead of
// stopping the suite.
#pragma once

#include <windows.h>

namespace driver {

constexpr DWORD kWindowTimeoutMs = 20000;
// A program that had a window takes about two seconds to exit after it.
constexpr DWORD kExitTimeoutMs = 15000;

// Polls pred every intervalMs until it holds or ms have passed. A bench
// that times steps polls every millisecond; tests leave the processes
// they watch the time.
template <class Pred> bool WaitUntil(Pred pred, DWORD ms, DWORD intervalMs = 20)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (pred())
            return true;
        if (GetTickCount() - start >= ms)
            return false;
        Sleep(intervalMs);
    }
}

}  // namespace driver
