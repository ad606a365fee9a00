#include "driver/window.h"

#include <algorithm>
#include <cstdio>

#include "driver/wait.h"

namespace driver {

std::string ClassOf(HWND hwnd)
{
    char name[256] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string TextOf(HWND hwnd)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return "";
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(
            hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000, &copied))
        return "";
    text.resize(std::min<size_t>(copied, length));
    return text;
}

DWORD ProcessOf(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

namespace {
struct CEnumTop {
    DWORD pid;
    std::vector<HWND>* out;
};
BOOL CALLBACK CollectTop(HWND hwnd, LPARAM param)
{
    auto* e = reinterpret_cast<CEnumTop*>(param);
    if (ProcessOf(hwnd) == e->pid)
        e->out->push_back(hwnd);
    return TRUE;
}
}  // namespace

std::vector<HWND> TopLevelWindows(DWORD pid)
{
    std::vector<HWND> all;
    CEnumTop e { pid, &all };
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&e));
    return all;
}

HWND WindowTitled(DWORD pid, const std::string& title)
{
    for (HWND h : TopLevelWindows(pid))
        if (IsWindowVisible(h) && TextOf(h) == title)
            return h;
    return nullptr;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> out;
    // Creation puts each new child at the bottom of the Z order.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

// Wine 10's GetDlgItem (and EnumChildWindows) asks for the parent's first
// child, then in a second request for the list of windows from that child
// on; when the child's own thread takes it out of its parent's Z order in
// between (a control being destroyed: a message box destroys its unused
// buttons as it opens), the wineserver walks from a window that is in no
// list and never ends, answering no program again. GetWindow's next
// sibling of such a window is none, so this walk ends.
HWND DlgItem(HWND parent, int id)
{
    for (HWND c : Children(parent))
        if (GetDlgCtrlID(c) == id)
            return c;
    return nullptr;
}

RECT WindowRectIn(HWND hwnd, HWND client)
{
    RECT r = {};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(HWND_DESKTOP, client, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

RECT ClientRectOf(HWND hwnd)
{
    RECT r = {};
    GetClientRect(hwnd, &r);
    return r;
}

std::vector<CControl> ReadControls(HWND dialog)
{
    std::vector<CControl> out;
    for (HWND h : Children(dialog)) {
        CControl c;
        c.hwnd = h;
        c.cls = ClassOf(h);
        c.id = GetDlgCtrlID(h);
        c.text = TextOf(h);
        c.style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
        c.rect = WindowRectIn(h, dialog);
        c.visible = IsWindowVisible(h) != FALSE;
        out.push_back(c);
    }
    return out;
}

std::string Describe(const CControl& c)
{
    char line[512];
    std::snprintf(line, sizeof line, "%s id=%d text=\"%s\" style=0x%08lX rect=(%ld,%ld,%ld,%ld)%s", c.cls.c_str(), c.id,
        c.text.c_str(), c.style, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, c.visible ? "" : " hidden");
    return line;
}

bool IsMessageBox(HWND hwnd)
{
    return ClassOf(hwnd) == "#32770" && DlgItem(hwnd, 0xFFFF) != nullptr;
}

std::optional<CMessageBoxInfo> ReadMessageBox(HWND hwnd)
{
    if (!IsWindow(hwnd) || !IsMessageBox(hwnd))
        return std::nullopt;
    CMessageBoxInfo info;
    info.hwnd = hwnd;
    info.caption = TextOf(hwnd);
    info.text = TextOf(DlgItem(hwnd, 0xFFFF));
    // A box still being made has no text yet: it is read again.
    if (info.text.empty())
        return std::nullopt;
    for (HWND c : Children(hwnd))
        if (ClassOf(c) == "Button" && IsWindowVisible(c))
            info.buttons.push_back(GetDlgCtrlID(c));
    std::sort(info.buttons.begin(), info.buttons.end());
    return info;
}

void Click(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

void PostKey(HWND hwnd, UINT vk)
{
    const UINT scan = MapVirtualKeyA(vk, MAPVK_VK_TO_VSC);
    PostMessageA(hwnd, WM_KEYDOWN, vk, 1 | (scan << 16));
    PostMessageA(hwnd, WM_KEYUP, vk, 1 | (scan << 16) | 0xC0000000u);
}

bool TypeText(HWND edit, const std::string& text)
{
    PostMessageA(edit, EM_SETSEL, 0, -1);
    PostMessageA(edit, WM_CHAR, VK_BACK, 1);
    for (unsigned char ch : text)
        PostMessageA(edit, WM_CHAR, ch, 1);
    return WaitUntil([&] { return TextOf(edit) == text; }, 5000);
}

HWND FocusOf(DWORD threadId)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(threadId, &info))
        return nullptr;
    return info.hwndFocus;
}

}  // namespace driver
