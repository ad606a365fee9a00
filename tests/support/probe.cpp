/*
 * Asks a dialog in another process about its icons and fonts by hooking its thread with a DLL and
 * reading the answer from shared memory. ProbeDialog creates the section, sets the hook, posts a
 * registered message until the DLL sets done, then copies the report into an ordinary result. A
 * step that fails leaves answered false and the other fields at their defaults.
 */
#include "support/probe.h"

#include <cstring>

#include "support/paths.h"
#include "support/probe_report.h"
#include "support/wait.h"
#include "win/handle.h"

namespace support {

CProbeResult ProbeDialog(HWND dialog, int labelId)
{
    CProbeResult result;
    HMODULE module = LoadLibraryA(JoinPath(ModuleDir(), "qlx_e2e_probe.dll").c_str());
    if (!module)
        return result;
    auto proc = reinterpret_cast<HOOKPROC>(GetProcAddress(module, QLX_PROBE_PROC));
    // The DLL opens this section by name and never creates it, so it must exist before the first
    // message is posted.
    CHandle section(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CProbeReport), QLX_PROBE_SECTION));
    auto* report = section.IsValid()
        ? static_cast<CProbeReport*>(MapViewOfFile(section.m_h, FILE_MAP_WRITE, 0, 0, sizeof(CProbeReport)))
        : nullptr;
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    HHOOK hook = proc && report ? SetWindowsHookExA(WH_GETMESSAGE, proc, module, thread) : nullptr;
    if (hook) {
        // Clears done before any post; otherwise a section still held elsewhere could pass off an
        // old answer as new.
        std::memset(report, 0, sizeof *report);
        const UINT message = RegisterWindowMessageA(QLX_PROBE_MESSAGE);
        // Repeat the post: the hook reaches the thread with its next message.
        result.answered = WaitUntil(
            [&] {
                PostMessageA(dialog, message, labelId, 0);
                Sleep(50);
                return report->done != 0;
            },
            10000);
        if (result.answered) {
            result.bigIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(report->bigIcon));
            result.smallIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(report->smallIcon));
            result.dragIcon = reinterpret_cast<HICON>(static_cast<UINT_PTR>(report->dragIcon));
            result.iconWidth = report->iconWidth;
            result.iconHeight = report->iconHeight;
            result.fontHeight = report->fontHeight;
            // The length is bounded, so a face name that fills the array without a zero is not
            // read past its end.
            result.fontFace = std::string(report->fontFace, strnlen(report->fontFace, LF_FACESIZE));
            result.labelTextWidth = report->labelTextWidth;
            result.labelWidth = report->labelWidth;
            result.logPixelsY = report->logPixelsY;
            result.hasMarlett = report->hasMarlett != 0;
            result.realizedFace = std::string(report->realizedFace, strnlen(report->realizedFace, LF_FACESIZE));
        }
        UnhookWindowsHookEx(hook);
    }
    if (report)
        UnmapViewOfFile(report);
    FreeLibrary(module);
    return result;
}

}  // namespace support
