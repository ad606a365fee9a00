/*
 * Prepares files, registry keys and processes for tests, inspects the results and puts things
 * back. Three classes undo their work in their destructors: a scratch folder is deleted, a
 * registry key gets its values back, and a process still running is terminated. File reads and
 * writes, folder creation and WriteString throw std::runtime_error on failure, while lookups
 * report a missing thing as an empty string, false or nullptr. WaitForWindow polls the top-level
 * windows through a filtering callback, and the handle it returns then serves StaticTexts and
 * PressButton.
 */
#include "test_support.h"

#include <objbase.h>
#include <shlobj.h>

#include <stdexcept>

namespace {

// The folder of the running test program, without a trailing backslash: nullptr asks for the
// process's own executable, so C:\t\a.exe gives C:\t.
std::string ModuleDir()
{
    char szPath[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    std::string path(szPath, n);
    return path.substr(0, path.rfind('\\'));
}

// Deletes depth first, since RemoveDirectoryA only takes an empty folder. Failures are not
// reported, and a path that does not exist passes through without effect, which lets CScratchDir
// call this before it creates its folder.
void RemoveTree(const std::string& path)
{
    WIN32_FIND_DATAA data;
    HANDLE hFind = ::FindFirstFileA((path + "\\*").c_str(), &data);
    if (hFind != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            if (name == "." || name == "..")
                continue;
            // A read-only attribute would make the deletion fail, so it is cleared first. The
            // folder check below still works, because it uses the attributes that the search
            // returned earlier.
            std::string child = path + "\\" + name;
            ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                ::DeleteFileA(child.c_str());
        } while (::FindNextFileA(hFind, &data));
        ::FindClose(hFind);
    }
    ::RemoveDirectoryA(path.c_str());
}

}  // namespace

std::string ProductFile(const char* pszName)
{
    std::string relative = QLX_PRODUCT_RELDIR;
    // The build setting may be spelt with forward slashes: out/bin becomes out\bin.
    for (char& c : relative) {
        if (c == '/')
            c = '\\';
    }
    return ModuleDir() + "\\" + relative + "\\" + pszName;
}

std::string ReadBytes(const std::string& path)
{
    // Sharing read and write access lets this open a file that another program still has open for
    // writing, provided that program shares reading.
    HANDLE hFile = ::CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + path);
    std::string bytes(::GetFileSize(hFile, nullptr), '\0');
    DWORD nRead = 0;
    // An empty file counts as read without a call, and nRead stays 0, which matches the size
    // checked below. A short read throws instead of returning text padded with null bytes.
    BOOL bRead = bytes.empty() || ::ReadFile(hFile, &bytes[0], static_cast<DWORD>(bytes.size()), &nRead, nullptr);
    ::CloseHandle(hFile);
    if (!bRead || nRead != bytes.size())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // CREATE_ALWAYS empties an existing file, so no tail of longer old contents remains. Sharing
    // is 0: the call fails while another handle has the file open.
    HANDLE hFile = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + path);
    DWORD nWritten = 0;
    BOOL bWritten = ::WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &nWritten, nullptr);
    ::CloseHandle(hFile);
    if (!bWritten || nWritten != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

bool PathExists(const std::string& path)
{
    // True for files and folders alike.
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ThroughUnixDrive(const std::string& path)
{
    typedef char*(CDECL * WineUnixName)(const WCHAR*);
    // Wine's kernel32 exports this function and Windows' own does not, so a null pointer here
    // means there is no Z: spelling to give.
    WineUnixName pUnixName = reinterpret_cast<WineUnixName>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name"));
    WCHAR wszPath[MAX_PATH];
    if (!pUnixName || !::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wszPath, MAX_PATH))
        return std::string();
    // The result is allocated on the process heap and belongs to the caller, hence the HeapFree
    // once it is copied.
    char* pszUnix = pUnixName(wszPath);
    if (!pszUnix)
        return std::string();
    std::string unix = pszUnix;
    ::HeapFree(::GetProcessHeap(), 0, pszUnix);
    for (char& c : unix) {
        if (c == '/')
            c = '\\';
    }
    // The Unix path starts with a slash, so /home/a is now \home\a and the result is Z:\home\a.
    return "Z:" + unix;
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE hFind = ::FindFirstFileA((dir + "\\*").c_str(), &data);
    // A folder that is missing or cannot be searched gives an empty list, the same as an empty
    // folder.
    if (hFind == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileA(hFind, &data));
    ::FindClose(hFind);
    return names;
}

CScratchDir::CScratchDir()
{
    // Together with the process id this keeps names apart, both within one test program and
    // between programs running at once: process 1234 makes qlx-test-1234-0, then qlx-test-1234-1.
    static unsigned s_nCount;
    char szTemp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, szTemp);
    char szName[64];
    wsprintfA(szName, "qlx-test-%lu-%u", ::GetCurrentProcessId(), s_nCount++);
    // GetTempPathA ends its result with a backslash, so none is added.
    m_path = std::string(szTemp) + szName;
    // Process ids are reused, so a run that was cut off may have left a folder of this name.
    // CreateDirectoryA would fail on it.
    RemoveTree(m_path);
    if (!::CreateDirectoryA(m_path.c_str(), nullptr))
        throw std::runtime_error("cannot create " + m_path);
}

