#include "install/payload_resource.h"

#include "resources/resource.h"

BOOL CPayloadResource::Load()
{
    const HMODULE hModule = ::GetModuleHandleA(nullptr);
    const HRSRC hInfo = ::FindResourceA(hModule, MAKEINTRESOURCEA(IDR_PAYLOAD), MAKEINTRESOURCEA(10));
    if (!hInfo)
        return FALSE;
    const HGLOBAL hData = ::LoadResource(hModule, hInfo);
    const void* pData = hData ? ::LockResource(hData) : nullptr;
    if (!pData)
        return FALSE;
    m_walker = CPayloadWalker(pData, ::SizeofResource(hModule, hInfo));
    return TRUE;
}

EPayloadStep CPayloadResource::Next(const BYTE** ppBody, DWORD* pnLength)
{
    const std::uint8_t* pBody = nullptr;
    std::uint32_t nLength = 0;
    const EPayloadStep step = m_walker.Next(pBody, nLength);
    *ppBody = pBody;
    *pnLength = nLength;
    return step;
}
