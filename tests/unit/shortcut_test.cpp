// The shortcut file CreateShortcut writes: the same bytes the shell's own
// save of the link writes to a file, whatever held the link's name before,
// and no file at all where it cannot be written.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "system/shortcut.h"
#include "win/com.h"
#include "win/file_id.h"

namespace {

using namespace support;

const char kTarget[] = "C:\\Program Files\\Quorlax\\QLX.exe";
const char kDescription[] = "Quorlax";

// The oracle: the link saved by the shell's IPersistFile::Save, read back.
std::optional<std::vector<BYTE>> ShellSavedLink(const std::string& path)
{
    // Needs COM initialised on this thread, which the calling test does with CComInit.
    CComRef<IShellLinkA> link;
    CComRef<IPersistFile> file;
    WCHAR wide[MAX_PATH];
    // The steps run in order and stop at the first failure. IPersistFile::Save takes a wide path,
    // hence the conversion, which fails if the path and its NUL exceed MAX_PATH characters.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        || FAILED(link->SetPath(kTarget)) || FAILED(link->SetDescription(kDescription))
        || FAILED(link->QueryInterface(IID_IPersistFile, file.Out()))
        || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) || FAILED(file->Save(wide, TRUE)))
        return std::nullopt;
    return ReadBytes(path);
}

enum class EBefore { kNothing, kLongerFile, kHardLink, kUnixLink };

TEST(ShortcutTest, WritesTheShellsBytesAsTheFoldersOwnFile)
{
    const CComInit com;
    CScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string folder = scratch.MakeSub("Desktop");
    const std::string outside = scratch.MakeSub("Outside");
    const auto expected = ShellSavedLink(scratch.Sub("oracle.lnk"));
    ASSERT_TRUE(expected);
    ASSERT_GT(expected->size(), 0u);

    const struct {
        const char* name;
        EBefore before;
    } cases[] = {
        { "nothing there", EBefore::kNothing },
        { "a longer file", EBefore::kLongerFile },
        { "one name of a hard-linked file", EBefore::kHardLink },
        { "a Unix link to a file outside", EBefore::kUnixLink },
    };
    const std::vector<BYTE> users(expected->size() + 100, 'u');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = JoinPath(folder, "QLX.lnk");
        const std::string victim = JoinPath(outside, "victim.txt");
        ASSERT_TRUE(EmptyDir(folder));
        ASSERT_TRUE(WriteBytes(victim, users));
        std::optional<CUnixLink> planted;
        switch (c.before) {
        case EBefore::kNothing:
            break;
        case EBefore::kLongerFile:
            ASSERT_TRUE(WriteBytes(link, users));
            break;
        case EBefore::kHardLink:
            ASSERT_TRUE(CreateHardLinkA(link.c_str(), victim.c_str(), nullptr));
            break;
        case EBefore::kUnixLink:
            planted.emplace(link, victim);
            ASSERT_TRUE(planted->ok());
            break;
        }

        EXPECT_EQ(S_OK, CreateShortcut(kTarget, link.c_str(), kDescription));
        EXPECT_TRUE(ReadBytes(link) == expected) << "not the bytes the shell saves";
        EXPECT_FALSE(SameFileObject(link.c_str(), victim.c_str()));
        EXPECT_TRUE(ReadBytes(victim) == users) << "the file outside changed";
        EXPECT_EQ(ListDir(folder), std::vector<std::string> { "QLX.lnk" });
    }
}

TEST(ShortcutTest, MakesNothingWhereTheLinkCannotBeWritten)
{
    const CComInit com;
    CScratchDir scratch;
    ASSERT_TRUE(scratch.ok());
    const std::string missing = scratch.Sub("Missing");
    EXPECT_TRUE(FAILED(CreateShortcut(kTarget, JoinPath(missing, "QLX.lnk").c_str(), kDescription)));
    EXPECT_FALSE(PathExists(missing));

    // A folder at the link's name is neither written into nor replaced, and
    // the temporary file the replacement went through is gone.
    const std::string folder = scratch.MakeSub("Desktop");
    const std::string inside = JoinPath(folder, "QLX.lnk");
    ASSERT_TRUE(CreateDirectoryA(inside.c_str(), nullptr));
    EXPECT_TRUE(FAILED(CreateShortcut(kTarget, inside.c_str(), kDescription)));
    EXPECT_EQ(ListDir(folder), std::vector<std::string> { "QLX.lnk" });
    EXPECT_EQ(ListDir(inside), std::vector<std::string> {});

    const std::string tooLong = JoinPath(folder, std::string(260, 'x') + ".lnk");
    EXPECT_TRUE(FAILED(CreateShortcut(kTarget, tooLong.c_str(), kDescription)));
}

}  // namespace
