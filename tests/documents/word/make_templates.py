# Word templates of the fill tests, made with python-docx: fonts named in the
# styles (Liberation Sans), so the layout estimate and the office suite
# measure the same faces.
import sys, os, docx
from docx.shared import Pt, Twips
from docx.enum.table import WD_ROW_HEIGHT_RULE

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def new(single=False):
    d = docx.Document()
    for name in ("Normal",):
        st = d.styles[name]
        st.font.name = "Liberation Sans"
        st.font.size = Pt(11)
    if single:
        pf = d.styles["Normal"].paragraph_format
        pf.space_after = Pt(0)
        pf.line_spacing = 1.0
    return d


def table(d, rows, cols, style=None):
    t = d.add_table(rows=rows, cols=cols)
    if style:
        t.style = d.styles[style]
    return t


def fill(t, r, texts):
    for c, s in enumerate(texts):
        if s is not None:
            t.cell(r, c).text = s


def save(d, name):
    d.save(os.path.join(out, name))


# The single-value markers and a fixed grid table (table 2).
d = new()
p = d.add_paragraph("Customer ~custname and ~CustName, no ~nosuchfield here.")
p = d.add_paragraph()
r1 = p.add_run("Invoice ~inv")
r1.bold = True
p.add_run("oiceno of page ~pageno")
d.add_paragraph("Amount ~amount, again ~amount, qty ~qty")
t1 = table(d, 1, 2, "Table Grid")
fill(t1, 0, ["Head qty", "~qty"])
d.add_paragraph("Lines")
t2 = table(d, 8, 3, "Table Grid")
fill(t2, 0, ["Item", "Qty", "Amount"])
fill(t2, 1, ["~item", "~qty", "~amount"])
fill(t2, 7, ["Total", "", "~#amount"])
d.add_paragraph("Grand ~#amount end")
save(d, "fixed.docx")

# A fixed grid of seven rows before its total row, a footer block and the
# page number: nine rows need a second page.
d = new()
d.add_paragraph("Page ~pageno of the list")
t = table(d, 9, 2, "Table Grid")
fill(t, 0, ["Item", "Amount"])
fill(t, 1, ["~item", "~amount"])
fill(t, 8, ["Total", "~#amount"])
d.add_paragraph("~footer")
tf = table(d, 1, 1, "Table Grid")
fill(tf, 0, ["Signed ~signer"])
d.add_paragraph("~footerend")
d.add_paragraph("Last line")
save(d, "pages.docx")

# Auto-grow: heading, marker row, total row; and one without a total row.
d = new()
d.add_paragraph("Order ~orderno")
t = table(d, 3, 3, "Table Grid")
fill(t, 0, ["Item", "Qty", "Amount"])
fill(t, 1, ["~item", "~qty", "~amount"])
fill(t, 2, ["Total", "", "~#amount"])
d.add_paragraph("After the table ~orderno")
save(d, "autogrow.docx")

d = new()
t = table(d, 2, 2, "Table Grid")
fill(t, 0, ["Item", "Amount"])
fill(t, 1, ["~item", "~amount"])
d.add_paragraph("Done")
save(d, "autogrow_nototal.docx")

# Blank grid rows that the auto-grow fill removes: two blank, one with text
# only outside the grid block (columns 1 and 2 of three).
d = new()
t = table(d, 5, 3, "Table Grid")
fill(t, 0, ["Item", "Amount", "Note"])
fill(t, 1, ["~item", "~amount", ""])
fill(t, 3, ["", "", "outside"])
save(d, "blankrows.docx")

# The estimate: tables of one-line rows in the default spacing (no style:
# the document defaults' 1.15 lines and 10 pt after) and at single spacing.
for n in (26, 27):
    d = new()
    t = table(d, n, 2)
    for r in range(n):
        fill(t, r, ["row %d" % (r + 1), "x"])
    save(d, "rows_default_%d.docx" % n)
for n in (51, 52):
    d = new(single=True)
    t = table(d, n, 2)
    for r in range(n):
        fill(t, r, ["row %d" % (r + 1), "x"])
    save(d, "rows_single_%d.docx" % n)
# A narrow cell whose text wraps.
d = new(single=True)
t = table(d, 1, 2)
t.autofit = False
for c, w in ((0, 1440), (1, 7200)):
    t.columns[c].width = Twips(w)
    t.cell(0, c).width = Twips(w)
fill(t, 0, ["alpha beta gamma delta epsilon zeta eta theta", "one"])
save(d, "wrap.docx")

# Bulk print: a record's values and its datasource rows in an auto-grow table.
d = new()
d.add_paragraph("Customer ~custname owes ~amount")
t = table(d, 3, 2, "Table Grid")
fill(t, 0, ["Item", "Qty"])
fill(t, 1, ["~item", "~qty"])
fill(t, 2, ["Total", "~#qty"])
d.add_paragraph("End of ~custname")
save(d, "bulk.docx")
