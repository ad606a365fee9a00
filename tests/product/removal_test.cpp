// The removal engine of Uninstall.exe on made-up installations.
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "codec/szdd_format.h"
#include "installation_test.h"
#include "product/uninstall/findings.h"
#include "product/uninstall/own_copy.h"
#include "product/uninstall/removal.h"

namespace {

std::string Upper(std::string text)
{
    ::CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kMachine = "HKEY_LOCAL_MACHINE\\";
const std::string kAppPathsItem = kMachine + kAppPathsKey;
const std::string kUninstallItem = kMachine + kUninstallKey;
// How the report tells why an item stays, spelt out as this test's own oracle.
const std::string kNotInstalled = " (not the file Setup installed)";
const std::string kLinkLeft = " (a link, left as it is)";

// Saves a shell link at path, as configure makes it.
bool SaveLink(const std::string& path, const std::function<bool(IShellLinkA*)>& configure)
{
    CComRef<IShellLinkA> link;
    CComRef<IPersistFile> file;
    WCHAR szPath[MAX_PATH];
    return SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        && configure(link.p) && SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out()))
        && ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, szPath, MAX_PATH) && SUCCEEDED(file->Save(szPath, TRUE));
}

// A link to My Computer: an item of the shell, no file.
bool SaveLinkToMyComputer(const std::string& path)
{
    return SaveLink(path, [](IShellLinkA* link) {
        LPITEMIDLIST pidl = nullptr;
        const bool bSet
            = SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl)) && SUCCEEDED(link->SetIDList(pidl));
        ::CoTaskMemFree(pidl);
        return bSet;
    });
}

// A valid link to target whose arguments make it 16 KiB and more.
bool SaveLongLink(const std::string& path, const std::string& target)
{
    const std::string arguments(16 * 1024, 'x');
    return SaveLink(path,
               [&](IShellLinkA* link) {
                   return SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link->SetArguments(arguments.c_str()));
               })
        && ReadBytes(path).value_or(std::vector<BYTE> {}).size() >= 16 * 1024
        && ReadLink(path).value_or(CLinkInfo {}).target == target;
}

class RemovalTest : public InstallationTest {
protected:
    RemovalTest()
        : m_desktop(m_scratch.MakeSub("Desktop"))
        , m_programs(m_scratch.MakeSub("Programs"))
    {
        PointShellFolders(m_desktop, m_programs);
    }

    // A complete installation into dir.
    void InstallEverything(const std::string& dir)
    {
        InstallAllFiles(dir);
        WriteRecords(dir);
        MakeLinkTo(m_desktop, In(dir, kMainProgram));
        MakeLinkTo(m_programs, In(dir, kMainProgram));
    }
    void InstallEverything() { InstallEverything(m_dir); }

    CRemovalReport Remove(const std::string& dir)
    {
        CRemovalReport report;
        RemoveInstallation(dir.c_str(), ProductFile(kUninstaller).c_str(), &report);
        return report;
    }

    static std::vector<std::string> Items(const CRemovalReport& report)
    {
        return std::vector<std::string>(report.m_szItems, report.m_szItems + report.m_nItems);
    }

    void ExpectNothingLeft()
    {
        EXPECT_FALSE(PathExists(m_dir));
        EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
        EXPECT_FALSE(PathExists(In(m_programs, kLinkName)));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    }

    std::string m_desktop;
    std::string m_programs;
};

TEST_F(RemovalTest, RemovesACompleteInstallationAndItsDirectory)
{
    InstallEverything();
    ::SetFileAttributesA(In(m_dir, kHelpFile).c_str(), FILE_ATTRIBUTE_READONLY);
    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(report.IsFolderKept());
    ExpectNothingLeft();
}

TEST_F(RemovalTest, KeepsTheUsersFilesAndTheirFolder)
{
    InstallEverything();
    ASSERT_TRUE(WriteText(In(m_dir, "notes.txt"), "mine"));
    m_scratch.MakeSub("Quorlax\\Letters");

    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_TRUE(report.IsFolderKept());
    EXPECT_EQ((std::vector<std::string> { "Letters", "notes.txt" }), Sorted(ListDir(m_dir)));
    EXPECT_EQ("mine", ReadText(In(m_dir, "notes.txt")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));
}

