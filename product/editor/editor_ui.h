// What the editor's document window and its help window share.
#pragma once

#include <windows.h>

// The object a window of ours belongs to, stored from the creation
// parameter when the window is created.
template <class T> T* WindowObject(HWND hWnd, UINT uMsg, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        void* pObject = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
        ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pObject));
    }
    return reinterpret_cast<T*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
}

// A multi-line edit control, child IDC_EDIT of hParent, in hFont when there
// is one; the caller sizes it.
HWND CreateTextControl(HWND hParent, HINSTANCE hInstance, HFONT hFont, DWORD dwStyle);

// Shows pszFormat with the path, and the system's reason when dwError is set.
void ShowFileError(HWND hOwner, const char* pszFormat, const char* pszPath, DWORD dwError);
