#include "product/uninstall/removal.h"

#include <string.h>

#include "identity/records.h"
#include "product/uninstall/findings.h"
#include "product/uninstall/table.h"
#include "product/uninstall/texts.h"
#include "win/ansi_path.h"
#include "win/com.h"
#include "win/handle.h"
#include "win/held_folder.h"

namespace {

void Format(char* pszOut, const char* pszFormat, const char* pszPrefix, const char* pszWhat, const char* pszDetail)
{
    char szText[1025];
    ::wsprintfA(szText, pszFormat, pszPrefix, pszWhat, pszDetail);
    lstrcpynA(pszOut, szText, CRemovalReport::kItemSize);
}

}  // namespace

void CRemovalReport::Add(const char* pszFormat, const char* pszPrefix, const char* pszWhat, const char* pszDetail)
{
    if (m_nItems < kMaxItems)
        Format(m_szItems[m_nItems++], pszFormat, pszPrefix, pszWhat, pszDetail);
}

void CRemovalReport::Note(const char* pszFormat, const char* pszPrefix, const char* pszWhat, const char* pszDetail)
{
    Format(m_szNote, pszFormat, pszPrefix, pszWhat, pszDetail);
}

namespace {

const char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";

// Access to an entry that may be deleted through its handle; reading it
// decides whether it is the product's.
const DWORD kDeleteAccess = GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A delete the system accepted takes effect when the last handle to the
// entry closes, which may be another program's (a scanner, an editor): one
// pass looks again for this long in all, this often, before an entry counts
// as staying.
const DWORD kLookAgainMs = 1500;
const DWORD kLookAgainStepMs = 25;

enum class EAct {
    kLeave,
    kRemove,  // removed, and looked at again
};

enum class EWhen {
    kAtOnce,
    kLast,  // only while nothing else of the product stays
};

// One row of a kind's table: what is done with an item found so, when, and
// what the report says while it stays.
template <class Found> struct CRule {
    Found key;
    EAct act;
    EWhen when;
    EText says;
    // While it stays, something of the product does: the records of the
    // directory and Uninstall.exe then stay too, so that running Uninstall
    // again can finish the work.
    bool bKeepsProduct;
};

using CFileRule = CRule<EFileFound>;
using CLinkRule = CRule<ELinkFound>;
using CRecordRule = CRule<ERecordFound>;
using CFolderRule = CRule<EFolderFound>;

// A file of a product name in the install directory, the staging file's
// too. Nothing is deleted through a link; a link opened as itself goes as
// itself.
constexpr CFileRule kFileRules[] = {
    { EFileFound::kAbsent, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFileFound::kOurs, EAct::kRemove, EWhen::kAtOnce, EText::kItem, true },
    { EFileFound::kNamed, EAct::kLeave, EWhen::kAtOnce, EText::kItem, true },
    { EFileFound::kChanged, EAct::kLeave, EWhen::kAtOnce, EText::kNotInstalled, false },
    // A staging file of the user's is one of the files that keep the folder.
    { EFileFound::kUsers, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFileFound::kLinkItself, EAct::kRemove, EWhen::kAtOnce, EText::kItem, true },
    { EFileFound::kElsewhere, EAct::kLeave, EWhen::kAtOnce, EText::kLinkLeft, false },
    { EFileFound::kSubfolder, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFileFound::kBusy, EAct::kLeave, EWhen::kAtOnce, EText::kItem, true },
};

// Uninstall.exe: the same, but the product's own goes last, after the
// Uninstall record, and stays while a record names it.
constexpr CFileRule kUninstallerRules[] = {
    { EFileFound::kAbsent, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFileFound::kOurs, EAct::kRemove, EWhen::kLast, EText::kItem, true },
    { EFileFound::kNamed, EAct::kLeave, EWhen::kAtOnce, EText::kItem, true },
    { EFileFound::kChanged, EAct::kLeave, EWhen::kAtOnce, EText::kNotInstalled, false },
    { EFileFound::kUsers, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFileFound::kLinkItself, EAct::kRemove, EWhen::kAtOnce, EText::kItem, true },
    { EFileFound::kElsewhere, EAct::kLeave, EWhen::kAtOnce, EText::kLinkLeft, false },
    { EFileFound::kSubfolder, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFileFound::kBusy, EAct::kLeave, EWhen::kAtOnce, EText::kItem, true },
};

// A shortcut of the product's name: it goes only when it is proven to start
// this directory's QLX.exe.
constexpr CLinkRule kLinkRules[] = {
    { ELinkFound::kAbsent, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { ELinkFound::kOurs, EAct::kRemove, EWhen::kAtOnce, EText::kItem, true },
    { ELinkFound::kOther, EAct::kLeave, EWhen::kAtOnce, EText::kStarts, false },
    { ELinkFound::kUnproven, EAct::kLeave, EWhen::kAtOnce, EText::kNotInstalled, false },
    { ELinkFound::kItself, EAct::kLeave, EWhen::kAtOnce, EText::kLinkLeft, false },
    { ELinkFound::kElsewhere, EAct::kLeave, EWhen::kAtOnce, EText::kLinkLeft, false },
    { ELinkFound::kBusy, EAct::kLeave, EWhen::kAtOnce, EText::kItem, true },
};

// A record of the product's name: one of this directory goes last, one of
// another installation stays.
constexpr CRecordRule kRecordRules[] = {
    { ERecordFound::kAbsent, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { ERecordFound::kHere, EAct::kRemove, EWhen::kLast, EText::kItem, true },
    { ERecordFound::kOther, EAct::kLeave, EWhen::kAtOnce, EText::kNames, false },
    { ERecordFound::kStale, EAct::kRemove, EWhen::kAtOnce, EText::kItem, false },
};

// The install directory, once the rest is done: it goes when it is empty.
// One that holds the product's entries alone goes when they do, as a
// second program lets go of one it held; while the product stays, they are
// named.
constexpr CFolderRule kFolderRules[] = {
    { EFolderFound::kGone, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFolderFound::kStanding, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFolderFound::kUsers, EAct::kLeave, EWhen::kAtOnce, EText::kNothing, false },
    { EFolderFound::kHoldsOthers, EAct::kLeave, EWhen::kAtOnce, EText::kFolderKept, false },
    { EFolderFound::kHoldsTheProducts, EAct::kRemove, EWhen::kLast, EText::kNothing, false },
    { EFolderFound::kEmpty, EAct::kRemove, EWhen::kAtOnce, EText::kItem, false },
};

static_assert(IsIndexedByKey(kFileRules), "a row for every file found, in its order");
static_assert(IsIndexedByKey(kUninstallerRules), "a row for every file found, in its order");
static_assert(IsIndexedByKey(kLinkRules), "a row for every link found, in its order");
static_assert(IsIndexedByKey(kRecordRules), "a row for every record found, in its order");
static_assert(IsIndexedByKey(kFolderRules), "a row for every folder found, in its order");

// What looking again shows of an item removal was asked for.
enum class ELook {
    kGone,
    kThere,  // still there, and another program's handle may yet let it go
    kStays,  // still there, and it will not go now: the removal was refused
};

// An item as the report names it: pszPrefix pszWhat, and for a link or a
// record what it starts or names.
struct CNamed {
    const char* pszPrefix;
    const char* pszWhat;
    const char* pszDetail;
};

// An entry of a folder that is deleted as itself, by the held folder's one
// delete, while it is still the object it was found to be. pszFolder is the
// folder's path as the report names it.
class CEntryItem {
public:
    CEntryItem(const CHeldFolder& folder, const char* pszFolder, const char* pszName)
        : m_folder(folder)
        , m_pszName(pszName)
    {
        if (!AnsiJoinPath(m_szPath, sizeof m_szPath, pszFolder, pszName))
            m_szPath[0] = '\0';
    }

    // The entry's handle, by which it was found, goes first: the delete asks
    // for the entry alone. Asked again while the entry stays listed: a
    // delete still pending behind another program's handle may refuse a new
    // one, and only looking again tells.
    void Ask()
    {
        if (m_entry.IsValid()) {
            m_bProven = GetOpenedObjectId(m_entry, &m_proven);
            m_entry.Close();
        }
        m_deleted = m_bProven ? m_folder.DeleteEntry<kClearReadOnly>(m_pszName, m_proven) : kDeleteStays;
    }
    // An entry the delete left (it stays, or leads out) stays; one it did
    // not find, or found gone, counts as gone only when the listing no
    // longer shows it.
    ELook Look() const
    {
        if (!HasEntry(m_folder, m_pszName))
            return ELook::kGone;
        return m_deleted == kDeletedNow || m_deleted == kDeleteAbsent ? ELook::kThere : ELook::kStays;
    }
    CNamed Named() const { return { "", m_szPath, "" }; }

protected:
    const CHeldFolder& m_folder;
    const char* m_pszName;
    char m_szPath[MAX_PATH];
    CHandle m_entry;
    CObjectId m_proven;
    bool m_bProven = false;
    EHeldDelete m_deleted = kDeleteStays;
};

class CFileItem : public CEntryItem {
public:
    CFileItem(const CHeldFolder& dir, const char* pszDir, const char* pszName, const char* pszOwnImage)
        : CEntryItem(dir, pszDir, pszName)
        , m_pszOwnImage(pszOwnImage)
    {
    }
    EFileFound Find() { return ExamineFile(m_folder, m_pszName, m_pszOwnImage, kDeleteAccess, kShareAll, &m_entry); }

protected:
    const char* m_pszOwnImage;
};

class CUninstallerItem : public CFileItem {
public:
    CUninstallerItem(const CHeldFolder& dir, const char* pszDir, const char* pszOwnImage)
        : CFileItem(dir, pszDir, kUninstaller, pszOwnImage)
    {
    }
    EFileFound Find() { return ExamineUninstaller(m_folder, m_pszOwnImage, kDeleteAccess, &m_entry); }
};

class CLinkItem : public CEntryItem {
public:
    CLinkItem(const CHeldFolder& folder, const char* pszFolder, const char* pszDir)
        : CEntryItem(folder, pszFolder, kLinkName)
        , m_pszDir(pszDir)
    {
        m_szTarget[0] = '\0';
    }
    ELinkFound Find() { return ExamineLink(m_folder, m_pszDir, kDeleteAccess, &m_entry, m_szTarget); }
    CNamed Named() const { return { "", m_szPath, m_szTarget }; }

private:
    const char* m_pszDir;
    char m_szTarget[MAX_PATH];
};

class CRecordItem {
public:
    typedef ERecordFound (*Examine)(const char* pszDir, char* pszNames);
    CRecordItem(const char* pszKey, Examine examine, const char* pszDir)
        : m_pszKey(pszKey)
        , m_examine(examine)
        , m_pszDir(pszDir)
        , m_lResult(ERROR_SUCCESS)
    {
        m_szNames[0] = '\0';
    }
    ERecordFound Find() { return m_examine(m_pszDir, m_szNames); }
    void Ask() { m_lResult = ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, m_pszKey); }
    ELook Look() const
    {
        return !MachineKeyExists(m_pszKey) ? ELook::kGone : m_lResult != ERROR_SUCCESS ? ELook::kStays : ELook::kThere;
    }
    CNamed Named() const { return { kMachineRoot, m_pszKey, m_szNames }; }

private:
    const char* m_pszKey;
    Examine m_examine;
    const char* m_pszDir;
    LONG m_lResult;
    char m_szNames[MAX_PATH];
};

// The install directory, held for the pass and removed through the held
// handle; pszDir its path as the pass was given it, pszOwnNames (nOwnNames)
// the names of the entries that were the product's own when the pass began.
class CFolderItem {
public:
    CFolderItem(CHeldFolder& dir, const char* pszDir, bool bNamed, bool bOnlyTheProducts,
        const char* const* ppszOwnNames, int nOwnNames)
        : m_dir(dir)
        , m_pszDir(pszDir)
        , m_bNamed(bNamed)
        , m_bOnlyTheProducts(bOnlyTheProducts)
        , m_ppszOwnNames(ppszOwnNames)
        , m_nOwnNames(nOwnNames)
    {
    }
    EFolderFound Find() const
    {
        return ExamineInstallFolder(m_dir, m_pszDir, m_bNamed, m_bOnlyTheProducts, m_ppszOwnNames, m_nOwnNames);
    }
    // Asked through the held handle while the pass holds the folder: a
    // refusal (an entry is still there a moment longer) keeps it held, to be
    // asked again. Once asked, the folder goes with the last handle to it.
    void Ask() { m_dir.RemoveHeld(); }
    // A listing that cannot be had (the folder's delete is pending while
    // another program still holds it) shows no entry: it is looked at
    // again.
    ELook Look() const
    {
        if (!FolderExists(m_pszDir))
            return ELook::kGone;
        return ListFolder(m_dir, m_ppszOwnNames, m_nOwnNames) == EListing::kOthers ? ELook::kStays : ELook::kThere;
    }
    CNamed Named() const { return { "", m_pszDir, "" }; }

private:
    CHeldFolder& m_dir;
    const char* m_pszDir;
    bool m_bNamed;
    bool m_bOnlyTheProducts;
    const char* const* m_ppszOwnNames;
    int m_nOwnNames;
};

// Everything of the product's names in and about one install directory, as
// it was before anything was removed, and the pass that removes it.
class CInstallation {
public:
    // False when pszDir is no existing folder. bToRemove: the pass will
    // remove what it finds, the folder itself too.
    bool Inspect(const char* pszDir, const char* pszOwnImage, bool bToRemove)
    {
        m_pszOwnImage = pszOwnImage;
        CFileId id;
        if (!TakePath(pszDir, m_szDir) || !GetFileId(m_szDir, &id) || !(id.m_dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        // Read before COM starts, which may make the shell write its own
        // idea of the folders into the Shell Folders values: the links are
        // where the values said before. A value naming no folder that can
        // be held leaves that folder unheld: a link listed there is busy.
        // Held before the directory, which may be one of them: a directory
        // held to be removed would keep them from being held, and itself
        // is held without DELETE then, and stays.
        char szFolders[kMaxLinkFolders][MAX_PATH];
        m_nLinkFolders = ReadLinkFolders(szFolders);
        for (int i = 0; i < m_nLinkFolders; ++i) {
            if (TakePath(szFolders[i], m_szLinkFolders[i]))
                m_linkFolders[i].Open(m_szLinkFolders[i], 0);
        }
        // Held for the pass. A folder that cannot be held (another program
        // holds it without sharing) is looked at unheld: whatever it lists
        // is busy. The pass makes no entry, so no entry's length is refused.
        m_dir.Open(m_szDir, 0, bToRemove);
        for (const char* pszName : kInstalledFiles)
            Look(pszName);
        Look(kStagingFileName);
        m_bOnlyTheProducts = ListFolder(m_dir, m_pszOwnNames, m_nOwnNames) == EListing::kOnlyThose;
        char szNames[MAX_PATH];
        m_bNamed = AppPathRecord(m_szDir, szNames) == ERecordFound::kHere
            || UninstallRecord(m_szDir, szNames) == ERecordFound::kHere;
        CComInit com;
        for (int i = 0; i < m_nLinkFolders; ++i) {
            CHandle link;
            char szTarget[MAX_PATH];
            m_bLinkOurs = m_bLinkOurs
                || ExamineLink(m_linkFolders[i], m_szDir, GENERIC_READ, &link, szTarget) == ELinkFound::kOurs;
        }
        return true;
    }

    bool AnyOfTheProduct() const { return m_bNamed || m_bLinkOurs || m_nOwnNames > 0; }

    // Each item in turn, as its table says: the links, the files, the
    // records, the uninstaller's own file and then the directory.
    void Remove(CRemovalReport* pReport)
    {
        m_pReport = pReport;
        {
            CComInit com;
            for (int i = 0; i < m_nLinkFolders; ++i) {
                CLinkItem link(m_linkFolders[i], m_szLinkFolders[i], m_szDir);
                Settle(kLinkRules, link);
            }
        }
        for (const char* pszName : kInstalledFiles) {
            if (!IsName(pszName, kUninstaller)) {
                CFileItem file(m_dir, m_szDir, pszName, m_pszOwnImage);
                Settle(kFileRules, file);
            }
        }
        CFileItem staging(m_dir, m_szDir, kStagingFileName, m_pszOwnImage);
        Settle(kFileRules, staging);
        CRecordItem appPath(kAppPathsKey, &AppPathRecord, m_szDir);
        Settle(kRecordRules, appPath);
        CRecordItem uninstall(kUninstallKey, &UninstallRecord, m_szDir);
        Settle(kRecordRules, uninstall);
        CUninstallerItem uninstaller(m_dir, m_szDir, m_pszOwnImage);
        Settle(kUninstallerRules, uninstaller);
        CFolderItem folder(m_dir, m_szDir, m_bNamed, m_bOnlyTheProducts, m_pszOwnNames, m_nOwnNames);
        Settle(kFolderRules, folder);
    }

private:
    // pszPath, one trailing backslash aside, into pszTaken (MAX_PATH bytes):
    // the folder as the report names it. False when it is empty or too long.
    static bool TakePath(const char* pszPath, char* pszTaken)
    {
        pszTaken[0] = '\0';
        if (lstrlenA(pszPath) >= MAX_PATH)
            return false;
        lstrcpyA(pszTaken, pszPath);
        AnsiStripTrailingBackslash(pszTaken);
        return pszTaken[0] != '\0';
    }

    // Notes the entry pszName of the directory when it is the product's own.
    void Look(const char* pszName)
    {
        CHandle file;
        if (ExamineFile(m_dir, pszName, m_pszOwnImage, GENERIC_READ, kShareAll, &file) == EFileFound::kOurs)
            m_pszOwnNames[m_nOwnNames++] = pszName;
    }

    // Decides one item by the row of what it is found to be: removes it
    // when the row says so and it is time, and names it as the row says
    // while it stays. An item that stays after its removal was asked is
    // found again, and said as it is found then.
    template <class Item, class Found, size_t N> void Settle(const CRule<Found> (&rules)[N], Item& item)
    {
        const CRule<Found>* pRule = &RowOf(rules, item.Find());
        if (pRule->act == EAct::kRemove && (pRule->when == EWhen::kAtOnce || !m_bProductStays)) {
            if (RemoveAndConfirm(item))
                return;
            pRule = &RowOf(rules, item.Find());
        }
        if (pRule->bKeepsProduct)
            m_bProductStays = true;
        const CNamed named = item.Named();
        const CText& text = RowOf(kTexts, pRule->says);
        if (text.place == EPlace::kItem)
            m_pReport->Add(text.pszFormat, named.pszPrefix, named.pszWhat, named.pszDetail);
        else if (text.place == EPlace::kNote)
            m_pReport->Note(text.pszFormat, named.pszPrefix, named.pszWhat, named.pszDetail);
    }

    // Every removal goes through here. What the system accepts is not yet
    // done (an entry of a folder that cannot be changed stays, although its
    // delete was accepted): only looking again tells, and an item counts as
    // gone only when it is no longer there. While another program's handle
    // may still let it go, the removal is asked for again and looked at
    // again, for a moment (an entry's delete looks again for a second of its
    // own, and says whether it was refused).
    template <class Item> bool RemoveAndConfirm(Item& item)
    {
        for (;;) {
            item.Ask();
            const ELook seen = item.Look();
            if (seen == ELook::kGone)
                return true;
            if (seen == ELook::kStays || m_nLookAgainLeft == 0)
                return false;
            const DWORD nStep = m_nLookAgainLeft < kLookAgainStepMs ? m_nLookAgainLeft : kLookAgainStepMs;
            ::Sleep(nStep);
            m_nLookAgainLeft -= nStep;
        }
    }

    const char* m_pszOwnImage = nullptr;
    CRemovalReport* m_pReport = nullptr;
    // The install directory as the pass was given it, and held.
    char m_szDir[MAX_PATH] = "";
    CHeldFolder m_dir;
    // The names of the entries that were the product's own.
    const char* m_pszOwnNames[kInstalledFileCount + 1] = {};
    int m_nOwnNames = 0;
    bool m_bOnlyTheProducts = false;
    // A record named the directory.
    bool m_bNamed = false;
    char m_szLinkFolders[kMaxLinkFolders][MAX_PATH] = {};
    CHeldFolder m_linkFolders[kMaxLinkFolders];
    int m_nLinkFolders = 0;
    bool m_bLinkOurs = false;
    // Something of the product stays that a second run may yet remove.
    bool m_bProductStays = false;
    DWORD m_nLookAgainLeft = kLookAgainMs;
};

}  // namespace

bool HasProductIn(const char* pszInstallDir, const char* pszOwnImage)
{
    CInstallation installation;
    return installation.Inspect(pszInstallDir, pszOwnImage, false) && installation.AnyOfTheProduct();
}

void RemoveInstallation(const char* pszInstallDir, const char* pszOwnImage, CRemovalReport* pReport)
{
    CInstallation installation;
    if (!installation.Inspect(pszInstallDir, pszOwnImage, true) || !installation.AnyOfTheProduct()) {
        pReport->m_bInstalled = false;
        return;
    }
    installation.Remove(pReport);
}