// What a run cut off, raced or planted on leaves in and around the
// directory: the product's own files go by their bytes, whatever the records
// say, and nothing goes through a link or that is not the product's. What
// stays of the product's names is named.
TEST_F(RemovalTest, RemovesWhatIsTheProductsAndNamesWhatStays)
{
    const std::string victims = m_scratch.MakeSub("Victim");
    const std::string thesis = In(victims, "thesis.txt");
    const std::string notes = In(victims, "notes.txt");
    const std::string other = m_scratch.MakeSub("Other");
    const std::string staging = In(m_dir, kStagingFileName);
    std::vector<std::unique_ptr<CUnixLink>> planted;
    const auto plant = [&](const std::string& path, const std::string& target) {
        planted.push_back(std::make_unique<CUnixLink>(path, target));
        ASSERT_TRUE(planted.back()->ok()) << path;
    };
    const std::vector<BYTE> szdd(std::begin(kSzddSignature), std::end(kSzddSignature));
    const std::vector<std::string> allFiles = Sorted({ kMainProgram, kHelpFile, kUninstaller, kContentsFile });

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> left;  // in the directory, which stays; "gone" when it went
        std::vector<std::string> items;
        bool bKeys = false;   // both records stay
        bool bLinks = false;  // both links stay
        bool bInstalled = true;
    };
    const std::vector<std::string> gone = { "gone" };
    const Case cases[] = {
        { "the whole product without records, as a setup cut before them leaves it",
            [&] {
                InstallAllFiles(m_dir);
                MakeLinkTo(m_desktop, In(m_dir, kMainProgram));
            },
            gone, {} },
        { "a changed file",
            [&] {
                InstallEverything();
                ASSERT_TRUE(WriteText(In(m_dir, kHelpFile), "my own help"));
            },
            { kHelpFile }, { In(m_dir, kHelpFile) + kNotInstalled } },
        { "the help file a link to a file of the user's",
            [&] {
                InstallEverything();
                ::DeleteFileA(In(m_dir, kHelpFile).c_str());
                plant(In(m_dir, kHelpFile), thesis);
            },
            { kHelpFile }, { In(m_dir, kHelpFile) + kLinkLeft } },
        { "the staging file a link to a file of the user's",
            [&] {
                InstallEverything();
                plant(staging, notes);
            },
            { kStagingFileName }, { staging + kLinkLeft } },
        { "the Desktop link a link to a file of the user's",
            [&] {
                InstallEverything();
                ::DeleteFileA(In(m_desktop, kLinkName).c_str());
                plant(In(m_desktop, kLinkName), thesis);
            },
            gone, { In(m_desktop, kLinkName) + kLinkLeft } },
        // A shortcut goes only when it is proven to start the directory's
        // QLX.exe; the user's own stays, even one that cannot be read.
        { "a Desktop link that is no link, as a save cut short leaves it",
            [&] {
                InstallEverything();
                ASSERT_TRUE(WriteText(In(m_desktop, kLinkName), "garbage"));
            },
            gone, { In(m_desktop, kLinkName) + kNotInstalled } },
        { "a Desktop link of the user's to My Computer, which starts no file",
            [&] {
                InstallEverything();
                ASSERT_TRUE(SaveLinkToMyComputer(In(m_desktop, kLinkName)));
            },
            gone, { In(m_desktop, kLinkName) + kNotInstalled } },
        { "a Desktop link of the user's of 16 KiB and more, to the product's QLX.exe",
            [&] {
                InstallEverything();
                ASSERT_TRUE(SaveLongLink(In(m_desktop, kLinkName), In(m_dir, kMainProgram)));
            },
            gone, { In(m_desktop, kLinkName) + kNotInstalled } },
        { "an Uninstall record with its display name alone",
            [&] {
                InstallAllFiles(m_dir);
                WriteAppPath(m_dir);
                ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, kDisplayNameValue, kDisplayName));
            },
            gone, {} },
        { "a staging file left by a failed pass",
            [&] {
                InstallEverything();
                ASSERT_TRUE(WriteBytes(staging, szdd));
            },
            gone, {} },
        { "a staging file emptied by a pass cut off before its first write",
            [&] {
                InstallEverything();
                ASSERT_TRUE(WriteBytes(staging, {}));
            },
            gone, {} },
        { "a staging file holding the signature's first four bytes alone, from a pass cut off after its first write",
            [&] {
                InstallEverything();
                ASSERT_TRUE(WriteBytes(staging, { szdd.begin(), szdd.begin() + 4 }));
            },
            gone, {} },
        { "a staging file of the user's",
            [&] {
                InstallEverything();
                ASSERT_TRUE(WriteText(staging, "mine"));
            },
            { kStagingFileName }, {} },
        // What a removal cut between the Uninstall record and Uninstall.exe
        // leaves, and what the last of two at once finds: the folder held
        // only the product's own file, and goes with it.
        { "a lone Uninstall.exe", [&] { InstallFiles(m_dir, { kUninstaller }); }, gone, {} },
        { "a lone Uninstall.exe and the staging file",
            [&] {
                InstallFiles(m_dir, { kUninstaller });
                ASSERT_TRUE(WriteBytes(staging, szdd));
            },
            gone, {} },
        { "a lone Uninstall.exe and a file of the user's",
            [&] {
                InstallFiles(m_dir, { kUninstaller });
                ASSERT_TRUE(WriteText(In(m_dir, "notes.txt"), "mine"));
            },
            { "notes.txt" }, {} },
        { "a lone Uninstall.exe while the product is installed elsewhere",
            [&] {
                InstallEverything(other);
                InstallFiles(m_dir, { kUninstaller });
            },
            gone,
            { In(m_desktop, kLinkName) + " (starts " + In(other, kMainProgram) + ")",
                In(m_programs, kLinkName) + " (starts " + In(other, kMainProgram) + ")",
                kAppPathsItem + " (names " + other + ")", kUninstallItem + " (names " + In(other, kUninstaller) + ")" },
            true, true },
        { "files of the product's names that are not its own, and no record",
            [&] {
                for (const char* pszName : { kMainProgram, kHelpFile, kUninstaller, kContentsFile })
                    ASSERT_TRUE(WriteText(In(m_dir, pszName), "not the product"));
            },
            allFiles, {}, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteText(thesis, "thesis") && WriteText(notes, "notes"));
        ASSERT_TRUE(DirExists(m_dir) || ::CreateDirectoryA(m_dir.c_str(), nullptr));
        ASSERT_NO_FATAL_FAILURE(c.arrange());

        CRemovalReport report = Remove(m_dir);
        EXPECT_EQ(c.bInstalled, report.m_bInstalled);
        EXPECT_EQ(c.items, Items(report));
        EXPECT_EQ(c.left != gone, DirExists(m_dir));
        if (c.left != gone) {
            EXPECT_EQ(c.left, Sorted(ListDir(m_dir)));
        }
        EXPECT_EQ(c.bKeys, KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_EQ(c.bKeys, KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_EQ(c.bLinks, PathExists(In(m_programs, kLinkName)));
        const std::string desktopLink = In(m_desktop, kLinkName);
        EXPECT_EQ(std::any_of(c.items.begin(), c.items.end(),
                      [&](const std::string& item) { return item.rfind(desktopLink, 0) == 0; }),
            PathExists(desktopLink));
        EXPECT_EQ("thesis", ReadText(thesis));
        EXPECT_EQ("notes", ReadText(notes));
        if (c.left == gone) {
            EXPECT_FALSE(report.IsFolderKept());
        }

        planted.clear();
        for (const std::string& dir : { m_dir, other, m_desktop, m_programs })
            EXPECT_TRUE(EmptyDir(dir)) << dir;
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kAppPathsKey);
        DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    }
}

