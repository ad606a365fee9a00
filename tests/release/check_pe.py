#!/usr/bin/env python3
"""Checks that a Windows program is fit to ship: no time stamped into it
(its COFF header and resource directory say 0, so that two builds of the
same sources agree) and imports from system DLLs only (the C and C++
runtimes linked in, no libstdc++, libgcc or winpthread DLL beside it).
    check_pe.py OBJDUMP FILE
Prints every problem and exits 1 when there is one."""
import re
import struct
import subprocess
import sys

SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "lz32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "version.dll",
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


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_pe.py OBJDUMP FILE")
    objdump, path = sys.argv[1:]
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
        if dll.lower() not in SYSTEM_DLLS:
            problems.append(f"imports {dll}, which is not a system DLL")
    for problem in problems:
        print(f"{path}: {problem}")
    if problems:
        sys.exit(1)
    print(f"{path}: time stamp 0; imports {', '.join(dlls)}")


if __name__ == "__main__":
    main()
