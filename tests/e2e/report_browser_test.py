#!/usr/bin/env python3
"""The demo's report page in headless Chromium, run by CTest.

  report_browser_test.py --picrec PICREC --chromium CHROMIUM --screenshot OUT.png

Runs the demo in a fresh temporary folder, opens its report.html from the
disk and checks, through the browser's DevTools protocol on a pipe: no
console error or uncaught exception while it loads, the text names every
channel of the catalogue, the page draws one recording bar per recording
file and one thumbnail per picture. Saves a screenshot to OUT.png. Exits 77
(CTest's skip) when no Chromium is given or found.
"""

import argparse
import base64
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

FAILED = []


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        FAILED.append(what)
    return ok


class Browser:
    """Chromium with --remote-debugging-pipe: JSON messages, NUL-separated,
    written to its fd 3 and read from its fd 4."""

    def __init__(self, chromium, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()

        def wire():
            # Copies first: a pipe already on 3 or 4 would keep its
            # close-on-exec flag through a dup2 onto itself.
            a, b = os.dup(to_child_r), os.dup(from_child_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [chromium, "--headless", "--no-sandbox", "--disable-gpu",
                "--remote-debugging-pipe", "--user-data-dir=" + profile,
                "--no-first-run", "--window-size=1400,1000", "about:blank"]
        # The pipes are put on 3 and 4 after the fork; closing the other
        # descriptors would run after that and take them away again.
        self.proc = subprocess.Popen(args, preexec_fn=wire, close_fds=False,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buf = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_child, json.dumps(msg).encode() + b"\0")
        return self.wait(lambda m: m.get("id") == self.next_id)

    def read(self):
        while b"\0" not in self.buf:
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buf += chunk
        raw, self.buf = self.buf.split(b"\0", 1)
        return json.loads(raw)

    def wait(self, pred, timeout=60):
        end = time.time() + timeout
        while time.time() < end:
            m = self.read()
            if pred(m):
                if "error" in m:
                    raise RuntimeError(json.dumps(m["error"]))
                return m
            self.events.append(m)
        raise RuntimeError("no answer from the browser")

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def catalogue_counts(db):
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    files = con.execute(
        "SELECT COUNT(*) FROM (SELECT DISTINCT RTRIM(REPLACE(szFilePath, '/', '\\'), '\\'), "
        "szFileName FROM LocalRec)").fetchone()[0]
    pictures = con.execute("SELECT COUNT(*) FROM PicCapture").fetchone()[0]
    channels = sorted(set(r[0] for r in con.execute(
        "SELECT szChnlID FROM LocalRec UNION SELECT szChnlID FROM PicCapture")))
    con.close()
    return files, pictures, channels


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--picrec", required=True)
    ap.add_argument("--chromium", default="")
    ap.add_argument("--screenshot", required=True)
    args = ap.parse_args()
    chromium = args.chromium or shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium or not os.path.exists(chromium):
        print("SKIPPED: no Chromium found (scripts/deps.sh browser installs it)")
        return 77

    with tempfile.TemporaryDirectory(prefix="picrec-report-") as tmp:
        site = os.path.join(tmp, "site")
        r = subprocess.run([args.picrec, "demo", "--dir", site, "--seconds", "3"],
                           capture_output=True, text=True, timeout=180)
        page = os.path.join(site, "report.html")
        if not check(r.returncode == 0 and os.path.exists(page),
                     "the demo ran and wrote its report"):
            print(r.stdout[-3000:], r.stderr[-3000:])
            return 1
        check(("Report: " + page) in r.stdout, "the demo says where its report is")
        files, pictures, channels = catalogue_counts(os.path.join(site, "LocalRes",
                                                                  "LocalResDB.db"))
        page_size = os.path.getsize(page)
        check(b"http://" not in open(page, "rb").read().replace(b"http://www.w3.org/2000/svg", b"")
              and b"https://" not in open(page, "rb").read(),
              "the page loads nothing from the network")

        browser = Browser(chromium, os.path.join(tmp, "profile"))
        try:
            target = browser.send("Target.createTarget", {"url": "about:blank"})["result"]
            session = browser.send("Target.attachToTarget",
                                   {"targetId": target["targetId"], "flatten": True}
                                   )["result"]["sessionId"]
            for domain in ("Page", "Runtime", "Log"):
                browser.send(domain + ".enable", session=session)
            browser.send("Emulation.setDeviceMetricsOverride",
                         {"width": 1400, "height": 1000, "deviceScaleFactor": 1,
                          "mobile": False}, session=session)
            browser.send("Page.navigate", {"url": "file://" + page}, session=session)
            browser.wait(lambda m: m.get("method") == "Page.loadEventFired")

            def evaluate(expr):
                res = browser.send("Runtime.evaluate", {"expression": expr, "returnByValue": True},
                                   session=session)["result"]
                return res.get("result", {}).get("value")

            evaluate("1")  # lets the events of the load arrive first
            errors = []
            for m in browser.events:
                method = m.get("method")
                p = m.get("params", {})
                if method == "Runtime.exceptionThrown":
                    errors.append(p["exceptionDetails"].get("text", "exception"))
                elif method == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                    errors.append(json.dumps(p.get("args")))
                elif method == "Log.entryAdded" and p["entry"].get("level") == "error":
                    errors.append(p["entry"].get("text"))
            check(not errors, "the page loads without a console error %s" % errors)

            text = evaluate("document.body.innerText") or ""
            missing = [c for c in channels if c not in text]
            check(channels and not missing,
                  "the page's text names each of the %d channels %s" % (len(channels), missing))
            bars = evaluate("document.querySelectorAll('#timeline rect.rec').length")
            check(bars == files and files > 0,
                  "one recording bar per recording file: %s bars, %d files" % (bars, files))
            thumbs = evaluate("Array.from(document.querySelectorAll('img.thumb'))"
                              ".filter(i => i.complete && i.naturalWidth > 0).length")
            check(thumbs == pictures and pictures > 0,
                  "one decoded thumbnail per picture: %s shown, %d pictures" % (thumbs, pictures))
            alarms = evaluate("document.querySelectorAll('#timeline path.alarm').length")
            check(alarms >= 1, "the demo's alarm is marked on the timeline (%s marks)" % alarms)
            check(evaluate("document.querySelectorAll('#storage rect.day').length") >= 1,
                  "the storage chart has its bars")
            check("Consistent" in text, "the check's findings are on the page")
            zoomed = evaluate("document.getElementById('zin').click();"
                              "document.getElementById('view').textContent")
            check(bool(zoomed), "zooming redraws the timeline")
            evaluate("document.getElementById('zreset').click()")

            shot = browser.send("Page.captureScreenshot", {"format": "png",
                                                           "captureBeyondViewport": False},
                                session=session)["result"]["data"]
            os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
            with open(args.screenshot, "wb") as f:
                f.write(base64.b64decode(shot))
            check(os.path.getsize(args.screenshot) > 10000,
                  "screenshot saved: %s" % args.screenshot)
            print("page: %d bytes" % page_size)
        finally:
            browser.close()

    if FAILED:
        print("%d checks FAILED" % len(FAILED))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
