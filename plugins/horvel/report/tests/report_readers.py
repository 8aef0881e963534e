#!/usr/bin/env python3
"""Reads the fixed report files with outside readers.

report_readers.py MODE TEST_BINARY OUT_DIR, MODE one of pdf, csv, xlsx, zip. The test binary
writes the files first. Exits 77 when a reader this mode needs is missing.
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../scripts/testlib"))
import office  # noqa: E402

SKIP = 77


def need(tool):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(SKIP)


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def check_pdf(out):
    need("qpdf")
    need("pdftotext")
    for name in ("report.pdf", "report-usd.pdf", "report-long.pdf", "report-persons.pdf"):
        run("qpdf", "--check", os.path.join(out, name))
    text = run("pdftotext", "-layout", os.path.join(out, "report.pdf"), "-")
    for want in ("Work Report", "Night Drives", "50,00 \u20ac / h", "02.03.2026 17:00",
                 "Time recorded before the work log", "1:30:00", "1,50", "75,00",
                 "Mix \u2013 final \u20ac (a), v2", "4:15:00", "212,50 \u20ac", "Per person", "3,75 h",
                 "187,50 \u20ac", "Ben", "KV Horvel test credit"):
        assert want in text, f"{want!r} missing from the PDF text:\n{text}"
    usd = run("pdftotext", "-layout", os.path.join(out, "report-usd.pdf"), "-")
    assert "50.00 $ / h" in usd and "212.50 $" in usd, usd
    pages = run("qpdf", "--show-npages", os.path.join(out, "report-long.pdf")).strip()
    assert pages == "3", f"the long report has {pages} pages"
    persons = run("pdftotext", "-layout", "-f", "2", os.path.join(out, "report-persons.pdf"), "-")
    assert "Person 8" in persons and "KV Horvel test credit" in persons, persons
    if shutil.which("pdftoppm"):
        run("pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "1", os.path.join(out, "report.pdf"),
            os.path.join(out, "report-page"))
        print("page 1 drawn to", os.path.join(out, "report-page-1.png"))


def check_csv(out):
    for name, sep, rate, amount in (("report.csv", ";", "50,00", "75,00"), ("report-usd.csv", ",", "50.00", "75.00")):
        raw = open(os.path.join(out, name), "rb").read()
        assert raw.startswith(b"\xef\xbb\xbf"), "byte-order mark"
        rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline=""), delimiter=sep))
        assert rows[0][7] == ("Rate (EUR/h)" if sep == ";" else "Rate (USD/h)"), rows[0]
        assert all(len(r) == 10 for r in rows), rows
        anna = rows[2]
        assert anna[2] == "Anna" and anna[7] == rate and anna[8] == amount, anna
        assert anna[9] == "Mix \u2013 final \u20ac (a), v2", anna
        assert rows[-1][0] == "Total" and rows[-1][5] == "4:15:00", rows[-1]


def check_xlsx(out):
    path = os.path.join(out, "report.xlsx")
    try:
        import openpyxl
    except ImportError:
        print("skipped: python3-openpyxl is not installed")
        sys.exit(SKIP)
    need("soffice")
    wb = openpyxl.load_workbook(path)
    ws = wb["Work log"]
    assert ws["B2"].value == 50, ws["B2"].value
    assert ws["G7"].value == "=F7*$B$2", ws["G7"].value
    assert ws["F10"].value == "=SUM(F6:F9)" and ws["G10"].value == "=SUM(G6:G9)"
    assert ws["H7"].value == "Mix \u2013 final \u20ac (a), v2"
    values = openpyxl.load_workbook(path, data_only=True)["Work log"]
    assert values["G10"].value == 212.5, values["G10"].value
    with tempfile.TemporaryDirectory() as tmp:
        office.convert(path, "csv", tmp)
        rows = list(csv.reader(open(os.path.join(tmp, "report.csv"), encoding="utf-8", errors="replace")))
    total = next(r for r in rows if r and r[0] == "Total")
    # LibreOffice recomputes the formulas: the sums must agree with the rows.
    assert float(total[5]) == 4.25 and float(total[6]) == 212.5, total
    assert float(rows[6][6]) == 75, rows[6]


def check_zip(out):
    need("unzip")
    for name in ("report.xlsx", "report-usd.xlsx"):
        path = os.path.join(out, name)
        run("unzip", "-t", path)
        with zipfile.ZipFile(path) as z:
            assert z.testzip() is None
            assert z.namelist()[0] == "[Content_Types].xml", z.namelist()


def main():
    mode, binary, out = sys.argv[1], sys.argv[2], sys.argv[3]
    subprocess.run([binary, "--gtest_filter=FixedReport.*"], check=True, capture_output=True)
    {"pdf": check_pdf, "csv": check_csv, "xlsx": check_xlsx, "zip": check_zip}[mode](out)
    print("ok")


if __name__ == "__main__":
    main()
