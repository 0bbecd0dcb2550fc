#!/usr/bin/env python3
"""Adds the logo's colour and orientation metadata to a rendered PNG.

Usage: add_png_chunks.py IN.png OUT.png

The input must be an 800 x 800, 8-bit RGBA, non-interlaced PNG (what
rsvg-convert writes). The output carries, before the image data, an sRGB
chunk (perceptual intent), an eXIf chunk (orientation 1, 800 x 800) and an
XMP packet in an iTXt chunk (orientation 1). Every other ancillary chunk of
the input is dropped, so running it twice gives the same file.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
SIZE = 800
XMP_KEYWORD = b"XML:com.adobe.xmp"


def read_chunks(data):
    if not data.startswith(SIGNATURE):
        raise SystemExit("not a PNG file")
    pos = len(SIGNATURE)
    chunks = []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise SystemExit("bad CRC in chunk %r" % kind)
        chunks.append((kind, body))
        pos += 12 + length
    return chunks


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body)))


def ifd(entries, next_offset):
    # entries: (tag, type, count, value) with value already packed into 4 bytes.
    out = struct.pack(">H", len(entries))
    for tag, kind, count, value in sorted(entries):
        out += struct.pack(">HHI", tag, kind, count) + value
    return out + struct.pack(">I", next_offset)


def exif_body():
    short, long_ = 3, 4
    # Big-endian TIFF header; IFD0 straight after it at offset 8.
    ifd0_offset = 8
    ifd0_size = 2 + 2 * 12 + 4
    exif_ifd_offset = ifd0_offset + ifd0_size
    ifd0 = ifd([
        (0x0112, short, 1, struct.pack(">HH", 1, 0)),              # Orientation: top-left
        (0x8769, long_, 1, struct.pack(">I", exif_ifd_offset)),    # Exif IFD
    ], 0)
    exif_ifd = ifd([
        (0xA002, long_, 1, struct.pack(">I", SIZE)),               # PixelXDimension
        (0xA003, long_, 1, struct.pack(">I", SIZE)),               # PixelYDimension
    ], 0)
    return b"MM\x00\x2a" + struct.pack(">I", ifd0_offset) + ifd0 + exif_ifd


def xmp_body():
    packet = (
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        '  <rdf:Description rdf:about=""\n'
        '    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"\n'
        '    xmlns:exif="http://ns.adobe.com/exif/1.0/">\n'
        '   <tiff:Orientation>1</tiff:Orientation>\n'
        '   <exif:PixelXDimension>%d</exif:PixelXDimension>\n'
        '   <exif:PixelYDimension>%d</exif:PixelYDimension>\n'
        '  </rdf:Description>\n'
        ' </rdf:RDF>\n'
        '</x:xmpmeta>\n' % (SIZE, SIZE))
    # Keyword, then compression flag and method (none), empty language tag
    # and empty translated keyword, then the UTF-8 text.
    return XMP_KEYWORD + b"\x00\x00\x00" + b"\x00" + b"\x00" + packet.encode("utf-8")


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        chunks = read_chunks(f.read())

    kind, ihdr = chunks[0]
    if kind != b"IHDR":
        raise SystemExit("IHDR is not the first chunk")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if (width, height, depth, colour, interlace) != (SIZE, SIZE, 8, 6, 0):
        raise SystemExit("expected an 800x800 8-bit RGBA non-interlaced PNG, got "
                         "%dx%d depth %d colour type %d interlace %d"
                         % (width, height, depth, colour, interlace))

    # Keep only the image data; the renderer's own ancillary chunks (such as
    # a background colour) say nothing the logo needs.
    kept = [(k, b) for k, b in chunks[1:] if k in (b"IDAT", b"IEND")]

    out = SIGNATURE + chunk(b"IHDR", ihdr)
    out += chunk(b"sRGB", b"\x00")  # rendering intent 0: perceptual
    out += chunk(b"eXIf", exif_body())
    out += chunk(b"iTXt", xmp_body())
    for k, b in kept:
        out += chunk(k, b)
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
