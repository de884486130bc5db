#!/usr/bin/python3
"""What the page's sound really plays in headless chromium: the test page of
tests/web/page loops a steady 1 kHz tone, a tap on the audio thread records what its node
gives the context, and the recording is searched for discontinuities (a cut, a gap of
silence or a repeat) as bench/window_sound.py does for the window.

  bench/web_sound.py --site build-web/page-check [--seconds 10] [--stall MS] [--busy N]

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
from chromium import Chromium, serve, wait_served  # noqa: E402

PORT = 9381


def spin():
    while True:
        pass


def discontinuities(x, hz, rate):
    w = 2 * np.pi * hz / rate
    r = np.abs(x[2:] - (2 * np.cos(w) * x[1:-1] - x[:-2]))
    groups = []
    for i in np.flatnonzero(r > 1e-3):
        if not groups or i - groups[-1] > 16:
            groups.append(i)
    return groups


def measure(site, worklet, stall, seconds, ahead):
    c = Chromium(PORT + 1)
    try:
        c.go(f"http://127.0.0.1:{PORT}/index.html?processor={int(not worklet)}&stall={stall}")
        c.wait_line(lambda line: line.startswith("page: kept"))
        c.key()
        c.wait_line(lambda line: line.startswith("sound: "))
        rate = c.eval("Module.sorvikAudio.ctx.sampleRate")
        if ahead:
            c.eval(f"Module.sorvikAudio.aheadFrames = {ahead}")
        c.pump(1)  # past the start, whose frames are the slowest
        c.eval("record()")
        short0 = c.eval("Module.sorvikAudio.short")
        c.pump(seconds)
        x = np.frombuffer(base64.b64decode(c.eval("takeRecording()")), dtype=np.float32).astype(np.float64)
        latency = c.eval("[Module.sorvikAudio.ctx.baseLatency, Module.sorvikAudio.ctx.outputLatency]")
        short = c.eval("Module.sorvikAudio.short") - short0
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
            f"{len(jumps)} discontinuities{where}; worklet underrun frames {short}, its lead at the end {lead}; "
            f"base/output latency {1000 * (latency[0] or 0):.1f}/{1000 * (latency[1] or 0):.1f} ms")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--site", default="build-web/page-check")
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--stall", type=int, default=0)
    p.add_argument("--busy", type=int, default=0)
    p.add_argument("--ahead", type=int, default=0, help="the worklet's lead in frames instead of its own")
    p.add_argument("--only", choices=["processor", "worklet"])
    a = p.parse_args()
    server = serve(a.site, PORT)
    busy = [multiprocessing.Process(target=spin, daemon=True) for _ in range(a.busy)]
    try:
        wait_served(PORT)
        for b in busy:
            b.start()
        for worklet in (False, True):
            if a.only and a.only != ("worklet" if worklet else "processor"):
                continue
            print(measure(a.site, worklet, a.stall, a.seconds, a.ahead))
    finally:
        for b in busy:
            b.terminate()
        server.terminate()
    return 0


if __name__ == "__main__":
    sys.exit(main())
