// Dialog units as the window manager converts them, computed from the
// dialog's font in this process: MapDialogRect does not convert on another
// process's dialog under Wine.
#pragma once

#include <windows.h>

#include <string>

namespace support {

struct CBaseUnits {
    int cx = 0;
    int cy = 0;
};
// Base units of a dialog font, computed as the window manager does: the
// average width of "A..Za..z" rounded, and the font's height.
CBaseUnits DialogBaseUnits(const std::wstring& face, int points, int weight, bool italic);
RECT DluToPixels(const CBaseUnits& units, int x, int y, int cx, int cy);

}  // namespace support
