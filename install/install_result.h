// How an extraction pass ends, in a header without the framework: the
// expansion unit (install/lz_expansion.h) returns it to setup.exe and to
// the bench's limit alike.
#pragma once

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
    kInstallStagingLeft,        // the staging file is still there after its delete, looked at again
};
