// Strings of 8-bit characters in the ANSI code page, and an array of them.
#pragma once

#include <windows.h>

class CString {
public:
    CString();
    CString(const CString& src);
    CString(LPCSTR psz);
    CString(LPCSTR pch, int nLength);
    ~CString();

    CString& operator=(const CString& src);
    CString& operator=(LPCSTR psz);
    CString& operator+=(const CString& src);
    CString& operator+=(LPCSTR psz);

    int GetLength() const { return m_nLength; }
    BOOL IsEmpty() const { return m_nLength == 0; }
    char operator[](int nIndex) const { return m_pchData[nIndex]; }
    operator LPCSTR() const { return m_pchData; }

    CString Left(int nCount) const;
    CString Mid(int nFirst, int nCount) const;
    void MakeUpper();

    // Gives a writable buffer of at least nMinLength characters plus a NUL;
    // ReleaseBuffer(-1) then takes the length up to the first NUL.
    LPSTR GetBuffer(int nMinLength);
    void ReleaseBuffer(int nNewLength = -1);

    friend BOOL operator==(const CString& a, LPCSTR b);

private:
    void Assign(LPCSTR pch, int nLength);
    void Append(LPCSTR pch, int nLength);
    void Reserve(int nCapacity);

    LPSTR m_pchData;
    int m_nLength;
    int m_nCapacity;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCSTR b);
CString operator+(LPCSTR a, const CString& b);
inline BOOL operator!=(const CString& a, LPCSTR b)
{
    return !(a == b);
}

class CStringArray {
public:
    CStringArray();
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;
    ~CStringArray();

    int GetSize() const { return m_nSize; }
    int Add(LPCSTR psz);
    void RemoveAll();
    const CString& operator[](int nIndex) const { return m_pData[nIndex]; }

private:
    CString* m_pData;
    int m_nSize;
    int m_nCapacity;
};
