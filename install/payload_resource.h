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

    // Finds and locks RCDATA IDR_PAYLOAD; FALSE when it is missing. The
    // walker then covers the whole resource.
    BOOL Load();

    CPayloadWalker m_walker;
};
