/*
 * Finds the payload among the running program's resources and hands the walker its locked bytes in
 * place; they stay mapped as long as the module.
 */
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
