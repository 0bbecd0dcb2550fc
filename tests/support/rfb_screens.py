#!/usr/bin/env python3
"""Plugs and unplugs the screens of a TigerVNC X server, as a cable would.

    rfb_screens.py PORT WxH+X+Y [WxH+X+Y ...]

Connects to Xvnc's RFB port and sends one SetDesktopSize message with one
rectangle per screen; Xvnc then adds or removes its RandR outputs (VNC-0,
VNC-1, ... in rectangle order) and the desktop covers them all. Exits 0 once
the server has answered the request."""
import re
import socket
import struct
import sys


def read_exactly(sock, count):
    # Into one buffer: a whole frame of a wide desktop is tens of megabytes.
    data = bytearray(count)
    view = memoryview(data)
    got = 0
    while got < count:
        n = sock.recv_into(view[got:], count - got)
        if not n:
            raise ConnectionError("the server closed the connection")
        got += n
    return bytes(data)


def main():
    port = int(sys.argv[1])
    screens = []
    for text in sys.argv[2:]:
        m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", text)
        if not m:
            sys.exit("not a screen: %s (want WxH+X+Y)" % text)
        w, h, x, y = map(int, m.groups())
        screens.append((x, y, w, h))
    if not screens:
        sys.exit("at least one screen is needed")
    width = max(x + w for x, y, w, h in screens)
    height = max(y + h for x, y, w, h in screens)

    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        read_exactly(sock, 12)                        # server version
        sock.sendall(b"RFB 003.008\n")
        count = read_exactly(sock, 1)[0]
        types = read_exactly(sock, count)
        if 1 not in types:
            sys.exit("the server wants authentication")
        sock.sendall(bytes([1]))                      # security type None
        if struct.unpack(">I", read_exactly(sock, 4))[0] != 0:
            sys.exit("the server refused the connection")
        sock.sendall(bytes([1]))                      # ClientInit, shared
        fb_w, fb_h = struct.unpack(">HH", read_exactly(sock, 4))
        read_exactly(sock, 16)                        # pixel format
        name_length = struct.unpack(">I", read_exactly(sock, 4))[0]
        read_exactly(sock, name_length)
        # SetEncodings: raw, and ExtendedDesktopSize so the server takes resizes.
        sock.sendall(struct.pack(">BBHii", 2, 0, 2, 0, -308))
        sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, fb_w, fb_h))
        message = struct.pack(">BBHHBB", 251, 0, width, height, len(screens), 0)
        for number, (x, y, w, h) in enumerate(screens):
            message += struct.pack(">IHHHHI", number + 1, x, y, w, h, 0)
        sock.sendall(message)
        # Wait for the server's ExtendedDesktopSize answer (reason 1: this
        # client asked), skipping framebuffer updates.
        sock.settimeout(5)
        while True:
            kind = read_exactly(sock, 1)[0]
            if kind != 0:
                continue
            read_exactly(sock, 1)
            rects = struct.unpack(">H", read_exactly(sock, 2))[0]
            for _ in range(rects):
                x, y, w, h, encoding = struct.unpack(">HHHHi", read_exactly(sock, 12))
                if encoding == -308:
                    n = read_exactly(sock, 4)[0]
                    read_exactly(sock, 16 * n)
                    if x == 1:
                        if y != 0:
                            sys.exit("the server refused the layout (status %d)" % y)
                        return
                elif encoding == 0:
                    read_exactly(sock, w * h * 4)
                else:
                    sys.exit("unexpected encoding %d" % encoding)


if __name__ == "__main__":
    main()
