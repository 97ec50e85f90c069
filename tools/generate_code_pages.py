#!/usr/bin/env python3
"""Writes src/output/code_page_tables.cpp: the single-byte code pages as constant arrays, taken
from the GNU C library's iconv (through ctypes), so that every build of Kolvo converts with the
same tables and no platform converter decides a byte.

For each page it asks iconv
- for every byte, the character it decodes to (none when iconv refuses the byte), and
- for every code point from U+0000 to U+10FFFF, the byte it encodes to (none when iconv refuses
  it); this reverse table is taken from iconv's own encoding, not by inverting the first one, so
  that a character iconv encodes one way only would show.

Run it once when a page is added (python3 tools/generate_code_pages.py) and commit the result;
tests/code_pages_test.py runs it into a temporary directory and compares.
  python3 tools/generate_code_pages.py [--output PATH]
Exit status: 0 written; 2 iconv is not the GNU C library's; 3 iconv lacks a page (both named on
standard error).
"""

import argparse
import ctypes
import ctypes.util
import os
import sys

# The pages: Kolvo's name, the name iconv knows it by, and the name of its table in C++. Their
# order is the order of the tables in the file.
PAGES = [
    ("cp1252", "CP1252", "cp1252Table"),
    ("iso-8859-1", "ISO-8859-1", "iso8859_1Table"),
    ("iso-8859-15", "ISO-8859-15", "iso8859_15Table"),
    ("cp437", "IBM437", "cp437Table"),
    ("cp850", "IBM850", "cp850Table"),
    ("cp037", "IBM037", "cp037Table"),
    ("cp500", "IBM500", "cp500Table"),
    ("cp1047", "IBM1047", "cp1047Table"),
    ("cp1140", "IBM1140", "cp1140Table"),
    ("cp273", "IBM273", "cp273Table"),
]

NO_CODE_POINT = 0xFFFF
UNICODE_END = 0x110000
# Code points are screened in runs of this many: a run that iconv (skipping what it cannot
# encode) turns into no byte at all holds no character of the page.
RUN = 256


class Iconv:
    """The C library's iconv, one converter at a time."""

    def __init__(self):
        name = ctypes.util.find_library("c")
        self.libc = ctypes.CDLL(name, use_errno=True)
        if not hasattr(self.libc, "gnu_get_libc_version"):
            raise LookupError("the C library is not the GNU C library")
        self.libc.gnu_get_libc_version.restype = ctypes.c_char_p
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                    ctypes.POINTER(ctypes.c_size_t),
                                    ctypes.POINTER(ctypes.c_char_p),
                                    ctypes.POINTER(ctypes.c_size_t)]
        self.libc.iconv_close.argtypes = [ctypes.c_void_p]

    def version(self):
        return self.libc.gnu_get_libc_version().decode()

    def open(self, to_code, from_code):
        handle = self.libc.iconv_open(to_code.encode(), from_code.encode())
        if handle is None or handle == ctypes.c_void_p(-1).value:
            return None
        return handle

    def close(self, handle):
        self.libc.iconv_close(handle)

    def convert(self, handle, data, capacity):
        """The bytes iconv writes for data, or None when it refuses any of it."""
        self.libc.iconv(handle, None, None, None, None)  # back to the initial state
        source = ctypes.create_string_buffer(data, len(data))
        target = ctypes.create_string_buffer(capacity)
        in_pointer = ctypes.c_char_p(ctypes.addressof(source))
        in_left = ctypes.c_size_t(len(data))
        out_pointer = ctypes.c_char_p(ctypes.addressof(target))
        out_left = ctypes.c_size_t(capacity)
        result = self.libc.iconv(handle, ctypes.byref(in_pointer), ctypes.byref(in_left),
                                 ctypes.byref(out_pointer), ctypes.byref(out_left))
        if result == ctypes.c_size_t(-1).value or in_left.value != 0:
            return None
        # Whatever a stateful converter still holds (none of these pages is one).
        result = self.libc.iconv(handle, None, None, ctypes.byref(out_pointer),
                                 ctypes.byref(out_left))
        if result == ctypes.c_size_t(-1).value:
            return None
        return target.raw[:capacity - out_left.value]

    def convert_skipping(self, handle, data, capacity):
        """The bytes iconv writes for data, skipping each character it refuses."""
        self.libc.iconv(handle, None, None, None, None)
        source = ctypes.create_string_buffer(data, len(data))
        target = ctypes.create_string_buffer(capacity)
        in_pointer = ctypes.c_char_p(ctypes.addressof(source))
        in_left = ctypes.c_size_t(len(data))
        out_pointer = ctypes.c_char_p(ctypes.addressof(target))
        out_left = ctypes.c_size_t(capacity)
        self.libc.iconv(handle, ctypes.byref(in_pointer), ctypes.byref(in_left),
                        ctypes.byref(out_pointer), ctypes.byref(out_left))
        return target.raw[:capacity - out_left.value]


