#include "support/debugger.h"

#include <shlobj.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "win/com.h"
#include "win/handle.h"

namespace support {

using namespace driver;

namespace {

// How a watched function names what it changes: a text argument, a file
// handle argument, or nothing that can be read.
enum Names { kAnsi, kWide, kFileHandle };
// CreateFile counts only when it may change the file.
enum Filter { kAlways, kWritingOpen };
// What it returns: a BOOL, a handle (INVALID_HANDLE_VALUE on failure), a
// registry status or an HRESULT.
enum Returns { kBool, kHandle, kStatus, kHresult };
// Whether a call deletes: always, with FILE_FLAG_DELETE_ON_CLOSE in its
// flags, with a disposition it sets, or when it moves to no new name.
enum Deletes { kNever, kDeletes, kDeleteOnClose, kDisposition, kMoveToNothing };

// A row is what OnBreakpoint and its helpers go by: where on the stack the name lies, how a faked
// return must look and whether the call deletes.
struct Watch {
    const char* name;
    // At the function's entry argument n lies at esp + 4 + 4 * n. So 1 skips the key in the
    // registry rows and the source in the CopyFile rows.
    int arg;  // the argument that names it, from 0
    Names names;
    Filter filter;
    // A wrong count here would leave the caller's stack pointer off after Act returns in the
    // function's place.
    int args;  // its stdcall arguments, which a call made to fail pops
    Returns returns;
    Deletes deletes;
};

// A row's index is the watch number that a breakpoint carries. The A and W forms are both listed,
// as a program may call either. Rows with kDeleteOnClose, kDisposition or kMoveToNothing must keep
// the argument order that Deletes reads by position.
const Watch kWatches[] = {
    { "CreateFileA", 0, kAnsi, kWritingOpen, 7, kHandle, kDeleteOnClose },
    { "CreateFileW", 0, kWide, kWritingOpen, 7, kHandle, kDeleteOnClose },
    { "WriteFile", 0, kFileHandle, kAlways, 5, kBool, kNever },
    { "WriteFileEx", 0, kFileHandle, kAlways, 5, kBool, kNever },
    { "SetEndOfFile", 0, kFileHandle, kAlways, 1, kBool, kNever },
    { "SetFileTime", 0, kFileHandle, kAlways, 4, kBool, kNever },
    // Times, deletion, renaming or length through an open handle.
    { "SetFileInformationByHandle", 0, kFileHandle, kAlways, 4, kBool, kDisposition },
    { "SetFileAttributesA", 0, kAnsi, kAlways, 2, kBool, kNever },
    { "SetFileAttributesW", 0, kWide, kAlways, 2, kBool, kNever },
    { "DeleteFileA", 0, kAnsi, kAlways, 1, kBool, kDeletes },
    { "DeleteFileW", 0, kWide, kAlways, 1, kBool, kDeletes },
    { "MoveFileA", 0, kAnsi, kAlways, 2, kBool, kNever },
    { "MoveFileW", 0, kWide, kAlways, 2, kBool, kNever },
    { "MoveFileExA", 0, kAnsi, kAlways, 3, kBool, kMoveToNothing },
    { "MoveFileExW", 0, kWide, kAlways, 3, kBool, kMoveToNothing },
    { "MoveFileWithProgressA", 0, kAnsi, kAlways, 5, kBool, kMoveToNothing },
    { "MoveFileWithProgressW", 0, kWide, kAlways, 5, kBool, kMoveToNothing },
    { "ReplaceFileA", 0, kAnsi, kAlways, 6, kBool, kNever },
    { "ReplaceFileW", 0, kWide, kAlways, 6, kBool, kNever },
    { "CopyFileA", 1, kAnsi, kAlways, 3, kBool, kNever },
    { "CopyFileW", 1, kWide, kAlways, 3, kBool, kNever },
    { "CopyFileExA", 1, kAnsi, kAlways, 6, kBool, kNever },
    { "CopyFileExW", 1, kWide, kAlways, 6, kBool, kNever },
    { "CreateDirectoryA", 0, kAnsi, kAlways, 2, kBool, kNever },
    { "CreateDirectoryW", 0, kWide, kAlways, 2, kBool, kNever },
    { "CreateDirectoryExA", 1, kAnsi, kAlways, 3, kBool, kNever },
    { "CreateDirectoryExW", 1, kWide, kAlways, 3, kBool, kNever },
    { "RemoveDirectoryA", 0, kAnsi, kAlways, 1, kBool, kDeletes },
    { "RemoveDirectoryW", 0, kWide, kAlways, 1, kBool, kDeletes },
    { "RegSetValueExA", 1, kAnsi, kAlways, 6, kStatus, kNever },
    { "RegSetValueExW", 1, kWide, kAlways, 6, kStatus, kNever },
    { "RegSetValueA", 1, kAnsi, kAlways, 5, kStatus, kNever },
    { "RegSetValueW", 1, kWide, kAlways, 5, kStatus, kNever },
    { "RegSetKeyValueA", 1, kAnsi, kAlways, 6, kStatus, kNever },
    { "RegSetKeyValueW", 1, kWide, kAlways, 6, kStatus, kNever },
    { "RegCreateKeyExA", 1, kAnsi, kAlways, 9, kStatus, kNever },
    { "RegCreateKeyExW", 1, kWide, kAlways, 9, kStatus, kNever },
    { "RegCreateKeyA", 1, kAnsi, kAlways, 3, kStatus, kNever },
    { "RegCreateKeyW", 1, kWide, kAlways, 3, kStatus, kNever },
    { "RegDeleteKeyA", 1, kAnsi, kAlways, 2, kStatus, kDeletes },
    { "RegDeleteKeyW", 1, kWide, kAlways, 2, kStatus, kDeletes },
    { "RegDeleteKeyExA", 1, kAnsi, kAlways, 4, kStatus, kDeletes },
    { "RegDeleteKeyExW", 1, kWide, kAlways, 4, kStatus, kDeletes },
    { "RegDeleteValueA", 1, kAnsi, kAlways, 2, kStatus, kDeletes },
    { "RegDeleteValueW", 1, kWide, kAlways, 2, kStatus, kDeletes },
    { "RegDeleteTreeA", 1, kAnsi, kAlways, 2, kStatus, kDeletes },
    { "RegDeleteTreeW", 1, kWide, kAlways, 2, kStatus, kDeletes },
    { "RegDeleteKeyValueA", 1, kAnsi, kAlways, 3, kStatus, kDeletes },
    { "RegDeleteKeyValueW", 1, kWide, kAlways, 3, kStatus, kDeletes },
};
const int kWatchCount = sizeof kWatches / sizeof *kWatches;
// Not an export: found through a link object's interface.
// Its this, the file name and the remember flag.
const Watch kSaveWatch = { "IPersistFile::Save", 1, kWide, kAlways, 3, kHresult, kNever };
// One past the table, so it can't clash with an export's index: ReadImage only hands out indices
// below kWatchCount.
const int kSaveIndex = kWatchCount;

// Takes 0 to kWatchCount, the last being the Save entry that lies outside the table.
const Watch& WatchOf(int index)
{
    return index == kSaveIndex ? kSaveWatch : kWatches[index];
}

// One byte long, so it replaces the start of any instruction without touching the one after it.
const BYTE kInt3 = 0xCC;
// The trap bit of EFlags: the processor raises a single-step exception after the next instruction.
const DWORD kTrapFlag = 0x100;

// A partial read counts as a failure, so that no caller uses a half-filled value.
bool ReadRemote(HANDLE process, DWORD_PTR address, void* out, size_t size)
{
    SIZE_T got = 0;
    return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), out, size, &got) && got == size;
}

