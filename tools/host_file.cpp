#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

std::string SystemError(const std::string& strFile, const char* pszWhat)
{
    return strFile + ": " + pszWhat + ": " + std::strerror(errno);
}

CFd::~CFd()
{
    if (m_nFd >= 0)
        close(m_nFd);
}

std::vector<std::uint8_t> ReadLimited(int nFd, const std::string& strName, std::size_t nLimit, const char* pszLimitWhat)
{
    struct stat status;
    if (fstat(nFd, &status) != 0)
        throw std::runtime_error(SystemError(strName, "cannot read"));
    if (S_ISREG(status.st_mode) && std::uintmax_t(status.st_size) > nLimit)
        throw std::runtime_error(strName + ": " + std::to_string(status.st_size) + " bytes, more than the "
            + std::to_string(nLimit) + " " + pszLimitWhat);

    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    while (data.size() <= nLimit) {
        ssize_t nRead = read(nFd, buffer, std::min(sizeof buffer, nLimit + 1 - data.size()));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            throw std::runtime_error(SystemError(strName, "cannot read"));
        if (nRead == 0)
            return data;
        data.insert(data.end(), buffer, buffer + nRead);
    }
    throw std::runtime_error(strName + ": at least " + std::to_string(data.size()) + " bytes, more than the "
        + std::to_string(nLimit) + " " + pszLimitWhat);
}

std::vector<std::uint8_t> ReadFile(const std::string& strPath, std::size_t nLimit, const char* pszLimitWhat)
{
    CFd file(open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.m_nFd < 0)
        throw std::runtime_error(SystemError(strPath, "cannot open"));
    return ReadLimited(file.m_nFd, strPath, nLimit, pszLimitWhat);
}

namespace {

bool WriteAll(int nFd, const std::uint8_t* pData, std::size_t nSize)
{
    while (nSize > 0) {
        ssize_t nWritten = write(nFd, pData, nSize);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten <= 0)
            return false;
        pData += nWritten;
        nSize -= std::size_t(nWritten);
    }
    return true;
}

// The temporary file being written, for the signal handler: set and cleared
// only while the signals it handles are blocked.
int g_nTempDir = -1;
char g_szTempName[32];

const int kCleanupSignals[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE };

extern "C" void RemoveTempAndDie(int nSignal)
{
    if (g_szTempName[0])
        unlinkat(g_nTempDir, g_szTempName, 0);
    signal(nSignal, SIG_DFL);
    raise(nSignal);
}

sigset_t CleanupSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int nSignal : kCleanupSignals)
        sigaddset(&set, nSignal);
    return set;
}

// Signals that end the program remove the temporary file first. Signals
// ignored on entry (nohup) stay ignored. A file-size limit is not a signal
// here: the write fails with EFBIG and is handled as any failed write.
void InstallCleanupHandlers()
{
    struct sigaction action = {};
    action.sa_handler = RemoveTempAndDie;
    action.sa_mask = CleanupSignalSet();
    for (int nSignal : kCleanupSignals) {
        struct sigaction previous;
        if (sigaction(nSignal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(nSignal, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

// Blocks the cleanup signals for its lifetime, so that the handler never sees
// a temporary file half-registered.
class CSignalsBlocked {
public:
    CSignalsBlocked()
    {
        sigset_t set = CleanupSignalSet();
        sigprocmask(SIG_BLOCK, &set, &m_previous);
    }
    CSignalsBlocked(const CSignalsBlocked&) = delete;
    CSignalsBlocked& operator=(const CSignalsBlocked&) = delete;
    ~CSignalsBlocked() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

// Follows symbolic links from strPath to the file they end at (which need
// not exist yet), so that the output is written through a link as cp does.
std::string ResolveLinks(const std::string& strPath)
{
    std::string strTarget = strPath;
    for (int nHops = 0;; ++nHops) {
        struct stat status;
        if (lstat(strTarget.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return strTarget;
        if (nHops == 40) {
            errno = ELOOP;
            throw std::runtime_error(SystemError(strPath, "cannot follow"));
        }
        std::vector<char> link(std::size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
        ssize_t nLength = readlink(strTarget.c_str(), link.data(), link.size());
        if (nLength < 0)
            throw std::runtime_error(SystemError(strPath, "cannot follow"));
        std::string strLink(link.data(), std::size_t(nLength));
        std::size_t nSlash = strTarget.rfind('/');
        if ((!strLink.empty() && strLink[0] == '/') || nSlash == std::string::npos)
            strTarget = strLink;
        else
            strTarget = strTarget.substr(0, nSlash + 1) + strLink;
    }
}

// Gives the new file the replaced one's owner, group and permissions, as far
// as the system lets this user.
void KeepOwnerAndMode(int nFd, const struct stat& old)
{
    struct stat made;
    if (fstat(nFd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)
        && fchown(nFd, old.st_uid, old.st_gid) != 0) {
        // Only root may give a file away: the new file stays this user's.
    }
    if (fchmod(nFd, old.st_mode & 0777) != 0) {
        // A file system without permissions (FAT) has none to keep.
    }
}

}  // namespace

COutputFile::COutputFile(const std::string& strOut)
    : m_strOut(strOut)
{
    InstallCleanupHandlers();
    std::string strTarget = ResolveLinks(strOut);
    std::size_t nSlash = strTarget.rfind('/');
    std::string strDir = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strTarget.substr(0, nSlash);
    m_strName = nSlash == std::string::npos ? strTarget : strTarget.substr(nSlash + 1);
    m_dir.m_nFd = open(strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dir.m_nFd < 0)
        throw std::runtime_error(SystemError(strOut, "cannot create a temporary file beside it"));
    struct stat old;
    const bool bReplaces = fstatat(m_dir.m_nFd, m_strName.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);

    std::random_device random;
    CSignalsBlocked blocked;
    // Never readable by more than the file it replaces, not even while written.
    const mode_t nMode = bReplaces ? old.st_mode & 0777 : 0666;
    for (int nTry = 0; m_file.m_nFd < 0 && nTry < 100; ++nTry) {
        std::snprintf(g_szTempName, sizeof g_szTempName, ".mkpayload.%08x", unsigned(random()));
        m_file.m_nFd = openat(m_dir.m_nFd, g_szTempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, nMode);
        if (m_file.m_nFd < 0 && errno != EEXIST)
            break;
    }
    if (m_file.m_nFd < 0) {
        int nError = errno;
        g_szTempName[0] = 0;
        errno = nError;
        throw std::runtime_error(SystemError(strOut, "cannot create a temporary file beside it"));
    }
    g_nTempDir = m_dir.m_nFd;
    if (bReplaces)
        KeepOwnerAndMode(m_file.m_nFd, old);
}

COutputFile::~COutputFile()
{
    CSignalsBlocked blocked;
    if (g_szTempName[0])
        unlinkat(m_dir.m_nFd, g_szTempName, 0);
    g_szTempName[0] = 0;
    g_nTempDir = -1;
}

void COutputFile::Write(const std::vector<std::uint8_t>& data)
{
    if (!WriteAll(m_file.m_nFd, data.data(), data.size()))
        throw std::runtime_error(SystemError(m_strOut, "cannot write"));
    m_nSize += data.size();
}

void COutputFile::Commit()
{
    int nFd = m_file.m_nFd;
    m_file.m_nFd = -1;
    if (close(nFd) != 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot write"));
    CSignalsBlocked blocked;
    if (renameat(m_dir.m_nFd, g_szTempName, m_dir.m_nFd, m_strName.c_str()) != 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot replace"));
    g_szTempName[0] = 0;
}
