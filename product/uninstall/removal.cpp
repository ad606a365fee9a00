#include "product/uninstall/removal.h"

#include <shlwapi.h>
#include <string.h>

#include "identity/records.h"
#include "product/uninstall/findings.h"
#include "win/com.h"
#include "win/folder.h"
#include "win/handle.h"
#include "win/registry.h"

void CRemovalReport::Add(const char* pszPrefix, const char* pszWhat, const char* pszNote)
{
    if (m_nItems == kMaxItems)
        return;
    char* pszItem = m_szItems[m_nItems++];
    pszItem[0] = '\0';
    const char* const parts[] = { pszPrefix, pszWhat, pszNote };
    for (const char* pszPart : parts) {
        const size_t nLength = strlen(pszItem);
        lstrcpynA(pszItem + nLength, pszPart, static_cast<int>(kItemSize - nLength));
    }
}

namespace {

const char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";
// How the report tells why an item of a product name stays.
const char kNotInstalledNote[] = " (not the file Setup installed)";
const char kLinkNote[] = " (a link, left as it is)";
const char kNamesNote[] = " (names ";
const char kStartsNote[] = " (starts ";

// Access to an entry that may be deleted through its handle; reading it
// decides whether it is the product's.
const DWORD kDeleteAccess = GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;
// A delete the system accepted takes effect when the last handle to the
// entry closes, which may be another program's (a second uninstaller
// reading it, a scanner): one pass looks again for this long in all, this
// often, before an entry counts as staying.
const DWORD kLookAgainMs = 1500;
const DWORD kLookAgainStepMs = 25;

bool IsName(const char* pszName, const char* pszProductName)
{
    return lstrcmpiA(pszName, pszProductName) == 0;
}

// What is done with an item.
enum EAct {
    kLeave,       // nothing
    kRemove,      // removed, and looked at again
    kRemoveLast,  // the same, but only while nothing else of the product stays
};

// What the report says of an item while it stays.
enum ESays {
    kSaysNothing,       // nothing: it is not the product's
    kSaysItem,          // its path or key
    kSaysNotInstalled,  // ... " (not the file Setup installed)"
    kSaysLinkLeft,      // ... " (a link, left as it is)"
    kSaysStarts,        // ... " (starts FILE)"
    kSaysNames,         // ... " (names NAMES)"
    // The folder: nothing once it is gone; the note that it holds files
    // Setup did not install when it lists one; else its path, unless an
    // item of the product named in it keeps it.
    kSaysFolder,
};

// One row of a kind's table: what was found, what is done, what the report
// says while the item stays.
struct CRule {
    int nFound;  // an EFileFound, ELinkFound, ERecordFound or EFolderFound
    EAct act;
    ESays says;
    // While it stays, something of the product does: the records of the
    // directory and Uninstall.exe then stay too, so that running Uninstall
    // again can finish the work.
    bool bKeepsProduct;
};

// A file of a product name in the install directory. Nothing is deleted
// through a link; a link opened as itself goes as itself.
const CRule kFileRules[] = {
    { kFileAbsent, kLeave, kSaysNothing, false },
    { kFileOurs, kRemove, kSaysItem, true },
    { kFileChanged, kLeave, kSaysNotInstalled, false },
    // A staging file of the user's is one of the files that keep the folder.
    { kFileUsers, kLeave, kSaysNothing, false },
    { kFileLinkItself, kRemove, kSaysItem, true },
    { kFileElsewhere, kLeave, kSaysLinkLeft, false },
    { kFileSubfolder, kLeave, kSaysNothing, false },
    { kFileBusy, kLeave, kSaysItem, true },
};

// A shortcut of the product's name: it goes only when it is proven to start
// this directory's QLX.exe.
const CRule kLinkRules[] = {
    { kLinkAbsent, kLeave, kSaysNothing, false },
    { kLinkOurs, kRemove, kSaysItem, true },
    { kLinkOther, kLeave, kSaysStarts, false },
    { kLinkUnproven, kLeave, kSaysNotInstalled, false },
    { kLinkItself, kLeave, kSaysLinkLeft, false },
    { kLinkElsewhere, kLeave, kSaysLinkLeft, false },
    { kLinkBusy, kLeave, kSaysItem, true },
};

// A record of the product's name: one of this directory goes last, one of
// another installation stays.
const CRule kRecordRules[] = {
    { kRecordAbsent, kLeave, kSaysNothing, false },
    { kRecordHere, kRemoveLast, kSaysItem, true },
    { kRecordOther, kLeave, kSaysNames, false },
    { kRecordStale, kRemove, kSaysItem, false },
};

// The install directory goes when it is empty once the product is gone.
const CRule kFolderRules[] = {
    { kFolderStanding, kLeave, kSaysNothing, false },
    { kFolderUsers, kLeave, kSaysNothing, false },
    { kFolderOurs, kRemove, kSaysFolder, false },
};

static_assert(sizeof kFileRules / sizeof *kFileRules == kFileFoundCount, "a row for every file found");
static_assert(sizeof kLinkRules / sizeof *kLinkRules == kLinkFoundCount, "a row for every link found");
static_assert(sizeof kRecordRules / sizeof *kRecordRules == kRecordFoundCount, "a row for every record found");
static_assert(sizeof kFolderRules / sizeof *kFolderRules == kFolderFoundCount, "a row for every folder found");

template <size_t N> const CRule& RuleFor(const CRule (&rules)[N], int nFound)
{
    for (const CRule& rule : rules) {
        if (rule.nFound == nFound)
            return rule;
    }
    return rules[0];
}

// An item as the report names it: pszPrefix pszWhat, and for a link or a
// record what it starts or names.
struct CItem {
    const char* pszPrefix;
    const char* pszWhat;
    const char* pszDetail;
};

// What looking again shows of an item removal was asked for.
enum ELook {
    kLookGone,
    kLookThere,  // still there, and another program's handle may yet let it go
    kLookStays,  // still there, and it will not go now: the removal was refused
};

enum { kDesktop, kPrograms, kLinkFolderCount };

// Everything of the product's names in and about one install directory, as
// it was before anything was removed, and the pass that removes it.
class CInstallation {
public:
    // False when pszDir is no existing folder.
    bool Inspect(const char* pszDir, const char* pszOwnImage)
    {
        m_pszOwnImage = pszOwnImage;
        if (!m_dir.Open(pszDir))
            return false;
        for (int i = 0; i < kInstalledFileCount; ++i) {
            CHandle file;
            m_files[i] = ExamineFile(m_dir, kInstalledFiles[i], pszOwnImage, GENERIC_READ, &file);
            if (m_files[i] == kFileOurs)
                m_pszOwnNames[m_nOwnNames++] = kInstalledFiles[i];
        }
        CHandle staging;
        m_staging = ExamineFile(m_dir, kStagingFileName, pszOwnImage, GENERIC_READ, &staging);
        if (m_staging == kFileOurs)
            m_pszOwnNames[m_nOwnNames++] = kStagingFileName;
        m_bOnlyTheProducts = ListFolder(m_dir, m_pszOwnNames, m_nOwnNames) == kListsOnlyThose;
        m_appPath = AppPathRecord(m_dir.path(), m_szAppPathNames);
        m_uninstall = UninstallRecord(m_dir.path(), m_szUninstallNames);
        ReadLinkFolders();
        CComInit com;
        for (int i = 0; i < kLinkFolderCount; ++i) {
            CHandle link;
            char szTarget[MAX_PATH];
            m_links[i] = m_linkFolders[i].path()[0]
                ? ExamineLink(m_linkFolders[i], m_dir.path(), GENERIC_READ, &link, szTarget)
                : kLinkAbsent;
        }
        return true;
    }

