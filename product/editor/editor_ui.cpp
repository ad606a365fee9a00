/*
 * Creates the text controls of both windows and shows file errors in a message box.
 */
#include "editor_ui.h"

#include "identity/product_names.h"
#include "resource.h"

HWND CreateTextControl(HWND hParent, HINSTANCE hInstance, HFONT hFont, DWORD dwStyle)
{
    // For a child window the menu argument carries the control id, by which WM_COMMAND and
    // GetDlgItem identify the control.
    HWND hEdit = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | dwStyle, 0, 0, 0, 0,
        hParent, reinterpret_cast<HMENU>(IDC_EDIT), hInstance, nullptr);
    if (hEdit && hFont)
        ::SendMessageA(hEdit, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
    return hEdit;
}

void ShowFileError(HWND hOwner, const char* pszFormat, const char* pszPath, DWORD dwError)
{
    char szMessage[2 * MAX_PATH + 512];
    int nLength = wsprintfA(szMessage, pszFormat, pszPath);
    if (dwError) {
        lstrcpyA(szMessage + nLength, "\r\n\r\n");
        // Steps over the two line breaks, so the system's text begins at their NUL and gets only
        // the space that is left.
        nLength += 4;
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError, 0,
            szMessage + nLength, static_cast<DWORD>(sizeof szMessage - nLength), nullptr);
    }
    ::MessageBoxA(hOwner, szMessage, kDisplayName, MB_OK | MB_ICONERROR);
}
