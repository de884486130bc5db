#!/usr/bin/python3
"""A second visit without the network, in headless chromium: the page of
store_sound_page.cpp is loaded once, the server stopped and the network cut, and the
reload starts the program from the service worker's cache. Then a new build (one file
changed and the service worker stamped again) replaces the old cache on the next visit
online, and the visit after it, offline again, runs the new files.

  offline_check.py SITE_FOLDER WEB_PLATFORM_SOURCES   (the folder is copied; the copy is changed)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from page_browser import PageBrowser, Server


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def stamp(site, sources):
    subprocess.run(["cmake", f"-DSITE={site}", f"-DTEMPLATE={sources}/site/sw.js", "-P", f"{sources}/sw_stamp.cmake"],
                   check=True, stdout=subprocess.DEVNULL)
    return re.search(r"const VERSION = '(\w+)'", open(os.path.join(site, "sw.js")).read()).group(1)


def started(c):
    return c.wait_line(lambda l: l.startswith("page: start"), 30)


def caches(c):
    return c.eval("caches.keys()")


def main(built, sources):
    work = tempfile.mkdtemp(prefix="site-")
    site = os.path.join(work, "site")
    shutil.copytree(built, site)
    server, c = None, None
    try:
        first = stamp(site, sources)
        server = Server(site)
        c = PageBrowser()
        c.open(server.url + "index.html")
        started(c)
        c.eval("navigator.serviceWorker.ready.then(() => true)")
        check(caches(c) == ["sorvik-" + first], f"one cache, of this build: {caches(c)}")
        # The first start's files written back (a reload this soon after a write can come
        # before the write-back of the page going away).
        c.eval("new Promise((r) => { (function f() { if (Module.sorvikStorage.lastWrite) r(1); else setTimeout(f, 20); })(); })")

        port = server.port
        server.close()
        server = None
        c.offline(True)
        c.reload()
        line = started(c)
        check(line == "page: start 2", f"the offline visit ran the program: {line}; {c.lines}")
        c.wait_line(lambda l: l.startswith("page: kept"))
        print("offline visit: started from the cache")

        # A new build: one file changed, the service worker stamped anew.
        with open(os.path.join(site, "index.html"), "a") as f:
            f.write("<!-- the next build -->\n")
        second = stamp(site, sources)
        check(second != first, "a changed file gives a new version")
        server = Server(site, port)  # the same site's address
        c.offline(False)
        c.reload()
        started(c)
        for _ in range(100):
            if caches(c) == ["sorvik-" + second]:
                break
            c.pump(0.1)
        check(caches(c) == ["sorvik-" + second], f"the new build's cache replaced the old one: {caches(c)}")
        server.close()
        server = None
        c.offline(True)
        c.reload()
        started(c)
        page = c.eval("fetch('index.html').then((r) => r.text())")
        check("the next build" in page, "the offline visit runs the new build")
        print("new build: its cache replaced the old one; offline it runs the new files")
        return 0
    finally:
        if c:
            c.close()
        if server:
            server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
