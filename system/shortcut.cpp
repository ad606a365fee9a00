#include "system/shortcut.h"

#include <shlobj.h>

#include "win/com.h"

namespace {

const int kLinkPathBufferSize = 260;

}  // namespace

HRESULT CreateShortcutFile(CString target, CString linkPath, CString description)
{
    CComRef<IShellLinkA> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out());
    if (FAILED(hr))
        return hr;
    link->SetPath(target);
    link->SetDescription(description);

    CComRef<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.Out());
    if (FAILED(hr))
        return hr;
    WCHAR wszLinkPath[kLinkPathBufferSize];
    // A path that does not fit is not saved at all rather than cut short.
    if (!::MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wszLinkPath, kLinkPathBufferSize))
        return HRESULT_FROM_WIN32(::GetLastError());
    return file->Save(wszLinkPath, TRUE);
}
