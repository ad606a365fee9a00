/*
 * Reads string values through RegQueryStringValue and opens key chains, each key serving as parent
 * of the next.
 */
#include "system/reg_key_chain.h"

#include "framework/afxstr.h"

LONG RegQueryString(HKEY hKey, LPCSTR lpszValueName, DWORD nBufferSize, CString& text, DWORD* pdwType)
{
    CString data;
    const LONG lResult
        = RegQueryStringValue(hKey, lpszValueName, data.GetBuffer(static_cast<int>(nBufferSize)), nBufferSize, pdwType);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    data.ReleaseBuffer();
    text = data;
    return ERROR_SUCCESS;
}

BOOL CRegKeyChain::OpenNames(HKEY hRoot, const LPCSTR* names, int nNames)
{
    Close();
    HKEY hParent = hRoot;
    for (int i = 0; i < nNames; ++i) {
        HKEY hKey;
        if (::RegOpenKeyA(hParent, names[i], &hKey) != ERROR_SUCCESS)
            return FALSE;
        // Counted at once, so that Close also releases a chain that stopped early; Last() then
        // gives the deepest key reached, hence callers must test the result.
        m_keys[m_nOpen++] = hKey;
        hParent = hKey;
    }
    return m_nOpen == nNames;
}

void CRegKeyChain::Close()
{
    while (m_nOpen > 0)
        ::RegCloseKey(m_keys[--m_nOpen]);
}
