/*
 * Opens registry keys downwards, each under the one before.
 */
#include "system/reg_key_chain.h"

BOOL CRegKeyChain::OpenNames(HKEY hRoot, const LPCSTR* names, int nNames)
{
    Close();
    HKEY hParent = hRoot;
    for (int i = 0; i < nNames; ++i) {
        HKEY hKey;
        if (::RegOpenKeyA(hParent, names[i], &hKey) != ERROR_SUCCESS)
            return FALSE;
        // Counted at once, so Close releases a partial chain too.
        m_keys[m_nOpen++] = hKey;
        hParent = hKey;
    }
    return m_nOpen == nNames;
}

void CRegKeyChain::Close()
{
    // Ends at zero, so a repeated call does nothing.
    while (m_nOpen > 0)
        ::RegCloseKey(m_keys[--m_nOpen]);
}
