// CFile: what its open flags mean to other openers, truncation, failures
// with their causes, short writes on a full disk, and file status.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "framework/afxfile.h"
#include "support/files.h"
#include "win/handle.h"

namespace {

using namespace support;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_scratch.ok()); }
    // Leaves the file closed, since the CFile ends with the function, and writes no terminating
    // NUL, so "12345" makes five bytes. A failed ASSERT here ends this helper and not the calling
    // test.
    void WriteFileContent(const char* text)
    {
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeWrite));
        ASSERT_TRUE(file.Write(text, static_cast<UINT>(strlen(text))));
    }
    std::string ReadFileContent() { return ReadText(m_path).value_or("<unreadable>"); }

    CScratchDir m_scratch;
    // Built from m_scratch, so it has to stay declared after it: members are initialised in the
    // order of declaration.
    const std::string m_path = m_scratch.Sub("data.bin");
};

struct CShareCase {
    UINT flags;
    bool othersMayRead;
    bool othersMayWrite;
};

TEST_F(FileTest, ShareModesDecideWhoElseMayOpen)
{
    const CShareCase cases[] = {
        { CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, false, false },
        { CFile::modeCreate | CFile::modeWrite, true, true },
    };
    for (const CShareCase& c : cases) {
        SCOPED_TRACE(c.flags);
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), c.flags));
        for (DWORD access : { static_cast<DWORD>(GENERIC_READ), static_cast<DWORD>(GENERIC_WRITE) }) {
            const CHandle other(::CreateFileA(
                m_path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
            const bool opened = other.IsValid();
            EXPECT_EQ(access == GENERIC_READ ? c.othersMayRead : c.othersMayWrite, opened);
        }
    }
}

TEST_F(FileTest, ModeCreateTruncatesAnExistingFile)
{
    // Without truncation the second write would cover only five of the 22 characters and leave
    // "shortger first content".
    WriteFileContent("a longer first content");
    WriteFileContent("short");
    EXPECT_EQ("short", ReadFileContent());
}

TEST_F(FileTest, ExclusiveOpenOfAFileHeldOpenFailsWithSharingViolation)
{
    CHandle held(::CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
    // The reason has to be readable in both places: Open may not disturb the Win32 error while it
    // fills in the exception.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
}

TEST_F(FileTest, OpenWithoutModeCreateNeedsAnExistingFile)
{
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(m_scratch.Sub("missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    // modeCreate makes a file but not the folders above it. The same error object is used again,
    // so the second failure must replace the first cause.
    EXPECT_FALSE(file.Open(m_scratch.Sub("no\\such\\dir").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(CFileException::badPath, error.m_cause);
}

TEST_F(FileTest, WriteToAFileOpenedForReadingFails)
{
    WriteFileContent("x");
    CFile file;
    ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeRead));
    CFileException error;
    EXPECT_FALSE(file.Write("y", 1, &error));
    EXPECT_NE(CFileException::none, error.m_cause);
    EXPECT_NE(CFileException::diskFull, error.m_cause);
}

TEST_F(FileTest, WritingPastAFullDiskFailsAsDiskFull)
{
    const char* drive = getenv("QLX_SMALL_DISK_DRIVE");
    // A bare drive letter and colon means the current folder of that drive, so the backslash is
    // added to ask for its root.
    if (!drive || ::GetFileAttributesA((std::string(drive) + "\\").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no small disk mounted";
    const std::string path = std::string(drive) + "\\full.bin";
    std::string chunk(16 * 1024, 'z');
    CFileException error;
    bool failed = false;
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
        // Sixteen chunks of 16 KiB make 256 KiB, four times the 64 KiB disk. The loop stops at the
        // first failure, which keeps the error of that write.
        for (int i = 0; i < 16 && !failed; ++i)
            failed = !file.Write(chunk.data(), static_cast<UINT>(chunk.size()), &error);
    }
    ::DeleteFileA(path.c_str());
    // Checked only after the file is closed and deleted, so that a failure here does not leave
    // full.bin behind on the small disk.
    ASSERT_TRUE(failed) << "256 KiB fitted on a 64 KiB disk";
    EXPECT_EQ(CFileException::diskFull, error.m_cause);
}

TEST_F(FileTest, StatusTimesCanBeReadAndApplied)
{
    WriteFileContent("12345");
    CFileStatus status;
    {
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeRead));
        ASSERT_TRUE(file.GetStatus(status));
    }
    EXPECT_EQ(5, status.m_size);
    const CTime when(1999, 1, 2, 3, 4, 5);
    status.m_mtime = when;
    status.m_ctime = when;
    ASSERT_TRUE(CFile::SetStatus(m_path.c_str(), status));

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(::GetFileAttributesExA(m_path.c_str(), GetFileExInfoStandard, &data));
    FILETIME wanted, written;
    ASSERT_TRUE(when.GetAsFileTime(&wanted));
    ASSERT_TRUE(CTime(data.ftLastWriteTime).GetAsFileTime(&written));
    EXPECT_EQ(0, ::CompareFileTime(&wanted, &written));
    EXPECT_EQ("12345", ReadFileContent());
}

// Every field: the times and attributes read are the open file's own, not
// swapped or taken from elsewhere, and applying a status sets both times
// and the attributes, which here take the read-only mark away again.
TEST_F(FileTest, StatusCarriesTheAccessAndWriteTimesAndTheAttributes)
{
    WriteFileContent("123");
    FILETIME ftAccess, ftWrite;
    ASSERT_TRUE(CTime(2001, 2, 3, 4, 5, 6).GetAsFileTime(&ftAccess));
    ASSERT_TRUE(CTime(2002, 3, 4, 5, 6, 7).GetAsFileTime(&ftWrite));
    {
        HANDLE h = ::CreateFileA(m_path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        EXPECT_TRUE(::SetFileTime(h, nullptr, &ftAccess, &ftWrite));
        ::CloseHandle(h);
    }
    // Marked only now, because WriteFileContent needs write access, which a read-only file
    // refuses.
    ASSERT_TRUE(::SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_READONLY));

    CFileStatus status;
    {
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeRead));
        ASSERT_TRUE(file.GetStatus(status));
    }
    FILETIME ft;
    ASSERT_TRUE(status.m_atime.GetAsFileTime(&ft));
    EXPECT_EQ(0, ::CompareFileTime(&ftAccess, &ft));
    ASSERT_TRUE(status.m_mtime.GetAsFileTime(&ft));
    EXPECT_EQ(0, ::CompareFileTime(&ftWrite, &ft));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, status.m_attribute & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(3, status.m_size);

    // The access and write times swapped, and the read-only mark taken away.
    std::swap(status.m_atime, status.m_mtime);
    status.m_attribute = FILE_ATTRIBUTE_ARCHIVE;
    // The file is still read-only at this call, and the times must be set all the same. After the
    // swap the 2002 date is the access time and the 2001 date the write time.
    ASSERT_TRUE(CFile::SetStatus(m_path.c_str(), status));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(::GetFileAttributesExA(m_path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(0, ::CompareFileTime(&ftWrite, &data.ftLastAccessTime));
    EXPECT_EQ(0, ::CompareFileTime(&ftAccess, &data.ftLastWriteTime));
    EXPECT_EQ(0u, data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

TEST_F(FileTest, RemoveReportsAMissingFile)
{
    CFileException error;
    EXPECT_FALSE(CFile::Remove(m_scratch.Sub("missing").c_str(), &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    WriteFileContent("x");
    EXPECT_TRUE(CFile::Remove(m_path.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(m_path.c_str()));
}

}  // namespace