def utf32(code_points):
    return b"".join(c.to_bytes(4, "little") for c in code_points)


def read_page(iconv, page):
    """The page's byte -> code point list and its sorted (code point, byte) pairs."""
    decoder = iconv.open("UTF-32LE", page)
    encoder = iconv.open(page, "UTF-32LE")
    skipping = iconv.open(page + "//IGNORE", "UTF-32LE")
    if decoder is None or encoder is None or skipping is None:
        for handle in (decoder, encoder, skipping):
            if handle is not None:
                iconv.close(handle)
        return None
    try:
        to_unicode = []
        for byte in range(256):
            out = iconv.convert(decoder, bytes([byte]), 16)
            if out is None or len(out) != 4:
                to_unicode.append(NO_CODE_POINT)
                continue
            code_point = int.from_bytes(out, "little")
            if code_point >= NO_CODE_POINT:
                raise ValueError(f"{page}: byte {byte:#04x} decodes beyond U+FFFE")
            to_unicode.append(code_point)
        pairs = []
        for start in range(0, UNICODE_END, RUN):
            run = [c for c in range(start, start + RUN) if not 0xD800 <= c <= 0xDFFF]
            if not run or not iconv.convert_skipping(skipping, utf32(run), 4 * RUN):
                continue
            for code_point in run:
                out = iconv.convert(encoder, utf32([code_point]), 16)
                if out is None:
                    continue
                if len(out) != 1 or code_point >= NO_CODE_POINT:
                    raise ValueError(f"{page}: U+{code_point:04X} is not one byte of the page")
                pairs.append((code_point, out[0]))
        return to_unicode, pairs
    finally:
        iconv.close(decoder)
        iconv.close(encoder)
        iconv.close(skipping)


def rows(values, per_row):
    lines = []
    for start in range(0, len(values), per_row):
        lines.append("    " + " ".join(f"{v}," for v in values[start:start + per_row]))
    return lines


def page_source(name, iconv_name, table, to_unicode, pairs):
    prefix = table[:-len("Table")]
    mapped = 256 - to_unicode.count(NO_CODE_POINT)
    lines = [f"// {name} (iconv's {iconv_name}): {mapped} bytes mapped, {len(pairs)} characters encoded.",
             f"constexpr uint16_t {prefix}Characters[256] = {{"]
    lines += rows([f"0x{c:04X}" for c in to_unicode], 8)
    lines.append("};")
    lines.append(f"constexpr ByteOfCodePoint {prefix}Bytes[{len(pairs)}] = {{")
    lines += rows([f"{{0x{c:04X}, 0x{b:02X}}}" for c, b in pairs], 4)
    lines.append("};")
    return lines


def source(tables):
    lines = [
        "// The single-byte code pages: for each, the character of every byte and the byte of every",
        "// character it holds, sorted by code point. Written by tools/generate_code_pages.py from",
        "// the GNU C library's iconv; do not edit by hand (tests/code_pages_test.py compares).",
        '#include "output/code_page_tables.h"',
        "",
        "namespace kolvo {",
        "",
        "namespace {",
        "",
        "// The tables keep their rows as written: eight bytes, or four pairs, a line.",
        "// clang-format off",
        "",
    ]
    for (name, iconv_name, table), (to_unicode, pairs) in zip(PAGES, tables):
        lines += page_source(name, iconv_name, table, to_unicode, pairs)
        lines.append("")
    lines += ["// clang-format on", "", "}  // namespace", ""]
    for (name, _, table), (_, pairs) in zip(PAGES, tables):
        prefix = table[:-len("Table")]
        lines.append(f"const CodePageTable {table} = {{{prefix}Characters, {prefix}Bytes, "
                     f"{len(pairs)}}};")
    lines += ["", "}  // namespace kolvo", ""]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--output", default=os.path.join(root, "src", "output",
                                                         "code_page_tables.cpp"))
    arguments = parser.parse_args()
    try:
        iconv = Iconv()
    except (LookupError, OSError) as error:
        print(f"generate_code_pages: {error}", file=sys.stderr)
        return 2
    tables = []
    missing = []
    for _, iconv_name, _ in PAGES:
        page = read_page(iconv, iconv_name)
        if page is None:
            missing.append(iconv_name)
        tables.append(page)
    if missing:
        print(f"generate_code_pages: iconv of glibc {iconv.version()} lacks "
              f"{', '.join(missing)}", file=sys.stderr)
        return 3
    with open(arguments.output, "w", encoding="ascii", newline="\n") as out:
        out.write(source(tables))
    print(f"generate_code_pages: wrote {arguments.output} from glibc {iconv.version()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
