#!/usr/bin/env python3
"""Opens the album table the plug-in's synchroniser wrote, as a user's programs would.

check_album_table.py MODE TEST_BINARY OUTPUT_DIR
MODE: openpyxl or libreoffice (headless conversion to CSV). Exit 77 when that program is missing.
"""
import csv
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/testlib"))
import office  # noqa: E402

SKIP = 77
HEADER = ["Song", "Projektnotiz", "Kanal", "Kanalnotiz", "Geändert"]
TABLE = "Künstler – Album.xlsx"


def fail(what):
    print("FAIL:", what)
    sys.exit(1)


def expected(out):
    """[(title, [(channel, note), ...]), ...] in the order the sheet lists songs (by title)."""
    songs = []
    for line in open(os.path.join(out, "expected.txt"), encoding="utf-8").read().split("\n"):
        if not line:
            continue
        if line.startswith("\t"):
            _, name, note = line.split("\t")
            songs[-1][1].append((name, note))
        else:
            songs.append((line, []))
    return sorted(songs, key=lambda s: s[0].lower())


def rows_to_songs(rows):
    """Song rows from row 5 on: a title starts a song, the channel columns follow."""
    songs = []
    for row in rows:
        row = (list(row) + [""] * 5)[:5]
        title, _, channel, note, _ = [str(v) if v is not None else "" for v in row]
        if title:
            songs.append((title, []))
        if channel and songs:
            songs[-1][1].append((channel, note))
    return songs


def main():
    mode, binary, out = sys.argv[1:4]
    # Each reader gets a folder of its own: the test binary's own case writes the default one.
    subprocess.run([binary, "--gtest_filter=AlbumFiles.TheAlbumTableIsWrittenForOutsideReaders"], check=True,
                   stdout=subprocess.DEVNULL, env=dict(os.environ, PARVANE_ALBUM_OUT=out))
    xlsx = os.path.join(out, TABLE)
    want = expected(out)
    if mode == "openpyxl":
        try:
            import openpyxl
        except ImportError:
            print("skipped: python3-openpyxl is not installed")
            return SKIP
        ws = openpyxl.load_workbook(xlsx)["Album"]
        head = [ws.cell(4, c).value for c in range(1, 6)]
        if head != HEADER:
            fail(f"row 4 {head}")
        got = rows_to_songs(ws.iter_rows(min_row=5, values_only=True))
    elif mode == "libreoffice":
        if not office.soffice():
            print("skipped: LibreOffice (libreoffice-calc-nogui) is not installed")
            return SKIP
        with tempfile.TemporaryDirectory() as tmp:
            r = office.run("--convert-to", "csv:Text - txt - csv (StarCalc):59,34,76,1", "--outdir", tmp, xlsx)
            name = os.path.join(tmp, TABLE[:-5] + ".csv")
            if r.returncode != 0 or not os.path.exists(name):
                fail("soffice: " + r.stdout + r.stderr)
            rows = list(csv.reader(open(name, encoding="utf-8", newline=""), delimiter=";"))
        if rows[3][:5] != HEADER:
            fail(f"row 4 {rows[3]}")
        got = rows_to_songs(rows[4:])
    else:
        print("unknown mode", mode)
        return 2
    if got != want:
        fail(f"songs\n{got}\n!=\n{want}")
    print(mode, "opens the table: sheet Album, header in row 4,", len(got), "songs as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
