#pragma once

#include <windows.h>

// The payload in the setup program's own resources, walked member by member.
class CPayloadResource {
public:
    enum Step { kMember, kEnd, kMalformed };

    CPayloadResource() : m_pBegin(nullptr), m_nSize(0), m_nOffset(0) {}

    // Finds and locks RCDATA IDR_PAYLOAD; FALSE when it is missing.
    BOOL Load();
    // The next member's body and stored length; kEnd at the end mark, and
    // kMalformed when a length would run past the end of the resource.
    Step Next(const BYTE** ppBody, DWORD* pnLength);

private:
    const BYTE* m_pBegin;
    DWORD m_nSize;
    DWORD m_nOffset;
};
