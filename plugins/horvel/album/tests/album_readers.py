#!/usr/bin/env python3
"""Two processes write one album in turn; outside readers open the table they leave.

album_readers.py HELPER OUT_DIR. The album goes to OUT_DIR/album/Artist - Album.xlsx (English)
and OUT_DIR/album-de/Kuenstler - Album.xlsx (German). Exits 77 when a reader is missing.
"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../scripts/testlib"))
import office  # noqa: E402
import zipfile

SKIP = 77


def write_album(helper, folder, name, language):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    table = os.path.join(folder, name)
    for project, create, minutes in (("Second Song", "1", "90"), ("First Song", "0", "30")):
        done = subprocess.run([helper, table, project, create, language, minutes], capture_output=True, text=True)
        assert done.returncode == 0, f"{project}: {done.stdout} {done.stderr}"
    return table


def new_album_over_a_libreoffice_workbook(helper, folder):
    """NEW over a workbook LibreOffice made: refused unless the user chose to replace it."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with tempfile.TemporaryDirectory() as tmp:
        sheet = os.path.join(tmp, "Album.csv")
        with open(sheet, "w", encoding="utf-8") as f:
            f.write("Budget,100\n")
        office.convert(sheet, "xlsx:Calc MS Excel 2007 XML", folder)
    table = os.path.join(folder, "Album.xlsx")
    theirs = open(table, "rb").read()
    done = subprocess.run([helper, table, "Replaced Song", "1", "1", "45"], capture_output=True, text=True)
    assert done.returncode == 1 and "link result 1" in done.stdout, (done.returncode, done.stdout, done.stderr)
    assert open(table, "rb").read() == theirs, "a workbook nobody chose to replace stays as it is"
    done = subprocess.run([helper, table, "Replaced Song", "2", "1", "45"], capture_output=True, text=True)
    assert done.returncode == 0, f"{done.stdout} {done.stderr}"
    with tempfile.TemporaryDirectory() as tmp:
        office.convert(table, "csv", tmp)
        rows = list(csv.reader(open(os.path.join(tmp, "Album.csv"), encoding="utf-8", errors="replace")))
    assert rows[4][0] == "Replaced Song", rows
    total = next(r for r in rows if r and r[0] == "Total")
    assert abs(float(total[2]) - 0.75) < 1e-6, total


def main():
    helper, out = sys.argv[1], sys.argv[2]
    try:
        import openpyxl
    except ImportError:
        print("skipped: python3-openpyxl is not installed")
        sys.exit(SKIP)
    if office.soffice() is None:
        print("skipped: soffice is not installed")
        sys.exit(SKIP)

    table = write_album(helper, os.path.join(out, "album"), "Artist - Album.xlsx", "1")
    data = open(os.path.join(out, "album", ".Artist - Album.horvel-album"), encoding="utf-8").read()
    assert data.startswith("HORVEL-ALBUM 1\n") and "\tFirst Song\t" in data and "\tSecond Song\t" in data, data
    with zipfile.ZipFile(table) as z:
        assert z.testzip() is None
    wb = openpyxl.load_workbook(table)
    assert wb.sheetnames == ["Album", "Work log"], wb.sheetnames
    ws = wb["Album"]
    assert [ws["A5"].value, ws["A6"].value] == ["First Song", "Second Song"], (ws["A5"].value, ws["A6"].value)
    assert ws["A7"].value == "Total" and ws["B7"].value == "=SUM(B5:B6)" and ws["C7"].value == "=SUM(C5:C6)"
    assert ws["B5"].number_format == "[h]:mm", ws["B5"].number_format
    log = wb["Work log"]
    assert log["G5"].value == 'mixing, "take 2"', log["G5"].value
    with tempfile.TemporaryDirectory() as tmp:
        office.convert(table, "csv", tmp)
        rows = list(csv.reader(open(os.path.join(tmp, "Artist - Album.csv"), encoding="utf-8", errors="replace")))
    total = next(r for r in rows if r and r[0] == "Total")
    # LibreOffice recomputes the sums: 30 and 90 minutes are 2 hours.
    assert total[1] and abs(float(total[2]) - 2) < 1e-6, total
    songs = [r[0] for r in rows[4:6]]
    assert songs == ["First Song", "Second Song"], rows

    new_album_over_a_libreoffice_workbook(helper, os.path.join(out, "album-replaced"))

    table = write_album(helper, os.path.join(out, "album-de"), "Kuenstler - Album.xlsx", "2")
    wb = openpyxl.load_workbook(table)
    assert wb.sheetnames == ["Album", "Arbeitsprotokoll"], wb.sheetnames
    assert wb["Album"]["A7"].value == "Gesamt", wb["Album"]["A7"].value
    with zipfile.ZipFile(table) as z:
        workbook = z.read("xl/workbook.xml").decode()
    assert "'Arbeitsprotokoll'!$4:$4" in workbook and "'Album'!$4:$4" in workbook, workbook
    print("ok:", table)


if __name__ == "__main__":
    main()
