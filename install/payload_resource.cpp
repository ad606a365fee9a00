#include "install/payload_resource.h"

#include "resources/resource.h"

BOOL CPayloadResource::Load()
{
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, MAKEINTRESOURCEA(IDR_PAYLOAD), MAKEINTRESOURCEA(10));
    if (!hInfo)
        return FALSE;
    const HGLOBAL hData = ::LoadResource(hModule, hInfo);
    if (!hData)
        return FALSE;
    m_pBegin = static_cast<const BYTE*>(::LockResource(hData));
    m_nSize = ::SizeofResource(hModule, hInfo);
    m_nOffset = 0;
    return m_pBegin != nullptr;
}

CPayloadResource::Step CPayloadResource::Next(const BYTE** ppBody, DWORD* pnLength)
{
    if (m_nSize - m_nOffset < 4)
        return kMalformed;
    const BYTE* p = m_pBegin + m_nOffset;
    const DWORD nLength = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
    if (nLength == 0)
        return kEnd;
    if (nLength > m_nSize - m_nOffset - 4)
        return kMalformed;
    *ppBody = p + 4;
    *pnLength = nLength;
    m_nOffset += 4 + nLength;
    return kMember;
}
