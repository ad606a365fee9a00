// mkpayload's file layer over POSIX: reading a file under a size limit, and
// writing the output as a whole or not at all.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// "FILE: WHAT: " and the text of errno.
std::string SystemError(const std::string& strFile, const char* pszWhat);

// Closes its descriptor when it goes away.
class CFd {
public:
    explicit CFd(int nFd = -1)
        : m_nFd(nFd)
    {
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    ~CFd();

    // Closes the descriptor held, if any, and holds nFd.
    void Reset(int nFd);

    int m_nFd;
};

// Everything that can be read from nFd, refused (std::runtime_error naming
// strName) when longer than nLimit bytes: before reading, when the file
// system knows the size, and otherwise (a pipe, a device) after reading
// nLimit + 1 bytes. pszLimitWhat says whose limit it is.
std::vector<std::uint8_t> ReadLimited(
    int nFd, const std::string& strName, std::size_t nLimit, const char* pszLimitWhat);

// The same for the file at strPath.
std::vector<std::uint8_t> ReadFile(const std::string& strPath, std::size_t nLimit, const char* pszLimitWhat);

// The output. The constructor follows OUT's symbolic links once, to the
// folder that holds the file they end at (which need not exist yet) and its
// name there, and keeps that folder open: what is checked, read and replaced
// afterwards is that folder's entry, so a link swapped meanwhile cannot send
// the payload elsewhere. A link that leads to nothing is refused, as cp
// refuses to write through it.
//
// Create makes a new file in that folder under a short name of its own;
// Commit renames it onto the entry and looks again that the entry is the
// file written. Until then a failure or a signal that ends the program
// removes the new file, so the output is either replaced whole or left as it
// was, with nothing half-written beside it. An existing output lends the new
// file its permissions and, where the system allows, its owner and group,
// as cp keeps them; other hard links to it keep the old contents. Errors are
// std::runtime_error naming strOut.
class COutputFile {
public:
    explicit COutputFile(const std::string& strOut);
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    ~COutputFile();

    // What the entry was when the links were followed; nullptr when there
    // was none.
    const struct stat* GetExisting() const { return m_bExists ? &m_existing : nullptr; }
    // The existing entry's contents, refused when it is no longer the
    // regular file GetExisting describes.
    std::vector<std::uint8_t> ReadExisting(std::size_t nLimit, const char* pszLimitWhat) const;

    void Create();
    void Write(const std::vector<std::uint8_t>& data);
    void Commit();

    std::size_t GetSize() const { return m_nSize; }

private:
    std::string m_strOut;
    std::string m_strName;
    CFd m_dir;
    CFd m_file;
    bool m_bExists = false;
    struct stat m_existing = {};
    struct stat m_written = {};
    std::size_t m_nSize = 0;
};