// Takes the size from the pointer's type. The bytes are copied over the object, so T must be plain
// data.
template <class T> bool ReadRemote(HANDLE process, DWORD_PTR address, T* out)
{
    return ReadRemote(process, address, out, sizeof *out);
}

// Reads one character at a time, so a string that ends just before an unreadable page still comes
// whole. It stops at the null, at max characters or at the first failed read; an unreadable
// address therefore gives an empty text, as an empty string does.
template <class Char> std::basic_string<Char> ReadRemoteText(HANDLE process, DWORD_PTR address, size_t max)
{
    std::basic_string<Char> text;
    Char c;
    while (text.size() < max && ReadRemote(process, address + text.size() * sizeof c, &c) && c)
        text += c;
    return text;
}

std::string Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return "";
    // The length -1 makes the count include the final null: "ab" gives 3, and the resize below
    // cuts the text back to 2.
    std::string text(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &text[0], static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
}

std::string Lower(std::string text)
{
    if (!text.empty())
        CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// An open counts unless it asks for no writing access, requires the file to exist and doesn't
// delete on close. GENERIC_READ with OPEN_ALWAYS counts, as it may create the file; with
// OPEN_EXISTING it doesn't.
bool WritesOnOpen(DWORD access, DWORD disposition, DWORD flags)
{
    const DWORD kWritingAccess = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA
        | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER;
    return (access & kWritingAccess) || disposition != OPEN_EXISTING || (flags & FILE_FLAG_DELETE_ON_CLOSE);
}

// A loaded image as its headers in the debuggee say: enough to tell two
// loads of one file apart from two files, and the exports of watched names.
struct RemoteImage {
    // SizeOfImage from the headers. It also gives OnLoad the range of a module and Loop the end of
    // the program's image.
    DWORD size = 0;
    DWORD stamp = 0;
    std::string name;                            // the export directory's own name, lower-cased
    std::vector<std::pair<int, DWORD>> exports;  // watch index, function address
    std::vector<std::string> forwarders;         // "Name -> target" of watched names
};

// Works on any process that can be read, the driver's own included. An image without exports gives
// true with size and stamp alone; false means that the headers or the export directory could not
// be read, or that the image isn't a 32-bit one.
bool ReadImage(HANDLE process, DWORD_PTR base, RemoteImage* image)
{
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    if (!ReadRemote(process, base, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE
        || !ReadRemote(process, base + dos.e_lfanew, &nt) || nt.Signature != IMAGE_NT_SIGNATURE
        || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return false;
    image->size = nt.OptionalHeader.SizeOfImage;
    image->stamp = nt.FileHeader.TimeDateStamp;
    // The directory array may be cut short, and entries from NumberOfRvaAndSizes on mean nothing.
    if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return true;
    const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (!dir.VirtualAddress || dir.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return true;
    // The directory, its tables and its names usually lie in its own
    // range: one read, and single reads for what lies outside.
    std::vector<BYTE> data(dir.Size);
    if (!ReadRemote(process, base + dir.VirtualAddress, data.data(), data.size()))
        return false;
    IMAGE_EXPORT_DIRECTORY exports;
    memcpy(&exports, data.data(), sizeof exports);
    // Compares by subtraction, as rva + size could overflow. With a directory at 0x1000 of 0x100
    // bytes, a DWORD at 0x10FC is inside (0xFC <= 0xFC) and one at 0x10FD is not. The size must
    // not exceed dir.Size, which the check above ensures for the few bytes asked for here.
    auto inside = [&](DWORD rva, DWORD size) {
        return rva >= dir.VirtualAddress && rva - dir.VirtualAddress <= dir.Size - size;
    };
    // The DWORD or WORD at rva, as value's type says; 0 when unreadable.
    auto read = [&](DWORD rva, auto value) {
        if (inside(rva, sizeof value))
            memcpy(&value, &data[rva - dir.VirtualAddress], sizeof value);
        else if (!ReadRemote(process, base + rva, &value))
            value = 0;
        return value;
    };
    auto text = [&](DWORD rva) {
        if (!inside(rva, 1))
            return ReadRemoteText<char>(process, base + rva, 256);
        const char* start = reinterpret_cast<const char*>(&data[rva - dir.VirtualAddress]);
        // The copied range need not end in a null, so the length is bounded by the bytes left in
        // it.
        return std::string(start, strnlen(start, dir.VirtualAddress + dir.Size - rva));
    };
    image->name = Lower(text(exports.Name));
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        const std::string name = text(read(exports.AddressOfNames + 4 * i, DWORD {}));
        for (int w = 0; w < kWatchCount; ++w) {
            if (name != kWatches[w].name)
                continue;
            // The ordinal table runs parallel to the name table: entry i, two bytes wide, is the
            // index of name i's function in AddressOfFunctions.
            const WORD ordinal = read(exports.AddressOfNameOrdinals + 2 * i, WORD {});
            // An index outside the function table drops this name only; the outer loop goes on
            // with the next.
            if (ordinal >= exports.NumberOfFunctions)
                break;
            const DWORD rva = read(exports.AddressOfFunctions + 4 * ordinal, DWORD {});
            // In a PE file an address within the export directory's own range marks a forwarder:
            // it points to text naming another module's export. A breakpoint there would overwrite
            // that text instead of stopping a call.
            if (inside(rva, 1))
                image->forwarders.push_back(name + " -> " + text(rva));
            else if (rva)
                image->exports.emplace_back(w, static_cast<DWORD>(base + rva));
            break;
        }
    }
    return true;
}

// Where IPersistFile::Save of the shell's link object lies in its module,
// as a link object made in this process shows.
struct SaveSite {
    // Lower-cased like RemoteImage::name, so OnLoad can compare the two directly.
    std::string module;
    // Size and stamp identify the build. The rva is relative to the module's base, as the debuggee
    // may load it at another address.
    DWORD size = 0, stamp = 0, rva = 0;
    std::string error;
};

// Makes a link object in this process and takes the address of Save from its function table. The
// offset from the module's base then holds for the same build in the debuggee.
SaveSite FindSaveSite()
{
    SaveSite site;
    // Declared before the interface reference, so that it is destroyed after it.
    CComInit com;
    CComRef<IPersistFile> file;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile, file.Out()))) {
        site.error = "no shell link object in the driver";
        return site;
    }
    // IUnknown's three, GetClassID, IsDirty, Load, then Save.
    const void* save = (*reinterpret_cast<void* const* const*>(file.p))[6];
    HMODULE module = nullptr;
    RemoteImage image;
    // FROM_ADDRESS makes the second argument an address within the module instead of a name;
    // UNCHANGED_REFCOUNT means there is no reference to free afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(save), &module)
        || !ReadImage(GetCurrentProcess(), reinterpret_cast<DWORD_PTR>(module), &image) || image.name.empty()) {
        site.error = "IPersistFile::Save lies in no module of the driver";
        return site;
    }
    site.module = image.name;
    site.size = image.size;
    site.stamp = image.stamp;
    site.rva = static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(save) - reinterpret_cast<DWORD_PTR>(module));
    return site;
}

