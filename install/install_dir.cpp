#include "install/install_dir.h"

#include "win/ansi_path.h"

CString InstallDirFromTyped(const CString& typed)
{
    const CString dir = typed.Left(AnsiLengthWithoutTrailingBackslash(typed));
    if (dir.IsEmpty() || AnsiIsAbsolutePath(dir))
        return dir;
    // The size asked for includes the NUL; the current directory may change
    // between the two calls, so a second shortfall keeps the text as typed.
    const DWORD nSize = ::GetFullPathNameA(dir, 0, nullptr, nullptr);
    if (nSize == 0)
        return dir;
    CString full;
    const DWORD nLength = ::GetFullPathNameA(dir, nSize, full.GetBuffer(static_cast<int>(nSize)), nullptr);
    if (nLength == 0 || nLength >= nSize)
        return dir;
    full.ReleaseBuffer(static_cast<int>(nLength));
    return full;
}
