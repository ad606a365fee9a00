// The extraction pass without the dialog: it works and returns what it came
// to; the setup dialog turns a failure into the user's message.
#pragma once

#include <windows.h>

#include "framework/afxfile.h"
#include "framework/afxstr.h"
#include "install/install_result.h"
#include "payload_walker.h"
#include "win/held_folder.h"

// The message for a failure; nullptr for kInstallOk.
LPCSTR InstallResultText(EInstallResult result);

// The longest name the pass makes in the install directory, in characters.
int LongestInstalledName();

// kInstallPathTooLong when the staging file or an installed file in dir
// would not fit MAX_PATH, else kInstallOk: judged before anything is made.
EInstallResult CheckInstallDirFits(const CString& dir);

// Installs member i of the payload as dir\kInstallFiles[i] through the
// staging file, expanding into pBuffer (kExpandBufferSize bytes), and gives
// it fixedTime. Nothing is undone on failure: the staging file stays.
// Nothing outside dir is written, stamped or deleted through an entry of
// it: a link the system can remove as itself is replaced by a plain file,
// any other entry that leads out of dir is refused and left as it is.
EInstallResult ExtractMember(
    const CHeldFolder& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime);
// The same into the existing folder dir, held for this member only.
EInstallResult ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime);

// The whole pass into the held directory: every member the walker gives, up
// to kInstalledFileCount, then the staging file is removed (unless it leads
// out of the directory by then) and looked for again; last, the directory's
// path must still name the held directory, which the records will name.
EInstallResult ExtractPayload(const CHeldFolder& dir, CPayloadWalker& walker);
// The same into the existing directory dir, held for the pass.
EInstallResult ExtractPayload(const CString& dir, CPayloadWalker& walker);

// The same pass over the payload in this program's own resources;
// kInstallPayloadMissing when there is none.
EInstallResult ExtractPayload(const CHeldFolder& dir);
EInstallResult ExtractPayload(const CString& dir);
