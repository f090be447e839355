#!/usr/bin/env python3
"""Points a linked 32-bit PE image's load configuration directory at its __load_config_used record.

    set-load-configuration.py IMAGE
    set-load-configuration.py --stripped IMAGE

GNU ld of binutils 2.40 links the record (source/frame/LoadConfiguration.cpp) but leaves the data
directory entry empty, so Windows would never read it: this fills the entry in place, after the link,
from the image's own symbol table, and recomputes the image's checksum. It fails the build when the
symbol is missing, when the image has no room for the entry (10 data directories or fewer), or when the
record read back through the entry is not the one the program means (its size under 0x40, dependent-load
flags other than 0x800, a security cookie or SEH handler table that is not zero).

With --stripped, for the release's program after objcopy has stripped it (its symbol table is gone):
the entry must already be there; the record read back through it is checked as above and the checksum
recomputed, since the image was written anew after this step had set it.
"""
import struct
import sys

SYMBOL = b"__load_config_used"
LOAD_CONFIG_ENTRY = 10
# The directory's size for a 32-bit image, as Microsoft's linker writes it (the record's own first
# field holds its full size); Windows XP and later read the record by that field.
DIRECTORY_SIZE = 64
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def file_offset(data, section_table, sections_count, rva, size):
    """The file offset of size bytes at rva, when one section's raw data holds them all."""
    for i in range(sections_count):
        virtual_size, virtual_address, raw_size, raw_at = struct.unpack_from("<IIII", data, section_table + 40 * i + 8)
        if virtual_address <= rva and rva + size <= virtual_address + min(virtual_size or raw_size, raw_size):
            return raw_at + rva - virtual_address
    return None


def check_record(path, data, section_table, sections_count, rva):
    at = file_offset(data, section_table, sections_count, rva, 72)
    if at is None:
        sys.exit(f"{path}: the load configuration record is not in the image's data")
    size, = struct.unpack_from("<I", data, at)
    flags, = struct.unpack_from("<H", data, at + 54)
    cookie, handler_table, handler_count = struct.unpack_from("<III", data, at + 60)
    if size < 0x40:
        sys.exit(f"{path}: load configuration record of {size} bytes, fewer than 0x40")
    if flags != LOAD_LIBRARY_SEARCH_SYSTEM32:
        sys.exit(f"{path}: dependent-load flags 0x{flags:x}, not 0x{LOAD_LIBRARY_SEARCH_SYSTEM32:x}")
    if cookie or handler_table or handler_count:
        sys.exit(f"{path}: security cookie or SEH handler table set in the load configuration record")


def checksum(data):
    """The PE image checksum of an image whose checksum field is zero: the sum of its 16-bit words with
    the carries folded back in, plus the file's length."""
    total = 0
    padded = bytes(data) + (b"\0" if len(data) % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def find_symbol(data, sections_count, section_table, symbols_at, symbols_count):
    """The address (RVA) of the load configuration record's symbol, or None."""
    sections = [struct.unpack_from("<I", data, section_table + 40 * i + 12)[0] for i in range(sections_count)]
    strings_at = symbols_at + 18 * symbols_count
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
            return sections[section - 1] + value
        index += 1 + data[entry + 17]  # the auxiliary records follow their symbol
    return None


def main(path, stripped):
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
        directories_count, = struct.unpack_from("<I", data, optional + 92)
        if directories_count <= LOAD_CONFIG_ENTRY:
            sys.exit(f"{path}: {directories_count} data directories, none for the load configuration")
        section_table = optional + optional_size

        if stripped:
            rva, size = struct.unpack_from("<II", data, directories + 8 * LOAD_CONFIG_ENTRY)
            if not rva or size != DIRECTORY_SIZE:
                sys.exit(f"{path}: the load configuration entry is not set ({rva:#x}, {size} bytes)")
        else:
            rva = find_symbol(data, sections_count, section_table, symbols_at, symbols_count)
            if rva is None:
                sys.exit(f"{path}: no {SYMBOL.decode()} symbol")
            struct.pack_into("<II", data, directories + 8 * LOAD_CONFIG_ENTRY, rva, DIRECTORY_SIZE)
        entry_rva, = struct.unpack_from("<I", data, directories + 8 * LOAD_CONFIG_ENTRY)
        check_record(path, data, section_table, sections_count, entry_rva)
        checksum_at = optional + 64
        struct.pack_into("<I", data, checksum_at, 0)
        struct.pack_into("<I", data, checksum_at, checksum(data))
        image.seek(0)
        image.write(data)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    stripped = arguments[:1] == ["--stripped"]
    if stripped:
        arguments = arguments[1:]
    if len(arguments) != 1:
        sys.exit(__doc__)
    main(arguments[0], stripped)
