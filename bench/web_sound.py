#!/usr/bin/python3
"""What the page's sound really plays in headless chromium: the test page of
tests/web/page loops a steady 1 kHz tone, a tap on the audio thread records what its node
gives the context, and the recording is searched for discontinuities (a cut, a gap of
silence or a repeat) as bench/window_sound.py does for the window. With --app SITE the
app itself runs its menu instead, its title sound replaced by the tone before main runs.

  bench/web_sound.py --site build-web/page-check [--seconds 10] [--stall MS] [--busy N]
  bench/web_sound.py --app build-web/site [--seconds 10] [--busy N]

--stall MS busies the page for MS ms every tenth frame (a slow frame); --busy N runs N
busy processes beside it (a loaded machine). Both outputs are measured: the
ScriptProcessorNode on the page's thread and the AudioWorklet fed by message.
"""
import argparse
import base64
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web", "page"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_browser import PageBrowser, Server  # noqa: E402
from sound_breaks import discontinuities  # noqa: E402


def spin():
    while True:
        pass


# Before the app's main: its title sound becomes a steady tone at the context's rate.
TONE_TITLE = """
(function () {
  let module;
  Object.defineProperty(window, 'Module', { configurable: true, get() { return module; }, set(m) {
    module = m;
    m.onRuntimeInitialized = function () {
      const rate = new AudioContext().sampleRate, n = rate * %d, d = new DataView(new ArrayBuffer(44 + 2 * n));
      const text = (at, s) => { for (let i = 0; i < s.length; ++i) d.setUint8(at + i, s.charCodeAt(i)); };
      text(0, 'RIFF'); d.setUint32(4, 36 + 2 * n, true); text(8, 'WAVEfmt '); d.setUint32(16, 16, true);
      d.setUint16(20, 1, true); d.setUint16(22, 1, true); d.setUint32(24, rate, true); d.setUint32(28, 2 * rate, true);
      d.setUint16(32, 2, true); d.setUint16(34, 16, true); text(36, 'data'); d.setUint32(40, 2 * n, true);
      for (let i = 0; i < n; ++i) d.setInt16(44 + 2 * i, Math.round(0.5 * Math.sin(2 * Math.PI * 1000 * i / rate) * 32767), true);
      const sfx = '/sorvik/resources/sfx/';
      for (const f of m.FS.readdir(sfx)) if (f.startsWith('title.')) m.FS.unlink(sfx + f);
      m.FS.writeFile(sfx + 'title.wav', new Uint8Array(d.buffer));
    };
  }});
})();
"""


# What the page's sound node plays, taken on the audio thread, and read back.
RECORDER = """
  // What the page's sound node plays, taken on the audio thread: the checks read it back.
  window.recorded = [];
  window.record = function () {
    var A = Module.sorvikAudio;
    var code = 'class Tap extends AudioWorkletProcessor {' +
      ' process(inputs) { const c = inputs[0][0]; if (c) this.port.postMessage(c.slice(0)); return true; } }' +
      ' registerProcessor("tap", Tap);';
    var url = URL.createObjectURL(new Blob([code], { type: 'text/javascript' }));
    return A.ctx.audioWorklet.addModule(url).then(function () {
      var tap = new AudioWorkletNode(A.ctx, 'tap', { numberOfOutputs: 1 });
      tap.port.onmessage = function (e) { window.recorded.push(e.data); };
      var mute = A.ctx.createGain();
      mute.gain.value = 0;
      A.node.connect(tap);
      tap.connect(mute);
      mute.connect(A.ctx.destination);
      return true;
    });
  };
  // The recording so far as base64 float32, emptied.
  window.takeRecording = function () {
    var n = 0;
    recorded.forEach(function (b) { n += b.length; });
    var all = new Float32Array(n), at = 0;
    recorded.forEach(function (b) { all.set(b, at); at += b.length; });
    recorded = [];
    var bytes = new Uint8Array(all.buffer), s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
"""


def measure(url, worklet, stall, seconds, ahead, app=False, settle=1):
    c = PageBrowser()
    try:
        if app:
            c.send("Page.addScriptToEvaluateOnNewDocument", {"source": TONE_TITLE % int(seconds + 4)})
            c.open(url + "index.html?scene=SceneMenu")
            c.wait_line(lambda line: line.startswith("storage: loaded"))
        else:
            c.open(url + f"index.html?processor={int(not worklet)}&stall={stall}")
            c.wait_line(lambda line: line.startswith("page: kept"))
        c.key()
        c.wait_line(lambda line: line.startswith("sound: "))
        rate = c.eval("Module.sorvikAudio.ctx.sampleRate")
        if ahead:
            c.eval(f"Module.sorvikAudio.aheadFrames = {ahead}")
        c.pump(settle)  # past the start, whose frames are the slowest
        c.eval(RECORDER)
        c.eval("record()")
        c.pump(seconds)
        x = np.frombuffer(base64.b64decode(c.eval("takeRecording()")), dtype=np.float32).astype(np.float64)
        latency = c.eval("[Module.sorvikAudio.ctx.baseLatency, Module.sorvikAudio.ctx.outputLatency]")
        short = c.eval("Module.sorvikAudio.short")
        lead = c.eval("Module.sorvikAudio.aheadFrames")
        line = [l for l in c.lines if l.startswith("sound: ")][0]
    finally:
        c.close()
    sounding = np.flatnonzero(np.abs(x) > 0.05)
    if len(sounding) == 0:
        return f"{line}: no tone was recorded"
    body = x[sounding[0] + 100:sounding[-1] - 100]
    jumps = discontinuities(body, 1000, rate)
    where = f" at {[round(j / rate, 3) for j in jumps[:8]]} s" if jumps else ""
    return (f"{'worklet' if worklet else 'processor'}: {len(body) / rate:.1f} s of tone, "
            f"{len(jumps)} discontinuities{where}; the worklet ran dry for {short} frames since it began, its lead at the end {lead}; "
            f"base/output latency {1000 * (latency[0] or 0):.1f}/{1000 * (latency[1] or 0):.1f} ms")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--site", default="build-web/page-check")
    p.add_argument("--app", help="the app's site instead of the test page (the worklet only)")
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--stall", type=int, default=0)
    p.add_argument("--busy", type=int, default=0)
    p.add_argument("--ahead", type=int, default=0, help="the worklet's lead in frames instead of its own")
    p.add_argument("--only", choices=["processor", "worklet"])
    p.add_argument("--from-start", action="store_true", help="record from the sound's start, not a second later")
    a = p.parse_args()
    server = Server(a.app or a.site)
    busy = [multiprocessing.Process(target=spin, daemon=True) for _ in range(a.busy)]
    try:
        for b in busy:
            b.start()
        if a.app:
            print("app menu, " + measure(server.url, True, 0, a.seconds, a.ahead, app=True,
                                             settle=0 if a.from_start else 1))
        for worklet in (False, True) if not a.app else ():
            if a.only and a.only != ("worklet" if worklet else "processor"):
                continue
            print(measure(server.url, worklet, a.stall, a.seconds, a.ahead, settle=0 if a.from_start else 1))
    finally:
        for b in busy:
            b.terminate()
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
