// QLX.exe's text files: line ends as the edit control needs them, and saves
// that replace a file whole or not at all.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "product/editor/text_file.h"
#include "product_test.h"

namespace {

// The output buffer is twice the input, since at worst each byte is a lone CR or LF that grows to
// two: "\r\r\r" is 3 bytes in and 6 out. The count that ToCrLfLineEnds returns then cuts the
// string to what was written.
std::string CrLf(const std::string& text)
{
    std::string out(2 * text.size(), '\0');
    out.resize(ToCrLfLineEnds(text.data(), static_cast<DWORD>(text.size()), &out[0]));
    return out;
}

TEST(TextFileTest, EveryLineEndBecomesCrLf)
{
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        { "empty", "", "" },
        { "CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n" },
        { "lone LF", "a\nb\n", "a\r\nb\r\n" },
        { "lone CR", "a\rb\r", "a\r\nb\r\n" },
        { "no final line end", "a\nb", "a\r\nb" },
        { "mixed", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd" },
        { "LF CR is two line ends", "a\n\rb", "a\r\n\r\nb" },
        { "CR CR LF is two line ends", "a\r\r\nb", "a\r\n\r\nb" },
        { "blank lines", "\n\n\r\n", "\r\n\r\n\r\n" },
        { "only line ends double at most", "\r\r\r", "\r\n\r\n\r\n" },
        { "other bytes untouched", "\t\xE4\x81\x5C\x1A", "\t\xE4\x81\x5C\x1A" },
    };
    for (const auto& c : cases) {
        // Names the table row in the message of a failed check, as all rows share one line of
        // code.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.out, CrLf(c.in));
    }
}

// Each test gets its own fixture object and so a new, empty folder. That lets tests reuse
// "doc.txt" and compare the full listing of the folder.
class TextFileDirTest : public ::testing::Test {
protected:
    CScratchDir m_scratch;
};

TEST_F(TextFileDirTest, ReadingGivesTheTextWithCrLfLineEnds)
{
    const std::string path = m_scratch.Sub("doc.txt");
    ASSERT_TRUE(WriteText(path, "one\ntwo\rthree"));
    CGlobalMemory text;
    ASSERT_EQ(kReadOk, ReadTextFile(path.c_str(), &text));
    // The comparison runs up to a zero byte, so it also needs ReadTextFile to end the text with
    // one.
    EXPECT_STREQ("one\r\ntwo\r\nthree", reinterpret_cast<const char*>(text.m_p));

    // Reads into the same object again: an empty file must replace the earlier text with an empty
    // string, not with a null pointer, which EXPECT_STREQ tells apart from "".
    ASSERT_TRUE(WriteText(path, ""));
    ASSERT_EQ(kReadOk, ReadTextFile(path.c_str(), &text));
    EXPECT_STREQ("", reinterpret_cast<const char*>(text.m_p));
}

TEST_F(TextFileDirTest, FilesThatAreNoDocument)
{
    CGlobalMemory text;
    // The editor opens a missing file as a new document: it needs the cause.
    EXPECT_EQ(kReadFailed, ReadTextFile(m_scratch.Sub("missing.txt").c_str(), &text));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());

    const std::string binary = m_scratch.Sub("binary.bin");
    // The length of 4 keeps the two zero bytes; without it the string would end after "MZ".
    ASSERT_TRUE(WriteText(binary, std::string("MZ\0\0", 4)));
    EXPECT_EQ(kReadNotText, ReadTextFile(binary.c_str(), &text));

    const std::string large = m_scratch.Sub("large.txt");
    {
        // Opened without sharing, so the inner block must close it before ReadTextFile opens the
        // same path.
        CHandle file(::CreateFileA(large.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(file.IsValid());
        LARGE_INTEGER size;
        // One byte over the limit, the smallest size to be refused. Moving the end of the file
        // there sets the size without writing the contents.
        size.QuadPart = kMaxTextFileSize + 1;
        ASSERT_TRUE(::SetFilePointerEx(file.m_h, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.m_h));
    }
    EXPECT_EQ(kReadTooLarge, ReadTextFile(large.c_str(), &text));
}

TEST_F(TextFileDirTest, WritingReplacesTheFileAndLeavesNothingElse)
{
    const std::string path = m_scratch.Sub("doc.txt");
    ASSERT_TRUE(WriteWholeFile(path.c_str(), "new", 3));
    EXPECT_EQ("new", ReadText(path));
    ASSERT_TRUE(WriteText(path, "a much longer old text"));
    // The new text is shorter than the old, so any tail of the old one left behind would show.
    ASSERT_TRUE(WriteWholeFile(path.c_str(), "short", 5));
    EXPECT_EQ("short", ReadText(path));
    EXPECT_EQ(std::vector<std::string> { "doc.txt" }, ListDir(m_scratch.path()));
}

TEST_F(TextFileDirTest, AFailedReplaceLeavesTheOldFileWhole)
{
    const std::string path = m_scratch.Sub("doc.txt");
    ASSERT_TRUE(WriteText(path, "old text"));
    // Another program holds it open without sharing.
    CHandle held(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    const bool written = WriteWholeFile(path.c_str(), "new text", 8);
    // Taken before Close, which may change the last error. Close in turn must come before
    // ReadText, which the unshared handle would block.
    const DWORD error = ::GetLastError();
    held.Close();
    EXPECT_FALSE(written);
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), error);
    EXPECT_EQ("old text", ReadText(path));
    EXPECT_EQ(std::vector<std::string> { "doc.txt" }, ListDir(m_scratch.path()));
}

TEST(TextFileTest, AWriteThatDoesNotFitLeavesTheOldFileWhole)
{
    const char* drive = getenv("QLX_SMALL_DISK_DRIVE");
    if (!drive || ::GetFileAttributesA((std::string(drive) + "\\").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no small disk mounted";
    const std::string dir = std::string(drive) + "\\text-file-test";
    // Fails if the folder already exists, so the test removes it again at the end.
    ASSERT_TRUE(::CreateDirectoryA(dir.c_str(), nullptr));
    const std::string path = dir + "\\doc.txt";
    ASSERT_TRUE(WriteText(path, "old text"));
    const std::string big(256 * 1024, 'x');
    const bool written = WriteWholeFile(path.c_str(), big.data(), static_cast<DWORD>(big.size()));
    const DWORD error = ::GetLastError();
    // Text and listing are taken before the cleanup deletes both, and checked after it. A missing
    // file gives an empty optional, which does not equal "old text".
    const std::optional<std::string> kept = ReadText(path);
    const std::vector<std::string> entries = ListDir(dir);
    ::DeleteFileA(path.c_str());
    ::RemoveDirectoryA(dir.c_str());
    EXPECT_FALSE(written);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), error);
    EXPECT_EQ("old text", kept);
    EXPECT_EQ(std::vector<std::string> { "doc.txt" }, entries);
}

}  // namespace