// Searched for once and kept. Run asks for it on the caller's thread before the loop starts, so
// OnLoad finds it ready.
const SaveSite& TheSaveSite()
{
    static const SaveSite site = FindSaveSite();
    return site;
}

// Loop uses this to leave the system's own programs uncounted. The comparison ignores case, and
// the answer is false when the Windows folder can't be read.
bool UnderWindowsFolder(const std::string& image)
{
    char windows[MAX_PATH] = "";
    const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    // The backslash keeps a folder such as c:\windowsold from matching c:\windows.
    const std::string prefix = Lower(std::string(windows, n) + "\\");
    return n && Lower(image).compare(0, prefix.size(), prefix) == 0;
}

// A handle value means something only in its own process, so it is duplicated into this one before
// its path is asked for. The result is empty when either step fails.
std::string HandlePath(HANDLE process, DWORD_PTR handle)
{
    HANDLE own = nullptr;
    if (!DuplicateHandle(
            process, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return "";
    CHandle owner(own);
    char path[MAX_PATH * 2] = "";
    const DWORD n = GetFinalPathNameByHandleA(own, path, sizeof path, FILE_NAME_NORMALIZED);
    // The function returns 0 on failure and the size it needs when the buffer is too small, so
    // only a smaller count than the buffer's stands for a path.
    std::string text = n && n < sizeof path ? path : "";
    // Drops the long-path prefix: \\?\C:\a.txt becomes C:\a.txt.
    return text.compare(0, 4, "\\\\?\\") == 0 ? text.substr(4) : text;
}

// Closes the calling thread's debug object, which CreateProcess with
// DEBUG_PROCESS made for it and which outlives the thread otherwise. It was
// made to kill the processes it still debugs when closed: whatever the loop
// leaves ends with it, and the events those processes wait in go too.
void CloseThreadDebugObject()
{
    using Get = HANDLE(WINAPI*)();
    using Set = void(WINAPI*)(HANDLE);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(ntdll, "DbgUiGetThreadDebugObject")));
    const auto set = reinterpret_cast<Set>(reinterpret_cast<void*>(GetProcAddress(ntdll, "DbgUiSetThreadDebugObject")));
    if (!get || !set)
        return;
    if (HANDLE object = get()) {
        set(nullptr);
        CloseHandle(object);
    }
}

}  // namespace

