"""A web service for the tests over the standard library's http.server, on
127.0.0.1 at a free port. GET /service.wsdl answers a WSDL whose
"ServiceSoap" port of "Service" points back here; every POST is recorded in
the record folder as request-N.headers (one "Name: value" a line) and
request-N.body, and answered with "XCallMainResponse" carrying
"answer:" + the byte length of the request text, or with a SOAP fault
"the service refuses" when the request text holds "please-fault".
Prints "PORT <n>" once it listens. With CERT and KEY (PEM files) it
speaks HTTPS.

usage: soap_server.py NAMESPACE RECORD_DIR [CERT KEY]
"""
import http.server
import os
import ssl
import sys
import xml.etree.ElementTree as ET

namespace, record = sys.argv[1:3]
SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
count = 0

WSDL = """<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
  xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:soap12="http://schemas.xmlsoap.org/wsdl/soap12/"
  xmlns:tns="{ns}" targetNamespace="{ns}">
  <wsdl:service name="Other">
    <wsdl:port name="ServiceSoap" binding="tns:ServiceSoap">
      <soap:address location="http://127.0.0.1:1/wrong"/>
    </wsdl:port>
  </wsdl:service>
  <wsdl:service name="Service">
    <wsdl:port name="ServiceSoap12" binding="tns:ServiceSoap12">
      <soap12:address location="http://127.0.0.1:1/wrong12"/>
    </wsdl:port>
    <wsdl:port name="ServiceSoap" binding="tns:ServiceSoap">
      <soap:address location="http://127.0.0.1:{port}/service"/>
    </wsdl:port>
  </wsdl:service>
</wsdl:definitions>
"""

ANSWER = """<?xml version="1.0" encoding="utf-8"?>
<soap:Envelope xmlns:soap="{soap}"><soap:Body>
<XCallMainResponse xmlns="{ns}"><XCallMainResult>{text}</XCallMainResult></XCallMainResponse>
</soap:Body></soap:Envelope>"""

FAULT = """<?xml version="1.0" encoding="utf-8"?>
<soap:Envelope xmlns:soap="{soap}"><soap:Body><soap:Fault>
<faultcode>soap:Server</faultcode><faultstring>the service refuses</faultstring>
</soap:Fault></soap:Body></soap:Envelope>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path != "/service.wsdl":
            self.reply(404, "<missing/>")
            return
        self.reply(200, WSDL.format(ns=namespace, port=self.server.server_address[1]))

    def do_POST(self):
        global count
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        count += 1
        base = os.path.join(record, "request-%d" % count)
        with open(base + ".headers", "w", encoding="utf-8") as f:
            for name, value in self.headers.items():
                f.write("%s: %s\n" % (name, value))
        with open(base + ".body", "wb") as f:
            f.write(body)
        text = ""
        try:
            envelope = ET.fromstring(body)
            a = envelope.find(".//{%s}XCallMain/{%s}a" % (namespace, namespace))
            text = a.text or "" if a is not None else ""
        except ET.ParseError:
            pass
        if "please-fault" in text:
            self.reply(500, FAULT.format(soap=SOAP))
        else:
            self.reply(200, ANSWER.format(soap=SOAP, ns=namespace,
                                          text="answer:%d" % len(text.encode("utf-8"))))


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
if len(sys.argv) > 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
