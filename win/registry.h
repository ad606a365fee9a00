// Owner of a registry key: closed when the owner goes away; and the one
// reader of a string value.
#pragma once

#include <windows.h>

// Reads the string value lpszName of hKey into pszBuffer, nSize bytes (at
// least 1), passing nSize - 1 as the size of the data buffer, so that the
// text can always be terminated. On success pszBuffer holds the data up to
// its first NUL, never more than the length the query reports, and
// *pdwType, when asked for, the value's type; on failure it holds an empty
// text, and *pdwType is undefined. The type is not tested: a caller that
// takes only texts looks at it.
inline LONG RegQueryStringOrEmpty(HKEY hKey, LPCSTR lpszName, char* pszBuffer, DWORD nSize, DWORD* pdwType = nullptr)
{
    DWORD cbData = nSize - 1;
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

    // Writes a REG_SZ value: the text and its terminating NUL.
    LONG SetString(LPCSTR lpszName, LPCSTR lpszText) const
    {
        return ::RegSetValueExA(m_hKey, lpszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszText),
            static_cast<DWORD>(::lstrlenA(lpszText) + 1));
    }

    HKEY m_hKey;
};
