// Dialog templates as stored in a module's resources, and the module loaded
// as data to read them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace support {

struct CTemplateItem {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::wstring cls;  // "Button", "Edit", "Static" for the predefined atoms
    std::wstring text;
};
struct CDialogTemplate {
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring caption;
    WORD points = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::wstring face;
    std::vector<CTemplateItem> items;
};
// Parses an extended dialog template; nullopt when it is not one.
std::optional<CDialogTemplate> ParseDialogTemplateEx(const BYTE* data, size_t size);

// A module loaded as data only, for reading its resources.
class CResourceFile {
public:
    explicit CResourceFile(const std::string& path);
    ~CResourceFile();
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;
    bool ok() const { return m_module != nullptr; }
    // The resource's bytes in the given language; nullopt when absent.
    std::optional<std::vector<BYTE>> Find(LPCSTR type, int id, WORD lang) const;
    std::vector<WORD> Languages(LPCSTR type, int id) const;

private:
    HMODULE m_module;
};

}  // namespace support
