/*
 * Selects a font into the screen's device context to measure dialog base units, which the second
 * function uses to scale dialog coordinates to pixels.
 */
#include "support/dialog_units.h"

namespace support {

CBaseUnits DialogBaseUnits(const std::wstring& face, int points, int weight, bool italic)
{
    CBaseUnits units;
    HDC dc = GetDC(nullptr);
    // Points become pixels at the screen's resolution: 8 points at 96 dpi give 11.
    const int pixels = MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    HFONT font = CreateFontW(-pixels, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY,
        FF_DONTCARE, face.c_str());
    HGDIOBJ old = SelectObject(dc, font);
    static const wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size = {};
    TEXTMETRICW tm = {};
    if (GetTextExtentPoint32W(dc, kAlphabet, 52, &size) && GetTextMetricsW(dc, &tm)) {
        // Averages over 26 letter pairs, then halves rounding up: a width of 338 gives 13, then 7.
        units.cx = (size.cx / 26 + 1) / 2;
        units.cy = tm.tmHeight;
    }
    // A font still selected into a device context must not be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    return units;
}

RECT DluToPixels(const CBaseUnits& units, int x, int y, int cx, int cy)
{
    RECT r;
    r.left = MulDiv(x, units.cx, 4);
    r.top = MulDiv(y, units.cy, 8);
    r.right = r.left + MulDiv(cx, units.cx, 4);
    r.bottom = r.top + MulDiv(cy, units.cy, 8);
    return r;
}

}  // namespace support