    bool AnyOfTheProduct() const
    {
        bool bAny = m_appPath == kRecordHere || m_uninstall == kRecordHere || m_staging == kFileOurs;
        for (EFileFound file : m_files)
            bAny = bAny || file == kFileOurs;
        for (ELinkFound link : m_links)
            bAny = bAny || link == kLinkOurs;
        return bAny;
    }

    void Remove(CRemovalReport* pReport)
    {
        m_pReport = pReport;
        RemoveLinks();
        for (const char* pszName : kInstalledFiles) {
            if (!IsName(pszName, kUninstaller))
                RemoveFile(pszName, false);
        }
        RemoveFile(kStagingFileName, false);
        RemoveRecord(m_appPath, kAppPathsKey, m_szAppPathNames);
        // The Uninstall record goes just before Uninstall.exe, and both stay
        // while anything of the product does: whatever cut comes, the record
        // never names a missing uninstaller, and a lone Uninstall.exe left
        // behind is known by its bytes when it is run again. Both staying
        // are named in that order.
        if (m_bProductStays) {
            RemoveFile(kUninstaller, true);
            RemoveRecord(m_uninstall, kUninstallKey, m_szUninstallNames);
        } else {
            RemoveRecord(m_uninstall, kUninstallKey, m_szUninstallNames);
            RemoveFile(kUninstaller, true);
        }
        RemoveFolder();
    }

private:
    // Read before COM starts, which may make the shell write its own idea
    // of the folders into the Shell Folders values: the links are where
    // the values said before. A value naming no folder that can be opened
    // leaves that folder unopened: a link listed there is busy.
    void ReadLinkFolders()
    {
        const char* const kFolderValues[kLinkFolderCount] = { kDesktopValue, kProgramsValue };
        CRegKey folders;
        if (folders.Open(HKEY_CURRENT_USER, kShellFoldersKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < kLinkFolderCount; ++i) {
            char szFolder[MAX_PATH];
            if (RegQueryStringOrEmpty(folders.m_hKey, kFolderValues[i], szFolder, sizeof szFolder) == ERROR_SUCCESS
                && szFolder[0])
                m_linkFolders[i].Open(szFolder);
        }
    }

    void RemoveLinks()
    {
        CComInit com;
        for (int i = 0; i < kLinkFolderCount; ++i) {
            if (m_links[i] == kLinkAbsent)
                continue;
            const CFolder& folder = m_linkFolders[i];
            char szLink[MAX_PATH];
            char szTarget[MAX_PATH];
            CHandle link;
            if (!folder.Path(kLinkName, szLink))
                continue;
            const ELinkFound found = ExamineLink(folder, m_dir.path(), kDeleteAccess, &link, szTarget);
            RemoveEntry(RuleFor(kLinkRules, found), folder, kLinkName, &link, { "", szLink, szTarget });
        }
    }

    // The file pszName of the directory; bLast for the uninstaller's own
    // file, which goes last, as the records of the directory do.
    void RemoveFile(const char* pszName, bool bLast)
    {
        char szPath[MAX_PATH];
        CHandle file;
        if (!m_dir.Path(pszName, szPath))
            return;
        CRule rule = RuleFor(kFileRules, ExamineFile(m_dir, pszName, m_pszOwnImage, kDeleteAccess, &file));
        if (bLast && rule.act == kRemove)
            rule.act = kRemoveLast;
        RemoveEntry(rule, m_dir, pszName, &file, { "", szPath, "" });
    }

    // An entry of folder that *pEntry has open (for deleting, when the rule
    // removes it).
    void RemoveEntry(const CRule& rule, const CFolder& folder, const char* pszName, CHandle* pEntry, const CItem& item)
    {
        bool bRefused = false;
        Settle(
            rule, item,
            [&] {
                if (pEntry->IsValid()) {
                    bRefused = !DeleteOpened(*pEntry);
                    pEntry->Close();
                }
            },
            [&] { return !folder.HasEntry(pszName) ? kLookGone
                      : bRefused                   ? kLookStays
                                                   : kLookThere; });
    }

    void RemoveRecord(ERecordFound found, const char* pszKey, const char* pszNames)
    {
        LONG lResult = ERROR_SUCCESS;
        Settle(
            RuleFor(kRecordRules, found), { kMachineRoot, pszKey, pszNames },
            [&] { lResult = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, pszKey); },
            [&] { return !MachineKeyExists(pszKey) ? kLookGone
                      : lResult != ERROR_SUCCESS   ? kLookStays
                                                   : kLookThere; });
    }

