/*
 * Loads and saves shell links through one COM object with two interfaces: IShellLinkA holds the
 * target and description, IPersistFile moves them from and to disk. Reading therefore loads first,
 * and writing saves last.
 */
#include "support/links.h"

#include <windows.h>

#include <shlobj.h>

#include "support/files.h"
#include "win/com.h"

namespace support {

namespace {
std::wstring Wide(const std::string& path)
{
    wchar_t wide[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    return wide;
}
}  // namespace

std::optional<CLinkInfo> ReadLink(const std::string& path)
{
    if (!FileExists(path))
        return std::nullopt;
    CComRef<IShellLinkA> link;
    CComRef<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        || FAILED(link->QueryInterface(IID_IPersistFile, file.Out()))
        || FAILED(file->Load(Wide(path).c_str(), STGM_READ)))
        return std::nullopt;
    CLinkInfo info;
    char text[MAX_PATH] = "";
    // SLGP_RAWPATH returns the path as stored, with environment variables unexpanded.
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
        info.target = text;
    // The buffer is reused, so it is cleared to keep the target out of the description.
    text[0] = 0;
    if (SUCCEEDED(link->GetDescription(text, MAX_PATH)))
        info.description = text;
    return info;
}

bool WriteLink(const std::string& path, const CLinkInfo& info)
{
    CComRef<IShellLinkA> link;
    CComRef<IPersistFile> file;
    // The chain stops at the first failure, so nothing is saved unless both fields were set.
    return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        && SUCCEEDED(link->SetPath(info.target.c_str())) && SUCCEEDED(link->SetDescription(info.description.c_str()))
        && SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out()))
        && SUCCEEDED(file->Save(Wide(path).c_str(), TRUE));
}

}  // namespace support
