// Windows of other processes: finding and reading them, and input as a user
// gives it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace driver {

std::string ClassOf(HWND hwnd);
// The window's whole text through WM_GETTEXT (with a timeout); "" when it
// hangs.
std::string TextOf(HWND hwnd);
DWORD ProcessOf(HWND hwnd);
// Top-level windows of the process, in Z order.
std::vector<HWND> TopLevelWindows(DWORD pid);
// A visible top-level window of the process showing title; nullptr when
// there is none.
HWND WindowTitled(DWORD pid, const std::string& title);
// Children in creation order, which is template order for a dialog.
std::vector<HWND> Children(HWND parent);
// The child of parent with the id, found by walking Children; nullptr when
// there is none. For another process's windows use it in place of
// GetDlgItem: see window.cpp.
HWND DlgItem(HWND parent, int id);
RECT WindowRectIn(HWND hwnd, HWND client);  // window rect in client's coordinates
RECT ClientRectOf(HWND hwnd);

struct CControl {
    HWND hwnd = nullptr;
    std::string cls;
    int id = 0;
    std::string text;
    DWORD style = 0;
    RECT rect = {};  // in the parent's client coordinates
    bool visible = false;
};
std::vector<CControl> ReadControls(HWND dialog);
std::string Describe(const CControl& c);

// The message box of a process: a #32770 with the text control 0xFFFF.
struct CMessageBoxInfo {
    HWND hwnd = nullptr;
    std::string caption;
    std::string text;
    std::vector<int> buttons;  // ids of the visible buttons
};
bool IsMessageBox(HWND hwnd);
std::optional<CMessageBoxInfo> ReadMessageBox(HWND hwnd);

// Presses a button the way a click does (BM_CLICK, posted: the handler may
// open a modal box, and the caller must stay free to answer it).
void Click(HWND button);
// Posts a key press (down, then up) to a window; the dialog manager or
// TranslateMessage in the program does the rest, as with a real key.
void PostKey(HWND hwnd, UINT vk);
// Replaces an edit control's text by posting the characters one by one, as
// typing does, and waits until the control shows them.
bool TypeText(HWND edit, const std::string& text);
HWND FocusOf(DWORD threadId);

}  // namespace driver
