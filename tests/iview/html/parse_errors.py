# Prints the parse errors html5lib finds in a page, one code a line.
import sys

import html5lib

data = open(sys.argv[1], "rb").read()
if data.startswith(b"\xff\xfe"):
    text = data[2:].decode("utf-16-le")
else:
    text = data.decode("cp1252")
parser = html5lib.HTMLParser()
parser.parse(text)
for _pos, code, _vars in parser.errors:
    print(code)
