// Owner of a kernel handle (a file, a process, an event): closed when the
// owner goes away, so early returns are safe.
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

    // Both INVALID_HANDLE_VALUE (CreateFile) and nullptr (most others) mean
    // no handle.
    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void Attach(HANDLE h)
    {
        Close();
        m_h = h;
    }
    HANDLE Detach()
    {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    // Returns false when closing failed, as it can for a file whose last
    // buffered bytes do not reach the disk; the last error then says why.
    bool Close()
    {
        const bool bClosed = !IsValid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return bClosed;
    }

    HANDLE m_h;
};
