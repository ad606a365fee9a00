#!/usr/bin/env python3
"""Checks that a Windows program is fit to ship: no time stamped into it
(its COFF header and resource directory say 0, so that two builds of the
same sources agree) and imports from Windows' KnownDLLs only. The system
takes a KnownDLL from the system folder alone; any other DLL it looks for in
the program's own folder first, where whoever can write that folder (the
user's Downloads, the temporary folder) can leave one. So the C and C++
runtimes are linked in (no libstdc++, libgcc or winpthread DLL beside it),
and a system DLL that is not a KnownDLL (LZ32, VERSION, COMCTL32) is loaded
from the system folder at run time, not imported.
    check_pe.py OBJDUMP FILE...
Prints every problem and exits 1 when there is one."""
import re
import struct
import subprocess
import sys

# The names every Windows from 7 to 11 lists under
# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs, and
# ntdll.dll, which every process has before its imports are looked for.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll",
    "imm32.dll", "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}
RESOURCE_DIRECTORY = 2


def time_stamps(data):
    """(COFF header TimeDateStamp, resource directory TimeDateStamp or None)."""
    if data[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, coff_stamp, _, _, optional_size = struct.unpack_from("<xxHIIIH", data, pe + 4)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        raise ValueError("not a PE32 image")
    rva, size = struct.unpack_from("<II", data, optional + 96 + 8 * RESOURCE_DIRECTORY)
    if not size:
        return coff_stamp, None
    table = optional + optional_size
    for i in range(sections):
        vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            return coff_stamp, struct.unpack_from("<I", data, raw_offset + rva - vaddr + 4)[0]
    raise ValueError("resource directory outside every section")


def imported_dlls(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)", out, re.M)


def problems_of(objdump, path):
    with open(path, "rb") as f:
        data = f.read()
    problems = []
    coff_stamp, resource_stamp = time_stamps(data)
    if coff_stamp:
        problems.append(f"TimeDateStamp is {coff_stamp:#x}, not 0: the link time is stamped in")
    if resource_stamp:
        problems.append(f"resource directory TimeDateStamp is {resource_stamp:#x}, not 0")
    dlls = imported_dlls(objdump, path)
    if not dlls:
        problems.append("objdump lists no imported DLL at all")
    for dll in dlls:
        if dll.lower() not in KNOWN_DLLS:
            problems.append(f"imports {dll}, which is not one of the KnownDLLs")
    for problem in problems:
        print(f"{path}: {problem}")
    if not problems:
        print(f"{path}: time stamp 0; imports {', '.join(dlls)}")
    return problems


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: check_pe.py OBJDUMP FILE...")
    objdump, paths = sys.argv[1], sys.argv[2:]
    failed = [path for path in paths if problems_of(objdump, path)]
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
