// File identity and a folder's entries as the file system proves them: two
// spellings of one folder are one, two drives whose folders share a serial
// and an index are not, and an entry that leads out of its folder is told
// from the folder's own plain file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "win/file_id.h"
#include "win/folder.h"

namespace {

using support::JoinPath;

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
    ASSERT_TRUE(support::WriteText(file, "text"));
    ASSERT_TRUE(CreateHardLinkA(second.c_str(), file.c_str(), nullptr));
    const std::vector<std::string> drives = support::TwoDriveFolders();
    ASSERT_EQ(drives.size(), 2u) << "QLX_TWO_DRIVES does not name the two_drives fixture's folders";
    const std::string unixDrive = support::ThroughUnixDrive(dir);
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
        ASSERT_TRUE(GetFileId(m_folder.c_str(), &m_id));
    }
    std::string Entry(const char* pszName) const { return JoinPath(m_folder, pszName); }
    std::string Outside(const char* pszName) const { return JoinPath(m_outside, pszName); }

    support::CScratchDir m_scratch;
    std::string m_folder, m_outside;
    CFileId m_id;
};

TEST_F(FolderEntryTest, TellsThePlainFileFromWhatLeadsElsewhere)
{
    ASSERT_TRUE(support::WriteText(Entry("plain"), "plain"));
    ASSERT_TRUE(support::WriteText(Outside("victim"), "victim"));
    ASSERT_TRUE(CreateHardLinkA(Entry("hard").c_str(), Outside("victim").c_str(), nullptr));
    const support::CUnixLink link(Entry("link"), Outside("victim"));
    ASSERT_TRUE(link.ok());
    const support::CUnixLink dangling(Entry("dangling"), Outside("missing"));
    ASSERT_TRUE(dangling.ok());
    ASSERT_TRUE(CreateDirectoryA(Entry("dir").c_str(), nullptr));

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
        const EFolderEntry kind = OpenFolderEntry(m_id, c.pszName, GENERIC_WRITE, 0, c.dwCreation, &file);
        const DWORD dwError = GetLastError();
        EXPECT_EQ(c.expected, kind);
        const bool bHeld = c.expected == kEntryPlainFile || c.expected == kEntryHardLink;
        EXPECT_EQ(bHeld, file.IsValid());
        if (c.expected == kEntryNone) {
            EXPECT_EQ(c.dwError, dwError);
        }
    }
    EXPECT_FALSE(support::PathExists(Outside("missing"))) << "created through the dangling link";
    EXPECT_EQ("victim", support::ReadText(Outside("victim")).value_or(""));
}

TEST_F(FolderEntryTest, DeletingAHardLinkByItsHandleKeepsTheOtherName)
{
    ASSERT_TRUE(support::WriteText(Outside("victim"), "victim"));
    ASSERT_TRUE(CreateHardLinkA(Entry("hard").c_str(), Outside("victim").c_str(), nullptr));
    {
        CHandle file;
        ASSERT_EQ(kEntryHardLink, OpenFolderEntry(m_id, "hard", DELETE, 0, OPEN_EXISTING, &file));
        EXPECT_TRUE(DeleteOpenedFile(file));
    }
    EXPECT_FALSE(support::PathExists(Entry("hard")));
    EXPECT_EQ("victim", support::ReadText(Outside("victim")).value_or(""));
}

// A folder object takes its identity only from a path that names a folder:
// opened on one that does not, it has none, and keeps none from before, so
// no entry is found through it that is not listed at its path.
TEST_F(FolderEntryTest, AFolderThatCannotBeOpenedHasNoIdentity)
{
    ASSERT_TRUE(support::WriteText(Entry("plain"), "plain"));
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
        CFolder folder;
        ASSERT_TRUE(folder.Open(m_folder.c_str()));
        CHandle entry;
        ASSERT_EQ(kKindFile, folder.OpenEntry("plain", GENERIC_READ, FILE_SHARE_READ, &entry));
        EXPECT_FALSE(folder.Open(c.path.c_str()));
        EXPECT_FALSE(folder.IsOpen());
        EXPECT_EQ(kKindAbsent, folder.OpenEntry("plain", GENERIC_READ, FILE_SHARE_READ, &entry));
        EXPECT_FALSE(entry.IsValid());
    }
}

}  // namespace
