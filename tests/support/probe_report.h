// What the probe DLL, loaded into the program under test by a message hook, reports back
// to the test through a named shared section.
#pragma once

#include <windows.h>

#define QLX_PROBE_MESSAGE "QlxE2eProbe"
#define QLX_PROBE_SECTION "QlxE2eProbeReport"
#define QLX_PROBE_PROC "QlxProbeProc"

struct CProbeReport {
    volatile LONG done;
    DWORD bigIcon;  // handles as 32-bit values: both sides are i686
    DWORD smallIcon;
    DWORD dragIcon;
    LONG iconWidth;
    LONG iconHeight;
    LONG fontHeight;
    char fontFace[LF_FACESIZE];
    // The label's text as the program draws it: its extent in the label's own
    // font and the label's client width, in pixels.
    LONG labelTextWidth;
    LONG labelWidth;
    LONG logPixelsY;
    LONG hasMarlett;                 // the caption buttons' font is installed
    char realizedFace[LF_FACESIZE];  // the face the label's font became
};
