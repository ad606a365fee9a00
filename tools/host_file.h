// mkpayload's file layer over POSIX: reading a file under a size limit, and
// writing the output as a whole or not at all.
#pragma once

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

// The output while it is written: a new file in the directory of the
// output's target (the file its symbolic links end at) under a short name of
// its own, renamed onto the target by Commit. Until then a failure or a
// signal that ends the program removes it, so the output is either replaced
// whole or left as it was, with nothing half-written beside it. A target that
// exists lends the new file its permissions and, where the system allows,
// its owner and group, as cp keeps them; other hard links to it keep the old
// contents. Errors are std::runtime_error naming strOut.
class COutputFile {
public:
    explicit COutputFile(const std::string& strOut);
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    ~COutputFile();

    void Write(const std::vector<std::uint8_t>& data);
    void Commit();

    std::size_t GetSize() const { return m_nSize; }

private:
    std::string m_strOut;
    std::string m_strName;
    CFd m_dir;
    CFd m_file;
    std::size_t m_nSize = 0;
};
