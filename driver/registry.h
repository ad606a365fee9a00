// Registry values and keys: reading, writing and deleting them.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace driver {

struct CRegValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    std::string Text() const;  // data up to its first NUL
};
// name nullptr is the key's default value.
std::optional<CRegValue> ReadValue(HKEY root, const std::string& key, const char* name);
// The text of a value, whatever its type.
std::optional<std::string> ReadString(HKEY root, const std::string& key, const char* name);
// Both create the key when it is missing.
bool WriteString(HKEY root, const std::string& key, const char* name, const std::string& text);
bool WriteValue(HKEY root, const std::string& key, const char* name, const CRegValue& value);
// True also when there was nothing to delete.
bool DeleteValue(HKEY root, const std::string& key, const char* name);
bool DeleteKeyTree(HKEY root, const std::string& key);
bool KeyExists(HKEY root, const std::string& key);

}  // namespace driver
