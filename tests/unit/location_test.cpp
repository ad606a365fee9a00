// The default install directory from a Windows directory. The Windows
// directory of a Wine prefix cannot be changed, so the rule is tested here.
#include <gtest/gtest.h>

#include <string.h>

#include "install/location.h"

namespace {

struct CDefaultDirCase {
    const char* windowsDir;
    const char* expected;
};

TEST(DefaultInstallDir, FollowsTheWindowsDirectoryDrive)
{
    const CDefaultDirCase cases[] = {
        { "C:\\WINDOWS", "C:\\Program Files\\Quorlax" },
        { "d:\\win", "D:\\Program Files\\Quorlax" },
        { "\\\\server\\share\\windows", "\\\\server\\share\\windows\\Quorlax" },
        // One backslash between a folder and a name, also after a folder that
        // ends with one.
        { "\\\\server\\share\\", "\\\\server\\share\\Quorlax" },
        { "1:\\odd", "1:\\odd\\Quorlax" },
        { "C", "C\\Quorlax" },
    };
    for (const CDefaultDirCase& c : cases) {
        SCOPED_TRACE(c.windowsDir);
        EXPECT_STREQ(c.expected, DefaultInstallDir(c.windowsDir, static_cast<UINT>(strlen(c.windowsDir))));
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
