"""A mail server for the tests on aiosmtpd, on 127.0.0.1 at a free port. It
prints "PORT <n>" once it listens and keeps every mail it accepts in the
output folder:

  mail-N.eml   the bytes of the DATA phase as received (dot-stuffing undone
               by the server, as any server does)
  mail-N.json  {"mail_from": ..., "rcpt_tos": [...], "login": user or null,
                "tls": true when the mail came over TLS,
                "headers": [[name, decoded value], ...],  (every header, in order)
                "body": text of the first text/plain part, decoded,
                "parts": [{"name": file name or null, "type": content type,
                           "data": base64 of the decoded bytes}, ...]}
                (parts: every leaf part of a multipart mail)

  mail-N/      the same as plain files, for readers without JSON:
                 envelope     "MAIL FROM:<a>", then "RCPT TO:<b>" a line each,
                              then "LOGIN name" when the client logged in and
                              "TLS" when the mail came over TLS
                 raw.eml      as above
                 headers      "Name: decoded value" a line, in order
                 body         the text of the first text/plain part, UTF-8
                 part-K.name  the file name of leaf part K (from 1; empty
                              when it has none), part-K.type its content type,
                              part-K.data its decoded bytes (multipart only)

N counts from 1. Both forms are complete (renamed into place) before the
server answers the DATA phase, so a client that got its "250" finds them.

Recipients whose address holds "reject" are refused with
"550 5.1.1 User unknown"; those holding "busy" get "421 4.3.2 Service not
available, closing channel", as from a server going down. A mail to a
recipient holding "nodata" is refused after its data with
"554 5.6.0 Message refused".

usage: smtp_sink.py OUT_DIR [--mode plain|starttls|tls] [--cert PEM --key PEM]
                            [--user NAME --password TEXT] [--no-auth]
                            [--idle SECONDS] [--hold N] [--discard]
                            [--hangup N,M,...]
  --mode plain     no TLS (the default)
  --mode starttls  STARTTLS offered and required before MAIL
  --mode tls       TLS from the first byte (implicit TLS)
  --cert, --key    the server certificate and its key, for starttls and tls
  --user, --password
                   AUTH PLAIN and LOGIN are offered (after TLS only) and this
                   login is accepted; any other gets "535 5.7.8 ..."
  --no-auth        AUTH is never offered, even with --user
  --idle SECONDS   a connection idle this long is closed (default 300)
  --hold N         at the N-th message's data the server writes "held N" into
                   OUT_DIR/held and answers (and keeps the mail, numbered
                   after those kept meanwhile) only once a file
                   OUT_DIR/release exists; other connections go on
  --discard        mails are accepted and kept nowhere (for timing a sender)
  --hangup N,M,... the connections of these numbers (from 1, in the order
                   they come) are closed at once without a word
Without --user AUTH is not offered either.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("out")
parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--no-auth", action="store_true")
parser.add_argument("--idle", type=float, default=300)
parser.add_argument("--hold", type=int, default=0)
parser.add_argument("--discard", action="store_true")
parser.add_argument("--hangup", default="")
args = parser.parse_args()

os.makedirs(args.out, exist_ok=True)
offer_auth = bool(args.user) and not args.no_auth


def decoded(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    headers = [[k, str(v)] for k, v in msg.items()]
    body = None
    parts = []
    leaves = list(msg.walk()) if msg.is_multipart() else [msg]
    for part in leaves:
        if part.is_multipart():
            continue
        data = part.get_payload(decode=True) or b""
        name = part.get_filename()
        if body is None and name is None and part.get_content_type() == "text/plain":
            body = part.get_content()
        if msg.is_multipart():
            parts.append({"name": name, "type": part.get_content_type(),
                          "data": base64.b64encode(data).decode("ascii")})
    return headers, body, parts


class Handler:
    def __init__(self):
        self.count = 0    # messages whose data arrived
        self.written = 0  # messages kept, numbered in the order they were kept

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        # aiosmtpd offers AUTH after TLS even when it has no login to check.
        session.host_name = hostname
        if offer_auth:
            return responses
        return [r for r in responses if not r[4:].startswith("AUTH")]

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if "reject" in address:
            return "550 5.1.1 User unknown"
        if "busy" in address:
            return "421 4.3.2 Service not available, closing channel"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if any("nodata" in r for r in envelope.rcpt_tos):
            return "554 5.6.0 Message refused"
        if self.count == args.hold:
            with open(os.path.join(args.out, "held.tmp"), "w") as f:
                f.write("held %d\n" % self.count)
            os.replace(os.path.join(args.out, "held.tmp"), os.path.join(args.out, "held"))
            while not os.path.exists(os.path.join(args.out, "release")):
                await asyncio.sleep(0.02)
        if args.discard:
            return "250 OK"
        raw = envelope.original_content
        self.written += 1
        base = os.path.join(args.out, "mail-%d" % self.written)
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        headers, body, parts = decoded(raw)
        auth = session.auth_data if session.authenticated else None
        login = auth.login if isinstance(auth, LoginPassword) else None
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": login.decode("utf-8") if isinstance(login, bytes) else login,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "headers": headers,
            "body": body,
            "parts": parts,
        }
        self.write_folder(base, raw, record, parts)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 OK"


    @staticmethod
    def write_folder(base, raw, record, parts):
        tmp = base + ".tmp"
        os.makedirs(tmp)
        lines = ["MAIL FROM:<%s>" % record["mail_from"]]
        lines += ["RCPT TO:<%s>" % r for r in record["rcpt_tos"]]
        if record["login"] is not None:
            lines.append("LOGIN %s" % record["login"])
        if record["tls"]:
            lines.append("TLS")

        def put(name, data):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

        put("envelope", "".join(l + "\n" for l in lines))
        put("raw.eml", raw)
        put("headers", "".join("%s: %s\n" % (k, v) for k, v in record["headers"]))
        put("body", record["body"] or "")
        for k, part in enumerate(parts, 1):
            put("part-%d.name" % k, part["name"] or "")
            put("part-%d.type" % k, part["type"])
            put("part-%d.data" % k, base64.b64decode(part["data"]))
        os.replace(tmp, base)


def authenticator(server, session, envelope, mechanism, auth_data):
    if (isinstance(auth_data, LoginPassword)
            and auth_data.login == args.user.encode("utf-8")
            and auth_data.password == (args.password or "").encode("utf-8")):
        return AuthResult(success=True, auth_data=auth_data)
    return AuthResult(success=False, handled=False)


def tls_context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(args.cert, args.key)
    return ctx


handler = Handler()


hangups = {int(n) for n in args.hangup.split(",") if n}
connections = 0


class Hangup(asyncio.Protocol):
    def connection_made(self, transport):
        transport.close()


def make_server():
    global connections
    connections += 1
    if connections in hangups:
        return Hangup()
    # Over implicit TLS the whole connection is encrypted: AUTH may come at once.
    kw = dict(hostname="sink.test", decode_data=False, auth_require_tls=args.mode != "tls",
              timeout=args.idle)
    if offer_auth:
        kw["authenticator"] = authenticator
    if args.mode == "starttls":
        kw["tls_context"] = tls_context()
        kw["require_starttls"] = True
    return SMTP(handler, **kw)


async def main():
    loop = asyncio.get_running_loop()
    ssl_ctx = tls_context() if args.mode == "tls" else None
    server = await loop.create_server(make_server, "127.0.0.1", 0, ssl=ssl_ctx)
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
