#!/usr/bin/env python3
"""End-to-end tests of the picrec tool, run by CTest.

  e2e_test.py demo --type jpeg ...   the demo in a fresh temporary folder, then
                                     its files and catalogue checked with
                                     clients we did not write (the sqlite3
                                     shell, Python's sqlite3, libjpeg/libtiff
                                     through picture_check) and the catalogue
                                     subcommands run against that database
  e2e_test.py bad-input ...          bad input: one line on stderr, non-zero
                                     exit, nothing changed
  e2e_test.py host-example ...       the minimal host example runs
  e2e_test.py upkeep ...             check, repair and prune on the demo's
                                     catalogue after damage done by hand

Each check prints one line; the script exits 1 when any check failed.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import zlib

try:
    import sqlite3
except ImportError:  # a Python built without it: the sqlite3 shell still checks
    sqlite3 = None

FAILED = []

# What the demo does (see tools/CDemoHost.cpp).
CHANNELS = {"101$1$0$1": (640, 360), "101$1$0$2": (352, 288)}
TYPE_CODE = {"bmp": 0, "jpeg": 1, "tiff": 2}
EXTENSION = {"bmp": ".bmp", "jpeg": ".jpg", "tiff": ".tiff"}
PICTURE_COLUMNS = ["nID", "nType", "szDeptID", "szDevID", "szDevTitle", "szChnlID",
                   "szChnlTitle", "nFinishTime", "nLenth", "szCatchReason", "szRemark",
                   "szFilePath", "szFileName"]


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        FAILED.append(what)
    return ok


def run(cmd, cwd, timeout=180):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def crc32(path):
    with open(path, "rb") as f:
        return zlib.crc32(f.read()) & 0xFFFFFFFF


def native(path):
    return re.sub("/+", "/", path.replace("\\", "/"))


def one_error_line(result, what, mention=None):
    """Bad input: a non-zero exit and exactly one clear line on stderr."""
    lines = [l for l in result.stderr.splitlines() if l.strip()]
    ok = (result.returncode != 0 and len(lines) == 1 and lines[0].startswith("picrec: error: ")
          and not any(w in result.stderr for w in ("Traceback", "terminate called", "what()",
                                                   "Aborted", "Segmentation", "Sanitizer")))
    if ok and mention is not None:
        ok = mention in lines[0]
    check(ok, "%s: exit %d, stderr %r" % (what, result.returncode, result.stderr.strip()[:200]))


def sqlite_shell(sqlite, db, sql):
    r = subprocess.run([sqlite, "-readonly", "-batch", "-noheader", "-separator", "\t", db, sql],
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("sqlite3 failed: " + r.stderr.strip())
    return [line.split("\t") for line in r.stdout.splitlines() if line]


def parse_demo_output(stdout):
    recordings = []
    pattern = re.compile(r"^check recording (\S+): file (\d+) bytes, fed (\d+), catalogued (-?\d+),"
                         r" crc32 fed ([0-9a-f]{8}) file ([0-9a-f]{8}): ok$")
    for line in stdout.splitlines():
        m = pattern.match(line)
        if m:
            recordings.append({"file": m.group(1), "size": int(m.group(2)), "fed": int(m.group(3)),
                               "catalogued": int(m.group(4)), "crc": int(m.group(5), 16)})
    m = re.search(r"^alarm: type 1 from device 101 at .* \((\d+)\) appended", stdout, re.M)
    return recordings, int(m.group(1)) if m else None


def test_demo(args):
    with tempfile.TemporaryDirectory(prefix="picrec-e2e-") as tmp:
        streams = 2
        # One of the runs asks for the library's progress lines; the others
        # expect a quiet standard error.
        verbose = args.type == "bmp"
        r = run([args.picrec, "demo", "--dir", "site", "--seconds", "2", "--streams",
                 str(streams), "--type", args.type] + (["--verbose"] if verbose else []), cwd=tmp)
        sys.stdout.write(r.stdout)
        if not check(r.returncode == 0, "demo exits 0 (stderr: %s)" % r.stderr.strip()[-300:]):
            return
        if verbose:
            lines = r.stderr.splitlines()
            check(len(lines) >= 6 and all(l.startswith("picrec demo [verbose] ") for l in lines)
                  and any("buf size" in l for l in lines),
                  "--verbose shows the library's lines for each picture (%r)" % lines[:2])
        else:
            check(r.stderr == "", "standard error is quiet (%r)" % r.stderr[:200])
        check(re.search(r"^All \d+ checks passed\.$", r.stdout, re.M) is not None
              and "FAILED" not in r.stdout, "demo reports every check passed")
        progress = [l for l in r.stdout.splitlines() if re.match(r"^\s+\d+ s  \|", l)]
        check(len(progress) == 2 and all(l.count("Mbit/s") == streams for l in progress),
              "one progress line per second with a rate per stream")

        site = os.path.join(tmp, "site")
        db = os.path.join(site, "LocalRes", "LocalResDB.db")
        check(os.path.isfile(db), "catalogue at the library's default place LocalRes/LocalResDB.db")
        recordings, alarm_time = parse_demo_output(r.stdout)
        check(len(recordings) == streams, "a check line for each of the %d recordings" % streams)
        check(alarm_time is not None, "the demo names the alarm time")

        # Recording files against what the demo fed (size and CRC-32 of the bytes).
        for rec in recordings:
            path = os.path.join(site, rec["file"])
            ok = (os.path.isfile(path) and os.path.getsize(path) == rec["fed"] > 0
                  and crc32(path) == rec["crc"])
            check(ok, "%s holds exactly the %d bytes fed (crc32 %08x)" % (rec["file"], rec["fed"],
                                                                         rec["crc"]))
        check(sorted(os.path.splitext(r["file"])[1] for r in recordings) == [".kvq", ".kvr"],
              "one .kvr and one .kvq recording")

        # The catalogue through the sqlite3 shell.
        if not check(bool(args.sqlite3) and os.path.exists(args.sqlite3),
                     "the sqlite3 command-line program is available (scripts/deps.sh installs it)"):
            return
        check(sqlite_shell(args.sqlite3, db, "PRAGMA integrity_check;") == [["ok"]],
              "sqlite3: integrity_check ok")
        rec_rows = sqlite_shell(args.sqlite3, db, "SELECT nID, szFileName, nLenth, bIsAlarm, "
                                "nAlarmType, szAlarmDevId, nStartTime, nEndTime, szDevID "
                                "FROM LocalRec ORDER BY nID;")
        by_name = {os.path.basename(r["file"]): r for r in recordings}
        main_rows = [row for row in rec_rows if row[3] == "0"]
        alarm_rows = [row for row in rec_rows if row[3] == "1"]
        check(len(rec_rows) == streams + 1 and len(main_rows) == streams and len(alarm_rows) == 1,
              "sqlite3: LocalRec has one row per recording and one alarm row (%d rows)"
              % len(rec_rows))
        for row in main_rows:
            rec = by_name.get(row[1])
            check(rec is not None and int(row[2]) == rec["fed"] and int(row[6]) <= int(row[7])
                  and row[8] == "101",
                  "sqlite3: row %s (%s) catalogues the fed length" % (row[0], row[1]))
        first = os.path.basename(recordings[0]["file"]) if recordings else None
        if alarm_rows:
            a = alarm_rows[0]
            twin = [row for row in main_rows if row[1] == a[1]]
            check(a[1] == first and a[4] == "1" and a[5] == "101" and twin
                  and a[2] == twin[0][2] and a[7] == twin[0][7],
                  "sqlite3: the alarm row names the first recording with its final length and end")

        pic_rows = sqlite_shell(args.sqlite3, db, "SELECT nID, nType, szChnlID, szFilePath, "
                                "szFileName, nLenth, szDevID FROM PicCapture ORDER BY nID;")
        check(len(pic_rows) == 3 * len(CHANNELS), "sqlite3: PicCapture has 3 pictures per channel")
        pictures = []
        for row in pic_rows:
            path = native(row[3] + "/" + row[4])
            pictures.append((row[2], path))
            check(row[1] == str(TYPE_CODE[args.type]) and row[4].endswith(EXTENSION[args.type])
                  and os.path.isfile(path) and os.path.getsize(path) == int(row[5])
                  and os.path.dirname(path) == os.path.join(site, "Picture") and row[6] == "101",
                  "sqlite3: picture %s in Picture/ with its catalogued size" % row[4])

        # The same catalogue through Python's sqlite3 module.
        if sqlite3 is not None:
            con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
            try:
                cols = [c[1] for c in con.execute("PRAGMA table_info(PicCapture)")]
                check(cols == PICTURE_COLUMNS, "python sqlite3: PicCapture columns")
                py_rec = con.execute("SELECT nID, szFileName, nLenth FROM LocalRec ORDER BY nID")
                check([[str(a), b, str(c)] for a, b, c in py_rec] ==
                      [[row[0], row[1], row[2]] for row in rec_rows],
                      "python sqlite3: LocalRec reads the same as in the sqlite3 shell")
                n = con.execute("SELECT COUNT(*) FROM PicCapture").fetchone()[0]
                check(n == len(pic_rows), "python sqlite3: PicCapture reads the same")
            finally:
                con.close()
        else:
            print("note    python has no sqlite3 module; checked with the sqlite3 shell only")

        # Every picture decodes; sizes by channel; the pattern moves between shots.
        if pictures:
            d = run([args.checker] + [p for _, p in pictures], cwd=tmp)
            check(d.returncode == 0, "every picture decodes (%s)" % d.stderr.strip())
            decoded = {}
            for line in d.stdout.splitlines():
                path, kind, size, crc = line.rsplit(" ", 3)
                decoded[path] = (size, crc)
            for chnl, (w, h) in CHANNELS.items():
                shots = [decoded.get(p) for c, p in pictures if c == chnl]
                check(len(shots) == 3 and all(s and s[0] == "%dx%d" % (w, h) for s in shots),
                      "pictures of %s are %dx%d" % (chnl, w, h))
                check(len({s[1] for s in shots if s}) == 3,
                      "the three pictures of %s show different frames" % chnl)

        run_catalogue_commands(args, tmp, site, db, pic_rows, rec_rows, recordings, alarm_time)


def media_files(site):
    return sorted(os.path.join(d, f) for d in ("Picture", "Record")
                  for f in os.listdir(os.path.join(site, d)))


def test_upkeep(args):
    with tempfile.TemporaryDirectory(prefix="picrec-e2e-") as tmp:
        r = run([args.picrec, "demo", "--dir", "site", "--seconds", "1"], cwd=tmp)
        if not check(r.returncode == 0, "demo exits 0 (stderr: %s)" % r.stderr.strip()[-300:]):
            return
        site = os.path.join(tmp, "site")
        db = os.path.join(site, "LocalRes", "LocalResDB.db")
        check(re.search(r"^check catalogue upkeep check: .*: ok$", r.stdout, re.M) is not None,
              "the demo ends with a consistent check of its catalogue")
        pic_rows = sqlite_shell(args.sqlite3, db, "SELECT nID, nType, szChnlID, szFilePath, "
                                "szFileName FROM PicCapture ORDER BY nID;")
        if not check(len(pic_rows) == 6, "the demo catalogued 6 pictures"):
            return
        run_check_and_repair(args, tmp, site, db, pic_rows)
        run_prune(args, tmp, site, db)


def run_check_and_repair(args, tmp, site, db, pic_rows):
    picrec = args.picrec
    r = run([picrec, "check", "--db", db, "--min-age", "0"], cwd=tmp)
    check(r.returncode == 0 and "The catalogue is consistent." in r.stdout,
          "check: the demo's catalogue is consistent (exit %d)" % r.returncode)

    gone = native(pic_rows[0][3] + "/" + pic_rows[0][4])
    os.remove(gone)
    orphan = os.path.join(site, "Record", "left_by_a_crash.kvr")
    with open(orphan, "wb") as f:
        f.write(b"\0" * 1000)
    hour_ago = time.time() - 3600
    os.utime(orphan, (hour_ago, hour_ago))
    fresh = os.path.join(site, "Picture", "being_written.jpg")
    with open(fresh, "wb") as f:
        f.write(b"x")

    r = run([picrec, "check", "--db", db], cwd=tmp)
    check(r.returncode == 1 and gone in r.stdout and orphan in r.stdout
          and re.search(r"^\s+missing file\s+" + re.escape(gone), r.stdout, re.M)
          and re.search(r"^\s+orphan file\s+" + re.escape(orphan), r.stdout, re.M),
          "check: exit 1 naming the deleted picture and the orphan file (exit %d)" % r.returncode)
    r = run([picrec, "check", "--db", db, "--json"], cwd=tmp)
    got = answer(r, "check") or {}
    kinds = {(x["kind"], x["path"]) for x in got.get("findings", [])}
    check(r.returncode == 1 and got.get("consistent") is False
          and kinds == {("missing_file", gone), ("orphan_file", orphan), ("recent", fresh)},
          "check --json: the missing file, the orphan, and a fresh file as recent only")
    os.remove(fresh)

    before = sha256(db)
    files = media_files(site)
    for bad in (["prune", "--db", db], ["prune", "--db", db, "--before", "1", "--max-bytes", "0"],
                ["prune", "--db", db, "--before", "next week"],
                ["prune", "--db", db, "--max-bytes", "-5"],
                ["prune", "--db", db, "--max-bytes", "1.5G"],
                ["prune", "--db", db, "--min-free", "10 GiB"],
                ["check", "--db", db, "--min-age", "-1"], ["repair", "--db", db, "--frobnicate"]):
        r = run([picrec] + bad, cwd=tmp)
        one_error_line(r, " ".join(bad[:1] + bad[3:]))
        check(r.returncode == 2, "%s: exit 2" % " ".join(bad[:1] + bad[3:]))
    check(sha256(db) == before and media_files(site) == files,
          "bad upkeep arguments changed neither the catalogue nor a file")

    r = run([picrec, "repair", "--db", db, "--orphans", "--dry-run"], cwd=tmp)
    check(r.returncode == 0 and "Would delete 1 row whose" in r.stdout
          and "would quarantine 1 orphan" in r.stdout,
          "repair --dry-run says what it would do (%r)" % r.stdout.strip())
    r = run([picrec, "repair", "--db", db, "--orphans", "--dry-run", "--json"], cwd=tmp)
    got = answer(r, "repair") or {}
    check(r.returncode == 0 and got.get("dry_run") is True and "refused" in got
          and got["refused"] is None and got.get("rows_removed") == 1
          and got.get("orphans") == "quarantine" and got.get("orphans_handled") == 1,
          "repair --dry-run --json says what it would do (%r)" % got)
    check(sha256(db) == before and media_files(site) == files,
          "repair --dry-run changed neither the catalogue nor a file")
    r = run([picrec, "repair", "--db", db, "--orphans"], cwd=tmp)
    check(r.returncode == 0 and "Deleted 1 row whose" in r.stdout and "quarantined 1 orphan" in r.stdout,
          "repair --orphans deletes the row and quarantines the orphan (%r)" % r.stdout.strip())
    kept = os.listdir(db + ".quarantine") if os.path.isdir(db + ".quarantine") else []
    check(not os.path.exists(orphan) and len(kept) == 1 and kept[0].endswith("_left_by_a_crash.kvr"),
          "repair --orphans moved the orphan file into the quarantine folder")
    r = run([picrec, "check", "--db", db, "--min-age", "0"], cwd=tmp)
    check(r.returncode == 0, "check: consistent again after the repair")

    subprocess.run([args.sqlite3, "-batch", db, "UPDATE PicCapture SET nLenth = nLenth + 1 "
                    "WHERE nID = (SELECT MIN(nID) FROM PicCapture);"], check=True, timeout=60)
    r = run([picrec, "check", "--db", db, "--min-age", "0"], cwd=tmp)
    check(r.returncode == 1 and "wrong length" in r.stdout and "repair --lengths" in r.stdout,
          "check: a wrong length, with the advice of repair --lengths (exit %d)" % r.returncode)
    r = run([picrec, "repair", "--db", db, "--min-age", "0", "--lengths"], cwd=tmp)
    check(r.returncode == 0 and "set 1 length" in r.stdout,
          "repair --lengths sets the length (%r)" % r.stdout.strip())
    r = run([picrec, "check", "--db", db, "--min-age", "0"], cwd=tmp)
    check(r.returncode == 0, "check: consistent after repair --lengths")

    copy = os.path.join(tmp, "backup.db")
    r = run([picrec, "backup", "--db", db, "--to", copy], cwd=tmp)
    check(r.returncode == 0 and os.path.isfile(copy)
          and sqlite_shell(args.sqlite3, copy, "PRAGMA integrity_check;") == [["ok"]]
          and sqlite_shell(args.sqlite3, copy, "SELECT COUNT(*) FROM PicCapture;")
          == sqlite_shell(args.sqlite3, db, "SELECT COUNT(*) FROM PicCapture;"),
          "backup --to: a sound copy with every row (%r)" % r.stdout.strip())
    page = int(sqlite_shell(args.sqlite3, copy, "PRAGMA page_size;")[0][0])
    with open(copy, "r+b") as f:
        f.seek(page)  # the first table's root page
        f.write(b"\x7f" * 12)
    r = run([picrec, "check", "--db", copy, "--min-age", "0"], cwd=tmp)
    check(r.returncode == 5 and "damaged" in r.stdout,
          "check: a damaged catalogue file gives exit 5 (exit %d)" % r.returncode)


def run_prune(args, tmp, site, db):
    picrec = args.picrec
    files = media_files(site)
    r = run([picrec, "prune", "--db", db, "--before", "2100-01-01 00:00:00", "--dry-run"], cwd=tmp)
    check(r.returncode == 0 and r.stdout.startswith("Would remove ") and media_files(site) == files,
          "prune --dry-run changes nothing")
    r = run([picrec, "prune", "--db", db, "--max-bytes", "1TiB", "--dry-run", "--json"], cwd=tmp)
    got = answer(r, "prune") or {}
    check(r.returncode == 0 and got.get("max_bytes") == 1 << 40 and "min_free" in got
          and got["min_free"] is None and got.get("rows_removed") == 0
          and got.get("limit_met") is True and media_files(site) == files,
          "prune --max-bytes 1TiB --json: a size with a unit, nothing to remove (%r)" % got)
    r = run([picrec, "prune", "--db", db, "--before", "2100-01-01 00:00:00"], cwd=tmp)
    check(r.returncode == 0 and "The limit is met." in r.stdout,
          "prune --before a time in the future (%r)" % r.stdout.strip())
    check(media_files(site) == [], "prune left no media file")
    check(os.path.isfile(db) and sqlite_shell(args.sqlite3, db, "PRAGMA integrity_check;") == [["ok"]]
          and sqlite_shell(args.sqlite3, db, "SELECT COUNT(*) FROM PicCapture;") == [["0"]]
          and sqlite_shell(args.sqlite3, db, "SELECT COUNT(*) FROM LocalRec;") == [["0"]],
          "prune: the catalogue file is still there, valid and empty")
    r = run([picrec, "check", "--db", db, "--min-age", "0"], cwd=tmp)
    check(r.returncode == 0, "check: an empty catalogue is consistent")


def answer(r, command, rows=None):
    """The JSON answer of a subcommand, checked for its head; its `rows` array
    when given, None when the run failed or the answer has another shape."""
    try:
        got = json.loads(r.stdout)
    except ValueError:
        return None
    if not isinstance(got, dict) or got.get("format") != 1 or got.get("command") != command:
        return None
    return got.get(rows) if rows else got


def run_catalogue_commands(args, tmp, site, db, pic_rows, rec_rows, recordings, alarm_time):
    picrec = args.picrec
    channels = ["--channel", "101$1$0$1", "--channel", "101$1$0$2"]

    r = run([picrec, "pictures", "--db", db] + channels + ["--json"], cwd=tmp)
    got = answer(r, "pictures", "pictures") if r.returncode == 0 else None
    check(got is not None and sorted(p["nID"] for p in got) == sorted(int(x[0]) for x in pic_rows)
          and all(os.path.isfile(p["path"]) for p in got),
          "pictures --json lists every catalogued picture with its path")

    r = run([picrec, "pictures", "--db", db] + channels, cwd=tmp)
    lines = r.stdout.splitlines()
    check(r.returncode == 0 and lines and lines[0].split()[:2] == ["id", "type"]
          and set(lines[1]) <= {"-", " "} and len(lines) == 2 + len(pic_rows),
          "pictures prints an aligned table with a row per picture")

    # The default --db is LocalRes/LocalResDB.db under the current directory.
    r = run([picrec, "recordings", "--inside"] + channels + ["--json"], cwd=site)
    got = answer(r, "recordings", "recordings") if r.returncode == 0 else None
    check(got is not None and sorted(x["nID"] for x in got) == sorted(int(x[0]) for x in rec_rows)
          and all(x["nLenth"] == int(row[2]) for x in got for row in rec_rows
                  if int(row[0]) == x["nID"]),
          "recordings --inside --json (default --db) lists every row with its length")

    if alarm_time is not None and recordings:
        local = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(alarm_time))
        utc = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(alarm_time))
        for when in (str(alarm_time), local, utc):
            r = run([picrec, "alarm", "--db", db, "--time", when, "--type", "1", "--device", "101",
                     "--json"], cwd=tmp)
            got = answer(r, "alarm", "recordings") if r.returncode == 0 else None
            check(got is not None and len(got) == 1
                  and got[0]["szFileName"] == os.path.basename(recordings[0]["file"])
                  and got[0]["nLenth"] == recordings[0]["fed"],
                  "alarm --time '%s' summarises the alarm's recording" % when)

    first_time = None
    if sqlite3 is not None:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        first_time = con.execute("SELECT MIN(nFinishTime) FROM PicCapture").fetchone()[0]
        expected = con.execute("SELECT COUNT(*) FROM PicCapture WHERE nFinishTime = ?",
                               (first_time,)).fetchone()[0]
        con.close()
        r = run([picrec, "pictures", "--db", db] + channels +
                ["--from", str(first_time), "--to", str(first_time), "--json"], cwd=tmp)
        got = answer(r, "pictures", "pictures") if r.returncode == 0 else None
        check(got is not None and len(got) == expected and expected >= 1,
              "pictures in a one-second window: the bounds are inclusive")

    window = ["--from", "2000-01-01 00:00:00", "--to", "2000-01-02 00:00:00"]
    r = run([picrec, "pictures", "--db", db] + channels + window + ["--json"], cwd=tmp)
    check(r.returncode == 0 and answer(r, "pictures", "pictures") == [],
          "pictures: a window matching nothing")
    r = run([picrec, "recordings", "--db", db] + channels + window, cwd=tmp)
    check(r.returncode == 0 and r.stdout.strip() == "(no recordings)",
          "recordings: a window matching nothing says so")
    r = run([picrec, "pictures", "--db", db] + channels + ["--remark", "no such remark"], cwd=tmp)
    check(r.returncode == 0 and r.stdout.strip() == "(no pictures)",
          "pictures: a remark filter matching nothing")

    before = sha256(db)
    one_error_line(run([picrec, "pictures", "--db", db] + channels + ["--from", "yesterday"],
                       cwd=tmp), "pictures --from yesterday", "--from")
    one_error_line(run([picrec, "delete-device", "--db", db, "--device", "0", "--files"],
                       cwd=tmp), "delete-device --device 0", "--device")
    one_error_line(run([picrec, "delete-device", "--db", db, "--device", "x1"], cwd=tmp),
                   "delete-device --device x1")
    check(sha256(db) == before and all(os.path.isfile(native(p[3] + "/" + p[4])) for p in pic_rows),
          "bad input left the catalogue and the files unchanged")
    missing = os.path.join(site, "LocalRes", "Missing.db")
    one_error_line(run([picrec, "pictures", "--db", missing] + channels, cwd=tmp),
                   "pictures --db with a missing file", "not found")
    check(not os.path.exists(missing), "a missing database file is not created")

    pic_paths = sorted(native(p[3] + "/" + p[4]) for p in pic_rows)
    rec_paths = sorted(os.path.join(site, x["file"]) for x in recordings)

    # A dry run counts what the deletion would remove and changes nothing.
    r = run([picrec, "delete-device", "--db", db, "--device", "101", "--files", "--dry-run"],
            cwd=tmp)
    check(r.returncode == 0 and sha256(db) == before
          and all(os.path.isfile(p) for p in pic_paths + rec_paths)
          and r.stdout.startswith("Would delete the %d picture rows and %d recording rows of "
                                  "device 101 and remove %d files"
                                  % (len(pic_rows), len(rec_rows),
                                     len(pic_paths) + len(rec_paths))),
          "delete-device --dry-run counts the rows and files and changes nothing (%r)"
          % r.stdout.splitlines()[:1])

    # Deleting the device removes every row and file and lists the paths.
    r = run([picrec, "delete-device", "--db", db, "--device", "101", "--files", "--json"], cwd=tmp)
    got = answer(r, "delete-device") if r.returncode == 0 else None
    check(got is not None and got["picture_rows"] == len(pic_rows)
          and got["recording_rows"] == len(rec_rows)
          and got["files_removed"] == len(pic_paths) + len(rec_paths) and got["files_left"] == 0
          and got["dry_run"] is False,
          "delete-device --json counts the rows and files it removed")
    check(got is not None and sorted(x["path"] for x in got["pictures"]) == pic_paths
          and sorted(set(x["path"] for x in got["recordings"])) == rec_paths
          and len(got["recordings"]) == len(rec_rows)
          and all(x["removed"] for x in got["pictures"] + got["recordings"]),
          "delete-device --files lists every deleted file")
    check(not any(os.path.exists(p) for p in pic_paths + rec_paths),
          "delete-device --files removed the files")
    check(sqlite_shell(args.sqlite3, db, "SELECT COUNT(*) FROM PicCapture;") == [["0"]]
          and sqlite_shell(args.sqlite3, db, "SELECT COUNT(*) FROM LocalRec;") == [["0"]],
          "sqlite3: no rows of the device are left")


def test_bad_input(args):
    picrec = args.picrec
    with tempfile.TemporaryDirectory(prefix="picrec-e2e-") as tmp:
        one_error_line(run([picrec], cwd=tmp), "no subcommand")
        one_error_line(run([picrec, "frobnicate"], cwd=tmp), "unknown subcommand", "frobnicate")
        one_error_line(run([picrec, "pictures", "--channel", "1"], cwd=tmp),
                       "pictures without a catalogue here", "LocalRes/LocalResDB.db")
        check(not os.path.exists(os.path.join(tmp, "LocalRes")),
              "a missing default catalogue is not created")
        one_error_line(run([picrec, "pictures"], cwd=tmp), "pictures without --channel",
                       "--channel")
        one_error_line(run([picrec, "recordings", "--channel", ""], cwd=tmp),
                       "recordings with an empty channel id", "--channel")

        not_db = os.path.join(tmp, "notes.db")
        with open(not_db, "w") as f:
            f.write("not a catalogue\n")
        one_error_line(run([picrec, "pictures", "--db", not_db, "--channel", "1"], cwd=tmp),
                       "a file that is not a database", "not an SQLite database")
        check(open(not_db).read() == "not a catalogue\n", "that file is left as it was")
        one_error_line(run([picrec, "pictures", "--db", tmp, "--channel", "1"], cwd=tmp),
                       "a folder as --db")

        # A valid SQLite file that is not a catalogue: refused, left as it was.
        if sqlite3 is not None:
            other_db = os.path.join(tmp, "other.db")
            con = sqlite3.connect(other_db)
            con.execute("CREATE TABLE notes(t TEXT)")
            con.execute("INSERT INTO notes VALUES ('kept')")
            con.commit()
            con.close()
            before = sha256(other_db)
            for sub in (["pictures", "--channel", "1"], ["recordings", "--channel", "1"]):
                r = run([picrec, sub[0], "--db", other_db] + sub[1:], cwd=tmp)
                one_error_line(r, "%s on an SQLite file without the catalogue tables" % sub[0],
                               "not a catalogue")
                check(r.returncode == 2, "%s: exit 2 for it (got %d)" % (sub[0], r.returncode))
            check(sha256(other_db) == before and sorted(os.listdir(tmp)).count("other.db-journal") == 0,
                  "that SQLite file is left byte for byte as it was")

        # Malformed times are refused before the database is opened.
        for bad in ["2023-02-30 00:00:00", "2023-1-1 00:00:00", "12:00", "-5", "1e9",
                    "2023-01-01T24:00:00", "2023-01-01T00:00:00+1", "today"]:
            one_error_line(run([picrec, "pictures", "--db", not_db, "--channel", "1", "--from",
                                bad], cwd=tmp), "pictures --from %r" % bad, "--from")
        one_error_line(run([picrec, "alarm", "--db", not_db, "--time", "soon", "--type", "1",
                            "--device", "1"], cwd=tmp), "alarm --time soon", "--time")
        one_error_line(run([picrec, "pictures", "--db", not_db, "--channel", "1", "--from", "20",
                            "--to", "10"], cwd=tmp), "--from after --to")

        blocker = os.path.join(tmp, "blocker")
        with open(blocker, "w") as f:
            f.write("x")
        one_error_line(run([picrec, "demo", "--dir", os.path.join(blocker, "sub")], cwd=tmp),
                       "demo in a folder that cannot be created", "cannot create folder")
        for bad in (["--seconds", "0"], ["--streams", "100"], ["--type", "png"],
                    ["--seconds", "x"]):
            one_error_line(run([picrec, "demo", "--dir", "unused"] + bad, cwd=tmp),
                           "demo " + " ".join(bad))
        check(not os.path.exists(os.path.join(tmp, "unused")), "a refused demo creates no folder")

        for sub in ["demo", "pictures", "recordings", "alarm", "delete-device", "check", "repair",
                    "prune"]:
            r = run([picrec, sub, "--help"], cwd=tmp)
            check(r.returncode == 0 and "Usage:" in r.stdout, "%s --help" % sub)


def test_host_example(args):
    with tempfile.TemporaryDirectory(prefix="picrec-e2e-") as tmp:
        r = run(args.runner + [args.host_example], cwd=tmp, timeout=60)
        check(r.returncode == 0
              and re.match(r"^Door_Cam_main_\d{14}\.kvr 18 bytes$", r.stdout.strip()),
              "host example records and reads back 18 bytes (%r %r)" % (r.stdout, r.stderr[-200:]))
        record = os.path.join(tmp, "Record")
        files = os.listdir(record) if os.path.isdir(record) else []
        check(len(files) == 1 and os.path.getsize(os.path.join(tmp, "Record", files[0])) == 18,
              "host example's recording file holds the 18 bytes")
        check(os.path.isfile(os.path.join(tmp, "LocalRes", "LocalResDB.db")),
              "host example's catalogue at LocalRes/LocalResDB.db")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["demo", "bad-input", "host-example", "upkeep"])
    parser.add_argument("--picrec")
    parser.add_argument("--checker")
    parser.add_argument("--sqlite3", default="")
    parser.add_argument("--host-example")
    parser.add_argument("--runner", nargs="*", default=[],
                        help="program that starts the host example (Wine for a Windows build)")
    parser.add_argument("--type", choices=sorted(TYPE_CODE), default="jpeg")
    args = parser.parse_args()
    scenarios = {"demo": test_demo, "bad-input": test_bad_input,
                 "host-example": test_host_example, "upkeep": test_upkeep}
    scenarios[args.scenario](args)
    if FAILED:
        print("\n%d check(s) FAILED" % len(FAILED))
        return 1
    print("\nall checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
