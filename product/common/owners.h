// Owners of handles, registry keys and COM interfaces: each releases what it
// holds when it goes out of scope, so that early returns are safe.
#pragma once

#include <windows.h>

class CHandle {
public:
    explicit CHandle(HANDLE h = INVALID_HANDLE_VALUE)
        : m_h(h)
    {
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    ~CHandle() { Close(); }

    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void Attach(HANDLE h)
    {
        Close();
        m_h = h;
    }
    // Returns false when closing failed, as it can for a file whose last
    // buffered bytes do not reach the disk; the last error then says why.
    bool Close()
    {
        bool bClosed = !IsValid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return bClosed;
    }

    HANDLE m_h;
};

class CRegKey {
public:
    CRegKey()
        : m_hKey(nullptr)
    {
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey() { Close(); }

    LONG Open(HKEY hRoot, const char* pszPath, REGSAM access)
    {
        Close();
        return ::RegOpenKeyExA(hRoot, pszPath, 0, access, &m_hKey);
    }
    void Close()
    {
        if (m_hKey)
            ::RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    // Reads a string value into a buffer of nSize bytes. On success the buffer
    // holds the data up to its first NUL, always terminated; on failure it
    // holds an empty text.
    LONG QueryString(const char* pszName, char* pszBuffer, DWORD nSize) const
    {
        DWORD nLength = nSize - 1;
        LONG lResult
            = ::RegQueryValueExA(m_hKey, pszName, nullptr, nullptr, reinterpret_cast<BYTE*>(pszBuffer), &nLength);
        pszBuffer[lResult == ERROR_SUCCESS ? nLength : 0] = '\0';
        return lResult;
    }

    HKEY m_hKey;
};

template <class T> class CComRef {
public:
    CComRef()
        : p(nullptr)
    {
    }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    ~CComRef()
    {
        if (p)
            p->Release();
    }
    void** Out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }

    T* p;
};

// COM for the calling thread, for as long as the object lives.
class CComInit {
public:
    CComInit()
        : m_hr(::CoInitialize(nullptr))
    {
    }
    CComInit(const CComInit&) = delete;
    CComInit& operator=(const CComInit&) = delete;
    ~CComInit()
    {
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }

    HRESULT m_hr;
};
