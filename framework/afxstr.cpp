/*
 * Implements a string that owns a growable, NUL-terminated buffer, and an array of such strings.
 * Constructors, assignments and += all pass through Assign and Append, and Reserve is the one
 * place where a string's buffer is allocated. A capacity of 0 means that the string owns no buffer
 * and points at the shared g_chNil. GetBuffer lends the buffer for direct writing, and
 * ReleaseBuffer must follow to bring the length up to date.
 */
#include "afxstr.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

// Shared by all strings without a buffer, so it must stay NUL and must not be freed; code that
// writes or frees checks the capacity or length first.
char g_chNil = '\0';

[[noreturn]] void OutOfMemory()
{
    FatalAppExitA(0, "Out of memory");
    // Keeps the noreturn promise should FatalAppExitA come back.
    ExitProcess(3);
}

}  // namespace

CString::CString()
    : m_pchData(&g_chNil)
    , m_nLength(0)
    , m_nCapacity(0)
{
}

// Delegating to the default constructor comes first because Assign reads the members.
CString::CString(const CString& src)
    : CString()
{
    Assign(src.m_pchData, src.m_nLength);
}

CString::CString(LPCSTR psz)
    : CString()
{
    Assign(psz, psz ? static_cast<int>(strlen(psz)) : 0);
}

CString::CString(LPCSTR pch, int nLength)
    : CString()
{
    Assign(pch, nLength);
}

CString::~CString()
{
    if (m_nCapacity)
        free(m_pchData);
}

CString& CString::operator=(const CString& src)
{
    if (this != &src)
        Assign(src.m_pchData, src.m_nLength);
    return *this;
}

CString& CString::operator=(LPCSTR psz)
{
    Assign(psz, psz ? static_cast<int>(strlen(psz)) : 0);
    return *this;
}

CString& CString::operator+=(const CString& src)
{
    Append(src.m_pchData, src.m_nLength);
    return *this;
}

CString& CString::operator+=(LPCSTR psz)
{
    Append(psz, psz ? static_cast<int>(strlen(psz)) : 0);
    return *this;
}

CString CString::Left(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    if (nCount > m_nLength)
        nCount = m_nLength;
    return CString(m_pchData, nCount);
}

CString CString::Mid(int nFirst, int nCount) const
{
    if (nFirst < 0)
        nFirst = 0;
    if (nFirst > m_nLength)
        nFirst = m_nLength;
    // Comparing with the rest of the string avoids an overflow in nFirst + nCount. A negative
    // nCount means up to the end: for "abcdef", Mid(4, 5) and Mid(4, -1) both give "ef".
    if (nCount < 0 || nCount > m_nLength - nFirst)
        nCount = m_nLength - nFirst;
    return CString(m_pchData + nFirst, nCount);
}

void CString::MakeUpper()
{
    if (m_nLength)
        CharUpperBuffA(m_pchData, m_nLength);
}

LPSTR CString::GetBuffer(int nMinLength)
{
    // Reserving at least the present length keeps the text in the buffer. The pointer holds only
    // until the string next grows or is destroyed.
    Reserve(nMinLength > m_nLength ? nMinLength : m_nLength);
    return m_pchData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    if (!m_nCapacity)
        return;
    // The search stops at the capacity, so text that fills the buffer without a NUL is still
    // measured; the extra byte then takes the terminator.
    if (nNewLength < 0)
        nNewLength = static_cast<int>(strnlen(m_pchData, m_nCapacity));
    if (nNewLength > m_nCapacity)
        nNewLength = m_nCapacity;
    m_nLength = nNewLength;
    m_pchData[m_nLength] = '\0';
}

// m_pchData is never null (an empty string without a buffer points at
// g_chNil): a null pch, which comes with nLength 0, takes the second path.
void CString::Assign(LPCSTR pch, int nLength)
{
    // Assigning a string its own text, or the start of it, only shortens it; the path below would
    // clear the first character before copying.
    if (pch && pch == m_pchData && nLength <= m_nLength) {
        m_nLength = nLength;
        if (m_nCapacity)
            m_pchData[nLength] = '\0';
        return;
    }
    // A source further inside the buffer survives this: with "abc" and pch at "bc", only the
    // unneeded first byte is cleared. Such a source fits the present capacity, so Append does not
    // reallocate.
    m_nLength = 0;
    if (m_nCapacity)
        m_pchData[0] = '\0';
    Append(pch, nLength);
}

