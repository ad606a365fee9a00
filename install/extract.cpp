// Turns the payload into installed files: each member goes, with its SZDD
// signature put back, to a staging file; the system's LZ expansion reads the
// staging file into one buffer; the buffer becomes the installed file, which
// gets the fixed time.
#include "install/extract.h"

#include "identity/product_identity.h"
#include "install/lz_expansion.h"
#include "install/payload_resource.h"
#include "payload_format.h"
#include "staging_file.h"
#include "win/ansi_path.h"
#include "win/handle.h"
#include "win/held_folder.h"
#include "win/memory.h"

namespace {

const struct {
    EInstallResult result;
    LPCSTR pszText;
} kResultTexts[] = {
    { kInstallNoMemory, "Not enough memory to install" },
    { kInstallPayloadMissing, "The setup program is damaged: its files are missing" },
    { kInstallPayloadIncomplete, "The setup program is damaged: its files are incomplete" },
    { kInstallPathTooLong, "Invalid Path" },
    { kInstallStagingDiskFull, "No space on disk" },
    { kInstallStagingBadPath, "Invalid Path" },
    { kInstallStagingFailed, "File Error" },
    { kInstallWriteDiskFull, "No space on disk" },
    { kInstallWriteFailed, "File Error" },
    { kInstallBadHeader, "Error in installing" },
    { kInstallMemberTooLarge, "Error in installing" },
    { kInstallNotExpandable, "Error in installing" },
    { kInstallWrongLength, "Error in installing" },
    { kInstallTargetFailed, "No space on disk" },
    { kInstallEntryRefused, "Error in installing" },
    { kInstallNoExpansion, "Error in installing" },
    { kInstallStagingLeft, "File Error" },
};

EInstallResult WriteFailure(const CFileException& error)
{
    return error.m_cause == CFileException::diskFull ? kInstallWriteDiskFull : kInstallWriteFailed;
}

// Opens dir's entry pszName as the pass writes its files (write only, no
// sharing, empty), checked before anything is truncated; an entry that
// leads out of dir is refused and left as it is. kOutputFailed keeps the
// last error of the open that failed.
EEntryOutput OpenOutput(const CHeldFolder& dir, LPCSTR pszName, CHandle* pFile)
{
    const EEntryOutput opened = dir.OpenEntryToWrite(pszName, GENERIC_WRITE, true, pFile);
    return opened == kOutputLeadsOut ? kOutputRefused : opened;
}

// Whether path fits in MAX_PATH characters with its terminating null, as
// the system counts them: in a double-byte code page one character may take
// two bytes.
BOOL FitsMaxPath(const CString& path)
{
    return ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0) <= MAX_PATH;
}

}  // namespace

LPCSTR InstallResultText(EInstallResult result)
{
    for (const auto& entry : kResultTexts) {
        if (entry.result == result)
            return entry.pszText;
    }
    return nullptr;
}

int LongestInstalledName()
{
    FillInstallFiles();
    int nLongest = lstrlenA(kStagingFileName);
    for (int i = 0; i < kInstallFiles.GetSize(); ++i) {
        const int nName = ::MultiByteToWideChar(CP_ACP, 0, kInstallFiles[i], -1, nullptr, 0) - 1;
        if (nName > nLongest)
            nLongest = nName;
    }
    return nLongest;
}

EInstallResult CheckInstallDirFits(const CString& dir)
{
    FillInstallFiles();
    // Refused before anything is made: some systems accept a longer path
    // and others do not, so an installation could stop halfway.
    BOOL bFits = FitsMaxPath(AnsiJoinPath(dir, kStagingFileName));
    for (int i = 0; i < kInstallFiles.GetSize(); ++i)
        bFits = bFits && FitsMaxPath(AnsiJoinPath(dir, kInstallFiles[i]));
    return bFits ? kInstallOk : kInstallPathTooLong;
}

EInstallResult ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    CHeldFolder folder;
    if (folder.Open(dir, LongestInstalledName()) != kHeldExisting)
        return kInstallStagingFailed;
    return ExtractMember(folder, i, pBody, nLength, pBuffer, fixedTime);
}

