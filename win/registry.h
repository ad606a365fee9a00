// Owner of a registry key: closed when the owner goes away.
#pragma once

#include <windows.h>

// Queries a string value of hKey, passing cbData as the size of the data
// buffer; pszBuffer holds cbData + 1 bytes, so that the text can always be
// terminated. On success the buffer holds the data up to its first NUL,
// never more than the length the query reports; on failure an empty text.
// *pdwType, when asked for, receives the value's type.
inline LONG RegQueryStringValue(HKEY hKey, LPCSTR lpszName, char* pszBuffer, DWORD cbData, DWORD* pdwType = nullptr)
{
    const LONG lResult
        = ::RegQueryValueExA(hKey, lpszName, nullptr, pdwType, reinterpret_cast<BYTE*>(pszBuffer), &cbData);
    DWORD nLength = 0;
    if (lResult == ERROR_SUCCESS) {
        while (nLength < cbData && pszBuffer[nLength])
            ++nLength;
    }
    pszBuffer[nLength] = '\0';
    return lResult;
}

class CRegKey {
public:
    CRegKey()
        : m_hKey(nullptr)
    {
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey() { Close(); }

    // Opens with the default access (RegOpenKeyA).
    LONG Open(HKEY hParent, LPCSTR lpszName)
    {
        Close();
        return ::RegOpenKeyA(hParent, lpszName, &m_hKey);
    }
    // Opens with the access asked for (RegOpenKeyExA).
    LONG Open(HKEY hParent, LPCSTR lpszName, REGSAM access)
    {
        Close();
        return ::RegOpenKeyExA(hParent, lpszName, 0, access, &m_hKey);
    }
    // Creates the key with full access, or opens it when it exists.
    LONG Create(HKEY hParent, LPCSTR lpszName)
    {
        Close();
        DWORD dwDisposition;
        return ::RegCreateKeyExA(
            hParent, lpszName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_hKey, &dwDisposition);
    }
    void Close()
    {
        if (m_hKey)
            ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }

    // Reads a string value into a buffer of nSize bytes (at least 1), as
    // RegQueryStringValue does with one byte kept for the terminating NUL.
    LONG QueryString(LPCSTR lpszName, char* pszBuffer, DWORD nSize) const
    {
        return RegQueryStringValue(m_hKey, lpszName, pszBuffer, nSize - 1);
    }
    // Writes a REG_SZ value: the text and its terminating NUL.
    LONG SetString(LPCSTR lpszName, LPCSTR lpszText) const
    {
        return ::RegSetValueExA(m_hKey, lpszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszText),
            static_cast<DWORD>(::lstrlenA(lpszText) + 1));
    }

    HKEY m_hKey;
};
