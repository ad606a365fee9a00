#pragma once

#include <windows.h>

#include "payload_walker.h"

// The payload in the setup program's own resources, walked member by member.
class CPayloadResource {
public:
    CPayloadResource()
        : m_walker(nullptr, 0)
    {
    }

    // Finds and locks RCDATA IDR_PAYLOAD; FALSE when it is missing.
    BOOL Load();
    // The next member's body and stored length; kPayloadEnd at the end mark,
    // kPayloadMalformed when a length would run past the end of the resource.
    EPayloadStep Next(const BYTE** ppBody, DWORD* pnLength);

private:
    CPayloadWalker m_walker;
};
