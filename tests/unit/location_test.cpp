// The default install directory from a Windows directory. The Windows
// directory of a Wine prefix cannot be changed, so the rule is tested here.
#include <gtest/gtest.h>

#include <string.h>

#include "install/location.h"

namespace {

struct DefaultDirCase {
    const char* pszWindowsDir;
    const char* pszExpected;
};

TEST(DefaultInstallDir, FollowsTheWindowsDirectoryDrive)
{
    const DefaultDirCase cases[] = {
        { "C:\\WINDOWS", "C:\\Program Files\\Quorlax" },
        { "d:\\win", "D:\\Program Files\\Quorlax" },
        { "\\\\server\\share\\windows", "\\\\server\\share\\windows\\Quorlax" },
        { "1:\\odd", "1:\\odd\\Quorlax" },
        { "C", "C\\Quorlax" },
    };
    for (const DefaultDirCase& c : cases) {
        SCOPED_TRACE(c.pszWindowsDir);
        EXPECT_STREQ(c.pszExpected, DefaultInstallDir(c.pszWindowsDir, static_cast<UINT>(strlen(c.pszWindowsDir))));
    }
}

TEST(DefaultInstallDir, UnreadableWindowsDirectoryGivesTheUsualDefault)
{
    char garbage[300];
    memset(garbage, 'x', sizeof(garbage));
    EXPECT_STREQ("C:\\Program Files\\Quorlax", DefaultInstallDir(garbage, 0));
    // A length past the buffer means the directory did not fit.
    EXPECT_STREQ("C:\\Program Files\\Quorlax", DefaultInstallDir(garbage, 280));
}

}  // namespace
