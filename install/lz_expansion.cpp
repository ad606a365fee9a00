#include "install/lz_expansion.h"

#include <lzexpand.h>

#include "identity/product_names.h"
#include "payload_format.h"
#include "payload_walker.h"
#include "win/handle.h"
#include "win/system_library.h"

namespace {

// The system's LZ expansion: LZ32's functions, taken from the system
// folder's lz32.dll when a pass first needs them and kept for the process.
// setup.exe does not import LZ32, which is not one of Windows' KnownDLLs:
// the system would look for it beside setup.exe first.
class CLzExpansion {
public:
    constexpr CLzExpansion()
        : m_pInit(nullptr)
        , m_pRead(nullptr)
        , m_pClose(nullptr)
    {
    }

    // Whether the functions are there; loads them the first time.
    bool Load()
    {
        if (m_pClose)
            return true;
        if (!m_library.Load("lz32.dll") || !m_library.Find("LZInit", &m_pInit) || !m_library.Find("LZRead", &m_pRead)
            || !m_library.Find("LZClose", &m_pClose)) {
            m_pClose = nullptr;
            m_library.Free();
            return false;
        }
        return true;
    }

    decltype(&::LZInit) m_pInit;
    decltype(&::LZRead) m_pRead;
    decltype(&::LZClose) m_pClose;

private:
    CSystemLibrary m_library;
};

CLzExpansion g_lzExpansion;

}  // namespace

bool LoadLzExpansion()
{
    return g_lzExpansion.Load();
}

EInstallResult ExpandStaging(const CHeldFolder& dir, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, INT* pnExpanded)
{
    // LZ32 would hand back a member without this header unexpanded.
    CPayloadMemberHeader header;
    if (PayloadReadMemberHeader(pBody, nLength, header) != kPayloadHeaderOk)
        return kInstallBadHeader;
    const DWORD nExpanded = header.nExpandedLength;
    if (nExpanded > kPayloadMaxExpandedSize)
        return kInstallMemberTooLarge;
    if (!LoadLzExpansion())
        return kInstallNoExpansion;

    // LZOpenFileA keeps the path in an OFSTRUCT of 128 bytes, too small for
    // a long install directory, so the file is opened here and handed to
    // LZInit. Others may read it meanwhile, as OF_SHARE_DENY_WRITE allowed.
    CHandle file;
    const EFolderEntry entry = dir.OpenEntry(kStagingFileName, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &file);
    if (entry == kEntryNone)
        return kInstallNotExpandable;
    if (entry != kEntryPlainFile)
        return kInstallEntryRefused;
    const INT hLz = g_lzExpansion.m_pInit(static_cast<INT>(reinterpret_cast<INT_PTR>(file.m_h)));
    // When LZInit fails the handle is still ours; once it has taken it,
    // LZClose closes it.
    if (hLz < 0)
        return kInstallNotExpandable;
    file.Detach();
    const INT n = g_lzExpansion.m_pRead(hLz, reinterpret_cast<LPSTR>(pBuffer), kPayloadMaxExpandedSize);
    char chMore;
    const INT nMore = n < 0 ? 0 : g_lzExpansion.m_pRead(hLz, &chMore, 1);
    g_lzExpansion.m_pClose(hLz);
    if (n < 0)
        return kInstallNotExpandable;
    if (n == 0 || static_cast<DWORD>(n) != nExpanded || nMore != 0)
        return kInstallWrongLength;
    *pnExpanded = n;
    return kInstallOk;
}
