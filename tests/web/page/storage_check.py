#!/usr/bin/python3
"""The device root across reloads in headless chromium, on the page of
store_sound_page.cpp: the tab dies in the middle of the unpacking (its renderer crashed, so
the page has no last word), the next start finds every file it kept whole and none cut
short or half-written, goes on, and a reload after the unpacking keeps all of it and
does not unpack again. The count of starts goes up by one each time.

  storage_check.py SITE_FOLDER
"""
import re
import sys
import time

from page_browser import PageBrowser, Server
FILES = 120


def kept(c):
    line = c.wait_line(lambda l: l.startswith("page: kept"))
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", line)}


def start(c):
    return int(c.wait_line(lambda l: l.startswith("page: start")).split()[-1])


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def main(site):
    server = Server(site)
    c = None
    try:
        c = PageBrowser()
        url = server.url + "index.html"
        c.open(url)
        check(start(c) == 1, "a fresh profile starts once")
        first = kept(c)
        check(first["missing"] == FILES and first["flag"] == 0, f"a fresh device root holds nothing: {first}")
        # Part of the unpacking, written back at least once, then the tab dies.
        for _ in range(100):
            c.pump(0.05)
            w = c.eval("Module.sorvikStorage.lastWrite && Module.sorvikStorage.lastWrite.files")
            if w and w >= 12:  # the start count and the flag among them
                break
        check(not any(l == "page: unpacked" for l in c.lines), "the unpacking ended before the tab died")
        c.post("Page.crash")
        c.pump(1)
        c.forget()
        c.open(url)
        check(start(c) == 2, "the start before the crash was kept")
        second = kept(c)
        print("after the crash:", second)
        check(second["damaged"] == 0 and second["parts"] == 0, f"no file is cut short or half-written: {second}")
        check(second["whole"] >= 10 and second["flag"] == 0, f"what was written back is there: {second}")
        check(not second["flag"] or second["whole"] == FILES, f"no flag without every file: {second}")
        c.wait_line(lambda l: l == "page: unpacked", 60)
        time.sleep(0.1)
        c.pump(1)  # its write-back
        t0 = time.time()
        c.reload()
        check(start(c) == 3, "the reload kept the count")
        third = kept(c)
        print("after the reload:", third, f"({time.time() - t0:.2f} s to the program's start)")
        check(third == {"flag": 1, "whole": FILES, "damaged": 0, "missing": 0, "parts": 0}, f"all was kept: {third}")
        c.pump(1.5)
        check(not any(l == "page: unpacked" for l in c.lines), "nothing was unpacked again")
        print("\n".join(l for l in c.lines if l.startswith("storage:")))
        print("storage across a crash and a reload: ok")
        return 0
    finally:
        if c:
            c.close()
        server.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
