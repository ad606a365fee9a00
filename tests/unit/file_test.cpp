// CFile: what its open flags mean to other openers, truncation, failures
// with their causes, short writes on a full disk, and file status.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>

#include "framework/afxfile.h"

namespace {

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szTemp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, szTemp);
        m_dir = std::string(szTemp) + "qlx-file-test-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryA(m_dir.c_str(), nullptr);
        m_path = m_dir + "\\data.bin";
    }
    void TearDown() override
    {
        ::DeleteFileA(m_path.c_str());
        ::RemoveDirectoryA(m_dir.c_str());
    }
    void WriteFileContent(const char* text)
    {
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeWrite));
        ASSERT_TRUE(file.Write(text, static_cast<UINT>(strlen(text))));
    }
    std::string ReadFileContent()
    {
        std::string content;
        HANDLE h = ::CreateFileA(
            m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "<unreadable>";
        char buf[256];
        DWORD n;
        while (::ReadFile(h, buf, sizeof(buf), &n, nullptr) && n)
            content.append(buf, n);
        ::CloseHandle(h);
        return content;
    }

    std::string m_dir;
    std::string m_path;
};

struct ShareCase {
    UINT nFlags;
    bool bOthersMayRead;
    bool bOthersMayWrite;
};

TEST_F(FileTest, ShareModesDecideWhoElseMayOpen)
{
    const ShareCase cases[] = {
        { CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, false, false },
        { CFile::modeCreate | CFile::modeWrite, true, true },
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.nFlags);
        CFile file;
        ASSERT_TRUE(file.Open(m_path.c_str(), c.nFlags));
        for (DWORD dwAccess : { static_cast<DWORD>(GENERIC_READ), static_cast<DWORD>(GENERIC_WRITE) }) {
            HANDLE h = ::CreateFileA(
                m_path.c_str(), dwAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            const bool bOpened = h != INVALID_HANDLE_VALUE;
            if (bOpened)
                ::CloseHandle(h);
            EXPECT_EQ(dwAccess == GENERIC_READ ? c.bOthersMayRead : c.bOthersMayWrite, bOpened);
        }
    }
}

TEST_F(FileTest, ModeCreateTruncatesAnExistingFile)
{
    WriteFileContent("a longer first content");
    WriteFileContent("short");
    EXPECT_EQ("short", ReadFileContent());
}

TEST_F(FileTest, ExclusiveOpenOfAFileHeldOpenFailsWithSharingViolation)
{
    HANDLE hHeld = ::CreateFileA(m_path.c_str(), GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hHeld);
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open(m_path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());
    EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
    ::CloseHandle(hHeld);
}

TEST_F(FileTest, OpenWithoutModeCreateNeedsAnExistingFile)
{
    CFile file;
    CFileException error;
    EXPECT_FALSE(file.Open((m_dir + "\\missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    EXPECT_FALSE(file.Open((m_dir + "\\no\\such\\dir").c_str(), CFile::modeCreate | CFile::modeWrite, &error));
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
    const char* pszDrive = getenv("QLX_SMALL_DISK_DRIVE");
    if (!pszDrive || ::GetFileAttributesA((std::string(pszDrive) + "\\").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no small disk mounted";
    const std::string path = std::string(pszDrive) + "\\full.bin";
    std::string chunk(16 * 1024, 'z');
    CFileException error;
    bool bFailed = false;
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
        for (int i = 0; i < 16 && !bFailed; ++i)
            bFailed = !file.Write(chunk.data(), static_cast<UINT>(chunk.size()), &error);
    }
    ::DeleteFileA(path.c_str());
    ASSERT_TRUE(bFailed) << "256 KiB fitted on a 64 KiB disk";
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
    FILETIME ftWhen, ftWritten;
    ASSERT_TRUE(when.GetAsFileTime(&ftWhen));
    ASSERT_TRUE(CTime(data.ftLastWriteTime).GetAsFileTime(&ftWritten));
    EXPECT_EQ(0, ::CompareFileTime(&ftWhen, &ftWritten));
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
    EXPECT_FALSE(CFile::Remove((m_dir + "\\missing").c_str(), &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    WriteFileContent("x");
    EXPECT_TRUE(CFile::Remove(m_path.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(m_path.c_str()));
}

}  // namespace
