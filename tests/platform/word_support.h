#pragma once
// What the Word tests share: the templates made by the python-docx script
// beside the fill tests, a reader of filled documents (python-docx again),
// a package check, and the office suite's PDF of a document with its page
// count and its text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/Process.h"
#include "tests/support/SourceTree.h"

namespace wordtest {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool HavePythonDocx() {
  static const bool have = std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0;
  return have;
}

inline bool HaveOffice() {
  static const bool have = std::system("command -v soffice >/dev/null && command -v pdfinfo >/dev/null") == 0;
  return have;
}

// The templates, made once per test program into a folder of its own.
inline std::string Templates() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/qn-word-templates-XXXXXX";
    const char* d = mkdtemp(tmpl);
    const std::string folder = std::string(d ? d : "/tmp") + "/";
    const auto script = qntest::SourceTree() / "tests" / "documents" / "word" / "make_templates.py";
    const TProcessResult r = RunProcess("/usr/bin/python3", {script.string(), folder});
    if (r.ExitCode != 0) ADD_FAILURE() << r.StdErr;
    return folder;
  }();
  return dir;
}

inline std::string Python(const std::string& program, const std::string& arg) {
  const TProcessResult r = RunProcess("/usr/bin/python3", {"-c", program, arg});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  return r.StdOut;
}

// The document as python-docx reads it: the body in order, "P text" per
// paragraph ("P <page>" before a paragraph holding a page break), "T" per
// table and "R a|b|c" per row.
inline std::string ReadBack(const std::string& docx) {
  return Python(R"(import sys, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
def text(e):
    return ''.join('\t' if x.tag == qn('w:tab') else (x.text or '') for x in e.iter(qn('w:t'), qn('w:tab')))
for b in d.element.body.iterchildren():
    if b.tag == qn('w:p'):
        brk = any(br.get(qn('w:type')) == 'page' for br in b.iter(qn('w:br')))
        print(('P <page> ' if brk else 'P ') + text(b))
    elif b.tag == qn('w:tbl'):
        print('T')
        for tr in b.iter(qn('w:tr')):
            cells = []
            for tc in tr.iter(qn('w:tc')):
                cells.append('/'.join(text(p) for p in tc.iter(qn('w:p'))))
            print('R ' + '|'.join(cells))
)",
                docx);
}

// Every XML part well-formed, every part's content type known, every
// internal relationship's target present: "ok" or the faults.
inline std::string CheckPackage(const std::string& docx) {
  return Python(R"(import sys, zipfile, posixpath
from xml.dom import minidom
z = zipfile.ZipFile(sys.argv[1])
names = set(z.namelist())
faults = []
ct = minidom.parseString(z.read('[Content_Types].xml'))
defaults = {e.getAttribute('Extension').lower() for e in ct.getElementsByTagName('Default')}
overrides = {e.getAttribute('PartName') for e in ct.getElementsByTagName('Override')}
for n in names:
    if n.endswith('/'):
        continue
    if n.endswith('.xml') or n.endswith('.rels'):
        try:
            minidom.parseString(z.read(n))
        except Exception as e:
            faults.append('malformed ' + n)
    if '/' + n not in overrides and n.rsplit('.', 1)[-1].lower() not in defaults:
        faults.append('no content type ' + n)
for n in names:
    if not n.endswith('.rels'):
        continue
    base = posixpath.dirname(posixpath.dirname(n))
    for r in minidom.parseString(z.read(n)).getElementsByTagName('Relationship'):
        if r.getAttribute('TargetMode') == 'External':
            continue
        t = r.getAttribute('Target')
        p = t[1:] if t.startswith('/') else posixpath.normpath(posixpath.join(base, t))
        if p not in names:
            faults.append('missing ' + p + ' of ' + n)
print('ok' if not faults else ' '.join(sorted(faults)))
)",
                docx);
}

struct TPdf {
  int Pages = 0;
  std::string Text;
};

// The office suite's PDF of the document, made with a profile inside the
// given folder.
inline TPdf ToPdf(const std::string& docx, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path out = fs::path(folder) / "pdf";
  fs::create_directories(out);
  const TProcessResult r =
      RunProcess("soffice", {"-env:UserInstallation=file://" + (fs::path(folder) / "lo-profile").string(), "--headless",
                             "--norestore", "--convert-to", "pdf", "--outdir", out.string(), docx},
                 std::chrono::seconds(60));
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  const fs::path pdf = out / (fs::path(docx).stem().string() + ".pdf");
  TPdf p;
  const TProcessResult info = RunProcess("pdfinfo", {pdf.string()});
  const size_t at = info.StdOut.find("Pages:");
  if (at != std::string::npos) p.Pages = std::atoi(info.StdOut.c_str() + at + 6);
  p.Text = RunProcess("pdftotext", {"-layout", pdf.string(), "-"}).StdOut;
  return p;
}

}  // namespace wordtest