// The links and records of another installation stay, and are named.
TEST_F(RemovalTest, LeavesWhatBelongsToAnotherDirectory)
{
    std::string other = m_scratch.MakeSub("Other");
    InstallAllFiles(m_dir);
    InstallAllFiles(other);
    WriteUninstallEntry(UninstallCommand(In(m_dir, kUninstaller)));
    WriteAppPath(other);
    MakeLinkTo(m_desktop, In(other, kMainProgram));
    // Ours by folder but not the main program: not a link the setup made.
    MakeLinkTo(m_programs, In(m_dir, kHelpFile));

    CRemovalReport report = Remove(m_dir);
    EXPECT_EQ((std::vector<std::string> { In(m_desktop, kLinkName) + " (starts " + In(other, kMainProgram) + ")",
                  In(m_programs, kLinkName) + " (starts " + In(m_dir, kHelpFile) + ")",
                  kAppPathsItem + " (names " + other + ")" }),
        Items(report));
    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_EQ(4u, ListDir(other).size());
    EXPECT_EQ(other, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
    EXPECT_TRUE(PathExists(In(m_programs, kLinkName)));
}

// The records and links name the directory in the forms the setup program
// and users may give it, and the uninstaller may know its folder by another
// path: all of them lead to the same folder, so all of them are ours.
TEST_F(RemovalTest, RecognizesItsRecordsInEveryForm)
{
    const std::string parent = m_scratch.path();
    struct {
        const char* name;
        std::string recordDir;
        std::string uninstallString;
        std::string removeDir;
    } const cases[] = {
        // Spelt out as this test's own oracle of the commands a record may hold.
        { "quoted, as written", m_dir, "\"" + In(m_dir, kUninstaller) + "\"", m_dir },
        { "unquoted", m_dir, In(m_dir, kUninstaller), m_dir },
        { "other letter case", Upper(m_dir), "\"" + Upper(In(m_dir, kUninstaller)) + "\"", m_dir },
        { "trailing backslash, blanks", m_dir + "\\", "  \"" + In(m_dir, kUninstaller) + "\" ", m_dir },
        { "doubled backslash", parent + "\\\\Quorlax", "\"" + parent + "\\\\Quorlax\\Uninstall.exe\"", m_dir },
        { "trailing dot", m_dir + ".", "\"" + m_dir + ".\\Uninstall.exe\"", m_dir },
        { "dot dot inside", parent + "\\Quorlax\\..\\Quorlax",
            "\"" + parent + "\\Desktop\\..\\Quorlax\\Uninstall.exe\"", m_dir },
        { "long path prefix", "\\\\?\\" + m_dir, "\"\\\\?\\" + In(m_dir, kUninstaller) + "\"", m_dir },
        { "removed through the Z: drive", m_dir, "\"" + In(m_dir, kUninstaller) + "\"", ThroughUnixDrive(m_dir) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.removeDir.empty());
        InstallAllFiles(m_dir);
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kProgramPathValue, In(c.recordDir, kMainProgram)));
        ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue, c.recordDir));
        WriteUninstallEntry(c.uninstallString);
        MakeLinkTo(m_desktop, In(c.recordDir, kMainProgram));
        MakeLinkTo(m_programs, In(m_dir, kMainProgram));
        ASSERT_TRUE(HasProductIn(c.removeDir.c_str(), ProductFile(kUninstaller).c_str()));

        CRemovalReport report = Remove(c.removeDir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        ExpectNothingLeft();
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
}