    void RemoveFolder()
    {
        const bool bNamed = m_appPath == kRecordHere || m_uninstall == kRecordHere;
        Settle(
            RuleFor(kFolderRules, ExamineInstallFolder(m_dir.path(), bNamed, m_bOnlyTheProducts)),
            { "", m_dir.path(), "" }, [&] { ::RemoveDirectoryA(m_dir.path()); },
            [&] {
                if (!FolderExists(m_dir.path()))
                    return kLookGone;
                return HoldsOthers() || m_bProductStays ? kLookStays : kLookThere;
            });
    }

    // Whether the directory lists anything but what was the product's own
    // when the pass began. A listing that cannot be had (the folder's delete
    // is pending while another uninstaller still holds it) is not such an
    // entry: the folder is looked at again.
    bool HoldsOthers() const { return ListFolder(m_dir, m_pszOwnNames, m_nOwnNames) == kListsOthers; }

    // Decides one item by its rule: removes it when the rule says so, and
    // names it as the rule says when it stays. act asks for the removal;
    // look tells what is there afterwards.
    template <class Act, class Look> void Settle(const CRule& rule, const CItem& item, Act act, Look look)
    {
        EAct todo = rule.act;
        if (todo == kRemoveLast)
            todo = m_bProductStays ? kLeave : kRemove;
        if (todo == kRemove && RemoveAndConfirm(act, look))
            return;
        if (rule.bKeepsProduct)
            m_bProductStays = true;
        Say(rule.says, item);
    }

