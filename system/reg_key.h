// Owners of registry keys: each key they open is closed when they go away,
// the keys of a chain in the reverse order of opening.
#pragma once

#include <windows.h>

class CRegKey {
public:
    CRegKey()
        : m_hKey(nullptr)
    {
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey() { Close(); }

    LONG Open(HKEY hParent, LPCSTR lpszName);
    // Creates the key, or opens it when it exists.
    LONG Create(HKEY hParent, LPCSTR lpszName);
    void Close();

    HKEY m_hKey;
};

class CString;

// Writes a REG_SZ value: the text and its terminating NUL.
LONG RegSetString(HKEY hKey, LPCSTR lpszValueName, LPCSTR lpszText);
// Reads a value into a buffer of nBufferSize bytes. On success text holds the
// data up to its first NUL, never more than the length the query reports; on
// failure text is left as it was.
LONG RegQueryString(HKEY hKey, LPCSTR lpszValueName, DWORD nBufferSize, CString& text);

// A predefined root key and a list of subkey names, opened one name at a
// time; opening stops at the first name that cannot be opened.
class CRegKeyChain {
public:
    enum { kMaxDepth = 8 };

    CRegKeyChain()
        : m_nOpen(0)
    {
    }
    CRegKeyChain(const CRegKeyChain&) = delete;
    CRegKeyChain& operator=(const CRegKeyChain&) = delete;
    ~CRegKeyChain() { Close(); }

    // Returns TRUE when every name of the chain was opened.
    template <int N> BOOL Open(HKEY hRoot, const LPCSTR (&names)[N])
    {
        static_assert(N <= kMaxDepth, "a chain holds at most kMaxDepth keys");
        return OpenNames(hRoot, names, N);
    }
    void Close();
    HKEY Last() const { return m_nOpen ? m_keys[m_nOpen - 1] : nullptr; }

private:
    BOOL OpenNames(HKEY hRoot, const LPCSTR* names, int nNames);

    HKEY m_keys[kMaxDepth];
    int m_nOpen;
};