struct CutDebugger::State {
    struct Breakpoint {
        // The byte that the int3 replaced, needed to run the instruction there.
        BYTE original = 0;
        int watch = 0;
    };
    struct Thread {
        HANDLE handle = nullptr;
        // 0 when no step is under way. OnException sets this breakpoint again at the thread's next
        // single-step exception.
        DWORD_PTR rearm = 0;  // a breakpoint lifted for one step
        // The program's last call: its stack, its return address and the
        // watched entries it has passed through. A thunk that jumps on to
        // another watched export keeps both; a second call from the same
        // place comes back to an entry already passed.
        DWORD callEsp = 0, callRet = 0;
        std::vector<DWORD_PTR> callEntries;
    };
    struct Debuggee {
        HANDLE process = nullptr;
        // The index of this process in pids, exitCodes and calls.
        int ordinal = -1;  // -1: not counted
        // From imageBase up to but not including imageEnd. A return address in this range means
        // that the program's own code made the call.
        DWORD_PTR imageBase = 0, imageEnd = 0;
        // The system raises one breakpoint of its own when a process starts. The first int3 that
        // isn't in the map is taken for it.
        bool loaderBreakSeen = false;
        std::map<DWORD_PTR, Breakpoint> breakpoints;
        std::map<DWORD_PTR, DWORD> modules;  // base, size
        std::map<DWORD, Thread> threads;
    };

    std::string commandLine, cwd;
    CutPoint at;
    std::function<void(const WatchedCall&)> pause;

    // Mutable because the const getters lock it too.
    mutable std::mutex mutex;
    std::condition_variable changed;
    // Exactly one of started and startFailed is set once the creation has been tried. cut says
    // that the chosen call was reached, done that no more events will be handled.
    bool started = false, startFailed = false, done = false, cut = false;
    // Set by Stop and looked at by Loop when no event has come for 100 ms.
    bool stop = false;
    std::vector<DWORD> pids;  // by ordinal
    // STILL_ACTIVE until the process's exit event.
    std::vector<DWORD> exitCodes;
    std::vector<std::vector<WatchedCall>> calls;
    std::string error;

    // Only the debugger's thread touches these.
    std::map<DWORD, Debuggee> debuggees;
    int live = 0;
    std::vector<HANDLE> closing;  // to close once the event is continued

    void Loop();
    DWORD OnException(DWORD pid, DWORD tid, const EXCEPTION_RECORD& record, bool firstChance);
    void OnBreakpoint(Debuggee& d, Thread& thread, DWORD_PTR address, const Breakpoint& bp);
    bool Deletes(Debuggee& d, const Watch& watch, DWORD esp);
    bool Act(Debuggee& d, Thread& thread, CONTEXT& context, const Watch& watch, bool deletes);
    bool SetLastErrorOf(Thread& thread, Debuggee& d, DWORD error);
    void OnLoad(Debuggee& d, DWORD_PTR base);
    void SetBreakpoint(Debuggee& d, DWORD_PTR address, int watch);
    bool Poke(Debuggee& d, DWORD_PTR address, BYTE value);
    std::string What(Debuggee& d, const Watch& watch, DWORD esp);
    // Keeps the first failure, as later ones may only follow from it. It locks the mutex, which
    // isn't recursive, so it must not be called with the mutex held.
    void Fail(const std::string& why)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (error.empty())
            error = why;
    }
};

