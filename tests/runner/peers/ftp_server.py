"""An FTP server for the tests: one user with a password over a root folder,
on 127.0.0.1 at a free port. Prints "PORT <n>" once it listens; every
connection adds a line "CONNECT" and every command a line "CMD <command>"
(the argument of PASS left out) to the events file.

usage: ftp_server.py ROOT USER PASSWORD EVENTS
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, events = sys.argv[1:5]


def note(line):
    with open(events, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Handler(FTPHandler):
    def on_connect(self):
        note("CONNECT")

    def pre_process_command(self, line, cmd, arg):
        note("CMD " + (cmd if cmd == "PASS" else line))
        return super().pre_process_command(line, cmd, arg)


authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.banner = "test server ready"
# A refused login answers at once instead of after the default 3 seconds.
Handler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.socket.getsockname()[1], flush=True)
server.serve_forever(handle_exit=True)
