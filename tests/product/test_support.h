// What the product's tests share: the built product files, scratch folders,
// registry snapshots, shell links, and other programs' processes and windows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A file of the built product, by its installed name.
std::string ProductFile(const char* pszName);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// The same path through Wine's Z: drive, which maps the Unix root: another
// spelling of the same folder. Empty when not under Wine.
std::string ThroughUnixDrive(const std::string& path);
// The names in a folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& dir);

// A new folder in the temporary folder, removed with all its contents when
// the object goes away.
class CScratchDir {
public:
    CScratchDir();
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;
    ~CScratchDir();

    std::string Sub(const char* pszName) const { return m_path + "\\" + pszName; }
    // Creates the subfolder and returns its path.
    std::string MakeSub(const char* pszName) const;

    std::string m_path;
};

// The values of one registry key as they were, put back (and the key
// deleted, when it did not exist) when the object goes away.
class CRegistrySnapshot {
public:
    CRegistrySnapshot(HKEY hRoot, const char* pszPath);
    CRegistrySnapshot(const CRegistrySnapshot&) = delete;
    CRegistrySnapshot& operator=(const CRegistrySnapshot&) = delete;
    ~CRegistrySnapshot();

private:
    struct CValue {
        std::string name;
        DWORD dwType;
        std::string data;
    };
    HKEY m_hRoot;
    std::string m_path;
    bool m_bExisted;
    std::vector<CValue> m_values;
};

bool KeyExists(HKEY hRoot, const char* pszPath);
// The text of a string value; empty when the key or value is missing.
std::string ReadString(HKEY hRoot, const char* pszPath, const char* pszName);
// Writes a REG_SZ value, creating the key; pszName nullptr is the default value.
void WriteString(HKEY hRoot, const char* pszPath, const char* pszName, const std::string& text);
void DeleteKey(HKEY hRoot, const char* pszPath);

// Saves a shell link at linkPath that starts target; COM must be initialized.
HRESULT MakeLink(const std::string& linkPath, const std::string& target);

// Another program, ended when the object goes away if it is still running.
class CChildProcess {
public:
    CChildProcess()
        : m_pi()
    {
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess();

    bool Start(const std::string& commandLine, const std::string& currentDir);
    // Takes on a process that another one started.
    bool Attach(DWORD dwPid);
    std::string ImagePath() const;
    // Waits for the end; returns its exit code, or STILL_ACTIVE on timeout.
    DWORD Wait(DWORD dwTimeoutMs);
    DWORD Id() const { return m_pi.dwProcessId; }

    PROCESS_INFORMATION m_pi;
};

// Waits up to dwTimeoutMs for a visible top-level window of process dwPid
// (any process but dwNotPid when dwPid is 0) with the class and title given;
// nullptr parts match anything.
HWND WaitForWindow(DWORD dwPid, DWORD dwNotPid, const char* pszClass, const char* pszTitle, DWORD dwTimeoutMs);
std::string WindowText(HWND hWnd);
// The texts of a window's static controls, joined by newlines: what a
// message box says.
std::string StaticTexts(HWND hWnd);
// Presses a button of a dialog or message box in another process.
void PressButton(HWND hDialog, int nId);
DWORD WindowProcessId(HWND hWnd);