// Code pages are normally not writable, so the protection is opened for the write and put back
// after it. The result is that of the write alone.
bool CutDebugger::State::Poke(Debuggee& d, DWORD_PTR address, BYTE value)
{
    LPVOID at = reinterpret_cast<LPVOID>(address);
    DWORD old = 0;
    const bool unprotected = VirtualProtectEx(d.process, at, 1, PAGE_EXECUTE_READWRITE, &old);
    SIZE_T put = 0;
    const bool written = WriteProcessMemory(d.process, at, &value, 1, &put) && put == 1;
    if (unprotected)
        VirtualProtectEx(d.process, at, 1, old, &old);
    // Without this the processor might still run the old byte.
    FlushInstructionCache(d.process, at, 1);
    return written;
}

// An address that already has a breakpoint is left alone: reading it again would take the int3 for
// the original byte. When two exports share an address, the first one's watch stays.
void CutDebugger::State::SetBreakpoint(Debuggee& d, DWORD_PTR address, int watch)
{
    if (d.breakpoints.count(address))
        return;
    Breakpoint bp;
    bp.watch = watch;
    if (!ReadRemote(d.process, address, &bp.original) || !Poke(d, address, kInt3)) {
        Fail(std::string("cannot set a breakpoint on ") + WatchOf(watch).name);
        return;
    }
    // Recorded only once the int3 is in place, so the map never names an address that wasn't
    // changed.
    d.breakpoints[address] = bp;
}

// Runs while the debuggee is held at the DLL's load event, so the breakpoints are set before the
// program goes on.
void CutDebugger::State::OnLoad(Debuggee& d, DWORD_PTR base)
{
    RemoteImage image;
    if (!ReadImage(d.process, base, &image))
        return;
    // Kept so that the unload event can find the breakpoints within the module.
    d.modules[base] = image.size;
    for (const auto& [watch, address] : image.exports)
        SetBreakpoint(d, address, watch);
    // A forward to a module of these names is watched there.
    for (const std::string& forward : image.forwarders) {
        // "WriteFile -> KERNELBASE.WriteFile" becomes "kernelbase.writefile". An rfind from
        // position 0 then tests whether the text starts with a module's name.
        const std::string target = Lower(forward.substr(forward.find(" -> ") + 4));
        if (target.rfind("kernelbase.", 0) != 0 && target.rfind("kernel32.", 0) != 0
            && target.rfind("advapi32.", 0) != 0 && target.rfind("api-ms-win-", 0) != 0)
            Fail(image.name + ": " + forward + " is forwarded where no breakpoint is set");
    }
    const SaveSite& site = TheSaveSite();
    if (image.name == site.module) {
        // The rva holds only for the very build it was measured in; in another one the int3 could
        // land in the middle of an instruction.
        if (image.size == site.size && image.stamp == site.stamp)
            SetBreakpoint(d, base + site.rva, kSaveIndex);
        else
            Fail(site.module + " in the debuggee is another build than the driver's: IPersistFile::Save not watched");
    }
}

// At the entry esp points to the return address and the arguments follow, so argument 1 is at esp
// + 8. A null name gives "(default)"; an argument that can't be read gives an empty text.
std::string CutDebugger::State::What(Debuggee& d, const Watch& watch, DWORD esp)
{
    DWORD arg = 0;
    if (!ReadRemote(d.process, esp + 4 + 4 * watch.arg, &arg))
        return "";
    switch (watch.names) {
    case kAnsi:
        return arg ? ReadRemoteText<char>(d.process, arg, MAX_PATH * 2) : "(default)";
    case kWide:
        return arg ? Narrow(ReadRemoteText<wchar_t>(d.process, arg, MAX_PATH * 2)) : "(default)";
    case kFileHandle:
        return HandlePath(d.process, arg);
    }
    return "";
}

