// File identity and a folder's entries as the file system proves them: two
// spellings of one folder are one, two drives whose folders share a serial
// and an index are not, and an entry that leads out of its folder is told
// from the folder's own plain file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/paths.h"
#include "support/files.h"
#include "win/file_id.h"
#include "win/held_folder.h"

namespace {

using driver::JoinPath;

struct CSameCase {
    const char* pszName;
    std::string a, b;
    bool bSame;
    bool bSharesIdentity;  // serial and index agree, as they did for the old rule
};

TEST(FileIdTest, OneObjectOnlyWhenIdentityAndFinalPathAgree)
{
    support::CScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string dir = scratch.MakeSub("Dir");
    const std::string file = JoinPath(dir, "file.txt");
    const std::string second = JoinPath(dir, "second.txt");
    ASSERT_TRUE(driver::WriteText(file, "text"));
    ASSERT_TRUE(CreateHardLinkA(second.c_str(), file.c_str(), nullptr));
    const std::vector<std::string> drives = support::TwoDriveFolders();
    ASSERT_EQ(drives.size(), 2u) << "QLX_TWO_DRIVES does not name the two_drives fixture's folders";
    const std::string unixDrive = driver::ThroughUnixDrive(dir);
    ASSERT_FALSE(unixDrive.empty());

    const CSameCase cases[] = {
        { "through the Unix drive", dir, unixDrive, true, true },
        { "other spelling", dir, scratch.path() + "\\.\\dir\\..\\DIR\\", true, true },
        { "two drives' first folders", drives[0], drives[1], false, true },
        { "two names of one file", file, second, false, true },
        { "missing", JoinPath(dir, "missing"), JoinPath(dir, "missing"), false, false },
    };
    for (const CSameCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(c.bSharesIdentity, support::ShareVolumeAndIndex(c.a, c.b)) << "the case no longer shows the fault";
        EXPECT_EQ(c.bSame, SameFileObject(c.a.c_str(), c.b.c_str())) << c.a << " and " << c.b;
    }
}

struct CEntryCase {
    const char* pszName;  // the entry of the folder
    DWORD dwCreation;
    EFolderEntry expected;
    DWORD dwError;  // the last error after kEntryNone
};

class FolderEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        m_folder = m_scratch.MakeSub("Folder");
        m_outside = m_scratch.MakeSub("Outside");
    }
    std::string Entry(const char* pszName) const { return JoinPath(m_folder, pszName); }
    std::string Outside(const char* pszName) const { return JoinPath(m_outside, pszName); }

    support::CScratchDir m_scratch;
    std::string m_folder, m_outside;
};

TEST_F(FolderEntryTest, TellsThePlainFileFromWhatLeadsElsewhere)
{
    ASSERT_TRUE(driver::WriteText(Entry("plain"), "plain"));
    ASSERT_TRUE(driver::WriteText(Outside("victim"), "victim"));
    ASSERT_TRUE(CreateHardLinkA(Entry("hard").c_str(), Outside("victim").c_str(), nullptr));
    const support::CUnixLink link(Entry("link"), Outside("victim"));
    ASSERT_TRUE(link.ok());
    const support::CUnixLink dangling(Entry("dangling"), Outside("missing"));
    ASSERT_TRUE(dangling.ok());
    ASSERT_TRUE(CreateDirectoryA(Entry("dir").c_str(), nullptr));
    CHeldFolder folder;
    ASSERT_EQ(kHeldExisting, folder.Open(m_folder.c_str(), 13));

    const CEntryCase cases[] = {
        { "plain", OPEN_EXISTING, kEntryPlainFile, 0 },
        { "PLAIN", OPEN_EXISTING, kEntryPlainFile, 0 },
        { "hard", OPEN_EXISTING, kEntryHardLink, 0 },
        { "link", OPEN_EXISTING, kEntryElsewhere, 0 },
        { "missing", OPEN_EXISTING, kEntryNone, ERROR_FILE_NOT_FOUND },
        { "dangling", OPEN_EXISTING, kEntryNone, ERROR_FILE_NOT_FOUND },
        { "dangling", CREATE_NEW, kEntryNone, ERROR_FILE_EXISTS },
        { "dir", OPEN_EXISTING, kEntryNone, ERROR_ACCESS_DENIED },
        { "new", CREATE_NEW, kEntryPlainFile, 0 },
    };
    for (const CEntryCase& c : cases) {
        SCOPED_TRACE(std::string(c.pszName) + (c.dwCreation == CREATE_NEW ? ", created" : ""));
        CHandle file;
        const EFolderEntry kind = folder.OpenEntry(c.pszName, GENERIC_WRITE, 0, c.dwCreation, &file);
        const DWORD dwError = GetLastError();
        EXPECT_EQ(c.expected, kind);
        const bool bHeld = c.expected == kEntryPlainFile || c.expected == kEntryHardLink;
        EXPECT_EQ(bHeld, file.IsValid());
        if (c.expected == kEntryNone) {
            EXPECT_EQ(c.dwError, dwError);
        }
    }
    EXPECT_FALSE(driver::PathExists(Outside("missing"))) << "created through the dangling link";
    EXPECT_EQ("victim", driver::ReadText(Outside("victim")).value_or(""));
}

