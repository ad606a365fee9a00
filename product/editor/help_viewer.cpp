/*
 * Shows the help file in a read-only edit control inside a window of its own. Show finds and reads
 * the file before it creates the window, so a failed read leaves no empty window behind. The
 * viewer's m_hWnd tells whether a window is open: Show sets it, and WindowProc clears it on
 * destruction so that the next Show starts afresh. Register must have succeeded before the first
 * Show.
 */
#include "help_viewer.h"

#include "editor_ui.h"
#include "identity/product_names.h"
#include "product/common/paths.h"
#include "resource.h"
#include "text_file.h"
#include "win/ansi_path.h"

namespace {

const char kHelpClass[] = "QuorlaxTextHelp";
const char kHelpTitle[] = "Quorlax for Text Help";

}  // namespace

bool CHelpViewer::Register(const WNDCLASSA& wc)
{
    WNDCLASSA help = wc;
    // Only the procedure, menu and name differ from the class passed in, which stays unchanged.
    help.lpfnWndProc = WindowProc;
    help.lpszMenuName = nullptr;
    help.lpszClassName = kHelpClass;
    return ::RegisterClassA(&help) != 0;
}

// The help text lies beside the program; a shortcut gives no working
// directory, so the program's own path is the only reliable way to it.
void CHelpViewer::Show(HWND hOwner, HINSTANCE hInstance, HFONT hFont)
{
    // An open window keeps the text it was loaded with; the file is not read again.
    if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_RESTORE);
        ::SetForegroundWindow(m_hWnd);
        return;
    }
    char szDir[MAX_PATH];
    char szHelp[MAX_PATH];
    if (!GetModuleDirectory(szDir, sizeof szDir) || !AnsiJoinPath(szHelp, sizeof szHelp, szDir, kHelpFile)) {
        ShowFileError(hOwner, "The help file %s could not be found.", kHelpFile, ::GetLastError());
        return;
    }
    CGlobalMemory text;
    if (ReadTextFile(szHelp, &text) != kReadOk) {
        ShowFileError(hOwner, "The help file %s could not be opened.", szHelp, ::GetLastError());
        return;
    }
    // Being owned by the editor's window, the help window stays above it and is destroyed with it.
    m_hWnd = ::CreateWindowExA(0, kHelpClass, kHelpTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
        hOwner, nullptr, hInstance, this);
    if (!m_hWnd)
        return;
    // No horizontal scrolling is asked for, so the help text wraps at the window's width.
    HWND hText = CreateTextControl(m_hWnd, hInstance, hFont, ES_READONLY);
    ::SendMessageA(hText, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowTextA(hText, reinterpret_cast<const char*>(text.m_p));
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(hText, 0, 0, client.right, client.bottom, FALSE);
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::SetFocus(hText);
}

LRESULT CALLBACK CHelpViewer::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CHelpViewer* pViewer = WindowObject<CHelpViewer>(hWnd, uMsg, lParam);
    switch (uMsg) {
    // The first WM_SIZE can come before the text control exists; Show therefore sizes the control
    // itself after creating it.
    case WM_SIZE:
        ::MoveWindow(::GetDlgItem(hWnd, IDC_EDIT), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        ::SetFocus(::GetDlgItem(hWnd, IDC_EDIT));
        return 0;
    case WM_DESTROY:
        // The viewer is unknown until WM_NCCREATE has stored it, so the pointer is tested before
        // use.
        if (pViewer)
            pViewer->m_hWnd = nullptr;
        return 0;
    }
    return ::DefWindowProcA(hWnd, uMsg, wParam, lParam);
}