// Says whether this call, with the arguments it has now, would delete something. It reads six
// DWORDs whatever the function takes: that reaches CreateFile's flags at index 5, and for shorter
// functions the rest is just the caller's stack and goes unused.
bool CutDebugger::State::Deletes(Debuggee& d, const Watch& watch, DWORD esp)
{
    DWORD args[6] = {};
    if (watch.deletes == kNever || !ReadRemote(d.process, esp + 4, args, sizeof args))
        return false;
    switch (watch.deletes) {
    case kDeletes:
        return true;
    case kDeleteOnClose:
        return (args[5] & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    case kDisposition: {
        // FILE_DISPOSITION_INFO's BOOLEAN, or FILE_DISPOSITION_INFO_EX's
        // flags, of which FILE_DISPOSITION_FLAG_DELETE is the first.
        const int kDispositionInfoEx = 21;
        DWORD first = 0;
        if ((args[1] != FileDispositionInfo && args[1] != kDispositionInfoEx)
            || !ReadRemote(d.process, args[2], &first))
            return false;
        // The BOOLEAN is a single byte and the three after it may hold anything, so they are
        // masked out: 0xCCCCCC00 deletes nothing, 0xCCCCCC01 deletes.
        return args[1] == FileDispositionInfo ? (first & 0xFF) != 0 : (first & 1) != 0;
    }
    case kMoveToNothing:
        // Argument 1 is the new name; MoveFileEx takes a null there as a request to delete the
        // file.
        return args[1] == 0;
    default:
        return false;
    }
}

// SetLastError would only reach the debugger's own thread, so the value is written into the
// debuggee's memory. The thread handle needs the right to query information, which gives the TEB's
// address.
bool CutDebugger::State::SetLastErrorOf(Thread& thread, Debuggee& d, DWORD error)
{
    // The thread's TEB holds its last error at 0x34.
    struct BasicInformation {
        LONG exitStatus;
        PVOID teb;
        PVOID clientId[2];
        ULONG_PTR affinity;
        LONG priority, basePriority;
    } info = {};
    using Query = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    if (!query || query(thread.handle, 0, &info, sizeof info, nullptr) != 0 || !info.teb)
        return false;
    SIZE_T put = 0;
    return WriteProcessMemory(d.process, static_cast<BYTE*>(info.teb) + 0x34, &error, sizeof error, &put)
        && put == sizeof error;
}

// Makes the call at its entry fail, or accepts its delete undone. True when
// the thread now goes on past the call; false when it runs the call.
bool CutDebugger::State::Act(Debuggee& d, Thread& thread, CONTEXT& context, const Watch& watch, bool deletes)
{
    DWORD eax = 0;
    if (at.act == PointAct::kAcceptUndone) {
        if (!deletes) {
            Fail(std::string(watch.name) + " deletes nothing to accept undone");
            return false;
        }
        // The program needs a real handle from this call, so the call runs. Only the flag is
        // cleared in its arguments on the stack, and false sends OnBreakpoint on to the normal
        // step over the breakpoint.
        if (watch.deletes == kDeleteOnClose) {
            DWORD flags = 0;
            // The flags are argument 5, at esp + 24.
            const DWORD_PTR where = context.Esp + 4 + 4 * 5;
            if (!ReadRemote(d.process, where, &flags))
                Fail("cannot read CreateFile's flags");
            flags &= ~FILE_FLAG_DELETE_ON_CLOSE;
            SIZE_T put = 0;
            if (!WriteProcessMemory(d.process, reinterpret_cast<LPVOID>(where), &flags, sizeof flags, &put))
                Fail("cannot clear FILE_FLAG_DELETE_ON_CLOSE");
            return false;
        }
        // Success differs by kind: 0 for a registry status, nonzero for a BOOL.
        eax = watch.returns == kStatus ? ERROR_SUCCESS : TRUE;
    } else {
        switch (watch.returns) {
        case kBool:
            eax = FALSE;
            break;
        case kHandle:
            eax = static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE));
            break;
        case kStatus:
            // Registry functions return the error code itself instead of leaving it to
            // GetLastError.
            eax = at.error;
            break;
        case kHresult:
            // Error 5, for example, becomes 0x80070005.
            eax = static_cast<DWORD>(HRESULT_FROM_WIN32(at.error));
            break;
        }
        if (!SetLastErrorOf(thread, d, at.error))
            Fail("cannot set a thread's last error");
        // WriteFile sets what it wrote to 0 before it fails.
        DWORD written = 0;
        // Argument 3 points to the count of bytes written. It may be null, and then there is
        // nothing to clear.
        if (!strcmp(watch.name, "WriteFile") && ReadRemote(d.process, context.Esp + 4 + 4 * 3, &written) && written) {
            const DWORD zero = 0;
            SIZE_T put = 0;
            WriteProcessMemory(d.process, reinterpret_cast<LPVOID>(written), &zero, sizeof zero, &put);
        }
    }
    // Back to the caller as a stdcall function returns: its return address
    // and arguments popped.
    DWORD ret = 0;
    ReadRemote(d.process, context.Esp, &ret);
    context.Eax = eax;
    context.Eip = ret;
    // For WriteFile with its 5 arguments this pops 4 + 20 = 24 bytes.
    context.Esp += 4 + 4 * watch.args;
    if (!SetThreadContext(thread.handle, &context))
        Fail("cannot return from a call made to fail");
    return true;
}

void CutDebugger::State::OnBreakpoint(Debuggee& d, Thread& thread, DWORD_PTR address, const Breakpoint& bp)
{
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    if (!GetThreadContext(thread.handle, &context)) {
        Fail("cannot read a thread's registers");
        return;
    }
    DWORD ret = 0;
    ReadRemote(d.process, context.Esp, &ret);
    const Watch& watch = WatchOf(bp.watch);
    bool counted = d.ordinal >= 0 && ret >= d.imageBase && ret < d.imageEnd;
    if (counted) {
        auto& entries = thread.callEntries;
        if (context.Esp == thread.callEsp && ret == thread.callRet
            && std::find(entries.begin(), entries.end(), address) == entries.end()) {
            entries.push_back(address);
            counted = false;
        } else {
            thread.callEsp = context.Esp;
            thread.callRet = ret;
            entries.assign(1, address);
        }
    }
    if (counted && watch.filter == kWritingOpen) {
        DWORD args[6] = {};
        counted = ReadRemote(d.process, context.Esp + 4, args, sizeof args) && WritesOnOpen(args[1], args[4], args[5]);
    }
    if (counted) {
        WatchedCall call { watch.name, What(d, watch, context.Esp), Deletes(d, watch, context.Esp) };
        bool here = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls[d.ordinal].push_back(call);
            here = d.ordinal == at.process && static_cast<int>(calls[d.ordinal].size()) == at.call;
            if (here && at.act == PointAct::kCut) {
                // Its threads stand still until the event is continued: the
                // call never runs.
                TerminateProcess(d.process, kCutExitCode);
                cut = true;
                changed.notify_all();
                return;
            }
        }
        if (here && at.act == PointAct::kPause) {
            if (pause)
                pause(call);
            std::lock_guard<std::mutex> lock(mutex);
            cut = true;
            changed.notify_all();
        } else if (here) {
            const bool skipped = Act(d, thread, context, watch, call.deletes);
            std::lock_guard<std::mutex> lock(mutex);
            cut = true;
            changed.notify_all();
            if (skipped)
                return;
        }
    }
    // Lift the breakpoint for one instruction, then set it again.
    Poke(d, address, bp.original);
    context.ContextFlags = CONTEXT_CONTROL;
    context.Eip = static_cast<DWORD>(address);
    context.EFlags |= kTrapFlag;
    SetThreadContext(thread.handle, &context);
    thread.rearm = address;
}

