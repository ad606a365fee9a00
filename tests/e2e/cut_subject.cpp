// A program with a known order of writes, for the cut debugger's own test:
//   qlx_cut_subject DIR        makes DIR\sub with files, a key, a link and a
//                              child that deletes a file; see debugger_test.
//                              A call that fails ends it with a code that
//                              tells which and its error.
//   qlx_cut_subject /child F   deletes F
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "win/com.h"
#include "win/handle.h"

namespace {

const char kSubjectKey[] = "Software\\QlxCutSubject";

HRESULT SaveLink(const std::string& path, const std::string& target)
{
    CComInit com;
    CComRef<IShellLinkA> link;
    CComRef<IPersistFile> file;
    WCHAR wide[MAX_PATH];
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out()))
        || FAILED(link->SetPath(target.c_str())) || FAILED(link->QueryInterface(IID_IPersistFile, file.Out()))
        || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return E_FAIL;
    return file->Save(wide, TRUE);
}

bool RunChild(const std::string& file)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = "\"" + std::string(self) + "\" /child \"" + file + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CHandle process(pi.hProcess);
    return WaitForSingleObject(process.m_h, 30000) == WAIT_OBJECT_0;
}

int Work(const std::string& dir)
{
    const std::string sub = dir + "\\sub";
    const std::string a = sub + "\\a.txt", b = sub + "\\b.txt", link = sub + "\\c.lnk";
    if (!CreateDirectoryA(sub.c_str(), nullptr))
        return 2;
    // Opening to read is no write.
    CHandle probe(CreateFileA(a.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    {
        CHandle file(CreateFileA(a.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!file.IsValid())
            return 1000 + static_cast<int>(GetLastError());
        // Two calls from one call site with the same stack.
        for (const char* part : { "one", "two" }) {
            DWORD put = 1;
            if (!WriteFile(file.m_h, part, 3, &put, nullptr))
                return put ? 3 : 4000 + static_cast<int>(GetLastError());
        }
    }
    // Its own opening and writing inside are not the program's calls.
    if (!CopyFileA(a.c_str(), b.c_str(), FALSE))
        return 4;
    HKEY key = nullptr;
    if (LONG status
        = RegCreateKeyExA(HKEY_CURRENT_USER, kSubjectKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
        return 2000 + status;
    RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    RegDeleteValueA(key, "v");
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_CURRENT_USER, kSubjectKey);
    // Saving starts a program of the system's, which is not counted.
    const HRESULT saved = SaveLink(link, a);
    if (FAILED(saved))
        return HRESULT_FACILITY(saved) == FACILITY_WIN32 ? 3000 + HRESULT_CODE(saved) : 6;
    if (!RunChild(b))
        return 7;
    DeleteFileA(link.c_str());
    DeleteFileA(a.c_str());
    RemoveDirectoryA(sub.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "/child")
        return DeleteFileA(argv[2]) ? 0 : 1;
    return argc == 2 ? Work(argv[1]) : 1;
}
