// The uninstaller's copy of itself, made in a scratch temporary folder: the
// rights of its folder, what another program may do to it while it is
// held, and what it starts. Wine enforces no rights; they are read back.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <functional>

#include "identity/product_names.h"

#include "product/uninstall/own_copy.h"
#include "product_test.h"

namespace {

class OwnCopyTest : public ::testing::Test {
protected:
    OwnCopyTest()
        : m_temp(m_scratch.MakeSub("Temp"))
        , m_uninstaller(ProductFile(kUninstaller))
    {
    }
    void SetUp() override { ASSERT_EQ(ERROR_SUCCESS, m_copy.Make(m_uninstaller.c_str(), m_temp.c_str())); }

    CScratchDir m_scratch;
    std::string m_temp;
    std::string m_uninstaller;
    COwnCopy m_copy;
};

// The bytes of a file that the copy's handles hold; empty when it cannot be
// read.
std::string ReadShared(const std::string& path)
{
    CHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, 0, nullptr));
    std::string bytes(1 << 20, '\0');
    DWORD nRead = 0;
    if (!file.IsValid() || !::ReadFile(file.m_h, &bytes[0], static_cast<DWORD>(bytes.size()), &nRead, nullptr))
        return "";
    bytes.resize(nRead);
    return bytes;
}

bool IsWine()
{
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Whether the SID is SYSTEM's or the Administrators group's.
bool IsSystemOrAdministrators(PSID sid)
{
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Whether descriptor is owned by Administrators, has rights of its own
// (nothing taken from the folder above), and gives every right to change
// what it guards to SYSTEM and Administrators alone.
void ExpectOnlySystemAndAdministratorsMayWrite(PSECURITY_DESCRIPTOR descriptor, bool bProtected)
{
    const DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES
        | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    PSID owner = nullptr;
    BOOL bDefaulted, bPresent;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor, &owner, &bDefaulted));
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &bPresent, &dacl, &bDefaulted));
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(owner && ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) << "another owner may change the rights";
    ASSERT_TRUE(bPresent && dacl) << "no DACL: everyone may do everything";
    if (bProtected) {
        EXPECT_TRUE(control & SE_DACL_PROTECTED) << "it takes rights from the folder above";
    }
    int nAllowed = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&header)));
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        const PSID sid = &ace->SidStart;
        EXPECT_TRUE(!(ace->Mask & kChanges) || IsSystemOrAdministrators(sid))
            << "ACE " << i << " lets another change it: mask " << std::hex << ace->Mask;
        nAllowed += IsSystemOrAdministrators(sid) ? 1 : 0;
    }
    EXPECT_EQ(2, nAllowed);
}

// The rights the copy's folder is made with, and those the folder and the
// copy in it read back with where the system keeps what it was given. Wine
// keeps none: it makes a folder with the Unix mode its process gives and
// reads back SYSTEM, the user and Everyone from that mode, whatever the
// folder was made with.
TEST_F(OwnCopyTest, OnlySystemAndAdministratorsMayWriteTheCopysFolder)
{
    CCopyRights rights;
    ASSERT_NE(nullptr, rights.Attributes());
    ExpectOnlySystemAndAdministratorsMayWrite(rights.Attributes()->lpSecurityDescriptor, true);
    if (IsWine()) {
        return;
    }
    for (const char* path : { m_copy.folder(), m_copy.path() }) {
        SCOPED_TRACE(path);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
            ::GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                nullptr, nullptr, nullptr, nullptr, &descriptor));
        ExpectOnlySystemAndAdministratorsMayWrite(descriptor, std::string(path) == m_copy.folder());
        ::LocalFree(descriptor);
    }
}

// While it is held, another program can neither write the copy, nor move,
// delete or replace it or its folder: each is refused by the sharing the
// held handles allow. The bytes stay the uninstaller's.
TEST_F(OwnCopyTest, RefusesAnotherProgramTheHeldCopy)
{
    const std::string copy = m_copy.path();
    const std::string folder = m_copy.folder();
    const std::string aside = JoinPath(m_temp, "aside");
    struct {
        const char* name;
        std::function<bool()> attempt;  // true when it changed something
    } const attempts[] = {
        { "open the copy for writing",
            [&] {
                return CHandle(
                    ::CreateFileA(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr))
                    .IsValid();
            } },
        { "move the copy aside", [&] { return ::MoveFileExA(copy.c_str(), aside.c_str(), 0) != FALSE; } },
        { "delete the copy", [&] { return ::DeleteFileA(copy.c_str()) != FALSE; } },
        { "put another file at its name",
            [&] {
                return WriteText(aside, "another program")
                    && ::MoveFileExA(aside.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
            } },
        { "move the folder aside", [&] { return ::MoveFileExA(folder.c_str(), aside.c_str(), 0) != FALSE; } },
    };
    for (const auto& a : attempts) {
        SCOPED_TRACE(a.name);
        EXPECT_FALSE(a.attempt());
        const DWORD dwError = ::GetLastError();
        EXPECT_TRUE(dwError == ERROR_SHARING_VIOLATION || dwError == ERROR_ACCESS_DENIED) << dwError;
        ::DeleteFileA(aside.c_str());
        EXPECT_TRUE(ReadShared(copy) == ReadText(m_uninstaller).value_or("")) << "the copy's bytes changed";
    }
}

// Another program moves the temporary folder aside, copy and all, and puts
// its own program where the copy was: the uninstaller never lets it run.
// Its copy started is let run, as its own start then shows.
TEST_F(OwnCopyTest, StartsNoProgramItDidNotWrite)
{
    const std::string mark = m_scratch.Sub("stand-in-ran");
    ASSERT_TRUE(::SetEnvironmentVariableA("QLX_STAND_IN_MARK", mark.c_str()));
    const std::string copy = m_copy.path();
    const std::string folder = m_copy.folder();
    const std::string moved = m_scratch.Sub("Temp.moved");
    if (!::MoveFileExA(m_temp.c_str(), moved.c_str(), 0)) {
        GTEST_SKIP() << "the system refuses to move a folder with a held file in it (" << ::GetLastError()
                     << "): nothing can be put at the copy's name";
    }
    ASSERT_TRUE(::CreateDirectoryA(m_temp.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileA(JoinPath(ModuleDir(), "qlx_stand_in.exe").c_str(), copy.c_str(), FALSE));
    CHandle started;
    EXPECT_NE(ERROR_SUCCESS, m_copy.Start("", m_scratch.path().c_str(), &started));
    EXPECT_FALSE(started.IsValid());
    ::Sleep(500);
    EXPECT_FALSE(PathExists(mark)) << "the program put at the copy's name ran";
    EXPECT_EQ(std::vector<DWORD> {}, ChildProcesses(::GetCurrentProcessId(), copy));
    ::SetEnvironmentVariableA("QLX_STAND_IN_MARK", nullptr);
    m_copy.Abandon();
}

}  // namespace
