#include "support/registry.h"

#include <algorithm>

#include "support/snapshot_diff.h"
#include "win/registry.h"

namespace support {

std::string RegValue::Text() const
{
    const auto nul = std::find(data.begin(), data.end(), BYTE(0));
    return std::string(data.begin(), nul);
}

std::optional<RegValue> ReadValue(HKEY root, const std::string& key, const char* name)
{
    CRegKey h;
    if (h.Open(root, key.c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return std::nullopt;
    RegValue value;
    DWORD size = 0;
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

bool WriteValue(HKEY root, const std::string& key, const char* name, const RegValue& value)
{
    CRegKey h;
    if (h.Create(root, key.c_str()) != ERROR_SUCCESS)
        return false;
    return RegSetValueExA(h.m_hKey, name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()))
        == ERROR_SUCCESS;
}

bool WriteString(HKEY root, const std::string& key, const char* name, const std::string& text)
{
    RegValue value;
    value.type = REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return WriteValue(root, key, name, value);
}

bool DeleteValue(HKEY root, const std::string& key, const char* name)
{
    CRegKey h;
    if (h.Open(root, key.c_str(), KEY_SET_VALUE) != ERROR_SUCCESS)
        return true;
    const LONG rc = RegDeleteValueA(h.m_hKey, name);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool DeleteKeyTree(HKEY root, const std::string& key)
{
    const LONG rc = RegDeleteTreeA(root, key.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return false;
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

void WalkKey(HKEY h, const std::string& path, const std::vector<std::string>& skip, RegSnapshot* out)
{
    for (const std::string& s : skip)
        if (lstrcmpiA(s.c_str(), path.c_str()) == 0)
            return;
    DWORD keys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyA(
            h, nullptr, nullptr, nullptr, &keys, &maxKey, nullptr, &values, &maxName, &maxData, nullptr, nullptr)
        != ERROR_SUCCESS) {
        (*out)[path + "\\?"] = "unreadable";
        return;
    }
    std::vector<char> name(std::max(maxKey, maxName) + 2);
    std::vector<BYTE> data(maxData + 2);
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD dataLen = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueA(h, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc != ERROR_SUCCESS) {
            (*out)[path + "\\[#" + std::to_string(i) + "]"] = "error " + std::to_string(rc);
            continue;
        }
        (*out)[path + "\\[" + std::string(name.data(), nameLen) + "]"]
            = std::to_string(type) + ":" + Hex(data.data(), dataLen);
    }
    std::vector<std::string> subkeys;
    for (DWORD i = 0; i < keys; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(h, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            subkeys.emplace_back(name.data(), nameLen);
    }
    for (const std::string& sub : subkeys) {
        (*out)[path + "\\" + sub] = "key";
        CRegKey child;
        if (child.Open(h, sub.c_str(), KEY_READ) == ERROR_SUCCESS)
            WalkKey(child.m_hKey, path + "\\" + sub, skip, out);
    }
}
}  // namespace

RegSnapshot SnapshotRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip)
{
    RegSnapshot snapshot;
    CRegKey h;
    if (h.Open(root, key.c_str(), KEY_READ) != ERROR_SUCCESS)
        return snapshot;
    WalkKey(h.m_hKey, key, skip, &snapshot);
    return snapshot;
}

std::vector<std::string> DiffRegistry(const RegSnapshot& before, const RegSnapshot& after)
{
    return DiffSnapshots(before, after, [](const std::string& a, const std::string& b) { return a == b; });
}

SavedKey::SavedKey(HKEY root, const std::string& key)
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
        if (!value)
            rc = ERROR_READ_FAULT;
        else
            m_values[valueName] = *value;
    }
    m_ok = rc == ERROR_SUCCESS;
}

SavedKey::~SavedKey()
{
    if (!m_existed) {
        DeleteKeyTree(m_root, m_key);
        return;
    }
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
        if (saved || RegDeleteValueA(h.m_hKey, name) != ERROR_SUCCESS)
            ++i;
    }
    for (const auto& [name, value] : m_values)
        RegSetValueExA(h.m_hKey, name.c_str(), 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
}

}  // namespace support
