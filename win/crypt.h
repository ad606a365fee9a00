// Owners of a CryptoAPI provider and of a hash made with it: released when
// the owner goes away, so early returns are safe.
#pragma once

#include <windows.h>

#include <wincrypt.h>

class CCryptProvider {
public:
    CCryptProvider()
        : m_h(0)
    {
    }
    CCryptProvider(const CCryptProvider&) = delete;
    CCryptProvider& operator=(const CCryptProvider&) = delete;
    ~CCryptProvider() { Release(); }

    // The system's provider of dwType for hashing only: no key container.
    bool AcquireForHashing(DWORD dwType)
    {
        Release();
        return ::CryptAcquireContextA(&m_h, nullptr, nullptr, dwType, CRYPT_VERIFYCONTEXT) != FALSE;
    }
    void Release()
    {
        if (m_h)
            ::CryptReleaseContext(m_h, 0);
        m_h = 0;
    }

    HCRYPTPROV m_h;
};

class CCryptHash {
public:
    CCryptHash()
        : m_h(0)
    {
    }
    CCryptHash(const CCryptHash&) = delete;
    CCryptHash& operator=(const CCryptHash&) = delete;
    ~CCryptHash() { Destroy(); }

    bool Create(const CCryptProvider& provider, ALG_ID algorithm)
    {
        Destroy();
        return ::CryptCreateHash(provider.m_h, algorithm, 0, 0, &m_h) != FALSE;
    }
    bool Add(const BYTE* pData, DWORD nSize) { return ::CryptHashData(m_h, pData, nSize, 0) != FALSE; }
    // The hash value into pValue, whose size is *pnSize bytes; *pnSize then
    // holds the value's.
    bool GetValue(BYTE* pValue, DWORD* pnSize) const
    {
        return ::CryptGetHashParam(m_h, HP_HASHVAL, pValue, pnSize, 0) != FALSE;
    }
    void Destroy()
    {
        if (m_h)
            ::CryptDestroyHash(m_h);
        m_h = 0;
    }

    HCRYPTHASH m_h;
};
