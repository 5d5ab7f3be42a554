"""A peer that misbehaves in one way, on 127.0.0.1 at a free port, for the
limits of the network clients. Prints "PORT <n>" once it listens; every
connection is served by a thread of its own.

  silent       accepts every connection, reads what comes and never answers
  hangup       accepts every connection and closes it without a word
  http-stall   answers an HTTP request (GET or POST) with a status line,
               headers announcing 1000 bytes, and 100 of them; then holds
               the connection open without sending more
  http-flood   answers GET or POST by the path:
                 /sized/N    N bytes with a Content-Length of N
                 /bytes/N    N bytes without a length, ended by closing
               streamed in pieces, never held whole
  ftp-stall    an FTP server that takes any login; RETR sends 100 bytes of
               the file and then nothing, STOR takes the data connection
               and never reads from it nor confirms the upload

usage: bad_server.py MODE
"""
import socket
import socketserver
import sys
import threading

mode = sys.argv[1]
PIECE = 64 * 1024
held = []  # connections kept open until the process ends


def hold(sock):
    held.append(sock)
    threading.Event().wait()


def read_request(rfile):
    """Reads an HTTP request head and its body; returns the path."""
    line = rfile.readline()
    length = 0
    while True:
        h = rfile.readline()
        if h in (b"\r\n", b"\n", b""):
            break
        name, _, value = h.decode("latin-1").partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    if length:
        rfile.read(length)
    parts = line.split()
    return parts[1].decode("latin-1") if len(parts) > 1 else "/"


def stream(wfile, total, make):
    sent = 0
    while sent < total:
        n = min(PIECE, total - sent)
        wfile.write(make(n))
        sent += n


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            getattr(self, mode.replace("-", "_"))()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def silent(self):
        while self.request.recv(PIECE):
            pass
        hold(self.request)

    def hangup(self):
        pass

    def http_stall(self):
        read_request(self.rfile)
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                         b"Content-Length: 1000\r\n\r\n" + b"<" * 100)
        self.wfile.flush()
        hold(self.request)

    def http_flood(self):
        path = read_request(self.rfile)
        _, kind, count = path.split("/")
        total = int(count)
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
        if kind == "sized":
            head += "Content-Length: %d\r\n" % total
        else:
            head += "Connection: close\r\n"
        self.wfile.write((head + "\r\n").encode("latin-1"))
        stream(self.wfile, total, lambda n: b"x" * n)

    def ftp_stall(self):
        def reply(text):
            self.wfile.write((text + "\r\n").encode("latin-1"))
            self.wfile.flush()

        reply("220 ready")
        data = None
        while True:
            line = self.rfile.readline()
            if not line:
                return
            cmd, _, arg = line.decode("latin-1").strip().partition(" ")
            cmd = cmd.upper()
            if cmd == "USER":
                reply("331 password please")
            elif cmd == "PASS":
                reply("230 logged in")
            elif cmd == "PWD":
                reply('257 "/" is the current folder')
            elif cmd == "EPSV":
                data = socket.socket()
                data.bind(("127.0.0.1", 0))
                data.listen(1)
                reply("229 Entering extended passive mode (|||%d|)" % data.getsockname()[1])
            elif cmd in ("RETR", "STOR"):
                reply("150 opening the data connection")
                conn, _ = data.accept()
                if cmd == "RETR":
                    conn.sendall(b"x" * 100)
                hold(conn)
            else:
                reply("200 ok")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
