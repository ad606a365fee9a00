/*
 * Opens or creates registry keys, walks subkey names down a chain, and converts values to and from
 * strings. Reopening an owner closes what it held first. Win32 status codes reach the caller,
 * except that a chain gives only TRUE or FALSE.
 */
#include "system/reg_key.h"

#include "framework/afxstr.h"

LONG CRegKey::Open(HKEY hParent, LPCSTR lpszName)
{
    Close();
    return ::RegOpenKeyA(hParent, lpszName, &m_hKey);
}

LONG CRegKey::Create(HKEY hParent, LPCSTR lpszName)
{
    Close();
    DWORD dwDisposition;
    return ::RegCreateKeyExA(
        hParent, lpszName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_hKey, &dwDisposition);
}

void CRegKey::Close()
{
    if (m_hKey)
        ::RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

LONG RegSetString(HKEY hKey, LPCSTR lpszValueName, LPCSTR lpszText)
{
    // The copy only measures the text: REG_SZ data counts its NUL, so "abc" is written as 4 bytes.
    const CString text(lpszText);
    return ::RegSetValueExA(hKey, lpszValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszText),
        static_cast<DWORD>(text.GetLength() + 1));
}

LONG RegQueryString(HKEY hKey, LPCSTR lpszValueName, DWORD nBufferSize, CString& text)
{
    CString data;
    BYTE* pBuffer = reinterpret_cast<BYTE*>(data.GetBuffer(static_cast<int>(nBufferSize)));
    DWORD cbData = nBufferSize;
    const LONG lResult = ::RegQueryValueExA(hKey, lpszValueName, nullptr, nullptr, pBuffer, &cbData);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    DWORD nLength = 0;
    // Stored strings may lack a NUL, so both sizes bound the scan: 4 bytes without one give a
    // length of 4.
    while (nLength < cbData && nLength < nBufferSize && pBuffer[nLength])
        ++nLength;
    data.ReleaseBuffer(static_cast<int>(nLength));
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
        m_keys[m_nOpen++] = hKey;
        hParent = hKey;
    }
    return m_nOpen == nNames;
}

void CRegKeyChain::Close()
{
    // Leaves the count at 0, so closing again does nothing.
    while (m_nOpen > 0)
        ::RegCloseKey(m_keys[--m_nOpen]);
}
