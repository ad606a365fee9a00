// Owners of COM: an interface pointer released when its owner goes away, and
// COM initialized on the calling thread for as long as an object lives.
#pragma once

#include <objbase.h>

template <class T> class CComRef {
public:
    CComRef()
        : p(nullptr)
    {
    }
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    ~CComRef() { Release(); }

    void Release()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    // For CoCreateInstance and QueryInterface; whatever was held is released.
    void** Out()
    {
        Release();
        return reinterpret_cast<void**>(&p);
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }

    T* p;
};

// Uninitializes only what it initialized: a failed CoInitialize is not
// balanced by CoUninitialize.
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
