#!/usr/bin/python3
"""Frame time of the browser build in headless chromium (WebGL 2 on SwiftShader), for the
menu and the learning mode, at 1366x768 as bench_desktop_frame measures the window.

  web_frame.py SITE [FRAMES]

The page's requestAnimationFrame is wrapped before the program loads: each frame's
callback is timed with performance.now(), once as it returns (the program's own work and
its WebGL calls) and once after a one-pixel readPixels that waits for the frame to be
drawn (the software rasteriser's work too, as the desktop's buffer swap waits for it).
The first 120 frames of each scene are left out (loading, the animal growing in).
Also prints the site's sizes.
"""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web', 'browser'))
import chromium  # noqa: E402

PROBE = r'''
(function () {
  const raf = window.requestAnimationFrame.bind(window);
  window.sorvikFrames = {work: [], drawn: [], between: []};
  let gl = null, last = 0, pixel = new Uint8Array(4);
  window.requestAnimationFrame = function (f) {
    return raf(function (now) {
      const t0 = performance.now();
      f(now);
      const t1 = performance.now();
      if (!gl) gl = document.getElementById('canvas').getContext('webgl2');
      if (gl) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      const t2 = performance.now();
      const s = window.sorvikFrames;
      s.work.push(t1 - t0); s.drawn.push(t2 - t0); if (last) s.between.push(t0 - last);
      last = t0;
    });
  };
})();
'''


def summary(values):
    values = sorted(values)
    return {'mean': round(statistics.fmean(values), 2), 'median': round(statistics.median(values), 2),
            'p90': round(values[int(0.9 * (len(values) - 1))], 2)}


def main():
    site = os.path.realpath(sys.argv[1]) if len(sys.argv) > 1 else 'build-web/site'
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    sizes = {f: os.path.getsize(os.path.join(site, f)) for f in sorted(os.listdir(site))}
    print('site bytes:', json.dumps(sizes), 'total', sum(sizes.values()))
    server = chromium.serve(site)
    browser = chromium.Browser()
    try:
        page = browser.page()
        page.shape({'width': 1366, 'height': 768, 'deviceScaleFactor': 1, 'mobile': False})
        page.send('Page.addScriptToEvaluateOnNewDocument', source=PROBE)
        for scene in ('SceneMenu', 'Scene3D'):
            page.open(f'http://127.0.0.1:{server.server_port}/index.html?scene={scene}&seed=1')
            want = 120 + frames
            try:
                page.wait(f'{want} frames of {scene}',
                          lambda: page.evaluate(f'window.sorvikFrames && window.sorvikFrames.work.length >= {want}'),
                          600)
            except chromium.Failure:
                print(scene, ': the page did not run its frames', file=sys.stderr)
                return 1
            s = json.loads(page.evaluate('JSON.stringify(window.sorvikFrames)'))
            out = {k: summary(v[120:want]) for k, v in s.items()}
            print(f'{scene}: {frames} frames, ms:', json.dumps(out))
            if page.errors:
                print('page errors:', page.errors, file=sys.stderr)
    finally:
        browser.close()
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
