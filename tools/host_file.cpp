#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

void CFd::Reset(int nFd)
{
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = nFd;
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

#ifdef O_PATH
const int kFolderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The text of the link pszName in the folder nDir.
bool ReadLinkAt(int nDir, const char* pszName, std::size_t nSizeHint, std::string& strLink)
{
    std::vector<char> link(std::max<std::size_t>(nSizeHint, 64) + 1);
    for (;;) {
        ssize_t nLength = readlinkat(nDir, pszName, link.data(), link.size());
        if (nLength < 0)
            return false;
        if (std::size_t(nLength) < link.size()) {
            strLink.assign(link.data(), std::size_t(nLength));
            return true;
        }
        link.resize(link.size() * 2);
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
    // Each step opens the folder the path names relative to the folder the
    // previous link sat in, and looks at the entry itself, never through it.
    std::string strPath = strOut;
    for (int nHops = 0;; ++nHops) {
        const int nBase = nHops == 0 ? AT_FDCWD : m_dir.m_nFd;
        std::size_t nSlash = strPath.rfind('/');
        std::string strFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
        m_strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
        if (m_strName.empty())
            m_strName = ".";
        int nFolder = openat(nBase, strFolder.c_str(), kFolderOpenFlags);
        if (nFolder < 0 && nHops > 0 && errno == ENOENT)
            throw std::runtime_error(strOut + ": not writing through a dangling symbolic link");
        if (nFolder < 0)
            throw std::runtime_error(SystemError(strOut, "cannot create a temporary file beside it"));
        m_dir.Reset(nFolder);

        struct stat status;
        if (fstatat(m_dir.m_nFd, m_strName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                throw std::runtime_error(SystemError(strOut, "cannot read"));
            if (nHops > 0)
                throw std::runtime_error(strOut + ": not writing through a dangling symbolic link");
            return;
        }
        if (!S_ISLNK(status.st_mode)) {
            m_bExists = true;
            m_existing = status;
            return;
        }
        if (nHops == 40) {
            errno = ELOOP;
            throw std::runtime_error(SystemError(strOut, "cannot follow"));
        }
        if (!ReadLinkAt(m_dir.m_nFd, m_strName.c_str(), std::size_t(status.st_size), strPath))
            throw std::runtime_error(SystemError(strOut, "cannot follow"));
    }
}

std::vector<std::uint8_t> COutputFile::ReadExisting(std::size_t nLimit, const char* pszLimitWhat) const
{
    // Not blocking: an entry swapped for a FIFO is refused, not waited on.
    CFd file(openat(m_dir.m_nFd, m_strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.m_nFd < 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot open"));
    struct stat status;
    if (fstat(file.m_nFd, &status) != 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot read"));
    if (!m_bExists || status.st_dev != m_existing.st_dev || status.st_ino != m_existing.st_ino)
        throw std::runtime_error(m_strOut + ": replaced by another file while it was checked");
    return ReadLimited(file.m_nFd, m_strOut, nLimit, pszLimitWhat);
}

void COutputFile::Create()
{
    InstallCleanupHandlers();
    const bool bReplaces = m_bExists && S_ISREG(m_existing.st_mode);
    std::random_device random;
    CSignalsBlocked blocked;
    // Never readable by more than the file it replaces, not even while written.
    const mode_t nMode = bReplaces ? m_existing.st_mode & 0777 : 0666;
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
        throw std::runtime_error(SystemError(m_strOut, "cannot create a temporary file beside it"));
    }
    g_nTempDir = m_dir.m_nFd;
    if (bReplaces)
        KeepOwnerAndMode(m_file.m_nFd, m_existing);
}

COutputFile::~COutputFile()
{
    CSignalsBlocked blocked;
    if (g_szTempName[0]) {
        unlinkat(m_dir.m_nFd, g_szTempName, 0);
        // Looked at again: a temporary file that stays is named.
        struct stat status;
        if (fstatat(m_dir.m_nFd, g_szTempName, &status, AT_SYMLINK_NOFOLLOW) == 0)
            std::fprintf(stderr, "mkpayload: %s: cannot remove the temporary file %s beside it\n", m_strOut.c_str(),
                g_szTempName);
    }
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
    if (fstat(m_file.m_nFd, &m_written) != 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot write"));
    int nFd = m_file.m_nFd;
    m_file.m_nFd = -1;
    if (close(nFd) != 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot write"));
    {
        CSignalsBlocked blocked;
        // Where there was nothing when it was checked, a file that appeared
        // since is not replaced (a file system that cannot promise that
        // gets the plain rename).
        int nRenamed = -1;
        if (!m_bExists) {
            nRenamed = renameat2(m_dir.m_nFd, g_szTempName, m_dir.m_nFd, m_strName.c_str(), RENAME_NOREPLACE);
            if (nRenamed != 0 && errno == EEXIST)
                throw std::runtime_error(m_strOut + ": another file appeared there while the payload was written");
        }
        if (nRenamed != 0 && (m_bExists || errno == EINVAL))
            nRenamed = renameat(m_dir.m_nFd, g_szTempName, m_dir.m_nFd, m_strName.c_str());
        if (nRenamed != 0)
            throw std::runtime_error(SystemError(m_strOut, "cannot replace"));
        g_szTempName[0] = 0;
    }
    // The entry is the file written, or something took its place.
    struct stat status;
    if (fstatat(m_dir.m_nFd, m_strName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error(SystemError(m_strOut, "cannot check the replaced file"));
    if (status.st_dev != m_written.st_dev || status.st_ino != m_written.st_ino)
        throw std::runtime_error(m_strOut + ": another file took the payload's place while it was written");
}
