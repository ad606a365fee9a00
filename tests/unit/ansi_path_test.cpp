// The character-wise path helpers in the code page the process runs in: CTest
// runs this once per code page, with LANG set so that Wine picks it, and
// QLX_EXPECT_ACP naming the code page that LANG must have given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "win/ansi_path.h"

namespace {

struct CPathCase {
    UINT codePage;  // 0: the same in every code page
    const char* name;
    const char* text;
    bool endsWithBackslash;
    int lengthWithout;  // after dropping one trailing backslash
    int lastBackslash;  // offset, -1 for none
};

// The double-byte names end in characters whose second byte is 0x5C: 表 ソ 十
// 申 能 in 932, 運 誠 錦 in 936, 功 許 蓋 in 950. The same bytes in 1252 and
// 1251 are two characters, the second of them a backslash.
const CPathCase kCases[] = {
    { 0, "Empty", "", false, 0, -1 },
    { 0, "Plain", "C:\\dir", false, 6, 2 },
    { 0, "Trailing", "C:\\dir\\", true, 6, 6 },
    { 0, "Doubled", "C:\\dir\\\\", true, 7, 7 },
    { 0, "DriveRoot", "C:\\", true, 3, 2 },
    { 0, "CurrentDriveRoot", "\\", true, 1, 0 },
    { 0, "Relative", "relq\\", true, 4, 4 },
    { 932, "Hyo", "C:\\\x95\x5C", false, 5, 2 },
    { 932, "HyoTrailing", "C:\\\x95\x5C\\", true, 5, 5 },
    { 932, "HyoDoubled", "C:\\\x95\x5C\\\\", true, 6, 6 },
    { 932, "SoJuuShinNou", "C:\\\x83\x5C\x8F\x5C\\\x90\x5C\x94\x5C", false, 12, 7 },
    { 932, "LeadByteRoot", "\x95\x5C", false, 2, -1 },
    { 936, "Yun", "C:\\\xDF\x5C", false, 5, 2 },
    { 936, "ChengJinTrailing", "C:\\\xD5\x5C\xE5\x5C\\", true, 7, 7 },
    { 950, "Gong", "C:\\\xA5\x5C", false, 5, 2 },
    { 950, "XuGaiTrailing", "C:\\\xB3\x5C\xBB\x5C\\", true, 7, 7 },
    { 1252, "TwoCharacters", "C:\\\x95\x5C", true, 4, 4 },
    { 1251, "TwoCharacters", "C:\\\xDF\x5C", true, 4, 4 },
};

TEST(AnsiPathTest, RunsInTheCodePageLangGave)
{
    const char* expected = std::getenv("QLX_EXPECT_ACP");
    if (!expected)
        GTEST_SKIP() << "run without QLX_EXPECT_ACP";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

TEST(AnsiPathTest, FindsBackslashCharactersOnly)
{
    const UINT acp = GetACP();
    int run = 0;
    for (const CPathCase& c : kCases) {
        if (c.codePage != 0 && c.codePage != acp)
            continue;
        ++run;
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(acp));
        EXPECT_EQ(AnsiEndsWithBackslash(c.text), c.endsWithBackslash);
        EXPECT_EQ(AnsiLengthWithoutTrailingBackslash(c.text), c.lengthWithout);
        const char* last = AnsiFindLastBackslash(c.text);
        EXPECT_EQ(last ? static_cast<int>(last - c.text) : -1, c.lastBackslash);

        std::string text = c.text;
        AnsiStripTrailingBackslash(&text[0]);
        EXPECT_EQ(text.c_str(), std::string(c.text, c.lengthWithout));

        // One backslash between directory and name, whichever side has it.
        const std::string joined = std::string(c.text) + (c.endsWithBackslash ? "" : "\\") + "QLX.exe";
        EXPECT_EQ(AnsiJoinPath(std::string(c.text), "QLX.exe"), joined);
        EXPECT_EQ(AnsiJoinPath(std::string(c.text), "\\QLX.exe"), joined);
        char out[MAX_PATH];
        EXPECT_TRUE(AnsiJoinPath(out, sizeof out, c.text, "QLX.exe"));
        EXPECT_EQ(out, joined);
        EXPECT_EQ(AnsiFindLastSeparator(c.text), last);

        // And split again: the folder as the join had it, less a trailing
        // backslash a root keeps; nothing joined to a name is the current
        // drive's root.
        const CAnsiSplit split = AnsiSplitPath(out);
        EXPECT_STREQ(split.pszName, "QLX.exe");
        EXPECT_EQ(std::string(out, split.nFolder), *c.text ? std::string(c.text, c.lengthWithout) : "\\");
    }
    EXPECT_GT(run, 7) << "no case of code page " << acp;
}

TEST(AnsiPathTest, SlashesSeparateAndAJoinThatDoesNotFitLeavesNothing)
{
    const char mixed[] = "C:\\dir/sub\\QLX.exe/";
    EXPECT_EQ(AnsiFindLastSeparator(mixed), mixed + 18);
    const char forward[] = "C:/dir/QLX.exe";
    EXPECT_EQ(AnsiFindLastSeparator(forward), forward + 6);
    EXPECT_EQ(AnsiFindLastBackslash(forward), nullptr);

    char out[13] = "unchanged";
    EXPECT_TRUE(AnsiJoinPath(out, sizeof out, "C:\\dir", "a.txt"));  // 12 bytes and the NUL
    EXPECT_STREQ(out, "C:\\dir\\a.txt");
    EXPECT_FALSE(AnsiJoinPath(out, sizeof out, "C:\\dir", "ab.txt"));
    EXPECT_STREQ(out, "");
}

TEST(AnsiPathTest, SplitKeepsARootsSeparatorAndAFolderThatDoesNotFitLeavesNothing)
{
    const struct {
        const char* path;
        const char* folder;  // "" for none
        const char* name;
    } cases[] = {
        { "C:\\Dir\\QLX.lnk", "C:\\Dir", "QLX.lnk" },
        { "C:/Dir/QLX.lnk", "C:/Dir", "QLX.lnk" },
        { "C:\\QLX.lnk", "C:\\", "QLX.lnk" },
        { "C:/QLX.lnk", "C:/", "QLX.lnk" },
        { "\\QLX.lnk", "\\", "QLX.lnk" },
        { "\\\\server\\share\\QLX.lnk", "\\\\server\\share", "QLX.lnk" },
        { "C:\\Dir\\", "C:\\Dir", "" },
        { "QLX.lnk", "", "QLX.lnk" },
        { "C:QLX.lnk", "", "C:QLX.lnk" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CAnsiSplit split = AnsiSplitPath(c.path);
        EXPECT_EQ(std::string(c.path, split.nFolder), c.folder);
        EXPECT_STREQ(split.pszName, c.name);
        char out[MAX_PATH] = "stale";
        EXPECT_EQ(AnsiGetFolderPart(out, sizeof out, c.path), *c.folder != '\0');
        EXPECT_STREQ(out, c.folder);
    }
    char out[7] = "stale";
    EXPECT_TRUE(AnsiGetFolderPart(out, sizeof out, "C:\\Dir\\QLX.lnk"));  // 6 bytes and the NUL
    EXPECT_FALSE(AnsiGetFolderPart(out, sizeof out, "C:\\Dirs\\QLX.lnk"));
    EXPECT_STREQ(out, "");
    char inPlace[] = "C:\\Dir\\QLX.lnk";
    EXPECT_TRUE(AnsiGetFolderPart(inPlace, sizeof inPlace, inPlace));
    EXPECT_STREQ(inPlace, "C:\\Dir");
}

TEST(AnsiPathTest, AbsoluteMeansTheSameFromAnyCurrentDirectory)
{
    const struct {
        const char* text;
        bool absolute;
    } cases[] = {
        { "C:\\dir", true },
        { "c:/dir", true },
        { "C:\\", true },
        { "\\\\server\\share", true },
        { "\\\\?\\C:\\dir", true },
        { "C:qfoo", false },
        { "C:", false },
        { "\\dir", false },
        { "relq", false },
        { ".", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiIsAbsolutePath(c.text), c.absolute) << '"' << c.text << '"';
}

}  // namespace
