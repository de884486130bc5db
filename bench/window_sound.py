#!/usr/bin/python3
"""What the window's sound output really plays: a steady tone stands in for the menu's
title sound, the window runs on a virtual display with SDL's disk audio driver, and the
written samples are searched for discontinuities (a cut or repeated stretch of the tone)
and for false tones (the strongest component away from the tone, in dB below it).

  bench/window_sound.py --build build [--hz 1000] [--rate 48000] [--seconds 15]

Load the machine (a parallel build) while it runs to see what a slow frame does.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal.windows import blackmanharris

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sound_breaks import discontinuities  # noqa: E402

DEVICE_RATE = 48000


def overlay(resources, dst, title_wav):
    """The build's resources with sfx/title replaced by the tone."""
    for name in os.listdir(resources):
        if name != "sfx":
            os.symlink(os.path.join(resources, name), os.path.join(dst, name))
    os.mkdir(os.path.join(dst, "sfx"))
    src = os.path.join(resources, "sfx")
    for name in os.listdir(src):
        if not name.startswith("title."):
            os.symlink(os.path.join(src, name), os.path.join(dst, "sfx", name))
    os.rename(title_wav, os.path.join(dst, "sfx", "title.wav"))


def run(build, hz, rate, seconds, work):
    t = np.arange(int(rate * (seconds + 2))) / rate
    tone = (0.5 * np.sin(2 * np.pi * hz * t) * 32767).astype(np.int16)
    wav = os.path.join(work, "title.wav")
    wavfile.write(wav, rate, tone)
    res = os.path.join(work, "resources")
    os.mkdir(res)
    overlay(os.path.join(build, "resources"), res, wav)
    out = os.path.join(work, "out.raw")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out)
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1366x768x24",
           os.path.join(build, "bin", "sorvik"), "--scene", "SceneMenu", "--until", str(seconds + 1),
           "--data", os.path.join(work, "device"), "--resources", res]
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
    x = np.fromfile(out, dtype=np.float32).reshape(-1, 2)[:, 0].astype(np.float64)
    return x


def false_tone_db(x):
    """The strongest component away from the tone, in dB below it, over blocks of 2^15."""
    n = 1 << 15
    w = blackmanharris(n)
    worst = -300.0
    for start in range(0, len(x) - n, n):
        mag = np.abs(np.fft.rfft(x[start:start + n] * w))
        peak = int(np.argmax(mag))
        away = np.concatenate([mag[1:max(1, peak - 12)], mag[peak + 13:]])
        worst = max(worst, 20 * np.log10(max(away.max(), 1e-300) / mag[peak]))
    return worst


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--hz", type=float, default=1000)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--seconds", type=float, default=15)
    p.add_argument("--keep", help="also write the device's samples (float32 stereo) here")
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as work:
        x = run(os.path.abspath(a.build), a.hz, a.rate, a.seconds, work)
        if a.keep:
            os.replace(os.path.join(work, "out.raw"), a.keep)
    level = np.abs(x)
    sounding = np.flatnonzero(level > 0.05)
    if len(sounding) == 0:
        print("no tone was played")
        return 1
    # The tone from its first sample to its last, less the filter's edges.
    body = x[sounding[0] + 2000:sounding[-1] - 2000]
    jumps = discontinuities(body, a.hz, DEVICE_RATE)
    print(f"{len(x) / DEVICE_RATE:.1f} s written, tone {len(body) / DEVICE_RATE:.1f} s")
    print(f"discontinuities: {len(jumps)}" + (f" at {[round(j / DEVICE_RATE, 3) for j in jumps[:10]]} s" if jumps else ""))
    print(f"strongest false tone: {false_tone_db(body):.1f} dB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
