// The setup program's key chains over the shared key owner, opened one name
// at a time and closed in the reverse order of opening. Values are read with
// the owner's one reader, RegQueryStringOrEmpty.
#pragma once

#include "win/registry.h"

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