TEST_F(RemovalTest, ASecondRunIsHarmless)
{
    InstallEverything();
    ASSERT_TRUE(Remove(m_dir).IsComplete());
    // Meanwhile the product went into another directory.
    std::string other = m_scratch.MakeSub("Other");
    InstallAllFiles(other);
    WriteRecords(other);
    MakeLinkTo(m_desktop, In(other, kMainProgram));

    CRemovalReport report = Remove(m_dir);
    EXPECT_FALSE(report.m_bInstalled);
    EXPECT_EQ(0, report.m_nItems);
    EXPECT_EQ(4u, ListDir(other).size());
    EXPECT_EQ(other, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
}

// A file in use stays and is reported. Uninstall.exe and both records stay
// with it, so that setup still finds the installation and running Uninstall
// again, as the report advises, is possible; and that run finishes.
TEST_F(RemovalTest, KeepsTheUninstallerWhileAnythingStays)
{
    struct {
        const char* busy;
        std::vector<std::string> stays;
    } const cases[] = {
        { kMainProgram, { kMainProgram, kAppPathsItem, kUninstallItem, kUninstaller } },
        { kHelpFile, { kHelpFile, kAppPathsItem, kUninstallItem, kUninstaller } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        InstallEverything();
        std::string busy = In(m_dir, c.busy);
        CHandle busyFile(
            ::CreateFileA(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(busyFile.IsValid());

        CRemovalReport report = Remove(m_dir);
        busyFile.Close();
        std::vector<std::string> expected;
        for (const std::string& item : c.stays)
            expected.push_back(item.find('\\') == std::string::npos ? In(m_dir, item.c_str()) : item);
        EXPECT_EQ(expected, Items(report));
        EXPECT_EQ(Sorted({ c.busy, kUninstaller }), Sorted(ListDir(m_dir)));
        EXPECT_EQ(UninstallCommand(In(m_dir, kUninstaller)),
            ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue));
        EXPECT_EQ(m_dir, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue));
        EXPECT_FALSE(PathExists(In(m_desktop, kLinkName)));

        report = Remove(m_dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        ExpectNothingLeft();
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
}

// A delete the system accepts and does not do: under Wine, an entry of a
// folder that cannot change stays although its delete-on-close was
// accepted. Looked at again, it is named, and the records and Uninstall.exe
// stay with it; once the folder can change, Uninstall again finishes.
TEST_F(RemovalTest, NamesWhatADeleteLeftInAFolderThatCannotChange)
{
    const std::vector<std::string> allFiles = Sorted({ kMainProgram, kHelpFile, kUninstaller, kContentsFile });
    struct {
        const char* name;
        std::string folder;
        std::vector<std::string> stays;
        std::vector<std::string> left;  // in the directory
    } const cases[] = {
        { "the install directory", m_dir,
            { In(m_dir, kMainProgram), In(m_dir, kHelpFile), In(m_dir, kContentsFile), kAppPathsItem, kUninstallItem,
                In(m_dir, kUninstaller) },
            allFiles },
        { "the Desktop", m_desktop,
            { In(m_desktop, kLinkName), kAppPathsItem, kUninstallItem, In(m_dir, kUninstaller) }, { kUninstaller } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallEverything();
        {
            const CImmutableFolder frozen(c.folder);
            if (!frozen.ok()) {
                GTEST_SKIP() << "chattr +i does not hold on " << UnixPath(c.folder)
                             << ": it needs root and a file system that keeps the flag (ext4 does, tmpfs does not)";
            }
            CRemovalReport report = Remove(m_dir);
            EXPECT_EQ(c.stays, Items(report));
            EXPECT_EQ(c.left, Sorted(ListDir(m_dir)));
            EXPECT_EQ(c.folder == m_desktop, PathExists(In(m_desktop, kLinkName)));
            EXPECT_EQ(m_dir, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue));
            EXPECT_EQ(UninstallCommand(In(m_dir, kUninstaller)),
                ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue));
        }
        CRemovalReport report = Remove(m_dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        ExpectNothingLeft();
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
}

// Another program holds an entry the pass deletes, as a second uninstaller
// does while it reads it: the name goes only when that handle closes, a
// moment after the pass's own. The pass looks again until then, and the
// folder, empty at last, goes too.
TEST_F(RemovalTest, LooksAgainWhileAnotherProgramStillHoldsADeletedEntry)
{
    struct Held {
        HANDLE h;
        static DWORD WINAPI CloseSoon(void* p)
        {
            ::Sleep(400);
            ::CloseHandle(static_cast<Held*>(p)->h);
            return 0;
        }
    };
    for (const std::string& path : { In(m_dir, kContentsFile), In(m_desktop, kLinkName) }) {
        SCOPED_TRACE(path);
        InstallEverything();
        Held held = { ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, 0, nullptr) };
        ASSERT_NE(INVALID_HANDLE_VALUE, held.h);
        CRemovalReport report;
        {
            CHandle closer(::CreateThread(nullptr, 0, &Held::CloseSoon, &held, CREATE_SUSPENDED, nullptr));
            ASSERT_TRUE(closer.IsValid());
            ::ResumeThread(closer.m_h);
            report = Remove(m_dir);
            ::WaitForSingleObject(closer.m_h, INFINITE);
        }
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        EXPECT_FALSE(report.IsFolderKept());
        ExpectNothingLeft();
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
}

// A second uninstaller's delete of the emptied install folder is pending
// while it still holds the folder, and then the folder is gone: neither
// shows an entry that is not the product's, so neither may be taken for a
// folder that holds files Setup did not install.
TEST_F(RemovalTest, ListsNoOtherEntryInAFolderBeingDeletedOrGone)
{
    const std::string dir = m_scratch.MakeSub("Emptied");
    CHeldFolder folder;
    ASSERT_EQ(kHeldExisting, folder.Open(dir.c_str(), 0));
    // The other program can ask for the delete only once this pass has let
    // go of the folder.
    folder.Release(false);
    CHandle held(
        ::CreateFileA(dir.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held.IsValid());
    FILE_DISPOSITION_INFO dispose = { TRUE };
    ASSERT_TRUE(::SetFileInformationByHandle(held.m_h, FileDispositionInfo, &dispose, sizeof dispose));
    EXPECT_EQ(ListFolder(folder, nullptr, 0), EListing::kUnknown) << "while its delete is pending";
    held.Close();
    ASSERT_FALSE(PathExists(dir));
    EXPECT_EQ(ListFolder(folder, nullptr, 0), EListing::kNothing) << "once it is gone";
    // A folder that holds another entry says so.
    ASSERT_TRUE(::CreateDirectoryA(dir.c_str(), nullptr));
    ASSERT_EQ(kHeldExisting, folder.Open(dir.c_str(), 0));
    ASSERT_TRUE(WriteText(In(dir, "notes.txt"), "x"));
    EXPECT_EQ(ListFolder(folder, nullptr, 0), EListing::kOthers);
}

// While the pass works in a folder it holds it: another program can
// neither move it aside nor delete it, until the pass lets go.
TEST_F(RemovalTest, HoldsTheFolderItWorksIn)
{
    const std::string dir = m_scratch.MakeSub("Held");
    const std::string aside = m_scratch.Sub("Aside");
    CHeldFolder folder;
    ASSERT_EQ(kHeldExisting, folder.Open(dir.c_str(), 0, true));
    EXPECT_FALSE(::MoveFileA(dir.c_str(), aside.c_str())) << "moved aside while held";
    {
        CHandle other(
            ::CreateFileA(dir.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        EXPECT_FALSE(other.IsValid()) << "opened to be deleted while held";
    }
    ASSERT_TRUE(DirExists(dir));
    folder.Release(false);
    EXPECT_TRUE(::MoveFileA(dir.c_str(), aside.c_str())) << "error " << ::GetLastError();
}

// A Desktop value that names no folder holds no link to look at; the
// Programs link goes as ever.
TEST_F(RemovalTest, FindsNoLinkInAShellFolderThatIsNotThere)
{
    InstallEverything();
    PointShellFolders(m_scratch.Sub("Missing"), m_programs);
    CRemovalReport report = Remove(m_dir);
    EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
    EXPECT_FALSE(PathExists(m_dir));
    EXPECT_FALSE(PathExists(In(m_programs, kLinkName)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    // Not the Desktop's, which the value no longer names.
    EXPECT_TRUE(PathExists(In(m_desktop, kLinkName)));
}

// The links are looked for wherever the shell could have taken their
// folders from: a program's shell use rewrites the Shell Folders values
// from User Shell Folders, expanded, after setup wrote the links where the
// other key named.
TEST_F(RemovalTest, FindsTheLinksWhereverTheShellTookTheirFoldersFrom)
{
    const std::string other = m_scratch.MakeSub("Other Desktop");
    ASSERT_TRUE(::SetEnvironmentVariableA("QLX_TEST_SCRATCH", m_scratch.path().c_str()));
    const std::string expandable = "%QLX_TEST_SCRATCH%\\Other Desktop";
    const CRegValue value = { REG_EXPAND_SZ, std::vector<BYTE>(expandable.begin(), expandable.end() + 1) };
    for (const char* key : { kUserShellFoldersKey, kShellFoldersKey }) {
        SCOPED_TRACE(key);
        InstallAllFiles(m_dir);
        WriteRecords(m_dir);
        MakeLinkTo(other, In(m_dir, kMainProgram));
        MakeLinkTo(m_programs, In(m_dir, kMainProgram));
        PointShellFolders(m_desktop, m_programs);
        ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, key, kDesktopValue, value));

        CRemovalReport report = Remove(m_dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        EXPECT_FALSE(PathExists(In(other, kLinkName)));
        ExpectNothingLeft();
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
    }
    ::SetEnvironmentVariableA("QLX_TEST_SCRATCH", nullptr);
}

// A folder the user or the system has anyway stays when the product leaves
// it empty: the product was installed into it, not with it.
TEST_F(RemovalTest, LeavesTheUsersOwnFolders)
{
    char music[MAX_PATH] = "";
    ASSERT_EQ(S_OK, ::SHGetFolderPathA(nullptr, CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, nullptr, 0, music));
    ASSERT_TRUE(ListDir(music).empty()) << music;
    struct {
        const char* name;
        std::string dir;
    } const cases[] = {
        { "the Desktop, which held the link", m_desktop },
        { "the Music folder", music },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallAllFiles(c.dir);
        WriteRecords(c.dir);
        MakeLinkTo(m_desktop, In(c.dir, kMainProgram));

        CRemovalReport report = Remove(c.dir);
        EXPECT_TRUE(report.IsComplete()) << ::testing::PrintToString(Items(report));
        EXPECT_FALSE(report.IsFolderKept());
        EXPECT_TRUE(PathExists(c.dir));
        EXPECT_TRUE(ListDir(c.dir).empty());
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAppPathsKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        ::CreateDirectoryA(c.dir.c_str(), nullptr);
    }
}

// What runs cut off left of their copies in the temporary folder goes: a
// file byte for byte the uninstaller that no process holds, beside the
// copies' folders or as a copy's folder's Uninstall.exe, and a copy's folder
// left empty. Every other file stays, whatever its name, and so does its
// folder; nothing is done through a link.
TEST_F(RemovalTest, RemovesOnlyTheCopiesNoProcessHolds)
{
    const std::string temp = m_scratch.MakeSub("Temp");
    const std::string elsewhere = m_scratch.MakeSub("Elsewhere");
    const std::string prefix = kUninstallCopyPrefix;
    const std::string uninstaller = ProductFile(kUninstaller);
    const std::string bytes = ReadText(uninstaller).value_or("");
    ASSERT_FALSE(bytes.empty()) << uninstaller;
    const struct {
        std::string path;  // in temp
        bool copy;         // the uninstaller's bytes, or a user's text
        bool stays;
    } files[] = {
        { prefix + "0000CUT0.exe", true, false },
        { prefix + "notes.exe", false, true },
        { "QLX-UNINSTALL-Mine.EXE", false, true },
        { "other.exe", true, true },
        { prefix + "held.exe", true, true },
        { prefix + "0000C0A1\\" + kUninstaller, true, false },
        { prefix + "0000c0a2\\" + kUninstaller, false, true },
        { prefix + "0000C0A3\\" + kUninstaller, true, false },
        { prefix + "0000C0A3\\notes.txt", false, true },
        { prefix + "0000C0A4\\" + kUninstaller, true, true },
        { prefix + "mine\\" + kUninstaller, true, true },
    };
    for (const char* folder : { "0000C0A1", "0000c0a2", "0000C0A3", "0000C0A4", "0000C0A5", "mine", "empty" })
        ASSERT_TRUE(::CreateDirectoryA(JoinPath(temp, prefix + folder).c_str(), nullptr)) << folder;
    for (const auto& file : files)
        ASSERT_TRUE(WriteText(JoinPath(temp, file.path), file.copy ? bytes : "the user's own")) << file.path;
    // Held as the running copy and the one being written are.
    std::vector<std::unique_ptr<CHandle>> held;
    for (const std::string& path : { prefix + "held.exe", prefix + "0000C0A4\\" + kUninstaller }) {
        held.push_back(std::make_unique<CHandle>(::CreateFileA(JoinPath(temp, path).c_str(), GENERIC_READ | DELETE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)));
        ASSERT_TRUE(held.back()->IsValid()) << path;
    }
    // Links of a copy's names to the uninstaller's bytes elsewhere.
    const std::string victim = In(elsewhere, "victim.exe");
    ASSERT_TRUE(WriteText(victim, bytes));
    ASSERT_TRUE(WriteText(In(elsewhere, kUninstaller), bytes));
    CUnixLink plantedFile(JoinPath(temp, prefix + "planted.exe"), victim);
    CUnixLink plantedFolder(JoinPath(temp, prefix + "0000C0A6"), elsewhere);
    ASSERT_TRUE(plantedFile.ok() && plantedFolder.ok());

    RemoveStaleCopies((temp + "\\").c_str(), uninstaller.c_str());
    held.clear();
    for (const auto& file : files) {
        EXPECT_EQ(file.stays, PathExists(JoinPath(temp, file.path))) << file.path;
        if (file.stays) {
            EXPECT_TRUE(ReadText(JoinPath(temp, file.path)) == (file.copy ? bytes : "the user's own")) << file.path;
        }
    }
    EXPECT_EQ(Sorted({ prefix + "0000C0A3", prefix + "0000C0A4", prefix + "0000C0A6", prefix + "0000c0a2",
                  prefix + "held.exe", prefix + "mine", prefix + "notes.exe", prefix + "planted.exe",
                  "QLX-UNINSTALL-Mine.EXE", "other.exe", prefix + "empty" }),
        Sorted(ListDir(temp)));
    EXPECT_TRUE(ReadText(victim) == bytes);
    EXPECT_TRUE(ReadText(In(elsewhere, kUninstaller)) == bytes);
}

// C:\\qlx-mirror-b, a bind mount of C:\\qlx-mirror-a made by the mirror_folder
// fixture: one folder whose two names have two final paths, so that no
// proof of one object holds between them, as on a file system that gives
// each spelling of a folder its own file index.
class RemovalMirrorTest : public RemovalTest { };

// The Uninstall record names the installation's uninstaller by the other
// name: whatever the proofs say, the uninstaller it names stays with it.
TEST_F(RemovalMirrorTest, NeverDeletesTheUninstallerARecordNames)
{
    const std::string installed = "C:\\qlx-mirror-a";
    const std::string mirror = "C:\\qlx-mirror-b";
    ASSERT_TRUE(DirExists(installed) && DirExists(mirror)) << "the mirror_folder fixture is not in place";
    ASSERT_TRUE(EmptyDir(installed));
    InstallAllFiles(installed);
    ASSERT_TRUE(PathExists(In(mirror, kUninstaller))) << "not one folder";
    ASSERT_FALSE(SameFileObject(installed.c_str(), mirror.c_str())) << "the names no longer show the fault";
    WriteAppPath(installed);
    WriteUninstallEntry(UninstallCommand(In(mirror, kUninstaller)));

    CRemovalReport report = Remove(installed);
    EXPECT_EQ((std::vector<std::string> {
                  kUninstallItem + " (names " + In(mirror, kUninstaller) + ")", In(installed, kUninstaller) }),
        Items(report));
    EXPECT_EQ(std::vector<std::string> { kUninstaller }, ListDir(installed));
    EXPECT_EQ(UninstallCommand(In(mirror, kUninstaller)),
        ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue));
    EmptyDir(installed);
}

// On the two more drives of the two_drives fixture.
class RemovalTwoDrivesTest : public RemovalTest { };

// The uninstaller copied to a second drive, whose folder has the same volume
// serial and file index as the installation's on the first: the copy's
// folder is not the installation's, so its records and links stay, and so
// does a file there that is not the product's.
TEST_F(RemovalTwoDrivesTest, ACopyOnAnotherDriveLeavesTheInstallationThere)
{
    const std::vector<std::string> drives = TwoDriveFolders();
    ASSERT_EQ(2u, drives.size()) << "QLX_TWO_DRIVES does not name the two_drives fixture's folders";
    const std::string installed = drives[0];
    const std::string backup = drives[1];
    ASSERT_TRUE(ShareVolumeAndIndex(installed, backup)) << "the drives no longer show the fault";
    InstallEverything(installed);
    InstallFiles(backup, { kMainProgram, kUninstaller });
    ASSERT_TRUE(WriteText(In(backup, kHelpFile), "my own help"));
    const TreeSnapshot before = SnapshotTree(installed, {});

    CRemovalReport report = Remove(backup);
    EXPECT_EQ((std::vector<std::string> { In(m_desktop, kLinkName) + " (starts " + In(installed, kMainProgram) + ")",
                  In(m_programs, kLinkName) + " (starts " + In(installed, kMainProgram) + ")",
                  In(backup, kHelpFile) + kNotInstalled, kAppPathsItem + " (names " + installed + ")",
                  kUninstallItem + " (names " + In(installed, kUninstaller) + ")" }),
        Items(report));
    EXPECT_EQ(std::vector<std::string> { kHelpFile }, ListDir(backup));
    EXPECT_EQ(std::vector<std::string> {}, DiffTrees(before, SnapshotTree(installed, {})));
    EXPECT_EQ(installed, ReadString(HKEY_LOCAL_MACHINE, kAppPathsKey, kInstallDirValue));
    EXPECT_EQ(UninstallCommand(In(installed, kUninstaller)),
        ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, kUninstallCommandValue));
    EXPECT_EQ(In(installed, kMainProgram), ReadLink(In(m_desktop, kLinkName)).value_or(CLinkInfo {}).target);
    EXPECT_EQ(In(installed, kMainProgram), ReadLink(In(m_programs, kLinkName)).value_or(CLinkInfo {}).target);
    EmptyDir(installed);
    EmptyDir(backup);
}

}  // namespace