void CString::Append(LPCSTR pch, int nLength)
{
    if (nLength <= 0 || !pch)
        return;
    // The source may lie inside this string's own buffer.
    const bool bInside = m_nCapacity && pch >= m_pchData && pch < m_pchData + m_nCapacity;
    // Reserve may free the old buffer, so the position is kept as an offset and pch is rebuilt
    // from it. That makes s += s work: "abc" becomes "abcabc".
    const int nOffset = bInside ? static_cast<int>(pch - m_pchData) : 0;
    Reserve(m_nLength + nLength);
    if (bInside)
        pch = m_pchData + nOffset;
    // memmove, because source and destination can overlap when Assign takes a part of its own
    // buffer.
    memmove(m_pchData + m_nLength, pch, nLength);
    m_nLength += nLength;
    m_pchData[m_nLength] = '\0';
}

void CString::Reserve(int nCapacity)
{
    if (nCapacity <= m_nCapacity)
        return;
    // Capacities run 15, 31, 63 and so on, without the NUL, so allocations are 16, 32, 64 bytes. A
    // request for 40 gives 63.
    int nNew = m_nCapacity ? m_nCapacity : 15;
    while (nNew < nCapacity)
        nNew = nNew * 2 + 1;
    LPSTR pNew = static_cast<LPSTR>(malloc(nNew + 1));
    if (!pNew)
        OutOfMemory();
    // The extra byte copies the terminator; for a string without a buffer it is the only byte
    // copied, from g_chNil.
    memcpy(pNew, m_pchData, m_nLength + 1);
    if (m_nCapacity)
        free(m_pchData);
    m_pchData = pNew;
    m_nCapacity = nNew;
}

BOOL operator==(const CString& a, LPCSTR b)
{
    // A null b compares as the empty string, and the comparison ends at the first NUL whatever the
    // stored length.
    return strcmp(a.m_pchData, b ? b : "") == 0;
}

CString operator+(const CString& a, const CString& b)
{
    CString s(a);
    s += b;
    return s;
}

CString operator+(const CString& a, LPCSTR b)
{
    CString s(a);
    s += b;
    return s;
}

CString operator+(LPCSTR a, const CString& b)
{
    CString s(a);
    s += b;
    return s;
}

CStringArray::CStringArray()
    : m_pData(nullptr)
    , m_nSize(0)
    , m_nCapacity(0)
{
}

CStringArray::~CStringArray()
{
    // free runs no destructors, so the strings must release their buffers first.
    RemoveAll();
    free(m_pData);
}

int CStringArray::Add(LPCSTR psz)
{
    if (m_nSize == m_nCapacity) {
        const int nNew = m_nCapacity ? m_nCapacity * 2 : 4;
        // The memory is raw: elements are built with placement new and destroyed by hand, and only
        // the first m_nSize slots hold live strings. Capacity goes 4, 8, 16.
        CString* pNew = static_cast<CString*>(malloc(nNew * sizeof(CString)));
        if (!pNew)
            FatalAppExitA(0, "Out of memory");
        for (int i = 0; i < m_nSize; ++i) {
            // Each string is copied before its original is destroyed. References obtained from
            // operator[] earlier are invalid after this move.
            new (&pNew[i]) CString(m_pData[i]);
            m_pData[i].~CString();
        }
        free(m_pData);
        m_pData = pNew;
        m_nCapacity = nNew;
    }
    new (&m_pData[m_nSize]) CString(psz);
    return m_nSize++;
}

void CStringArray::RemoveAll()
{
    for (int i = 0; i < m_nSize; ++i)
        m_pData[i].~CString();
    // The block and its capacity stay, so later calls to Add reuse them.
    m_nSize = 0;
}
