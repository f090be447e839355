#!/usr/bin/env python3
"""Points a linked 32-bit PE image's load configuration directory at its __load_config_used record.

    set-load-configuration.py IMAGE

GNU ld of binutils 2.40 links the record (source/frame/LoadConfiguration.cpp) but leaves the data
directory entry empty, so Windows would never read it: this fills the entry in place, after the link,
from the image's own symbol table. It fails when the symbol is missing, and leaves an image whose entry
already points at the record as it is.
"""
import struct
import sys

SYMBOL = b"__load_config_used"
LOAD_CONFIG_ENTRY = 10
# The directory's size for a 32-bit image, as Microsoft's linker writes it (the record's own first
# field holds its full size); Windows XP and later read the record by that field.
DIRECTORY_SIZE = 64


def main(path):
    with open(path, "r+b") as image:
        data = bytearray(image.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            sys.exit(f"{path}: not a PE image")
        sections_count, = struct.unpack_from("<H", data, pe + 6)
        symbols_at, symbols_count = struct.unpack_from("<II", data, pe + 12)
        optional_size, = struct.unpack_from("<H", data, pe + 20)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x10B:
            sys.exit(f"{path}: not a 32-bit image")
        directories = optional + 96
        section_table = optional + optional_size
        sections = [struct.unpack_from("<I", data, section_table + 40 * i + 12)[0] for i in range(sections_count)]
        strings_at = symbols_at + 18 * symbols_count

        rva = None
        index = 0
        while symbols_at and index < symbols_count:
            entry = symbols_at + 18 * index
            raw_name = bytes(data[entry:entry + 8])
            if raw_name[:4] == b"\0\0\0\0":
                offset, = struct.unpack_from("<I", raw_name, 4)
                end = data.index(b"\0", strings_at + offset)
                name = bytes(data[strings_at + offset:end])
            else:
                name = raw_name.rstrip(b"\0")
            value, section = struct.unpack_from("<Ih", data, entry + 8)
            if name == SYMBOL and 0 < section <= sections_count:
                rva = sections[section - 1] + value
                break
            index += 1 + data[entry + 17]  # the auxiliary records follow their symbol
        if rva is None:
            sys.exit(f"{path}: no {SYMBOL.decode()} symbol")

        struct.pack_into("<II", data, directories + 8 * LOAD_CONFIG_ENTRY, rva, DIRECTORY_SIZE)
        image.seek(0)
        image.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
