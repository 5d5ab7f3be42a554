#!/usr/bin/python3
"""Workbooks for the import tests, written and read back by Debian's python3.

  sheets.py xls  SPEC OUT   writes an Excel 97-2003 workbook (xlwt)
  sheets.py xlsx SPEC OUT   writes an Office Open XML workbook (openpyxl)
  sheets.py read IN         prints the first sheet's cells as xlrd reads them,
                            one row a line, cells joined by a tab

SPEC is a JSON file: a list of sheets, each {"name": ..., "rows": [[cell, ...], ...]}.
A cell is a text, a number, null (no cell), or an object
{"date": "yyyy-mm-dd"}, {"datetime": "yyyy-mm-dd hh:mm:ss"}, {"time": "hh:mm:ss"},
{"bool": true|false}.
"""
import datetime
import json
import sys


def cell_value(c):
    if isinstance(c, dict):
        if "date" in c:
            return datetime.datetime.strptime(c["date"], "%Y-%m-%d"), "DD/MM/YYYY"
        if "datetime" in c:
            return datetime.datetime.strptime(c["datetime"], "%Y-%m-%d %H:%M:%S"), "DD/MM/YYYY HH:MM:SS"
        if "time" in c:
            t = datetime.datetime.strptime(c["time"], "%H:%M:%S")
            return datetime.time(t.hour, t.minute, t.second), "HH:MM:SS"
        if "bool" in c:
            return bool(c["bool"]), None
    return c, None


def write_xls(spec, out):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    styles = {}
    for sheet in spec:
        ws = wb.add_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                value, fmt = cell_value(cell)
                if fmt:
                    if fmt not in styles:
                        styles[fmt] = xlwt.easyxf(num_format_str=fmt)
                    ws.write(r, c, value, styles[fmt])
                else:
                    ws.write(r, c, value)
    wb.save(out)


def write_xlsx(spec, out):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in spec:
        ws = wb.create_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, cell in enumerate(row):
                if cell is not None:
                    ws.cell(row=r + 1, column=c + 1, value=cell_value(cell)[0])
    wb.save(out)


def read(path):
    import xlrd
    book = xlrd.open_workbook(path)
    sh = book.sheet_by_index(0)
    for r in range(sh.nrows):
        cells = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                t = xlrd.xldate_as_tuple(cell.value, book.datemode)
                cells.append("date:%04d-%02d-%02d %02d:%02d:%02d" % t)
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                cells.append("bool:%d" % cell.value)
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                cells.append("number:%r" % cell.value)
            elif cell.ctype == xlrd.XL_CELL_EMPTY:
                cells.append("empty:")
            else:
                cells.append("text:" + cell.value)
        print("\t".join(cells))


def main():
    mode = sys.argv[1]
    if mode == "read":
        read(sys.argv[2])
        return
    with open(sys.argv[2], encoding="utf-8") as f:
        spec = json.load(f)
    (write_xls if mode == "xls" else write_xlsx)(spec, sys.argv[3])


if __name__ == "__main__":
    main()
