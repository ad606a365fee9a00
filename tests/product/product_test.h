// What the product's tests share beyond the common test support: the built
// product files, by their installed names.
#pragma once

#include <string>

#include "driver/links.h"
#include "driver/paths.h"
#include "driver/process.h"
#include "driver/wait.h"
#include "driver/window.h"
#include "support/files.h"
#include "support/registry.h"
#include "win/handle.h"

using namespace support;
using namespace driver;

// A file of the built product; QLX_PRODUCT_RELDIR is the product's folder
// relative to the tests' own.
inline std::string ProductFile(const char* name)
{
    std::string relative = QLX_PRODUCT_RELDIR;
    for (char& c : relative) {
        if (c == '/')
            c = '\\';
    }
    return JoinPath(JoinPath(ModuleDir(), relative), name);
}
