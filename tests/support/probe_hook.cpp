// The probe DLL. A test hooks a dialog's thread with
// QlxProbeProc (WH_GETMESSAGE) and posts QLX_PROBE_MESSAGE to the dialog;
// the hook answers from inside the process, where WM_GETICON and WM_GETFONT
// work under Wine, and measures the label whose control id the message's
// wParam gives, in the font the program draws it with.
#include "support/probe_report.h"

static void IconSize(HICON icon, LONG* width, LONG* height)
{
    ICONINFO info;
    if (!icon || !GetIconInfo(icon, &info))
        return;
    BITMAP bm;
    // A colour icon has a colour bitmap of its real size. A monochrome one has only the mask,
    // twice as high as the icon: a 32 by 64 mask means a 32 by 32 icon.
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm)) {
        *width = bm.bmWidth;
        *height = bm.bmHeight;
    } else if (GetObjectA(info.hbmMask, sizeof bm, &bm)) {
        *width = bm.bmWidth;
        *height = bm.bmHeight / 2;  // mask and image stacked
    }
    // GetIconInfo makes new bitmaps for the caller, who must delete both.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
}

static int CALLBACK FoundFont(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<LONG*>(found) = 1;
    // Zero ends the enumeration, since one match already proves that the font is installed.
    return 0;
}

// Leaves the label fields as they were when the control is missing or reports no font of its own.
static void MeasureLabel(HWND dialog, int labelId, CProbeReport* report)
{
    HWND label = GetDlgItem(dialog, labelId);
    HFONT font = label ? reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)) : nullptr;
    HDC dc = font ? GetDC(label) : nullptr;
    if (!dc)
        return;
    // The extent and the face name both depend on the selected font, so it goes in before they are
    // asked and the old one comes back before the DC is released.
    HGDIOBJ old = SelectObject(dc, font);
    char text[64] = "";
    const int length = GetWindowTextA(label, text, sizeof text);
    SIZE extent;
    if (GetTextExtentPoint32A(dc, text, length, &extent))
        report->labelTextWidth = extent.cx;
    GetTextFaceA(dc, LF_FACESIZE, report->realizedFace);
    report->logPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
    SelectObject(dc, old);
    RECT client;
    if (GetClientRect(label, &client))
        report->labelWidth = client.right - client.left;
    LOGFONTA marlett = {};
    marlett.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(marlett.lfFaceName, "Marlett", LF_FACESIZE);
    EnumFontFamiliesExA(dc, &marlett, FoundFont, reinterpret_cast<LPARAM>(&report->hasMarlett), 0);
    ReleaseDC(label, dc);
}

static void Report(HWND dialog, int labelId)
{
    HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, QLX_PROBE_SECTION);
    if (!section)
        return;
    auto* report = static_cast<CProbeReport*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(CProbeReport)));
    if (report) {
        HICON big = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
        HICON small = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0));
        HICON drag = reinterpret_cast<HICON>(SendMessageA(dialog, WM_QUERYDRAGICON, 0, 0));
        report->bigIcon = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(big));
        report->smallIcon = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(small));
        report->dragIcon = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(drag));
        IconSize(big, &report->iconWidth, &report->iconHeight);
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
        LOGFONTA lf;
        if (font && GetObjectA(font, sizeof lf, &lf)) {
            report->fontHeight = lf.lfHeight;
            lstrcpynA(report->fontFace, lf.lfFaceName, LF_FACESIZE);
        }
        MeasureLabel(dialog, labelId, report);
        // Set last, because the test polls done and reads the other fields as soon as it is
        // nonzero. The interlocked write keeps the earlier writes ahead of it.
        InterlockedExchange(&report->done, 1);
        UnmapViewOfFile(report);
    }
    CloseHandle(section);
}

// Runs in the dialog's thread for each message it fetches. PM_REMOVE leaves out messages that are
// only peeked at, which would come by again. Registering the same string gives the same message
// number in both processes.
extern "C" __declspec(dllexport) LRESULT CALLBACK QlxProbeProc(int code, WPARAM wParam, LPARAM lParam)
{
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == RegisterWindowMessageA(QLX_PROBE_MESSAGE)) {
        Report(msg->hwnd, static_cast<int>(msg->wParam));
        // The window procedure then gets WM_NULL in place of the probe message, which has been
        // dealt with here.
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
