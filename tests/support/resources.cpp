/*
 * Reads extended dialog templates from a module mapped as data, without creating a window.
 * CResourceFile copies out a resource's bytes, and ParseDialogTemplateEx walks such bytes in
 * stored order through a CReader. The reader's position and failure flag are the whole parse
 * state: a read past the end only sets the flag, and the parser then drops the entire template.
 */
#include "support/resources.h"

#include <cstring>

namespace support {

namespace {
class CReader {
public:
    CReader(const BYTE* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool ok() const { return m_ok; }
    size_t pos() const { return m_pos; }
    // Past the end this gives zero and leaves the position alone. m_ok is never set back to true,
    // so one late check covers all earlier reads.
    template <class T> T Get()
    {
        T value {};
        if (m_pos + sizeof(T) > m_size) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }
    std::wstring String()
    {
        std::wstring s;
        for (;;) {
            wchar_t ch = Get<wchar_t>();
            if (!m_ok || ch == 0)
                return s;
            s += ch;
        }
    }
    // A name or an ordinal (0xFFFF then a WORD); ordinals come back as "#n".
    std::wstring NameOrOrdinal()
    {
        // Bytes FF FF 80 00 come back as "#128".
        if (m_pos + 2 <= m_size && m_data[m_pos] == 0xFF && m_data[m_pos + 1] == 0xFF) {
            m_pos += 2;
            return L"#" + std::to_wstring(Get<WORD>());
        }
        return String();
    }
    // Offset 18 becomes 20, and 20 stays. It counts from the start of the data, which must
    // therefore be the start of the template.
    void AlignDword() { m_pos = (m_pos + 3) & ~size_t(3); }
    void Skip(size_t n)
    {
        if (m_pos + n > m_size)
            m_ok = false;
        m_pos += n;
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// The predefined window classes a template names by atom.
const struct {
    const wchar_t* atom;
    const wchar_t* name;
} kPredefinedClasses[] = {
    { L"#128", L"Button" },
    { L"#129", L"Edit" },
    { L"#130", L"Static" },
    { L"#131", L"ListBox" },
    { L"#132", L"ScrollBar" },
    { L"#133", L"ComboBox" },
};

std::wstring PredefinedClass(const std::wstring& name)
{
    for (const auto& c : kPredefinedClasses)
        if (name == c.atom)
            return c.name;
    return name;
}
}  // namespace

std::optional<CDialogTemplate> ParseDialogTemplateEx(const BYTE* data, size_t size)
{
    CReader r(data, size);
    // Data too short for either WORD reads as 0 and is refused here too.
    if (r.Get<WORD>() != 1 || r.Get<WORD>() != 0xFFFF)
        return std::nullopt;
    CDialogTemplate t;
    r.Get<DWORD>();  // help id
    t.exStyle = r.Get<DWORD>();
    t.style = r.Get<DWORD>();
    const WORD count = r.Get<WORD>();
    t.x = r.Get<short>();
    t.y = r.Get<short>();
    t.cx = r.Get<short>();
    t.cy = r.Get<short>();
    r.NameOrOrdinal();  // menu
    r.NameOrOrdinal();  // class
    t.caption = r.String();
    // The font fields are stored only under these styles; read without them, they would swallow
    // the first item's bytes.
    if (t.style & (DS_SETFONT | DS_SHELLFONT)) {
        t.points = r.Get<WORD>();
        t.weight = r.Get<WORD>();
        t.italic = r.Get<BYTE>();
        t.charset = r.Get<BYTE>();
        t.face = r.String();
    }
    // Testing ok() keeps a count larger than the data from adding thousands of blank items.
    for (WORD i = 0; i < count && r.ok(); ++i) {
        r.AlignDword();
        CTemplateItem item;
        r.Get<DWORD>();  // help id
        item.exStyle = r.Get<DWORD>();
        item.style = r.Get<DWORD>();
        item.x = r.Get<short>();
        item.y = r.Get<short>();
        item.cx = r.Get<short>();
        item.cy = r.Get<short>();
        item.id = r.Get<DWORD>();
        item.cls = PredefinedClass(r.NameOrOrdinal());
        item.text = r.NameOrOrdinal();
        // The inner Get has already moved past the length WORD when Skip runs.
        r.Skip(r.Get<WORD>());
        t.items.push_back(item);
    }
    if (!r.ok())
        return std::nullopt;
    return t;
}

CResourceFile::CResourceFile(const std::string& path)
    : m_module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
{
}

CResourceFile::~CResourceFile()
{
    if (m_module)
        FreeLibrary(m_module);
}

std::optional<std::vector<BYTE>> CResourceFile::Find(LPCSTR type, int id, WORD lang) const
{
    // A null m_module would search the running program itself, so check ok() first.
    HRSRC res = FindResourceExA(m_module, type, MAKEINTRESOURCEA(id), lang);
    if (!res)
        return std::nullopt;
    HGLOBAL mem = LoadResource(m_module, res);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(mem));
    if (!bytes)
        return std::nullopt;
    // Copied, so the bytes outlive the module.
    return std::vector<BYTE>(bytes, bytes + SizeofResource(m_module, res));
}

namespace {
BOOL CALLBACK CollectLang(HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR param)
{
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(lang);
    return TRUE;
}
}  // namespace

std::vector<WORD> CResourceFile::Languages(LPCSTR type, int id) const
{
    std::vector<WORD> langs;
    // The callback runs only during this call, so pointing it at a local is fine; a failed
    // enumeration gives an empty list.
    EnumResourceLanguagesA(m_module, type, MAKEINTRESOURCEA(id), CollectLang, reinterpret_cast<LONG_PTR>(&langs));
    return langs;
}

}  // namespace support