// DBG_CONTINUE swallows the exceptions that the debugger itself caused, and the system's
// breakpoint at the start. The others go back to the program's own handlers, as they would without
// a debugger.
DWORD CutDebugger::State::OnException(DWORD pid, DWORD tid, const EXCEPTION_RECORD& record, bool firstChance)
{
    auto it = debuggees.find(pid);
    if (it == debuggees.end() || !firstChance)
        return DBG_EXCEPTION_NOT_HANDLED;
    Debuggee& d = it->second;
    Thread& thread = d.threads[tid];
    // Threads normally come with a handle from their creation event; this opens one when there is
    // none, with the rights that the register and TEB access needs.
    if (!thread.handle)
        thread.handle = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, tid);
    const DWORD_PTR address = reinterpret_cast<DWORD_PTR>(record.ExceptionAddress);
    if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
        auto bp = d.breakpoints.find(address);
        if (bp != d.breakpoints.end()) {
            const Breakpoint copy = bp->second;
            OnBreakpoint(d, thread, address, copy);
            return DBG_CONTINUE;
        }
        if (!d.loaderBreakSeen) {
            d.loaderBreakSeen = true;
            return DBG_CONTINUE;
        }
        return DBG_EXCEPTION_NOT_HANDLED;
    }
    // A single step on a thread with no breakpoint to set again is the program's own and isn't
    // swallowed.
    if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && thread.rearm) {
        // The module may have been unloaded since; writing the int3 then would damage whatever
        // lies at that address now.
        if (d.breakpoints.count(thread.rearm))
            Poke(d, thread.rearm, kInt3);
        thread.rearm = 0;
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(thread.handle, &context) && (context.EFlags & kTrapFlag)) {
            context.EFlags &= ~kTrapFlag;
            SetThreadContext(thread.handle, &context);
        }
        return DBG_CONTINUE;
    }
    return DBG_EXCEPTION_NOT_HANDLED;
}

