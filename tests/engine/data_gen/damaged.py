#!/usr/bin/python3
"""Damaged Excel 97-2003 workbooks for the tests of the workbook reader.

  damaged.py KIND OUT   writes a small workbook with xlwt, then damages it

KIND is one of
  directory  the compound file's first directory sector is set to 0, so the
             directory is read from the workbook stream: FreeXL 1.0.6 then
             reads past a stack buffer while it converts a sheet name
  footer     the length of the first FOOTER record is set to 0x80: FreeXL
             1.0.6 follows it to an address outside its buffers and crashes
  cut        the file is cut in half
"""
import struct
import sys

import xlwt

WORKBOOK_STREAM = 512  # xlwt writes the workbook stream from the first sector on
FOOTER = 0x0015


def workbook():
    import io
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Data")
    for r, row in enumerate([["Code", "Name", "Qty"], ["A", "Ay", 1], ["B", "Bee", 2.5]]):
        for c, v in enumerate(row):
            ws.write(r, c, v)
    out = io.BytesIO()
    wb.save(out)
    return bytearray(out.getvalue())


def record_at(data, kind):
    off = WORKBOOK_STREAM
    while off + 4 <= len(data):
        rtype, length = struct.unpack_from("<HH", data, off)
        if rtype == kind:
            return off
        off += 4 + length
    sys.exit("no record %#06x" % kind)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = workbook()
    if kind == "directory":
        struct.pack_into("<I", data, 48, 0)
    elif kind == "footer":
        struct.pack_into("<H", data, record_at(data, FOOTER) + 2, 0x80)
    elif kind == "cut":
        data = data[: len(data) // 2]
    else:
        sys.exit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