TEST_F(FolderEntryTest, DeletingAHardLinkByItsHandleKeepsTheOtherName)
{
    ASSERT_TRUE(driver::WriteText(Outside("victim"), "victim"));
    ASSERT_TRUE(CreateHardLinkA(Entry("hard").c_str(), Outside("victim").c_str(), nullptr));
    {
        CHeldFolder folder;
        ASSERT_EQ(kHeldExisting, folder.Open(m_folder.c_str(), 13));
        CHandle file;
        ASSERT_EQ(kEntryHardLink, folder.OpenEntry("hard", DELETE, 0, OPEN_EXISTING, &file));
        EXPECT_TRUE(DeleteOpenedFile(file));
    }
    EXPECT_FALSE(driver::PathExists(Entry("hard")));
    EXPECT_EQ("victim", driver::ReadText(Outside("victim")).value_or(""));
}

// A held folder takes its identity only from a path that names a folder:
// opened on one that does not, it holds none, and keeps none from before,
// so no entry is found through it that is not listed at its path.
TEST_F(FolderEntryTest, AFolderThatCannotBeOpenedHasNoIdentity)
{
    ASSERT_TRUE(driver::WriteText(Entry("plain"), "plain"));
    const std::string missing = m_scratch.Sub("Missing");
    const struct {
        const char* pszName;
        std::string path;
    } cases[] = {
        { "a missing folder", missing },
        { "a file", Entry("plain") },
        { "an empty path", "" },
        { "a path longer than MAX_PATH", JoinPath(m_folder, std::string(MAX_PATH, 'x')) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CHeldFolder folder;
        ASSERT_EQ(kHeldExisting, folder.Open(m_folder.c_str(), 13));
        CHandle entry;
        ASSERT_EQ(kEntryPlainFile, folder.OpenEntry("plain", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &entry));
        EXPECT_NE(kHeldExisting, folder.Open(c.path.c_str(), 13));
        EXPECT_FALSE(folder.IsHeld());
        EXPECT_EQ(kEntryNone, folder.OpenEntry("plain", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, &entry));
        EXPECT_FALSE(entry.IsValid());
        CFolderListing listing(folder);
        EXPECT_EQ(nullptr, listing.Next()) << "listed through the folder held before";
    }
}

// The held folder: made and held in one call, so that no other program can
// move it or put something at its name while it is held; a refusal removes
// what it made and nothing else; its entries are proven by their final path,
// and a file made through a name that now leads elsewhere is removed again.
class HeldFolderTest : public FolderEntryTest { };

TEST_F(HeldFolderTest, HeldFromItsMakingUntilReleased)
{
    const std::string made = m_scratch.Sub("Made");
    const std::string aside = m_scratch.Sub("Aside");
    {
        CHeldFolder folder;
        ASSERT_EQ(kHeldMade, folder.Make((made + " .").c_str(), 13));
        EXPECT_EQ(made, folder.path()) << "the records would name what was typed";
        EXPECT_FALSE(MoveFileExA(made.c_str(), aside.c_str(), 0)) << "moved while held";
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        EXPECT_TRUE(folder.IsNamedBy(made.c_str()));
        EXPECT_TRUE(folder.IsNamedBy(driver::ThroughUnixDrive(made).c_str()));
        folder.Release(true);
    }
    EXPECT_FALSE(driver::PathExists(made)) << "a refusal left the folder it made";

    CHeldFolder existing;
    ASSERT_EQ(kHeldExisting, existing.Make(m_folder.c_str(), 13));
    existing.Release(true);
    EXPECT_TRUE(driver::DirExists(m_folder)) << "removed a folder it did not make";
    ASSERT_TRUE(driver::WriteText(Entry("file"), "file"));
    EXPECT_EQ(kHeldNotFolder, existing.Open(Entry("file").c_str(), 13));
    EXPECT_EQ(kHeldMissing, existing.Open(m_scratch.Sub("Missing").c_str(), 13));
}

// What the system makes of a typed path, and the "\\?\" forms refused
// because they make names no ordinary path reaches.
TEST_F(HeldFolderTest, TakesThePathTheSystemMakes)
{
    const struct {
        std::string typed;
        std::string made;  // "" refused
    } cases[] = {
        { "C:\\QlxSys ", "C:\\QlxSys" },
        { "C:\\QlxSys ..", "C:\\QlxSys" },
        { "\\\\?\\C:\\QlxSys", "C:\\QlxSys" },
        { "\\\\?\\UNC\\server\\share\\QlxSys", "\\\\server\\share\\QlxSys" },
        { "\\\\?\\C:\\QlxSys.", "" },
        { "\\\\?\\C:\\QlxSys ", "" },
        { "\\\\?\\C:\\Qlx\\..\\QlxSys", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        WCHAR szFull[kHeldPathMax];
        const bool bTaken = MakeSystemPath(c.typed.c_str(), szFull);
        EXPECT_EQ(!c.made.empty(), bTaken);
        if (bTaken) {
            char szMade[kHeldPathMax];
            WideCharToMultiByte(CP_ACP, 0, szFull, -1, szMade, sizeof szMade, nullptr, nullptr);
            EXPECT_EQ(c.made, szMade);
        }
    }
}

// Moved from the Unix side while held (Windows refuses the move; a Unix
// program is not asked), with a link at its name: nothing is made or left
// where the link leads, and the entry is not taken for the folder's own.
TEST_F(HeldFolderTest, AnEntryWhereTheFolderNoLongerLeadsIsRefusedAndWhatItMadeRemoved)
{
    const std::string made = m_scratch.Sub("Made");
    const std::string aside = m_scratch.Sub("Aside");
    CHeldFolder folder;
    ASSERT_EQ(kHeldMade, folder.Make(made.c_str(), 13));
    ASSERT_TRUE(support::MoveUnix(made, aside));
    const support::CUnixLink link(made, m_outside);
    ASSERT_TRUE(link.ok());
    CHandle file;
    EXPECT_NE(kOutputOpened, folder.OpenEntryToWrite("QLX.exe", GENERIC_WRITE, true, &file));
    EXPECT_FALSE(file.IsValid());
    EXPECT_EQ(driver::ListDir(m_outside), std::vector<std::string> {}) << "made where the link leads";
    EXPECT_FALSE(folder.IsNamedBy(made.c_str()));
}

// A delete asks for DELETE alone and is believed only when looking again
// finds nothing: an entry a folder keeps (made immutable) stays, and says so.
TEST_F(HeldFolderTest, ADeleteIsConfirmedByLookingAgain)
{
    CHeldFolder folder;
    ASSERT_EQ(kHeldExisting, folder.Open(m_folder.c_str(), 13));
    ASSERT_TRUE(driver::WriteText(Entry("kept"), "kept"));
    ASSERT_TRUE(driver::WriteText(Outside("victim"), "victim"));
    const support::CUnixLink link(Entry("link"), Outside("victim"));
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(kDeleteAbsent, folder.DeleteEntry("missing"));
    EXPECT_EQ(kDeleteLeadsOut, folder.DeleteEntry("link"));
    EXPECT_EQ("victim", driver::ReadText(Outside("victim")).value_or(""));
    {
        const support::CImmutableFolder immutable(m_folder);
        if (immutable.ok()) {
            EXPECT_EQ(kDeleteStays, folder.DeleteEntry("kept"));
        }
    }
    EXPECT_EQ(kDeletedNow, folder.DeleteEntry("kept"));
    EXPECT_FALSE(driver::PathExists(Entry("kept")));
}

// A folder held to be removed is listed through its handle (an open to list
// it by its name shares no delete with the holder, and is refused), and goes
// through that handle once it is empty, never before.
TEST_F(HeldFolderTest, AFolderHeldToBeRemovedIsListedAndRemovedThroughItsHandle)
{
    const std::string dir = m_scratch.MakeSub("Removed");
    ASSERT_TRUE(driver::WriteText(JoinPath(dir, "entry"), "entry"));
    CHeldFolder folder;
    ASSERT_EQ(kHeldExisting, folder.Open(dir.c_str(), 13, true));
    std::vector<std::string> names;
    CFolderListing listing(folder);
    while (const WCHAR* pszName = listing.Next()) {
        char szName[MAX_PATH];
        WideCharToMultiByte(CP_ACP, 0, pszName, -1, szName, sizeof szName, nullptr, nullptr);
        names.push_back(szName);
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string> { ".", "..", "entry" }), names);
    EXPECT_FALSE(folder.RemoveHeld()) << "removed while it held an entry";
    EXPECT_TRUE(folder.IsHeld());
    ASSERT_EQ(kDeletedNow, folder.DeleteEntry("entry"));
    EXPECT_TRUE(folder.RemoveHeld());
    EXPECT_FALSE(folder.IsHeld());
    EXPECT_FALSE(driver::PathExists(dir));
}

// A delete that holds to the object proven when the entry was found leaves
// another file put at its name since; and a read-only file goes only when
// the delete is told to clear that attribute first.
TEST_F(HeldFolderTest, ADeleteHoldsToTheProvenObjectAndClearsReadOnlyWhenTold)
{
    CHeldFolder folder;
    ASSERT_EQ(kHeldExisting, folder.Open(m_folder.c_str(), 13));
    ASSERT_TRUE(driver::WriteText(Entry("swapped"), "proven"));
    CObjectId proven;
    {
        CHandle file;
        ASSERT_EQ(kEntryPlainFile, folder.OpenEntry("swapped", 0, FILE_SHARE_READ, OPEN_EXISTING, &file));
        ASSERT_TRUE(GetOpenedObjectId(file, &proven));
    }
    // Moved aside while the other file is made, so that it cannot take the
    // proven file's index.
    ASSERT_TRUE(MoveFileExA(Entry("swapped").c_str(), Outside("proven").c_str(), 0));
    ASSERT_TRUE(driver::WriteText(Entry("swapped"), "other"));
    EXPECT_EQ(kDeleteStays, folder.DeleteEntry("swapped", proven));
    EXPECT_EQ("other", driver::ReadText(Entry("swapped")).value_or(""));
    ASSERT_TRUE(MoveFileExA(Entry("swapped").c_str(), Outside("other").c_str(), 0));
    ASSERT_TRUE(MoveFileExA(Outside("proven").c_str(), Entry("swapped").c_str(), 0));
    EXPECT_EQ(kDeletedNow, folder.DeleteEntry("swapped", proven)) << "the proven file, back at its name";

    ASSERT_TRUE(driver::WriteText(Entry("readonly"), "readonly"));
    ASSERT_TRUE(SetFileAttributesA(Entry("readonly").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(kDeleteStays, folder.DeleteEntry("readonly"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY),
        GetFileAttributesA(Entry("readonly").c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(kDeletedNow, folder.DeleteEntry<kClearReadOnly>("readonly"));
    EXPECT_FALSE(driver::PathExists(Entry("readonly")));
}

}  // namespace
