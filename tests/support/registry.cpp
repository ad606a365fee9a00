/*
 * Reads, writes and deletes registry values for tests, and turns whole key trees into maps of text
 * that can be compared. SnapshotRegistry first has the system save the tree to a temporary file
 * and parses that text; when that fails it walks the tree through the registry functions instead.
 * Both routes build their entries with NameOf and ValueEntry, so a saved and a walked snapshot can
 * be set side by side. CSavedKey notes a key's own values and puts them back when it is destroyed.
 */
#include "support/registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/files.h"
#include "support/paths.h"
#include "support/snapshot_diff.h"
#include "win/handle.h"
#include "win/registry.h"

namespace support {

// Stops at the first zero byte, or takes all the data when there is none, so a string stored
// without its terminator reads the same.
std::string CRegValue::Text() const
{
    const auto nul = std::find(data.begin(), data.end(), BYTE(0));
    return std::string(data.begin(), nul);
}

std::optional<CRegValue> ReadValue(HKEY root, const std::string& key, const char* name)
{
    CRegKey h;
    if (h.Open(root, key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return std::nullopt;
    CRegValue value;
    DWORD size = 0;
    // The first call only asks for the size and the second fetches the data. A value that grows
    // between the two makes the second call fail, and the caller gets nullopt.
    LONG rc = RegQueryValueExA(h.m_hKey, name, nullptr, &value.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        value.data.resize(size);
        rc = RegQueryValueExA(h.m_hKey, name, nullptr, &value.type, value.data.data(), &size);
        value.data.resize(size);
    }
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::string> ReadString(HKEY root, const std::string& key, const char* name)
{
    const auto value = ReadValue(root, key, name);
    if (!value)
        return std::nullopt;
    return value->Text();
}

bool WriteValue(HKEY root, const std::string& key, const char* name, const CRegValue& value)
{
    CRegKey h;
    if (h.Create(root, key.c_str()) != ERROR_SUCCESS)
        return false;
    return RegSetValueExA(h.m_hKey, name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()))
        == ERROR_SUCCESS;
}

bool WriteString(HKEY root, const std::string& key, const char* name, const std::string& text)
{
    CRegValue value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    // A REG_SZ value's size includes its terminator: "ab" is stored as three bytes.
    value.data.push_back(0);
    return WriteValue(root, key, name, value);
}

bool DeleteValue(HKEY root, const std::string& key, const char* name)
{
    CRegKey h;
    if (h.Open(root, key.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS)
        return true;
    const LONG rc = RegDeleteValueA(h.m_hKey, name);
    // A value that was not there counts as deleted.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool DeleteKeyTree(HKEY root, const std::string& key)
{
    const LONG rc = RegDeleteTreeA(root, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return false;
    // RegDeleteTreeA can already have removed the key itself, and then RegDeleteKeyA fails. What
    // counts is that the key is gone in the end.
    return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS || !KeyExists(root, key);
}

bool KeyExists(HKEY root, const std::string& key)
{
    CRegKey h;
    return h.Open(root, key.c_str(), KEY_READ) == ERROR_SUCCESS;
}

namespace {
std::string Hex(const BYTE* data, DWORD size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (DWORD i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// The type stands in front so that equal bytes under different types still differ: the REG_DWORD
// 42 gives "4:2a000000".
std::string ValueEntry(DWORD type, const BYTE* data, DWORD size)
{
    return std::to_string(type) + ":" + Hex(data, size);
}

// A key or value name as the ANSI functions spell it. A name the code page
// cannot hold keeps its other characters as \x escapes, so that two names
// never meet in one.
std::string NameOf(const wchar_t* name, size_t length)
{
    std::string out(name, name + length);
    if (std::all_of(name, name + length, [](wchar_t c) { return c < 128; }))
        return out;
    out.resize(4 * length);  // room for any code page's longest character
    BOOL bLossy = FALSE;
    // Without best-fit mapping, a character the code page lacks sets bLossy instead of quietly
    // turning into a similar one, which could make two names equal.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, static_cast<int>(length), &out[0],
        static_cast<int>(out.size()), nullptr, &bLossy);
    if (n > 0 && !bLossy) {
        out.resize(n);
        return out;
    }
    out.clear();
    for (size_t i = 0; i < length; ++i) {
        if (name[i] < 128) {
            out += static_cast<char>(name[i]);
        } else {
            char escape[8];
            wsprintfA(escape, "\\x%04x", static_cast<unsigned>(name[i]));
            out += escape;
        }
    }
    return out;
}

// Compares whole paths, ignoring case. A key below a skipped one does not match here; it stays out
// because both callers stop at the skipped key.
bool Skipped(const std::string& path, const std::vector<std::string>& skip)
{
    for (const std::string& s : skip)
        if (s.size() == path.size() && lstrcmpiA(s.c_str(), path.c_str()) == 0)
            return true;
    return false;
}

// Keys as stored: on a 64-bit system the 64-bit view, which holds the
// 32-bit one under Wow6432Node; links are opened, not followed.
const REGSAM kStoredView = KEY_READ | KEY_WOW64_64KEY;

// Adds the values of h and then, by recursion, its subkeys. A key is entered as its path with
// "key", a value as the path plus "\[name]", so the default value ends in "\[]". The starting key
// gets no "key" entry of its own, while a skipped subkey does, since its parent enters it before
// the call.
void WalkKey(HKEY h, const std::string& path, const std::vector<std::string>& skip, RegSnapshot* out)
{
    if (Skipped(path, skip))
        return;
    DWORD keys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(
            h, nullptr, nullptr, nullptr, &keys, &maxKey, nullptr, &values, &maxName, &maxData, nullptr, nullptr)
        != ERROR_SUCCESS) {
        (*out)[path + "\\?"] = "unreadable";
        return;
    }
    // The lengths reported leave out the terminating zero, which the enumeration calls need room
    // for. One buffer serves both value and key names, hence the larger of the two.
    std::vector<wchar_t> name(std::max(maxKey, maxName) + 2);
    std::vector<BYTE> data(maxData + 2);
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueW(h, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        // A value that cannot be read is entered under its index with the error code, so that it
        // still shows in a comparison.
        if (rc != ERROR_SUCCESS) {
            (*out)[path + "\\[#" + std::to_string(i) + "]"] = "error " + std::to_string(rc);
            continue;
        }
        (*out)[path + "\\[" + NameOf(name.data(), nameLen) + "]"] = ValueEntry(type, data.data(), dataLen);
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0; i < keys; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(h, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            subkeys.emplace_back(name.data(), nameLen);
    }
    for (const std::wstring& sub : subkeys) {
        const std::string subPath = path + "\\" + NameOf(sub.data(), sub.size());
        (*out)[subPath] = "key";
        // A subkey that cannot be opened keeps its "key" entry but adds nothing below it.
        CRegKey child;
        if (RegOpenKeyExW(h, sub.c_str(), REG_OPTION_OPEN_LINK, kStoredView, &child.m_hKey) == ERROR_SUCCESS)
            WalkKey(child.m_hKey, subPath, skip, out);
    }
}

// RegSaveKey writes a key's whole tree in one call, where a walk takes a
// call per key and per value: Wine's HKEY_LOCAL_MACHINE\Software is some
// 9,000 keys and 17,000 values, four seconds of calls to its wineserver on a
// loaded machine against a few milliseconds. Wine writes the tree as text:
//   [Sub\\Key] 1798163775   a key with values, or one without subkeys; the
//                           keys between the root and it are implied
//   #link                   a symbolic link, its target in SymbolicLinkValue
//   "Name"="text"           values: @ names the default one; the data also
//   @=dword:0000002a        as str(TYPE):"text", hex:BYTES, hex(TYPE):BYTES,
//   "Bin"=hex(3):01,02      long ones going on over lines that end in a
//                           backslash; escapes \\ \" \x8868 \t \0 ...
const char kSavedHeader[] = "WINE REGISTRY Version 2";

// The text between pos and the unescaped end character, as the file
// escapes it; pos ends past that character.
bool ReadEscaped(const std::string& line, size_t& pos, char end, std::wstring* out)
{
    // Looks at the character at pos without moving past it, and gives -1 at the line's end or for
    // anything that is no digit in the base. The 99 is larger than either base used.
    auto digit = [&](int base) {
        if (pos >= line.size())
            return -1;
        const char c = line[pos];
        const int value = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'             ? c - 'a' + 10
            : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                               : 99;
        return value < base ? value : -1;
    };
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == end)
            return true;
        if (c != '\\') {
            // The cast keeps bytes above 127 from being sign-extended into wrong wide characters.
            out->push_back(static_cast<unsigned char>(c));
            continue;
        }
        if (pos >= line.size())
            return false;
        const char e = line[pos++];
        static const char kControls[] = "a\ab\bt\tn\nv\vf\fr\re\x1b";
        // The table holds pairs of an escape letter and its control character, so only a match at
        // an even offset is a letter. A zero must be kept out: strchr would find the terminator at
        // offset 16, also even, and control[1] would lie past the array.
        const char* control = e == 0 ? nullptr : std::strchr(kControls, e);
        if (control && (control - kControls) % 2 == 0) {
            out->push_back(static_cast<unsigned char>(control[1]));
        } else if (e == 'x' || (e >= '0' && e <= '7')) {
            const int base = e == 'x' ? 16 : 8;
            unsigned value = e == 'x' ? 0 : e - '0';
            // Takes up to four hex digits after x, or up to three octal digits, the first of which
            // is already in e. So \x8868 gives the character 0x8868, and \101 gives 1, 8, then 65.
            for (int n = e == 'x' ? 0 : 1, d; n < (e == 'x' ? 4 : 3) && (d = digit(base)) >= 0; ++n, ++pos)
                value = value * base + d;
            out->push_back(static_cast<wchar_t>(value));
        } else {
            out->push_back(static_cast<unsigned char>(e));
        }
    }
    // The line ended before the closing character.
    return false;
}

bool ReadHexBytes(const std::string& text, size_t pos, std::vector<BYTE>* data)
{
    while (pos < text.size()) {
        char* end = nullptr;
        const unsigned long byte = std::strtoul(text.c_str() + pos, &end, 16);
        // An unmoved end pointer means there was no number at pos. Empty text never gets here and
        // gives empty data, which is valid.
        if (end == text.c_str() + pos || byte > 255)
            return false;
        data->push_back(static_cast<BYTE>(byte));
        pos = end - text.c_str();
        if (pos < text.size() && text[pos++] != ',')
            return false;
    }
    return true;
}

// A value's data as the file writes it: "text", str(TYPE):"text",
// dword:HEX, hex:BYTES or hex(TYPE):BYTES.
bool ReadData(const std::string& text, size_t pos, DWORD* type, std::vector<BYTE>* data)
{
    // Moves pos past the prefix only when it matches, so the forms can be tried one after another.
    auto starts = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (text.compare(pos, n, prefix) != 0)
            return false;
        pos += n;
        return true;
    };
    // The type is written in hex: for "hex(7):" it stores 7 and leaves pos at the first byte after
    // the colon.
    auto typeInParens = [&] {
        char* end = nullptr;
        *type = std::strtoul(text.c_str() + pos, &end, 16);
        pos = end - text.c_str();
        return text.compare(pos, 2, "):") == 0 && (pos += 2, true);
    };
    if (starts("dword:")) {
        *type = REG_DWORD;
        char* end = nullptr;
        const DWORD value = std::strtoul(text.c_str() + pos, &end, 16);
        // Copies the number as it lies in memory, low byte first, as the registry functions return
        // it: dword:0000002a becomes 2a 00 00 00.
        data->assign(reinterpret_cast<const BYTE*>(&value), reinterpret_cast<const BYTE*>(&value) + 4);
        return *end == '\0' && end != text.c_str() + pos;
    }
    if (starts("hex:")) {
        *type = REG_BINARY;
        return ReadHexBytes(text, pos, data);
    }
    if (starts("hex("))
        return typeInParens() && ReadHexBytes(text, pos, data);
    if (starts("str(")) {
        if (!typeInParens())
            return false;
    } else {
        *type = REG_SZ;
    }
    std::wstring chars;
    if (!starts("\"") || !ReadEscaped(text, pos, '"', &chars) || pos != text.size())
        return false;
    // The file leaves out the string's terminator, but the registry functions return it with the
    // data. With it put back, "ab" becomes the six bytes 61 00 62 00 00 00, matching a walk's
    // entry.
    chars.push_back(L'\0');
    data->assign(
        reinterpret_cast<const BYTE*>(chars.data()), reinterpret_cast<const BYTE*>(chars.data() + chars.size()));
    return true;
}

// The entries of a saved tree under path, as WalkKey makes them; false on a
// line it cannot read.
bool ReadSavedTree(
    const std::string& text, const std::string& path, const std::vector<std::string>& skip, RegSnapshot* out)
{
    std::string current;  // empty: the lines belong to no key of the snapshot
    std::wstring relative;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        begin = end == std::string::npos ? text.size() : end + 1;
        // Long hex data goes on over lines that end in a backslash.
        while (!line.empty() && line.back() == '\\' && text.compare(begin, 2, "  ") == 0) {
            end = text.find('\n', begin);
            // Drops the backslash and the next line's two-space indent: "hex:01,\" followed by "
            // 02" reads as "hex:01,02".
            line.pop_back();
            line += text.substr(begin + 2, end == std::string::npos ? std::string::npos : end - begin - 2);
            begin = end == std::string::npos ? text.size() : end + 1;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines starting with # carry details such as a link mark or a time, which a walk does not
        // record either.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line == kSavedHeader)
            continue;
        if (line[0] == '[') {
            size_t pos = 1;
            relative.clear();
            if (!ReadEscaped(line, pos, ']', &relative))
                return false;
            current = path;
            // Rebuilds the path one part at a time, because the file may name a deep key without
            // its parents: Sub\\Key enters both path\Sub and path\Sub\Key. An empty name is the
            // saved key itself, which adds no entry, as in WalkKey.
            for (size_t from = 0; !relative.empty() && from <= relative.size();) {
                size_t to = relative.find(L'\\', from);
                if (to == std::wstring::npos)
                    to = relative.size();
                current += "\\" + NameOf(relative.data() + from, to - from);
                from = to + 1;
                // Parents come up again with each key below them; try_emplace leaves an entry that
                // is already there.
                out->try_emplace(current, "key");
                if (Skipped(current, skip)) {
                    // The skipped key keeps its entry, but its value lines are passed over. Lines
                    // for deeper keys run through the same part and are cut off here too.
                    current.clear();
                    break;
                }
            }
            continue;
        }
        if (current.empty())
            continue;
        std::wstring name;
        size_t pos = 1;
        if (line[0] == '"' && !ReadEscaped(line, pos, '"', &name))
            return false;
        // For @ the equals sign is at position 1, where pos starts; for a quoted name ReadEscaped
        // has moved pos past the closing quote.
        if ((line[0] != '"' && line[0] != '@') || line.compare(pos, 1, "=") != 0)
            return false;
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ReadData(line, pos + 1, &type, &data))
            return false;
        (*out)[current + "\\[" + NameOf(name.data(), name.size()) + "]"]
            = ValueEntry(type, data.data(), static_cast<DWORD>(data.size()));
    }
    return true;
}

// Saving a key needs the backup privilege, which an administrator holds
// but has to switch on.
void EnableBackupPrivilege()
{
    static bool s_bDone;
    if (s_bDone)
        return;
    // Set before the attempt, so it is made once per process whether or not it succeeds. A failure
    // is not reported here: the save then fails and the caller falls back to the walk.
    s_bDone = true;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return;
    CHandle owner(token);
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
}

// The tree of h as saved; false when the system did not save it in the text
// it is read as.
bool SaveTree(HKEY h, const std::string& path, const std::vector<std::string>& skip, RegSnapshot* out)
{
    EnableBackupPrivilege();
    static unsigned s_count;
    char name[64];
    // The process id and the counter keep apart the files of tests running side by side and of
    // repeated calls in one test.
    wsprintfA(name, "qlx-registry-%lu-%u.txt", GetCurrentProcessId(), s_count++);
    const std::string file = TempDir() + name;
    // RegSaveKeyA refuses to write to a file that already exists.
    DeleteFileA(file.c_str());
    const LONG rc = RegSaveKeyA(h, file.c_str(), nullptr);
    const std::optional<std::string> text = rc == ERROR_SUCCESS ? ReadText(file) : std::nullopt;
    DeleteFileA(file.c_str());
    // Windows itself saves a binary hive, which lacks this header and so ends in false. After a
    // failed parse, out may hold part of the tree, and the caller must discard it.
    return text && text->compare(0, std::strlen(kSavedHeader), kSavedHeader) == 0
        && ReadSavedTree(*text, path, skip, out);
}
}  // namespace

std::optional<RegSnapshot> SaveRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip)
{
    RegSnapshot snapshot;
    CRegKey h;
    // A skipped or unopened key gives an empty snapshot, not nullopt. Nullopt is kept for a failed
    // save, the one case where SnapshotRegistry goes on to walk.
    if (Skipped(key, skip) || h.Open(root, key.c_str(), kStoredView) != ERROR_SUCCESS)
        return snapshot;
    if (SaveTree(h.m_hKey, key, skip, &snapshot))
        return snapshot;
    return std::nullopt;
}

RegSnapshot WalkRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip)
{
    RegSnapshot snapshot;
    CRegKey h;
    if (h.Open(root, key.c_str(), kStoredView) == ERROR_SUCCESS)
        WalkKey(h.m_hKey, key, skip, &snapshot);
    return snapshot;
}

namespace {
// The key's full name in the registry, as NtQueryKey gives it.
std::wstring FullName(HKEY h)
{
    typedef LONG(NTAPI * NtQueryKeyFn)(HANDLE, int, void*, ULONG, ULONG*);
    const auto ntQueryKey = reinterpret_cast<NtQueryKeyFn>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryKey"));
    const int kKeyNameInformation = 3;
    // Made of ULONGs so that the length field at the front is aligned.
    std::vector<ULONG> info(8192);
    ULONG size = 0;
    if (!ntQueryKey || ntQueryKey(h, kKeyNameInformation, info.data(), ULONG(info.size() * sizeof(ULONG)), &size) != 0)
        return L"";
    // The result starts with the name's length in bytes, followed by the name without a
    // terminator: a length of 20 means ten characters.
    return std::wstring(reinterpret_cast<const wchar_t*>(&info[1]), info[0] / sizeof(wchar_t));
}
}  // namespace

std::string StoredKeyPath(HKEY root, const std::string& key)
{
    // The root's own name is that of its first key, opened where it is
    // stored, less that key's name.
    wchar_t wide[1024];
    CRegKey h, first;
    // The key is opened in this program's default view, so redirection shows in its full name,
    // while its first part is opened in the 64-bit view.
    if (!MultiByteToWideChar(CP_ACP, 0, key.c_str(), -1, wide, 1024)
        || h.Open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS
        || RegOpenKeyExW(root, std::wstring(wide).substr(0, std::wstring(wide).find(L'\\')).c_str(), 0, kStoredView,
               &first.m_hKey)
            != ERROR_SUCCESS)
        return "";
    const std::wstring name = FullName(h.m_hKey);
    const std::wstring firstName = FullName(first.m_hKey);
    // With \REGISTRY\MACHINE\Software as the first key's name, the last backslash is at 17 and the
    // root takes 18 characters. With no backslash, npos plus one wraps to 0, which the next test
    // turns away.
    const size_t rootLength = firstName.rfind(L'\\') + 1;
    // Both names must share the root part, or cutting that many characters off the key's name
    // would give a meaningless path.
    if (rootLength == 0 || name.size() <= rootLength
        || CompareStringW(
               LOCALE_INVARIANT, NORM_IGNORECASE, name.c_str(), int(rootLength), firstName.c_str(), int(rootLength))
            != CSTR_EQUAL)
        return "";
    return NameOf(name.data() + rootLength, name.size() - rootLength);
}

RegSnapshot SnapshotRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip)
{
    if (auto saved = SaveRegistry(root, key, skip))
        return *saved;
    return WalkRegistry(root, key, skip);
}

