#!/usr/bin/python3
"""How a camera frame gets into WebAssembly memory fastest in chromium: a 2D canvas's
drawImage and getImageData, or VideoFrame.copyTo (RGBA), each followed by one set() into a
WebAssembly.Memory's buffer, as platform/web/web_camera.js does. Chromium's fake camera
plays a clip of a shipped card (sorvik-card-clip) at 640x480 and 1280x720; each way copies
the same number of new frames and the page times it with performance.now().

  bench/web_camera_copy.py --build build [--frames 120] [--port 9347]
"""
import argparse
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

PAGE = r"""<!doctype html><meta charset="utf-8"><title>copy</title><body><script>
async function measure(frames) {
  const stream = await navigator.mediaDevices.getUserMedia({video: {width: {ideal: 640}, height: {ideal: 480}}});
  const video = document.createElement('video');
  video.muted = true; video.srcObject = stream; await video.play();
  const memory = new WebAssembly.Memory({initial: 256, maximum: 1024});
  const next = () => new Promise(r => video.requestVideoFrameCallback(() => r()));
  let canvas = null, ctx = null, buffer = new Uint8Array(0);
  const out = {};
  for (const way of ['canvas', 'copyTo', 'copyToNative']) {
    let total = 0, worst = 0;
    for (let i = 0; i < frames; ++i) {
      await next();
      const t0 = performance.now();
      let w, h;
      if (way === 'canvas') {
        w = video.videoWidth; h = video.videoHeight;
        if (!canvas || canvas.width !== w || canvas.height !== h) {
          canvas = new OffscreenCanvas(w, h);
          ctx = canvas.getContext('2d', {willReadFrequently: true});
        }
        ctx.drawImage(video, 0, 0, w, h);
        new Uint8Array(memory.buffer).set(ctx.getImageData(0, 0, w, h).data, 64);
      } else if (way === 'copyToNative') {
        // the camera's own planes (NV12 or I420): the grey picture is the first one
        const f = new VideoFrame(video);
        w = f.visibleRect.width; h = f.visibleRect.height;
        const n = f.allocationSize({rect: f.visibleRect});
        if (buffer.length < n) buffer = new Uint8Array(n);
        await f.copyTo(buffer, {rect: f.visibleRect});
        f.close();
        new Uint8Array(memory.buffer).set(buffer.subarray(0, n), 64);
      } else {
        const f = new VideoFrame(video);
        w = f.visibleRect.width; h = f.visibleRect.height;
        if (buffer.length !== w * h * 4) buffer = new Uint8Array(w * h * 4);
        await f.copyTo(buffer, {format: 'RGBA', rect: f.visibleRect, layout: [{offset: 0, stride: w * 4}]});
        out.format = f.format;
        f.close();
        new Uint8Array(memory.buffer).set(buffer, 64);
      }
      const ms = performance.now() - t0;
      out.size = w + 'x' + h;
      if (i >= 5) { total += ms; worst = Math.max(worst, ms); }
    }
    out[way] = {mean: total / (frames - 5), worst: worst};
  }
  stream.getTracks().forEach(t => t.stop());
  return JSON.stringify(out);
}
</script>"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder, port):
    handler = lambda *a, **k: Quiet(*a, directory=folder, **k)  # noqa: E731
    socketserver.TCPServer.allow_reuse_address = True
    httpd = socketserver.TCPServer(("127.0.0.1", port), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def run_once(y4m, site, port, frames, work):
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    chrome = subprocess.Popen([
        shutil.which("chromium"), "--headless=new", "--use-gl=angle", "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader", "--no-sandbox", "--remote-debugging-port=%d" % (port + 1), "--user-data-dir=" + profile,
        "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
        "--use-file-for-fake-video-capture=" + y4m, "--no-first-run", "about:blank"
    ], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                pages = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % (port + 1), timeout=2))
                page = next(p for p in pages if p.get("type") == "page")
                break
            except Exception:  # not up yet
                time.sleep(0.2)
        else:
            sys.exit("web_camera_copy: chromium did not start")
        ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=120)
        ids = iter(range(1, 1000))

        def call(method, **params):
            i = next(ids)
            ws.send(json.dumps({"id": i, "method": method, "params": params}))
            while True:
                m = json.loads(ws.recv())
                if m.get("id") == i:
                    if "error" in m:
                        raise RuntimeError(m["error"])
                    return m["result"]

        call("Page.enable")
        call("Page.navigate", url="http://127.0.0.1:%d/copy.html" % port)
        time.sleep(1.5)
        r = call("Runtime.evaluate", expression="measure(%d)" % frames, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in r:
            raise RuntimeError(r["exceptionDetails"])
        return json.loads(r["result"]["value"])
    finally:
        chrome.terminate()
        chrome.wait(timeout=20)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--card", default="gajah")
    p.add_argument("--frames", type=int, default=120)
    p.add_argument("--port", type=int, default=9347)
    a = p.parse_args()
    card = os.path.join(a.build, "content-extra", "work", "cards", a.card + ".jpg")
    with tempfile.TemporaryDirectory(prefix="camera-copy-") as work:
        site = os.path.join(work, "site")
        os.mkdir(site)
        with open(os.path.join(site, "copy.html"), "w") as f:
            f.write(PAGE)
        httpd = serve(site, a.port)
        try:
            for size in ("640x480", "1280x720"):
                y4m = os.path.join(work, "clip-%s.y4m" % size)
                subprocess.run([os.path.join(a.build, "bin", "sorvik-card-clip"), card, os.path.join(work, "f" + size),
                                "--y4m", y4m, "--size", size], check=True, stdout=subprocess.DEVNULL)
                r = run_once(y4m, site, a.port, a.frames, work)
                print("clip %s, frames %s (%s), ms a frame (worst): canvas getImageData %.2f (%.2f), "
                      "VideoFrame.copyTo RGBA %.2f (%.2f), VideoFrame.copyTo as it comes %.2f (%.2f)" %
                      (size, r["size"], r.get("format"), r["canvas"]["mean"], r["canvas"]["worst"], r["copyTo"]["mean"],
                       r["copyTo"]["worst"], r["copyToNative"]["mean"], r["copyToNative"]["worst"]))
        finally:
            httpd.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
