#!/usr/bin/env python3
"""Plugs and unplugs the screens of a TigerVNC X server, as a cable would.

    rfb_screens.py SOCKET WxH+X+Y [WxH+X+Y ...]

Connects to Xvnc's RFB Unix socket (its -rfbunixpath) and sends one SetDesktopSize message with one
rectangle per screen; Xvnc then adds or removes its RandR outputs (VNC-0,
VNC-1, ... in rectangle order) and the desktop covers them all. Exits 0 once
the server has answered the request."""
import re
import socket
import struct
import sys


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("the server closed the connection")
        data += chunk
    return data


def main():
    path = sys.argv[1]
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

    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(10)
        sock.connect(path)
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
