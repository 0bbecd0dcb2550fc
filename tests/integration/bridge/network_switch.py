#!/usr/bin/env python3
"""The network between the program and the stand-in of the hosted web app.

Forwards every connection to the stand-in's port unchanged. While the flag
file exists, new connections are closed unanswered, which the web view sees
as a network failure (a proxy that answers with an error status would still
count as an answer). Prints its port on the first line of standard output and
ends when its standard input closes.

Usage: network_switch.py <stand-in port> <flag file>
"""

import os
import socket
import sys
import threading


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve(client, target, flag):
    if os.path.exists(flag):
        client.close()
        return
    try:
        upstream = socket.create_connection(("127.0.0.1", target))
    except OSError:
        client.close()
        return
    back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
    back.start()
    pump(client, upstream)
    back.join()
    client.close()
    upstream.close()


def main():
    target, flag = int(sys.argv[1]), sys.argv[2]
    server = socket.create_server(("127.0.0.1", 0))
    print(server.getsockname()[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    while True:
        client, _ = server.accept()
        threading.Thread(target=serve, args=(client, target, flag), daemon=True).start()


if __name__ == "__main__":
    main()