void CutDebugger::State::Loop()
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    const bool created = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr,
        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = created;
        startFailed = !created;
        done = !created;
        changed.notify_all();
    }
    if (!created) {
        CloseThreadDebugObject();
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    bool stopping = false;
    DWORD stopStart = 0;
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 100)) {
            bool stopNow;
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopNow = stop;
            }
            if (stopNow && !stopping) {
                stopping = true;
                stopStart = GetTickCount();
                for (auto& [pid, d] : debuggees)
                    TerminateProcess(d.process, 1);
            }
            if (live == 0 || (stopping && GetTickCount() - stopStart > kExitTimeoutMs))
                break;
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& info = event.u.CreateProcessInfo;
            if (info.hFile)
                CloseHandle(info.hFile);
            Debuggee& d = debuggees[event.dwProcessId];
            d.process = info.hProcess;
            d.threads[event.dwThreadId].handle = info.hThread;
            ++live;
            char image[MAX_PATH] = "";
            DWORD size = MAX_PATH;
            QueryFullProcessImageNameA(d.process, 0, image, &size);
            RemoteImage exe;
            const DWORD_PTR base = reinterpret_cast<DWORD_PTR>(info.lpBaseOfImage);
            if (!UnderWindowsFolder(image) && ReadImage(d.process, base, &exe)) {
                d.imageBase = base;
                d.imageEnd = base + exe.size;
                std::lock_guard<std::mutex> lock(mutex);
                d.ordinal = static_cast<int>(pids.size());
                pids.push_back(event.dwProcessId);
                exitCodes.push_back(STILL_ACTIVE);
                calls.emplace_back();
                changed.notify_all();
            }
            break;
        }
        case CREATE_THREAD_DEBUG_EVENT:
            debuggees[event.dwProcessId].threads[event.dwThreadId].handle = event.u.CreateThread.hThread;
            break;
        case EXIT_THREAD_DEBUG_EVENT: {
            auto it = debuggees.find(event.dwProcessId);
            if (it != debuggees.end()) {
                auto thread = it->second.threads.find(event.dwThreadId);
                if (thread != it->second.threads.end()) {
                    closing.push_back(thread->second.handle);
                    it->second.threads.erase(thread);
                }
            }
            break;
        }
        case LOAD_DLL_DEBUG_EVENT: {
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            auto it = debuggees.find(event.dwProcessId);
            if (it != debuggees.end() && it->second.ordinal >= 0)
                OnLoad(it->second, reinterpret_cast<DWORD_PTR>(event.u.LoadDll.lpBaseOfDll));
            break;
        }
        case UNLOAD_DLL_DEBUG_EVENT: {
            // Another module may come to the same place.
            auto it = debuggees.find(event.dwProcessId);
            const DWORD_PTR base = reinterpret_cast<DWORD_PTR>(event.u.UnloadDll.lpBaseOfDll);
            if (it != debuggees.end() && it->second.modules.count(base)) {
                Debuggee& d = it->second;
                d.breakpoints.erase(d.breakpoints.lower_bound(base), d.breakpoints.lower_bound(base + d.modules[base]));
                d.modules.erase(base);
            }
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            status = OnException(event.dwProcessId, event.dwThreadId, event.u.Exception.ExceptionRecord,
                event.u.Exception.dwFirstChance != 0);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            // A process that failed to start ends without having begun.
            if (debuggees.count(event.dwProcessId)) {
                Debuggee& d = debuggees[event.dwProcessId];
                if (d.ordinal >= 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    exitCodes[d.ordinal] = event.u.ExitProcess.dwExitCode;
                }
                for (const auto& [tid, thread] : d.threads)
                    closing.push_back(thread.handle);
                closing.push_back(d.process);
                debuggees.erase(event.dwProcessId);
                --live;
            }
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        // Wine leaves open the handles an exit event's process or thread
        // was given by (Windows closes them at this call).
        for (HANDLE handle : closing)
            if (handle)
                CloseHandle(handle);
        closing.clear();
        if (live == 0)
            break;
    }
    // Only when the stop's wait ran out does a process remain; it ends with
    // the debug object.
    for (auto& [pid, d] : debuggees) {
        for (const auto& [tid, thread] : d.threads)
            if (thread.handle)
                CloseHandle(thread.handle);
        if (d.process)
            CloseHandle(d.process);
    }
    debuggees.clear();
    CloseThreadDebugObject();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
}

CutDebugger::CutDebugger() = default;

CutDebugger::~CutDebugger()
{
    Stop();
}

void CutDebugger::OnPause(std::function<void(const WatchedCall&)> pause)
{
    m_pause = std::move(pause);
}

bool CutDebugger::Run(const std::string& commandLine, const std::string& cwd, CutPoint at)
{
    Stop();
    TheSaveSite();
    auto state = std::make_shared<State>();
    state->commandLine = commandLine;
    state->cwd = cwd;
    state->at = at;
    state->pause = m_pause;
    if (!TheSaveSite().error.empty())
        state->error = TheSaveSite().error;
    m_state = state;
    // Debug events go to the thread that created the process: the loop
    // owns its thread, and the state outlives both sides.
    std::thread([state] { state->Loop(); }).detach();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&] { return state->started || state->startFailed; });
    return state->started;
}

// Waits for the counted process with this ordinal, from 0, and returns its id. 0 means that the
// time ran out or the run ended without such a process.
DWORD CutDebugger::WaitProcess(int process, DWORD ms)
{
    if (!m_state)
        return 0;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, std::chrono::milliseconds(ms),
        [&] { return static_cast<int>(m_state->pids.size()) > process || m_state->done; });
    return static_cast<int>(m_state->pids.size()) > process ? m_state->pids[process] : 0;
}

// Also wakes when the run ends, so a program that never reaches the chosen call gives false
// without using up the time.
bool CutDebugger::WaitCut(DWORD ms)
{
    if (!m_state)
        return false;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_state->cut || m_state->done; });
    return m_state->cut;
}

// With no run there is nothing to wait for, which counts as done.
bool CutDebugger::WaitDone(DWORD ms)
{
    if (!m_state)
        return true;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_state->done; });
}

// STILL_ACTIVE stands for a process that hasn't ended and for an ordinal not seen so far.
DWORD CutDebugger::ExitCode(int process) const
{
    if (!m_state)
        return STILL_ACTIVE;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return static_cast<int>(m_state->exitCodes.size()) > process ? m_state->exitCodes[process] : STILL_ACTIVE;
}

// Returns a copy made under the lock, as the loop may still be adding calls.
std::vector<std::vector<WatchedCall>> CutDebugger::Calls() const
{
    if (!m_state)
        return {};
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->calls;
}

std::string CutDebugger::Error() const
{
    if (!m_state)
        return "";
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->error;
}

// Waits for twice the loop's own limit, so that the loop normally gives up first. The results go
// with the state, so they must be read before this, before another Run and before the destructor.
void CutDebugger::Stop()
{
    if (!m_state)
        return;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    WaitDone(2 * kExitTimeoutMs);
    m_state.reset();
}

// Gives the function and what it changes, such as "DeleteFileW C:\a.txt", or the function alone
// when no name could be read.
std::string Describe(const WatchedCall& call)
{
    return call.what.empty() ? call.function : call.function + " " + call.what;
}

}  // namespace support
