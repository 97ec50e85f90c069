#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/) from the input format's edge
cases. Run it again after changing a case; the files are kept in the repository."""
import base64
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = {'y': 0, 'n': 1, 'a': 2, 'Y': 3}


def parser_case(data, delimiter=',', quote="'", escape='!', eol=None, comment='', ctrl_z=False,
                chunk=0, disk=True, separator=b'', keys='yyyy', capacity=0, run=(0, 0, 0),
                record_end=0, header=False, formats=0, csv=False, breaks=0, strict=False):
    """The parser target's input: 18 header bytes, the separator, the input bytes. record_end: 0
    CR LF, 1 LF, 2 none; breaks (with csv): 0 refuse, 1 space, 2 keep."""
    header_record = header
    flags = len(comment) | (4 if ctrl_z else 0) | (chunk << 3) | (0 if disk else 0x40)
    flags |= 0x80 if run[0] else 0
    comment_bytes = (comment.encode('latin-1') + b'\0\0\0')[:3]
    key_byte = sum(KEYS[k] << (2 * i) for i, k in enumerate(keys))
    byte = lambda c: 0 if c is None else ord(c)
    header = bytes([byte(delimiter), byte(quote), byte(escape), byte(eol), flags]) + comment_bytes
    header += bytes([len(separator), key_byte]) + struct.pack('>H', capacity)
    length, filler, where = run
    header += bytes([length, filler]) + struct.pack('>H', where)
    header += bytes([record_end | (4 if header_record else 0) | (formats << 3)])
    header += bytes([(1 if csv else 0) | (breaks << 1) | (8 if strict else 0)])
    return header + separator + data


def before_csv(data):
    """An input of the 17 header bytes the target had before byte 17 (the reading of quotes and
    --strict) was added: the same case with that byte 0."""
    return data[:17] + b'\0' + data[17:]


PARSER = {
    'plain': parser_case(b'a,b,c\r\n,,\r\na,b,\r\n,a\r\n', separator=b'|', capacity=9),
    'quotes': parser_case(b"'a,b',c\r\nab'c,d\r\n 'a,b'\r\n'a''b',c\r\n'a'''b',c\r\n'ab'cd,ef\r\n"
                          b"'ab'c'\r\n'',x\r\n''x,y\r\n'abc\r\n", keys='aaaa', capacity=40),
    'escapes': parser_case(b"a!,b,c\r\n!'a',b\r\na!!b,c\r\n'a!'b',c\r\n'a'!b',c\r\nab!\r\n!\r\n",
                           separator=b' - ', keys='yyyy', capacity=33),
    'comments': parser_case(b'#x,y\r\na,b\r\n#z\r\nc,d\r\n #x\r\n#x', comment='#', chunk=1,
                            capacity=17),
    'rem': parser_case(b'REM hi,there\r\nREx,y\r\nRE,y\r\nRX,y\r\nRE\nx\r\nRE', comment='REM',
                       keys='aaaa', capacity=25),
    'eol': parser_case(b"a,b;c,d;e,f;;a;;b;'a;b',c;", eol=';', keys='YYYY', capacity=12),
    'ctrl_z': parser_case(b'a,b\x1a\x1a\r\nab,c\x1a\x1ade,f\x1a\x1a\x1ag,h\x1a', chunk=3,
                          capacity=30),
    'ctrl_z_data': parser_case(b'\x1a\r\na\x1a\x1a\x1a', ctrl_z=True, chunk=2, capacity=3),
    'field_count_no': parser_case(b'a,b\r\nc\r\nd,e\r\n', keys='nnnn'),
    'empty_lines': parser_case(b'\r\n\r\na,b\r\n\r\n\r\nc\r\n\n\r', keys='yyyy', capacity=5),
    'zero_bytes': parser_case(b'a\0b,\0\r\n\0,x\r\n', separator=b'\xff\xfe', capacity=7),
    'no_quote': parser_case(b"'a,b'\r\n", quote=None, capacity=4),
    'tabs': parser_case(b'x\ty\tz\r\n1\t22\t333\r\n', delimiter='\t', quote='"', escape=None,
                        separator=b'::', chunk=4, capacity=14),
    'long_field': parser_case(b'short,y\r\nw,z\r\n', capacity=1500, run=(0x3f, ord('w'), 8)),
    'over_long': parser_case(b"x,'\r\nab\r\n", capacity=400, run=(0x48, ord('q'), 3), chunk=7),
    'many_fields': parser_case(b'a,b\r\nc\r\n', keys='yaaa', run=(0x80 | 30, ord(','), 5)),
    'record_end_lf': parser_case(b'a,b\r\ncc,d\r\n', separator=b'|', record_end=1, capacity=9),
    'record_end_none': parser_case(b'a,b\r\ncc,\r\n', record_end=2, capacity=5, chunk=3),
    'formats': parser_case(b'-37.00,ab,+5\r\n1,,-\r\n22,c,7\r\n', formats=5, capacity=20),
    'formats_wide': parser_case(b'x,-1\r\ny,2\r\n', formats=9, separator=b' | ', capacity=14,
                                run=(0x3f, ord('w'), 3)),
    'header_mark': parser_case(b'\xef\xbb\xbfid,name\r\n1,ab\r\n22\r\n', header=True, keys='yyyy',
                               capacity=6),
    'separator_32': parser_case(b'a,b\r\n\r\nccc,\r\n', separator=b'0123456789abcdef' * 2,
                                capacity=70, chunk=6),
    # Found by fuzzing, kept byte for byte: delimiter LF, quote ', escape a, end-of-line byte b,
    # comment prefix 'ab, Ctrl-Z as data, a 3-byte separator; once its escape byte is dropped, a
    # field holds the 16 bytes that once marked field boundaries in the target's field dump.
    'field_holds_old_mark': before_csv(base64.b64decode(
        'CidhYicnYWInYycN9tgnLAonJ/79AQL79wUGBwgJ8PHy82H0YwpiJycNJxcseGMNCg==')),
    'csv_space': parser_case(b"a,'b''c','d\r\ne'\r\n'''',x,'y\nz\r'\r\n''x,y\r\n'\r\n'",
                             csv=True, breaks=1, keys='aaaa', separator=b'|', capacity=30),
    'csv_keep': parser_case(b"'a\r\nb',c\r\n'ab'cd,ef\r\n'g\r\n", csv=True, breaks=2, chunk=3,
                            capacity=12),
    'csv_refuse': parser_case(b"a,'b''c'\r\nd,'e\nf'\r\n", csv=True, capacity=8),
    'csv_never_closes': parser_case(b"a,b\r\nc,'d\r\ne,f\r\n", csv=True, breaks=1),
    'strict': parser_case(b"a,b\r\n'c\r\nd\r\n", strict=True, keys='yyyy'),
    'strict_header': parser_case(b'\r\n\r\n', header=True, strict=True),
}

# The command-line target: arguments separated by zero bytes; an argument that starts with 0x01
# is the rest repeated to 300 bytes or more.
CLI = {
    'usage': [b'-?'],
    'help': [b'/help'],
    'long_help': [b'in.csv', b'-s0123456789abcdef0123456789abcdef!', b'--help', b'-z'],
    'version': [b'-s', b'--help', b'--version', b'--layout'],
    'convert': [b'in.csv', b'out.dat', b'-k', b'-s" | "', b'-w'],
    'percent_name': [b'%d%s%n%x.csv', b'out', b'-k'],
    'percent_option': [b'-%d%s%n', b'in.csv'],
    'percent_third': [b'a', b'b', b'%s%s%s%n'],
    'long_name': [b'\x01%s-name-', b'out', b'-t'],
    'long_directory_target': [b'\x01%n/', b'd', b'-k', b'-w'],
    'empty_arguments': [b'', b'', b'-k'],
    'lone_prefixes': [b'-', b'/', b'in.csv'],
    'separate_values': [b'in.csv', b'd', b'-d', b'-', b'-s', b'-x', b'-c', b'#', b'-e', b'/'],
    'parse_only': [b'-p', b'in.csv', b'-d;', b'-c%%%'],
    'separator_overflow': [b'in.csv', b'o', b'-k', b'-s0123456789abcdef0123456789abcdef', b'-s%d'],
    'two_delimiters': [b'in.csv', b'o', b'-k', b'-t'],
    'value_missing': [b'in.csv', b'o', b'-k', b'-s'],
    'layouts': [b'in.csv', b'o', b'-k', b'--layout=in.csv', b'--write-layout', b'%s.csv'],
    'layout_twice': [b'--layout=%d', b'--layout', b'x', b'in.csv', b'-p', b'-k'],
    'record_format': [b'in.csv', b'o', b'-k', b'--record-end', b'lf', b'--header'],
    'record_format_bad': [b'--record-end=%s%n', b'in.csv', b'o', b'-k', b'--header=x'],
    'record_end_control_bytes': [b'--record-end=%s%n\x10in.csv', b'o', b'-k', b'--header=x'],
    'csv': [b'in.csv', b'o', b'-k', b'--csv', b'--field-breaks=space', b'--strict'],
    'csv_needs': [b'in.csv', b'o', b'-k', b'--field-breaks', b'keep', b'--csv', b'-q'],
}

# The layout target: a byte choosing the separator's length (bits 0-1) and the read size (bits
# 2-4), then the layout file.
LAYOUT = {
    'plain': b'\x00column,start,length\r\nid,0,3\r\nname,3,2\r\nx,5,1\r\n',
    'separator': b'\x03column,start,length\r\nid,0,4\r\nname,7,3\r\nx,13,2\r\n',
    'one_based_lf': b'\x05column,start,length\nid,1,3\nname,5,2\nx,8,1',
    'quoted': b'\x08"length","column",start,note\r\n3,"a,b",0,\r\n2,"say ""hi""\r\nthere",3,x\r\n'
              b'1,"",5,"y"\r\n',
    'too_narrow': b'\x00column,start,length\r\nid,0,1\r\nname,1,1\r\n',
    'broken': b'\x01column,start,length\r\nid,0,3\r\nname,5,2\r\n',
    'cr_rows': b'\x02column,start,length\rid,0,3\rname,5,2\rx,9,1\r',
    'align_fill': b'\x00column,start,length,fill,align\r\nid,0,3,0,right\r\nname,3,2,",",\r\n'
                  b'x,5,1,,left\r\n',
}

# The UTF-8 target: the bytes to read. Each kind of fault, the boundaries of each length, and
# faults at the end of the bytes.
UTF8 = {
    'text': 'Łódź, ř, ś, e\u0301, 日本, \U0001F600'.encode('utf-8'),
    'boundaries': b'\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf'
                  b'\xf0\x90\x80\x80\xf4\x8f\xbf\xbf',
    'overlong': b'\xc0\x80a\xc1\xbfb\xe0\x80\x80c\xe0\x9f\xbfd\xf0\x80\x80\x80e\xf0\x8f\xbf\xbf',
    'surrogates': b'\xed\xa0\x80\xed\xbf\xbf\xed\xa0\xbd\xed\xb8\x80',
    'too_large': b'\xf4\x90\x80\x80\xf5\x80\x80\x80\xf7\xbf\xbf\xbf\xf8\x88\x80\x80\x80\xff',
    'stray_and_missing': b'\x80\xbf\xc3A\xe2\x82A\xf0\x9f\x98A\xc3\xa9\xa9',
    'truncated': b'abc\xf0\x9f\x98',
    'truncated_short': b'\xe2\x82',
}


def write(target, cases):
    directory = os.path.join(HERE, 'corpus', target)
    os.makedirs(directory, exist_ok=True)
    for name, data in cases.items():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)


write('parser', PARSER)
write('command_line', {name: b'\0'.join(args) for name, args in CLI.items()})
write('layout', LAYOUT)
write('utf8', UTF8)
