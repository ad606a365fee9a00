// The bytes of a shell link, so that a program can write the link file
// itself, as the entry it checked, rather than have the shell open the path.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

#include "win/com.h"
#include "win/memory.h"

// A shell link's content in bytes, as its save to a file would write
// them, taken from its save to a stream in memory.
inline HRESULT GetLinkBytes(IShellLinkA* link, CGlobalMemory& bytes, DWORD* pnSize)
{
    CComRef<IPersistStream> persist;
    HRESULT hr = link->QueryInterface(IID_IPersistStream, persist.Out());
    if (FAILED(hr))
        return hr;
    CComRef<IStream> stream;
    hr = ::CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(stream.Out()));
    if (FAILED(hr))
        return hr;
    hr = persist->Save(stream.p, TRUE);
    if (FAILED(hr))
        return hr;
    STATSTG stat;
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    if (stat.cbSize.HighPart || stat.cbSize.LowPart == 0)
        return E_UNEXPECTED;
    const DWORD nSize = stat.cbSize.LowPart;
    if (!bytes.Allocate(nSize))
        return E_OUTOFMEMORY;
    const LARGE_INTEGER start = {};
    hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr))
        return hr;
    ULONG nRead = 0;
    hr = stream->Read(bytes.m_p, nSize, &nRead);
    if (FAILED(hr))
        return hr;
    if (nRead != nSize)
        return E_UNEXPECTED;
    *pnSize = nSize;
    return S_OK;
}
