"""A pass-through between a database client and its real server, on
127.0.0.1 at a free port, that writes what each client asks of the server
to the events file, so that a test can count the statements a run sends.
Prints "PORT <n>" once it listens. Each line of the events file:

  CONNECT          a client connected
  QUERY <text>     a statement sent as text (PostgreSQL simple query,
                   MariaDB COM_QUERY)
  PREPARE <text>   a statement parsed or prepared (PostgreSQL Parse, of a
                   named or the unnamed statement; MariaDB COM_STMT_PREPARE)
  EXECUTE [<text>] a prepared or parsed statement run (PostgreSQL Execute,
                   with the text of the statement it runs; MariaDB
                   COM_STMT_EXECUTE, without)

Line breaks inside a text are written as blanks. TLS is refused, so that
the traffic can be read: PostgreSQL's SSL and GSS requests are answered
"no", and MariaDB's greeting loses its SSL capability.

usage: sql_counter.py postgre|mysql SERVER_HOST SERVER_PORT EVENTS
"""
import socket
import struct
import sys
import threading

kind, server_host, server_port, events = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
lock = threading.Lock()


def note(line):
    with lock:
        with open(events, "a", encoding="utf-8") as f:
            f.write(line.replace("\r", " ").replace("\n", " ") + "\n")


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def text_of(body):
    return body.split(b"\0", 1)[0].decode("utf-8", "replace")


def pg_client(client, server):
    # Untyped messages until the startup message: SSL and GSS requests are
    # refused here, the startup message goes on.
    while True:
        head = read_exact(client, 8)
        length, code = struct.unpack("!II", head)
        rest = read_exact(client, length - 8)
        if code in (80877103, 80877104):
            client.sendall(b"N")
            continue
        server.sendall(head + rest)
        break
    # The texts of the parsed statements by name, and of the portals bound
    # to them, so that each execution is written with its text.
    statements, portals = {}, {}
    while True:
        head = read_exact(client, 5)
        kind_byte = head[:1]
        length = struct.unpack("!I", head[1:])[0]
        body = read_exact(client, length - 4)
        if kind_byte == b"Q":
            note("QUERY " + text_of(body))
        elif kind_byte == b"P":
            name_end = body.index(b"\0")
            statements[body[:name_end]] = text_of(body[name_end + 1:])
            note("PREPARE " + statements[body[:name_end]])
        elif kind_byte == b"B":
            portal_end = body.index(b"\0")
            name_end = body.index(b"\0", portal_end + 1)
            portals[body[:portal_end]] = statements.get(body[portal_end + 1:name_end], "")
        elif kind_byte == b"E":
            note(("EXECUTE " + portals.get(body[:body.index(b"\0")], "")).rstrip())
        server.sendall(head + body)


def my_packet(sock):
    head = read_exact(sock, 4)
    length = head[0] | head[1] << 8 | head[2] << 16
    return head, read_exact(sock, length)


def my_client(client, server):
    while True:
        head, body = my_packet(client)
        # A command starts a new exchange: its sequence number is 0.
        if head[3] == 0 and body:
            command = body[0]
            if command == 0x03:
                note("QUERY " + body[1:].decode("utf-8", "replace"))
            elif command == 0x16:
                note("PREPARE " + body[1:].decode("utf-8", "replace"))
            elif command == 0x17:
                note("EXECUTE")
        server.sendall(head + body)


def my_greeting(server, client):
    head, body = my_packet(server)
    # protocol version, server version text, thread id, 8 bytes of the
    # scramble and a filler, then the lower capability flags.
    at = body.index(b"\0", 1) + 1 + 4 + 9
    flags = struct.unpack("<H", body[at:at + 2])[0] & ~0x0800
    body = body[:at] + struct.pack("<H", flags) + body[at + 2:]
    client.sendall(head + body)


def serve(client):
    note("CONNECT")
    server = socket.create_connection((server_host, server_port))
    try:
        if kind == "mysql":
            my_greeting(server, client)
        threading.Thread(target=pump, args=(server, client), daemon=True).start()
        (pg_client if kind == "postgre" else my_client)(client, server)
    except (EOFError, OSError, ValueError):
        pass
    finally:
        for s in (client, server):
            try:
                s.close()
            except OSError:
                pass


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print("PORT %d" % listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
