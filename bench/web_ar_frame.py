#!/usr/bin/python3
"""The AR mode's frame loop in headless chromium with the fake camera playing a clip of a
shipped card, the page served with and without cross-origin isolation: the threaded
program (the tracker on its own thread, the frame loop handing it the frames) against the
one that tracks in the frame loop.

  web_ar_frame.py SITE NATIVE_BUILD [FRAMES]

Each requestAnimationFrame callback of the page is timed with performance.now() (the
program's work on the page's thread, WebGL calls included, not the software rasteriser's
drawing). For each serving: the first start (the cards unpacked), then the AR mode twice:
the first visit builds the 26 models, the second reads them from the browser's storage;
each prints the time from the AR scene's start to the card found, then FRAMES frames of
the second visit after the card was found.
"""
import functools
import http.server
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'web', 'browser'))
import ar_test  # noqa: E402
import chromium  # noqa: E402
import threads_test  # noqa: E402


def summary(values):
    values = sorted(values)
    return {'mean': round(statistics.fmean(values), 2), 'median': round(statistics.median(values), 2),
            'p90': round(values[int(0.9 * (len(values) - 1))], 2), 'max': round(values[-1], 2)}


def visit(page, base, shots, name):
    """The AR start in seconds, and the page's frames until the card was found."""
    _, _, found = ar_test.ar_visit(page, base, shots, name)
    return found['t'], page.evaluate('window.sorvikWork')


def main():
    site, native = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    with tempfile.TemporaryDirectory(prefix='sorvik-ar-frame-') as work:
        y4m = os.path.join(work, 'card.y4m')
        card = os.path.join(native, 'content-extra', 'work', 'cards', ar_test.CARD + '.jpg')
        subprocess.run([os.path.join(native, 'bin', 'sorvik-card-clip'), card, os.path.join(work, 'frames'), '--y4m',
                        y4m], check=True, stdout=subprocess.DEVNULL)
        for label, handler in (('worker (isolated, sorvik-threads.js)', threads_test.Isolated),
                               ('frame loop (not isolated, sorvik.js)', ar_test.Quiet)):
            server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(handler, directory=site))
            threading.Thread(target=server.serve_forever, daemon=True).start()
            base = 'http://127.0.0.1:%d/' % server.server_port
            browser = chromium.Browser(camera_file=y4m)
            try:
                page = browser.page()
                page.shape(chromium.PHONE)
                page.send('Page.addScriptToEvaluateOnNewDocument', source=threads_test.PROBE)
                ar_test.first_start(page, base)
                program = page.evaluate('window.sorvikProgram')
                first_t, first_loading = visit(page, base, work, 'first')
                second_t, _ = visit(page, base, work, 'second')
                at = page.evaluate('window.sorvikWork.length')
                threads_test.program_frames(page, frames)
                tracking = page.evaluate('window.sorvikWork.slice(%d)' % at)
                print('%s [%s]: AR start (the card found after the scene began) first visit %.2f s, second %.2f s'
                      % (label, program, first_t, second_t), flush=True)
                print('  frame callback ms while the first visit loaded:', json.dumps(summary(first_loading)))
                print('  frame callback ms tracking, %d frames:' % len(tracking), json.dumps(summary(tracking)),
                      flush=True)
            finally:
                browser.close()
                server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
