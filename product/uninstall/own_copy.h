// The uninstaller's copy of itself, which does the removal, since a running
// program cannot delete its own file: made in a new folder of its own in the
// temporary folder (kUninstallCopyPrefix and eight hexadecimal digits), in
// which only SYSTEM and Administrators may write, held until it has started,
// started only when what started is the file that was written, and swept
// when a run was cut off before the copy left.
//
// The copy is started as "COPY" /finish PROCESS READY IMAGE "DIR": PROCESS
// an inherited handle of the first process, READY an inherited event, IMAGE
// the inherited handle that holds the copy's file delete-on-close (the
// system deletes it when the copy ends). The copy does nothing unless it
// runs as its own folder's Uninstall.exe and PROCESS is its parent, running
// DIR's Uninstall.exe; it then sets READY, which the first process waits
// for before it ends, and waits for that end before it removes anything.
#pragma once

#include <windows.h>

#include "win/handle.h"

const char kFinishSwitch[] = "/finish ";

// The full path of the running program's file, into pszPath (MAX_PATH
// bytes); false, pszPath empty, when it cannot be had. Wine 8 gives a
// program started from "\\server\share\..." as "UNC\server\share\..."; that
// is given as "\\server\share\...".
bool GetOwnImagePath(char* pszPath);
// The same for the process hProcess.
bool GetProcessImagePath(HANDLE hProcess, char* pszPath);

// The rights a copy's folder is made with, and so what is made in it: full
// control for SYSTEM and Administrators, who also own it, and nothing for
// anyone else, none taken from the folders above.
class CCopyRights {
public:
    CCopyRights();
    ~CCopyRights();
    CCopyRights(const CCopyRights&) = delete;
    CCopyRights& operator=(const CCopyRights&) = delete;

    // nullptr when they could not be built.
    SECURITY_ATTRIBUTES* Attributes() { return m_bOk ? &m_attributes : nullptr; }

private:
    PSID m_pSystem = nullptr;
    PSID m_pAdministrators = nullptr;
    // An ACL of two ACEs.
    alignas(DWORD) BYTE m_acl[sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)];
    SECURITY_DESCRIPTOR m_descriptor;
    SECURITY_ATTRIBUTES m_attributes;
    bool m_bOk = false;
};

// One copy, from making to its start. Every handle goes with the object.
class COwnCopy {
public:
    COwnCopy();
    ~COwnCopy();
    COwnCopy(const COwnCopy&) = delete;
    COwnCopy& operator=(const COwnCopy&) = delete;

    // Makes the copy's folder in pszTempDir with its rights and holds it
    // without delete sharing, then writes the bytes of pszSelf into it as
    // Uninstall.exe, made by the handle that holds it delete-on-close
    // without delete sharing, and holds it without write sharing too once
    // it is checked to hold those bytes. A folder that is already there is
    // never taken. On failure what was made goes again and the error is
    // returned.
    DWORD Make(const char* pszSelf, const char* pszTempDir);

    // Starts the copy made, suspended, with the command line "COPY"
    // pszArguments and the inheritable handles, in pszCurrentDir, and lets
    // it run only when its image is the file that was written; else it is
    // ended before it runs and an error returned. *pProcess then holds it.
    DWORD Start(const char* pszArguments, const char* pszCurrentDir, CHandle* pProcess);

    // Lets go of the copy: its file goes with the last handle to it, and
    // its folder when this process held the last.
    void Abandon();

    const char* path() const { return m_szCopy; }
    const char* folder() const { return m_szFolder; }
    HANDLE image() const { return m_image.m_h; }

private:
    char m_szFolder[MAX_PATH];
    char m_szCopy[MAX_PATH];
    CHandle m_folder;
    // Delete-on-close, inheritable, without delete sharing.
    CHandle m_image;
    // Without write sharing, until the copy has started.
    CHandle m_unwritable;
};

// Run by the first process once the user said Yes: sweeps what earlier runs
// left, makes the copy and starts it for pszInstallDir, and waits until the
// copy says it took the work over.
DWORD StartCopyFor(const char* pszSelf, const char* pszInstallDir);

// Run by the copy with what follows kFinishSwitch: proves its start as
// above, says so to the first process and waits for its end. pszDir
// (MAX_PATH bytes) receives DIR, pszImage (MAX_PATH bytes) the copy's own
// file, *pImage IMAGE. False when the start is not proven: nothing is done
// then.
bool TakeOver(const char* pszArguments, char* pszDir, char* pszImage, CHandle* pImage);

// Run by the copy when it is done: moves its file, which image holds
// delete-on-close, out of its folder into the temporary folder beside it, as
// the folder's name and ".exe", and removes the folder, which then holds
// nothing; the file goes with the last handle to it, when this process has
// ended. Nothing is moved unless pszImage is the copy's own folder's
// Uninstall.exe in the temporary folder.
void LeaveOwnFolder(const CHandle& image, const char* pszImage);

// Deletes what earlier runs of the uninstaller left of their copies in
// pszTempDir and no process holds: a copy (kUninstallCopyPrefix...) beside
// its folder, and a copy's own folder with the copy in it, those of a run
// cut off before its copy was held delete-on-close or before the copy left
// its folder. A copy is a file byte for byte pszOwnImage, the running
// uninstaller's own file; every other file stays, whatever its name, and so
// does a folder that holds one.
void RemoveStaleCopies(const char* pszTempDir, const char* pszOwnImage);
