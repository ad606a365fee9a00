// Owner of a block of fixed global memory, freed when the owner goes away.
#pragma once

#include <windows.h>

class CGlobalMemory {
public:
    CGlobalMemory()
        : m_p(nullptr)
    {
    }
    CGlobalMemory(const CGlobalMemory&) = delete;
    CGlobalMemory& operator=(const CGlobalMemory&) = delete;
    ~CGlobalMemory() { Free(); }

    // GMEM_FIXED, so the handle is the block's address; false when the
    // memory cannot be had.
    bool Allocate(SIZE_T nSize, UINT uFlags = GMEM_FIXED)
    {
        Free();
        m_p = static_cast<BYTE*>(::GlobalAlloc(uFlags | GMEM_FIXED, nSize));
        return m_p != nullptr;
    }
    void Free()
    {
        if (m_p)
            ::GlobalFree(m_p);
        m_p = nullptr;
    }

    BYTE* m_p;
};
