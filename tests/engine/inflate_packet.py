#!/usr/bin/python3
"""Expands a site packet: a 4-byte little-endian size, then one zlib stream.

Usage: inflate_packet.py PACKET OUT
Writes the expanded bytes to OUT; fails when the stream is damaged, is
followed by anything, or does not expand to the size in front of it.
"""
import struct
import sys
import zlib


def main(packet, out):
    with open(packet, "rb") as f:
        data = f.read()
    if len(data) < 4:
        sys.exit("packet shorter than its size field")
    (size,) = struct.unpack("<I", data[:4])
    d = zlib.decompressobj()
    body = d.decompress(data[4:]) + d.flush()
    if not d.eof:
        sys.exit("the zlib stream does not end")
    if d.unused_data:
        sys.exit("bytes after the zlib stream")
    if len(body) != size:
        sys.exit("expanded to %d bytes, the size field says %d" % (len(body), size))
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
