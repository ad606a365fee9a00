#!/usr/bin/env python3
"""Sizes for bench/run.
    measure.py resource FILE TYPE ID   bytes of a resource of a PE file (first language)
    measure.py nsis-stub FILE          bytes of an NSIS installer's stub: all before its
                                       first header, which starts 4 bytes before the
                                       EF BE AD DE "NullsoftInst" signature"""
import struct
import sys

RESOURCE_DIRECTORY = 2
NSIS_SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"


def resource_size(data, type_id, name_id):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<xxHxxxxxxxxxxxxH", data, pe + 4)
    optional = pe + 24
    rva = struct.unpack_from("<I", data, optional + 96 + 8 * RESOURCE_DIRECTORY)[0]
    table = optional + optional_size
    for i in range(sections):
        vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            base = raw_offset + rva - vaddr
            break
    else:
        raise ValueError("no resource section")

    def entries(offset):
        named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
        for k in range(named + numbered):
            yield struct.unpack_from("<II", data, base + offset + 16 + 8 * k)

    def find(offset, wanted):
        for name, target in entries(offset):
            if wanted is None or name == wanted:
                return target
        raise KeyError(f"resource {type_id}/{name_id} not found")

    # Three levels: type, name, language; the high bit marks a subdirectory.
    level = find(0, type_id)
    level = find(level & 0x7FFFFFFF, name_id)
    leaf = find(level & 0x7FFFFFFF, None)
    return struct.unpack_from("<I", data, base + leaf + 4)[0]


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    if command == "resource":
        print(resource_size(data, int(sys.argv[3]), int(sys.argv[4])))
    elif command == "nsis-stub":
        at = data.find(NSIS_SIGNATURE)
        if at < 4:
            sys.exit(f"{path}: no NSIS first header")
        print(at - 4)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
