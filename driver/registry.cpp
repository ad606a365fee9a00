/*
 * Reads, writes and deletes registry values, opening the key anew for each call with just the
 * access it needs. ReadString and WriteString are text forms built on ReadValue and WriteValue,
 * which carry raw bytes and a type. The deleting functions aim at an end state, so a value or key
 * that is already absent counts as success.
 */
#include "driver/registry.h"

#include <algorithm>

#include "win/handle.h"
#include "win/registry.h"

namespace driver {

std::string CRegValue::Text() const
{
    // Data without a NUL is taken whole, since find then returns the end.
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
    // The first query, without a buffer, yields only the type and size. If the value grows before
    // the second query, that one fails and the result is nullopt.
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
    // Bytes are not converted by type: a REG_DWORD of 65 is stored as 41 00 00 00 in hex and reads
    // as "A".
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
    // The stored size of a REG_SZ includes its terminator, so "ab" is written as 3 bytes.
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
    // RegDeleteKeyA fails if the key is already gone, so KeyExists settles whether that failure
    // matters.
    return RegDeleteKeyA(root, key.c_str()) == ERROR_SUCCESS || !KeyExists(root, key);
}

bool KeyExists(HKEY root, const std::string& key)
{
    CRegKey h;
    return h.Open(root, key.c_str(), KEY_READ) == ERROR_SUCCESS;
}

}  // namespace driver