std::vector<std::string> DiffRegistry(const RegSnapshot& before, const RegSnapshot& after)
{
    return DiffSnapshots(before, after, [](const std::string& a, const std::string& b) { return a == b; });
}

// Saves the key's own values, not its subkeys. m_existed tells a missing key from an empty one,
// and m_ok is set only when every value was read.
CSavedKey::CSavedKey(HKEY root, const std::string& key)
    : m_root(root)
    , m_key(key)
{
    CRegKey h;
    if (h.Open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS)
        return;
    m_existed = true;
    DWORD count = 0, maxName = 0;
    LONG rc = RegQueryInfoKeyA(
        h.m_hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, nullptr, nullptr, nullptr);
    for (DWORD i = 0; rc == ERROR_SUCCESS && i < count; ++i) {
        std::vector<char> name(maxName + 2);
        DWORD nameLength = static_cast<DWORD>(name.size());
        rc = RegEnumValueA(h.m_hKey, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        const std::string valueName(name.data(), nameLength);
        auto value = ReadValue(root, key, valueName.c_str());
        // A value that was listed but cannot be read makes the whole save incomplete, which ends
        // the loop.
        if (!value)
            rc = ERROR_READ_FAULT;
        else
            m_values[valueName] = *value;
    }
    m_ok = rc == ERROR_SUCCESS;
}

CSavedKey::~CSavedKey()
{
    // The key was not there before, so whatever has been created under it since is removed.
    if (!m_existed) {
        DeleteKeyTree(m_root, m_key);
        return;
    }
    // After an incomplete save, values missing from m_values would look new and be deleted, so the
    // key is left as it is.
    if (!m_ok)
        return;
    CRegKey h;
    if (h.Create(m_root, m_key.c_str()) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;;) {
        char name[16384];
        DWORD nameLength = sizeof name;
        if (RegEnumValueA(h.m_hKey, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const bool saved = std::any_of(m_values.begin(), m_values.end(),
            [&](const auto& value) { return lstrcmpiA(value.first.c_str(), name) == 0; });
        // Deleting a value moves the later ones down, so the index stays put to meet the next one.
        // It moves on past a kept value, and also past one that cannot be deleted, which would
        // otherwise loop for ever.
        if (saved || RegDeleteValueA(h.m_hKey, name) != ERROR_SUCCESS)
            ++i;
    }
    // Writes back every saved value, restoring those that were changed or deleted in the meantime.
    for (const auto& [name, value] : m_values)
        RegSetValueExA(h.m_hKey, name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
}

}  // namespace support
