// Icons and fonts of a dialog seen from inside its own process.
#pragma once

#include <windows.h>

#include <string>

namespace support {

struct CProbeResult {
    bool answered = false;
    HICON bigIcon = nullptr, smallIcon = nullptr, dragIcon = nullptr;
    int iconWidth = 0, iconHeight = 0;
    std::string fontFace;
    int fontHeight = 0;
    // The label as drawn: its text's extent, the label's client width, the
    // dpi, and the face its font became.
    int labelTextWidth = 0, labelWidth = 0, logPixelsY = 0;
    bool hasMarlett = false;
    std::string realizedFace;
};
// Hooks the dialog's thread with the probe DLL (beside this program) and
// asks from inside it what Wine will not tell another process (WM_GETICON,
// WM_GETFONT); the label is the dialog's control labelId.
CProbeResult ProbeDialog(HWND dialog, int labelId);

}  // namespace support