CScratchDir::~CScratchDir()
{
    RemoveTree(m_path);
}

std::string CScratchDir::MakeSub(const char* pszName) const
{
    std::string path = Sub(pszName);
    if (!::CreateDirectoryA(path.c_str(), nullptr))
        throw std::runtime_error("cannot create " + path);
    return path;
}

// Records the values of the key itself, not its subkeys. A key that cannot be opened for reading
// is taken as not existing, so the destructor will try to delete it.
CRegistrySnapshot::CRegistrySnapshot(HKEY hRoot, const char* pszPath)
    : m_hRoot(hRoot)
    , m_path(pszPath)
    , m_bExisted(false)
{
    HKEY hKey;
    if (::RegOpenKeyExA(hRoot, pszPath, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return;
    m_bExisted = true;
    DWORD nValues = 0;
    DWORD nMaxName = 0;
    DWORD nMaxData = 0;
    LONG lResult = ::RegQueryInfoKeyA(
        hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nValues, &nMaxName, &nMaxData, nullptr, nullptr);
    for (DWORD i = 0; lResult == ERROR_SUCCESS && i < nValues; ++i) {
        // The longest name is reported without its terminating null, but RegEnumValueA needs room
        // for it. Both sizes are set anew in each round because the call overwrites them with the
        // actual lengths.
        std::string name(nMaxName + 1, '\0');
        std::string data(nMaxData, '\0');
        DWORD nName = static_cast<DWORD>(name.size());
        DWORD nData = static_cast<DWORD>(data.size());
        DWORD dwType;
        lResult = ::RegEnumValueA(hKey, i, &name[0], &nName, nullptr, &dwType,
            reinterpret_cast<BYTE*>(data.empty() ? nullptr : &data[0]), &nData);
        // The data is kept as raw bytes with its type, including any terminating null, so values
        // of every type go back unchanged.
        if (lResult == ERROR_SUCCESS)
            m_values.push_back({ name.substr(0, nName), dwType, data.substr(0, nData) });
    }
    ::RegCloseKey(hKey);
    // A snapshot that missed values would delete them on restoring.
    if (lResult != ERROR_SUCCESS)
        throw std::runtime_error("cannot read the values of " + m_path);
}

CRegistrySnapshot::~CRegistrySnapshot()
{
    if (!m_bExisted) {
        DeleteKey(m_hRoot, m_path.c_str());
        return;
    }
    HKEY hKey;
    // Creating instead of opening brings the key back if the test deleted it.
    if (::RegCreateKeyExA(m_hRoot, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr)
        != ERROR_SUCCESS)
        return;
    // Removes the values that were added since the snapshot, then writes the saved ones.
    for (DWORD i = 0;;) {
        char szName[16384];
        DWORD nName = sizeof szName;
        if (::RegEnumValueA(hKey, i, szName, &nName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        bool bSaved = false;
        // Registry value names ignore case, so the comparison does too.
        for (const CValue& value : m_values)
            bSaved = bSaved || lstrcmpiA(value.name.c_str(), szName) == 0;
        // A deletion moves the later values down, so the index advances only past a value that
        // stays. With A and C saved and B new, B goes at index 1 and C is then found at index 1. A
        // failed deletion also advances, or the loop would never end.
        if (bSaved || ::RegDeleteValueA(hKey, szName) != ERROR_SUCCESS)
            ++i;
    }
    for (const CValue& value : m_values)
        ::RegSetValueExA(hKey, value.name.c_str(), 0, value.dwType, reinterpret_cast<const BYTE*>(value.data.data()),
            static_cast<DWORD>(value.data.size()));
    ::RegCloseKey(hKey);
}

bool KeyExists(HKEY hRoot, const char* pszPath)
{
    HKEY hKey;
    if (::RegOpenKeyExA(hRoot, pszPath, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(hKey);
    return true;
}

std::string ReadString(HKEY hRoot, const char* pszPath, const char* pszName)
{
    HKEY hKey;
    if (::RegOpenKeyExA(hRoot, pszPath, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return std::string();
    char szData[1024] = "";
    // The buffer starts zeroed and its last byte is held back, so the text is terminated even if
    // the value was stored without a null. Data longer than 1023 bytes fails the query and gives
    // an empty string.
    DWORD nData = sizeof szData - 1;
    LONG lResult = ::RegQueryValueExA(hKey, pszName, nullptr, nullptr, reinterpret_cast<BYTE*>(szData), &nData);
    ::RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS ? std::string(szData) : std::string();
}

void WriteString(HKEY hRoot, const char* pszPath, const char* pszName, const std::string& text)
{
    HKEY hKey;
    if (::RegCreateKeyExA(hRoot, pszPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error(std::string("cannot create key ") + pszPath);
    // The size of a REG_SZ value includes the terminating null, hence the extra byte.
    LONG lResult = ::RegSetValueExA(
        hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(hKey);
    if (lResult != ERROR_SUCCESS)
        throw std::runtime_error(std::string("cannot write a value under ") + pszPath);
}

void DeleteKey(HKEY hRoot, const char* pszPath)
{
    ::RegDeleteKeyA(hRoot, pszPath);
}

HRESULT MakeLink(const std::string& linkPath, const std::string& target)
{
    IShellLinkA* pLink = nullptr;
    HRESULT hr = ::CoCreateInstance(
        CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&pLink));
    if (FAILED(hr))
        return hr;
    pLink->SetPath(target.c_str());
    pLink->SetDescription("Quorlax");
    IPersistFile* pFile = nullptr;
    // The link object saves itself through its second interface. Each successful request adds a
    // reference, so both pointers are released, and hr carries the first failure to the caller.
    hr = pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile));
    if (SUCCEEDED(hr)) {
        WCHAR wszPath[MAX_PATH];
        ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wszPath, MAX_PATH);
        hr = pFile->Save(wszPath, TRUE);
        pFile->Release();
    }
    pLink->Release();
    return hr;
}

CChildProcess::~CChildProcess()
{
    if (!m_pi.hProcess)
        return;
    // A timeout of 0 only asks whether the process has ended. After terminating it, the wait gives
    // it time to be gone, since termination completes asynchronously and files it holds could not
    // be deleted before.
    if (::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(m_pi.hProcess, 1);
        ::WaitForSingleObject(m_pi.hProcess, 5000);
    }
    if (m_pi.hThread)
        ::CloseHandle(m_pi.hThread);
    ::CloseHandle(m_pi.hProcess);
}

bool CChildProcess::Start(const std::string& commandLine, const std::string& currentDir)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    // CreateProcessA takes a writable command line, so it gets a copy. An empty currentDir leaves
    // the child in the caller's current folder.
    std::string command = commandLine;
    return ::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
               currentDir.empty() ? nullptr : currentDir.c_str(), &si, &m_pi)
        != FALSE;
}

bool CChildProcess::Attach(DWORD dwPid)
{
    // The rights match the later uses: waiting, termination in the destructor, and reading the
    // image path and exit code. No thread handle is set here, which is why the destructor checks
    // for one.
    m_pi.hProcess = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dwPid);
    m_pi.dwProcessId = dwPid;
    return m_pi.hProcess != nullptr;
}

std::string CChildProcess::ImagePath() const
{
    char szPath[MAX_PATH];
    DWORD nLength = MAX_PATH;
    if (!::QueryFullProcessImageNameA(m_pi.hProcess, 0, szPath, &nLength))
        return std::string();
    return std::string(szPath, nLength);
}

DWORD CChildProcess::Wait(DWORD dwTimeoutMs)
{
    if (::WaitForSingleObject(m_pi.hProcess, dwTimeoutMs) != WAIT_OBJECT_0)
        return STILL_ACTIVE;
    DWORD dwCode = STILL_ACTIVE;
    ::GetExitCodeProcess(m_pi.hProcess, &dwCode);
    return dwCode;
}

namespace {

// Carries the criteria into MatchWindow and the window found back out, through the single LPARAM
// that EnumWindows passes on.
struct CWindowQuery {
    DWORD dwPid;
    DWORD dwNotPid;
    const char* pszClass;
    const char* pszTitle;
    HWND hFound;
};

BOOL CALLBACK MatchWindow(HWND hWnd, LPARAM lParam)
{
    CWindowQuery* pQuery = reinterpret_cast<CWindowQuery*>(lParam);
    DWORD dwPid = WindowProcessId(hWnd);
    // A nonzero dwPid must match exactly; with 0, only windows of dwNotPid are ruled out.
    // Returning TRUE moves on to the next window, and FALSE stops the search.
    if (pQuery->dwPid ? dwPid != pQuery->dwPid : dwPid == pQuery->dwNotPid)
        return TRUE;
    if (!::IsWindowVisible(hWnd))
        return TRUE;
    char szClass[256];
    ::GetClassNameA(hWnd, szClass, sizeof szClass);
    if (pQuery->pszClass && lstrcmpA(szClass, pQuery->pszClass) != 0)
        return TRUE;
    // Comes last because it sends messages to the window's process and may have to wait for the
    // answer.
    if (pQuery->pszTitle && WindowText(hWnd) != pQuery->pszTitle)
        return TRUE;
    pQuery->hFound = hWnd;
    return FALSE;
}

BOOL CALLBACK CollectStatic(HWND hWnd, LPARAM lParam)
{
    char szClass[64];
    ::GetClassNameA(hWnd, szClass, sizeof szClass);
    if (lstrcmpiA(szClass, "Static") == 0) {
        std::string* pTexts = reinterpret_cast<std::string*>(lParam);
        std::string text = WindowText(hWnd);
        // Controls without text add no blank line: the texts A, empty and B give A, a newline and
        // B.
        if (!text.empty())
            *pTexts += (pTexts->empty() ? "" : "\n") + text;
    }
    return TRUE;
}

}  // namespace

HWND WaitForWindow(DWORD dwPid, DWORD dwNotPid, const char* pszClass, const char* pszTitle, DWORD dwTimeoutMs)
{
    DWORD dwStart = ::GetTickCount();
    for (;;) {
        CWindowQuery query = { dwPid, dwNotPid, pszClass, pszTitle, nullptr };
        ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
        // Tested after the search, so even a timeout of 0 looks once. The unsigned subtraction
        // stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (query.hFound || ::GetTickCount() - dwStart > dwTimeoutMs)
            return query.hFound;
        ::Sleep(50);
    }
}

// Sends messages because GetWindowTextA cannot fetch the text of a control in another process. The
// timeouts keep a hung program from blocking the test; the text is then empty.
std::string WindowText(HWND hWnd)
{
    DWORD_PTR nLength = 0;
    if (!::SendMessageTimeoutA(hWnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &nLength))
        return std::string();
    std::string text(nLength + 1, '\0');
    DWORD_PTR nCopied = 0;
    ::SendMessageTimeoutA(
        hWnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000, &nCopied);
    // The reported length may exceed the real one, so the count actually copied, which leaves out
    // the null, decides the size.
    text.resize(nCopied);
    return text;
}

std::string StaticTexts(HWND hWnd)
{
    std::string texts;
    ::EnumChildWindows(hWnd, CollectStatic, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Posts the message and returns before the dialog has handled it, so callers have to wait for the
// effect.
void PressButton(HWND hDialog, int nId)
{
    ::PostMessageA(
        hDialog, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hDialog, nId)));
}

DWORD WindowProcessId(HWND hWnd)
{
    DWORD dwPid = 0;
    ::GetWindowThreadProcessId(hWnd, &dwPid);
    return dwPid;
}