    // Every removal goes through here. What the system accepts is not yet
    // done (an entry of a folder that cannot be changed stays, although its
    // delete was accepted): only looking again tells, and an item counts as
    // gone only when it is no longer there. While another program's handle
    // may still let it go, the removal is asked for and looked at again, for
    // a moment.
    template <class Act, class Look> bool RemoveAndConfirm(Act act, Look look)
    {
        for (;;) {
            act();
            const ELook seen = look();
            if (seen == kLookGone)
                return true;
            if (seen == kLookStays || m_nLookAgainLeft == 0)
                return false;
            const DWORD nStep = m_nLookAgainLeft < kLookAgainStepMs ? m_nLookAgainLeft : kLookAgainStepMs;
            ::Sleep(nStep);
            m_nLookAgainLeft -= nStep;
        }
    }

    void Say(ESays says, const CItem& item)
    {
        char szNote[MAX_PATH + 16] = "";
        switch (says) {
        case kSaysNothing:
            return;
        case kSaysItem:
            break;
        case kSaysNotInstalled:
            lstrcpyA(szNote, kNotInstalledNote);
            break;
        case kSaysLinkLeft:
            lstrcpyA(szNote, kLinkNote);
            break;
        case kSaysStarts:
            wsprintfA(szNote, "%s%s)", kStartsNote, item.pszDetail);
            break;
        case kSaysNames:
            wsprintfA(szNote, "%s%s)", kNamesNote, item.pszDetail);
            break;
        case kSaysFolder:
            // Gone since the last look: another program's handle let it go.
            if (!FolderExists(m_dir.path()))
                return;
            if (HoldsOthers()) {
                m_pReport->m_bFolderKept = true;
                return;
            }
            if (m_bProductStays)
                return;
            break;
        }
        m_pReport->Add(item.pszPrefix, item.pszWhat, szNote);
    }

    const char* m_pszOwnImage = nullptr;
    CRemovalReport* m_pReport = nullptr;
    CFolder m_dir;
    EFileFound m_files[kInstalledFileCount] = {};
    EFileFound m_staging = kFileAbsent;
    // The names of the entries that were the product's own.
    const char* m_pszOwnNames[kInstalledFileCount + 1] = {};
    int m_nOwnNames = 0;
    bool m_bOnlyTheProducts = false;
    ERecordFound m_appPath = kRecordAbsent;
    ERecordFound m_uninstall = kRecordAbsent;
    char m_szAppPathNames[MAX_PATH] = "";
    char m_szUninstallNames[MAX_PATH] = "";
    CFolder m_linkFolders[kLinkFolderCount];
    ELinkFound m_links[kLinkFolderCount] = {};
    // Something of the product stays that a second run may yet remove.
    bool m_bProductStays = false;
    DWORD m_nLookAgainLeft = kLookAgainMs;
};

}  // namespace