EInstallResult ExtractMember(
    const CHeldFolder& folder, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime)
{
    CHandle output;
    // Every entry through the held folder: nothing named in it may lead
    // elsewhere.
    const EEntryOutput staged = OpenOutput(folder, kStagingFileName, &output);
    if (staged == kOutputRefused)
        return kInstallEntryRefused;
    if (staged == kOutputFailed) {
        const DWORD dwError = ::GetLastError();
        return dwError == ERROR_DISK_FULL   ? kInstallStagingDiskFull
            : dwError == ERROR_BAD_PATHNAME ? kInstallStagingBadPath
                                            : kInstallStagingFailed;
    }
    CFileException error;
    {
        CFile file(output.Detach());
        if (!file.Write(kStagingFirstWrite, sizeof(kStagingFirstWrite), &error) || !file.Write(pBody, nLength, &error))
            return WriteFailure(error);
    }

    INT n = 0;
    const EInstallResult expanded = ExpandStaging(folder, pBody, nLength, pBuffer, &n);
    if (expanded != kInstallOk)
        return expanded;

    const EEntryOutput opened = OpenOutput(folder, kInstallFiles[i], &output);
    if (opened == kOutputRefused)
        return kInstallEntryRefused;
    if (opened == kOutputFailed)
        return kInstallTargetFailed;
    CFileStatus status;
    BOOL bStatus;
    {
        CFile file(output.Detach());
        if (!file.Write(pBuffer, static_cast<UINT>(n), &error))
            return WriteFailure(error);
        bStatus = file.GetStatus(status);
    }
    if (bStatus) {
        status.m_ctime = fixedTime;
        status.m_mtime = fixedTime;
        // Applied to the target path's entry only while it is the plain file
        // just written: a link put there since is not stamped.
        CHandle target;
        if (folder.OpenEntry(kInstallFiles[i], FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING, &target)
            == kEntryPlainFile)
            CFile::SetStatusByHandle(target.m_h, status);
    }
    return kInstallOk;
}

EInstallResult ExtractPayload(const CString& dir, CPayloadWalker& walker)
{
    const EInstallResult fits = CheckInstallDirFits(dir);
    if (fits != kInstallOk)
        return fits;
    CHeldFolder folder;
    switch (folder.Open(dir, LongestInstalledName())) {
    case kHeldExisting:
        return ExtractPayload(folder, walker);
    case kHeldRefused:
        return kInstallPathTooLong;
    default:
        return kInstallStagingFailed;
    }
}

EInstallResult ExtractPayload(const CHeldFolder& folder, CPayloadWalker& walker)
{
    CGlobalMemory buffer;
    if (!buffer.Allocate(kExpandBufferSize, GMEM_FIXED | GMEM_ZEROINIT))
        return kInstallNoMemory;

    FillInstallFiles();
    const EInstallResult fits = CheckInstallDirFits(folder.path());
    if (fits != kInstallOk)
        return fits;
    const CTime fixedTime(kFixedFileYear, kFixedFileMonth, kFixedFileDay, kFixedFileHour, 0, 0, -1);
    // Once, before the first expansion, and before anything is written.
    if (!LoadLzExpansion())
        return kInstallNoExpansion;

    for (int i = 0; i < kInstallFiles.GetSize(); ++i) {
        const std::uint8_t* pBody = nullptr;
        std::uint32_t nLength = 0;
        const EPayloadStep step = walker.Next(pBody, nLength);
        if (step == kPayloadEnd)
            break;
        if (step == kPayloadMalformed)
            return kInstallPayloadIncomplete;
        const EInstallResult result = ExtractMember(folder, i, pBody, nLength, buffer.m_p, fixedTime);
        if (result != kInstallOk)
            return result;
    }

    // Deleted as the entry it is (through a Unix link DeleteFileA would
    // delete the link's target), by a handle that asks for nothing else, and
    // looked at again. Whatever leads out of the folder by now stays.
    if (folder.DeleteEntry(kStagingFileName) == kDeleteStays)
        return kInstallStagingLeft;
    // The records and links name the folder by its path: it must still be
    // the folder the files went into.
    if (!folder.IsNamedBy(folder.path()))
        return kInstallEntryRefused;
    return kInstallOk;
}

EInstallResult ExtractPayload(const CHeldFolder& folder)
{
    CPayloadResource payload;
    return payload.Load() ? ExtractPayload(folder, payload.m_walker) : kInstallPayloadMissing;
}

EInstallResult ExtractPayload(const CString& dir)
{
    CPayloadResource payload;
    return payload.Load() ? ExtractPayload(dir, payload.m_walker) : kInstallPayloadMissing;
}
