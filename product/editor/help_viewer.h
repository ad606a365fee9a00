// The help window: the help file beside the program, read only, at most
// one window at a time.
#pragma once

#include <windows.h>

class CHelpViewer {
public:
    CHelpViewer()
        : m_hWnd(nullptr)
    {
    }
    CHelpViewer(const CHelpViewer&) = delete;
    CHelpViewer& operator=(const CHelpViewer&) = delete;

    // Registers the window class, with the instance, icon, cursor and
    // background of wc.
    static bool Register(const WNDCLASSA& wc);

    // Brings the help window forward, opening it owned by hOwner when there
    // is none; a help file that cannot be read is reported to the user.
    void Show(HWND hOwner, HINSTANCE hInstance, HFONT hFont);

    HWND m_hWnd;

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};
