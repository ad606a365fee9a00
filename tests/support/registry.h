// Registry values: reading and writing them, snapshots of a key's tree to
// tell what a program changed, and a key's values put back after a test.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support {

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

// "key\\sub" -> "key" and "key\\[name]" -> "type:data in hex", names as the
// ANSI functions spell them.
using RegSnapshot = std::map<std::string, std::string>;
// Everything stored under key, less the keys in skip (in any letter case)
// and what lies under them, in the registry's own layout: on a 64-bit
// system both views, the 32-bit one under Wow6432Node; a link as the key
// it is, its target where that lies. Volatile keys, which go with the
// wineserver and leave nothing in the prefix, are not in it.
RegSnapshot SnapshotRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip);
// The two ways it is taken: the tree as RegSaveKey writes it in one call
// (nullopt when the system does not write the text it is read as), or a
// walk over every key and value, which also sees volatile keys.
std::optional<RegSnapshot> SaveRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip);
RegSnapshot WalkRegistry(HKEY root, const std::string& key, const std::vector<std::string>& skip);
// Where the key that a program of this process's kind opens under root is
// stored, spelt as the snapshot spells it: for a 32-bit program on a 64-bit
// system often under Wow6432Node. Empty when the key cannot be opened.
std::string StoredKeyPath(HKEY root, const std::string& key);
std::vector<std::string> DiffRegistry(const RegSnapshot& before, const RegSnapshot& after);

// The values of one key as they were, put back (and the key deleted, when
// it did not exist) when the object goes away.
class CSavedKey {
public:
    CSavedKey(HKEY root, const std::string& key);
    CSavedKey(const CSavedKey&) = delete;
    CSavedKey& operator=(const CSavedKey&) = delete;
    ~CSavedKey();

    // False when some value could not be read: putting the key back would
    // then delete it.
    bool ok() const { return m_ok; }

private:
    HKEY m_root;
    std::string m_key;
    bool m_existed = false;
    bool m_ok = true;
    std::map<std::string, CRegValue> m_values;
};

}  // namespace support
