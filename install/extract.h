// The extraction pass without the dialog: it works and returns what it came
// to; the setup dialog turns a failure into the user's message.
#pragma once

#include <windows.h>

#include "framework/afxfile.h"
#include "framework/afxstr.h"
#include "payload_walker.h"

// One value per distinct way a pass can end. InstallResultText gives the
// text the user sees for each; several share one.
enum EInstallResult {
    kInstallOk,
    kInstallNoMemory,           // the expansion buffer cannot be had
    kInstallPayloadMissing,     // no payload resource
    kInstallPayloadIncomplete,  // a stored length runs past the payload's end
    kInstallPathTooLong,        // the staging file or an installed file would not fit MAX_PATH
    kInstallStagingDiskFull,    // the staging file cannot be created: last error ERROR_DISK_FULL
    kInstallStagingBadPath,     // ... ERROR_BAD_PATHNAME
    kInstallStagingFailed,      // ... any other error
    kInstallWriteDiskFull,      // writing the staging file or a target ran out of space
    kInstallWriteFailed,        // ... failed otherwise
    kInstallBadHeader,          // the member body is not the SZDD header our payloads carry
    kInstallMemberTooLarge,     // its header claims more than the expansion buffer holds
    kInstallNotExpandable,      // the staging file cannot be opened for expansion, or LZ32 refuses it
    kInstallWrongLength,        // the expansion yields other than its header's length, or nothing
    kInstallTargetFailed,       // the installed file cannot be created, whatever the cause
    kInstallEntryRefused,       // the staging file or an installed file leads out of the directory, by a link
                                // the system cannot delete as itself
    kInstallNoExpansion,        // the system folder's lz32.dll cannot be loaded, or lacks a function
};

// The message for a failure; nullptr for kInstallOk.
LPCSTR InstallResultText(EInstallResult result);

// Installs member i of the payload as dir\kInstallFiles[i] through the
// staging file, expanding into pBuffer (kExpandBufferSize bytes), and gives
// it fixedTime. Nothing is undone on failure: the staging file stays.
// Nothing outside dir is written, stamped or deleted through an entry of
// it: a link the system can remove as itself is replaced by a plain file,
// any other entry that leads out of dir is refused and left as it is.
EInstallResult ExtractMember(
    const CString& dir, int i, const BYTE* pBody, DWORD nLength, BYTE* pBuffer, const CTime& fixedTime);

// The whole pass into the existing directory dir: every member the walker
// gives, up to kInstalledFileCount, then the staging file is removed (unless
// it leads out of dir by then).
EInstallResult ExtractPayload(const CString& dir, CPayloadWalker& walker);

// The same pass over the payload in this program's own resources;
// kInstallPayloadMissing when there is none.
EInstallResult ExtractPayload(const CString& dir);
