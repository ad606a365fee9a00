// The setup program's registry helpers over the shared key owner: key
// chains, opened one name at a time and closed in the reverse order of
// opening, and string values read into a CString.
#pragma once

#include "win/registry.h"

class CString;

// Reads a value, passing nBufferSize as the size of its buffer. On success
// text holds the data up to its first NUL, never more than the length the
// query reports, and *pdwType, when asked for, the value's type; on failure
// text is left as it was.
LONG RegQueryString(HKEY hKey, LPCSTR lpszValueName, DWORD nBufferSize, CString& text, DWORD* pdwType = nullptr);

// A predefined root key and a list of subkey names, opened one name at a
// time with RegOpenKeyA; opening stops at the first name that cannot be
// opened.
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
