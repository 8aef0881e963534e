#!/usr/bin/env python3
"""Reads the album files that the notes tests write with the programs a user would use.

check_album_files.py MODE TEST_BINARY OUTPUT_DIR
MODE: csv (Python's csv module), openpyxl (sheet layout), libreoffice (headless conversion to
CSV). Exit 77 when the program a mode needs is missing.
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/testlib"))
import office  # noqa: E402

SKIP = 77


def expected_cells(out):
    text = open(os.path.join(out, "album.cells"), encoding="utf-8").read()
    return [row.split("\x1f") for row in text.split("\x1e") if row]


def check(cond, what):
    if not cond:
        print("FAIL:", what)
        sys.exit(1)


def main():
    mode, binary, out = sys.argv[1:4]
    subprocess.run([binary, "--gtest_filter=AlbumWorkbook.TheThreeSongAlbumIsWrittenForOutsideChecks"],
                   check=True, stdout=subprocess.DEVNULL)
    want = expected_cells(out)
    xlsx = os.path.join(out, "album.xlsx")
    if mode == "csv":
        raw = open(os.path.join(out, "album.csv"), "rb").read()
        check(not raw.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
        rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline=""), delimiter=";"))
        check(rows[0] == ["Song", "Projektnotiz", "Kanal", "Kanalnotiz", "Geändert"], f"header {rows[0]}")
        crlf = [[f.replace("\n", "\r\n") for f in r] for r in want]
        check(rows[1:] == crlf, f"cells\n{rows[1:]}\n!=\n{crlf}")
        if shutil.which("unzip"):
            r = subprocess.run(["unzip", "-t", xlsx], capture_output=True, text=True)
            check(r.returncode == 0, "unzip -t: " + r.stdout)
        else:
            check(zipfile.ZipFile(xlsx).testzip() is None, "zip entries intact")
        print("csv reads back to", len(rows) - 1, "rows; workbook zip intact")
        return 0
    if mode == "openpyxl":
        try:
            import openpyxl
        except ImportError:
            print("skipped: python3-openpyxl is not installed")
            return SKIP
        wb = openpyxl.load_workbook(xlsx)
        check(wb.sheetnames == ["Album"], f"sheets {wb.sheetnames}")
        ws = wb["Album"]
        check(ws.freeze_panes == "A5", f"pane {ws.freeze_panes}")
        check(str(ws.print_title_rows) in ("$4:$4", "4:4"), f"print titles {ws.print_title_rows}")
        check(ws.page_setup.orientation == "landscape" and str(ws.page_setup.paperSize) == "9", "A4 landscape")
        check(ws.sheet_properties.pageSetUpPr.fitToPage and ws.page_setup.fitToWidth == 1
              and ws.page_setup.fitToHeight == 0, "one page wide")
        widths = [ws.column_dimensions[c].width for c in "ABCDE"]
        check(widths == [22, 38, 16, 46, 13], f"widths {widths}")
        check(ws["A5"].fill.fgColor.rgb == "FFFFF6E3", f"first song fill {ws['A5'].fill.fgColor.rgb}")
        fills = {ws.cell(r, 1).fill.fgColor.rgb for r in range(5, ws.max_row + 1) if ws.cell(r, 1).value}
        check(fills == {"FFFFF6E3", "FFEAF7F8"}, f"song fills {fills}")
        got = []
        for r in range(5, ws.max_row + 1):
            if ws.row_dimensions[r].height == 5:
                continue
            got.append([ws.cell(r, c).value or "" for c in range(1, 6)])
        # Titles, project notes and times stand on a song's first row only.
        flat, last = [], None
        for row in got:
            if row[0]:
                last = row
            flat.append([last[0], last[1], row[2], row[3], last[4]])
        check(flat == want, f"cells\n{flat}\n!=\n{want}")
        print("openpyxl: sheet Album, pane A5, print titles row 4, A4 landscape, widths and fills as written")
        return 0
    if mode == "libreoffice":
        if not office.soffice():
            print("skipped: LibreOffice (libreoffice-calc-nogui) is not installed")
            return SKIP
        with tempfile.TemporaryDirectory() as tmp:
            r = office.run("--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1", "--outdir", tmp, xlsx)
            check(r.returncode == 0, "soffice: " + r.stderr)
            rows = list(csv.reader(open(os.path.join(tmp, "album.csv"), encoding="utf-8", newline=""), delimiter=";"))
        body = [row + [""] * (5 - len(row)) for row in rows[4:] if any(row)]
        flat, last = [], None
        for row in body:
            if row[0]:
                last = row
            flat.append([last[0], last[1], row[2], row[3], last[4]])
        check(rows[0][0] == "Album" and rows[3][:5] == ["Song", "Projektnotiz", "Kanal", "Kanalnotiz", "Geändert"],
              f"head {rows[:4]}")
        check(flat == want, f"cells\n{flat}\n!=\n{want}")
        print("LibreOffice converts the workbook to", len(body), "rows equal to the album")
        return 0
    print("unknown mode", mode)
    return 2


if __name__ == "__main__":
    sys.exit(main())