bool HasProductIn(const char* pszInstallDir, const char* pszOwnImage)
{
    CInstallation installation;
    return installation.Inspect(pszInstallDir, pszOwnImage) && installation.AnyOfTheProduct();
}

void RemoveInstallation(const char* pszInstallDir, const char* pszOwnImage, CRemovalReport* pReport)
{
    CInstallation installation;
    // Which records and files are the product's is decided while the
    // directory still holds them all.
    if (!installation.Inspect(pszInstallDir, pszOwnImage) || !installation.AnyOfTheProduct()) {
        pReport->m_bInstalled = false;
        return;
    }
    installation.Remove(pReport);
}

namespace {

// Deletes the entry pszName of folder when it is a file that holds the bytes
// of pszOwnImage, the running uninstaller's own file, and no process holds
// it: a copy that runs, or is being written, is held open and stays.
void RemoveStaleCopy(const CFileId& folder, const char* pszName, const char* pszOwnImage)
{
    CHandle copy;
    const EFolderEntry entry
        = OpenFolderEntry(folder, pszName, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING, &copy);
    if ((entry == kEntryPlainFile || entry == kEntryHardLink) && SameBytes(copy.m_h, pszOwnImage))
        DeleteOpened(copy);
}

// Whether pszName is of the form of a copy's own folder: the prefix and
// eight hexadecimal digits.
bool IsCopyFolderName(const char* pszName)
{
    const int nPrefix = lstrlenA(kUninstallCopyPrefix);
    if (lstrlenA(pszName) != nPrefix + 8 || StrCmpNIA(pszName, kUninstallCopyPrefix, nPrefix) != 0)
        return false;
    for (const char* p = pszName + nPrefix; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F') || (*p >= 'a' && *p <= 'f')))
            return false;
    }
    return true;
}

// A copy's folder pszName in temp: its copy goes as above, and the folder
// when nothing is left in it. Only the folder itself, never one a link
// leads to: its final path must be temp's and its name, and its entries are
// opened by that final path.
void RemoveStaleCopyFolder(const CFolder& temp, const CFileId& tempId, const char* pszName, const char* pszOwnImage)
{
    char szPath[MAX_PATH];
    CFileId id;
    WCHAR szExpected[kFinalPathMax];
    const int nTemp = lstrlenW(tempId.m_szFinalPath);
    if (!IsCopyFolderName(pszName) || !temp.Path(pszName, szPath) || nTemp == 0
        || nTemp + lstrlenA(pszName) + 2 > static_cast<int>(kFinalPathMax) || !GetFileId(szPath, &id)
        || (id.m_dwAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != FILE_ATTRIBUTE_DIRECTORY)
        return;
    lstrcpyW(szExpected, tempId.m_szFinalPath);
    if (szExpected[nTemp - 1] != L'\\')
        lstrcatW(szExpected, L"\\");
    const int nExpected = lstrlenW(szExpected);
    if (!::MultiByteToWideChar(
            CP_ACP, MB_ERR_INVALID_CHARS, pszName, -1, szExpected + nExpected, kFinalPathMax - nExpected)
        || !IsSameFinalPath(id.m_szFinalPath, szExpected))
        return;
    RemoveStaleCopy(id, kUninstaller, pszOwnImage);
    ::RemoveDirectoryA(szPath);
}

}  // namespace

void RemoveStaleCopies(const char* pszTempDir, const char* pszOwnImage)
{
    CFolder temp;
    CFileId tempId;
    char szPattern[MAX_PATH];
    if (!temp.Open(pszTempDir) || !GetFileId(temp.path(), &tempId) || !temp.Path(kUninstallCopyPrefix, szPattern)
        || lstrlenA(szPattern) + 2 > MAX_PATH)
        return;
    lstrcatA(szPattern, "*");
    WIN32_FIND_DATAA found;
    HANDLE hFind = ::FindFirstFileA(szPattern, &found);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        // A copy that a run left beside its folder as it ended, or a
        // copy's folder; whatever is not the uninstaller's bytes stays.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveStaleCopyFolder(temp, tempId, found.cFileName, pszOwnImage);
        else
            RemoveStaleCopy(tempId, found.cFileName, pszOwnImage);
    } while (::FindNextFileA(hFind, &found));
    ::FindClose(hFind);
}
