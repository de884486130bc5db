"""Sounds made ready to ship: brought to the loudness of their kind, kept under the true-peak
ceiling, encoded as mono Ogg Vorbis at 48 kHz, then decoded and measured again so that what
ships is what was asked for.

Levels are integrated loudness of the mono file (LUFS). The mixer plays a mono clip on both
channels, so at the device a clip measures 3 LU more, times the volume its scene plays it at:
the main target of -19 LUFS is -16 LUFS at the device, the usual loudness for phones."""
import os
import subprocess
import tempfile
import wave
import zlib

import numpy as np
from scipy import ndimage

from gen import audio
from gen.loudness import integrated, oversampled, true_peak

TARGET = -19.0
CEILING = -1.5  # dBTP; the limit is -1, the rest is room for the measure's own error
TOLERANCE = 0.1  # LU between the target and the decoded file
QUALITY = 4  # Vorbis quality: about 80 kbit/s for these mono clips, headers included

OPENING_VOLUME = 0.15  # the opening plays its calls and its whoosh at this volume
LEVELS = {
    "name": TARGET,  # an animal's spoken name ...
    "call": TARGET,  # ... and its call right after it, at one loudness
    "menu": TARGET,  # the menu's characters, the mascot and the title's voice
    "music": TARGET,  # the logo and the jingle, played at volume 1
    "click": TARGET - 4,  # touch and shutter: heard, but below what they answer
}
# As heard in the opening: the chorus of four calls, then the whoosh, both at OPENING_VOLUME,
# under the jingle that follows at full volume. These are as loud as the files allow: the
# frog's croak has its peaks 11 dB over its loudness and the whoosh (noise) about 8 dB even
# when limited, so louder files would have to be clipped.
CHORUS = TARGET - 6
WHOOSH = TARGET - 9
LEVELS["whoosh"] = WHOOSH - 20 * np.log10(OPENING_VOLUME)
MAX_LIMITING = 6.0  # dB at most off the loudest peak; a sound that needs more fails the build


def to_loudness(x, target):
    l = integrated(x, audio.SR)
    if not np.isfinite(l):
        raise ValueError("silent sound")
    return x * 10 ** ((target - l) / 20)


def limit(x, ceiling, window=0.005):
    """Look-ahead peak limiter: a gain that is never above what keeps the oversampled signal
    under the ceiling, smoothed over `window` seconds either side so it does not distort."""
    c = 10 ** (ceiling / 20)
    peaks = np.abs(oversampled(x)).reshape(-1, 4).max(axis=1)
    need = np.minimum(1.0, c / np.maximum(peaks, 1e-12))
    size = 2 * int(window * audio.SR) + 1
    # Each output is the mean of minima whose windows all hold it: never above its own need.
    gain = ndimage.uniform_filter1d(ndimage.minimum_filter1d(need, size, mode="nearest"), size, mode="nearest")
    return x * gain


def normalise(x, target, ceiling):
    """x at the target loudness with its true peak under the ceiling. Where the two conflict
    the limiter takes the peaks; its threshold goes down until the level found again after
    it keeps the peaks under."""
    level = to_loudness(x, target)
    y, threshold, floor = level, ceiling, true_peak(level) - MAX_LIMITING
    for _ in range(12):
        over = true_peak(y) - ceiling
        if over <= 0 or (threshold <= floor and y is not level):
            break
        threshold = max(floor, threshold - over - 0.05)
        y = to_loudness(limit(level, threshold), target)
    return y


def _write_wav24(path, x):
    pcm = np.clip(np.round(x * 8388607), -8388607, 8388607).astype("<i4")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(3)
        w.setframerate(audio.SR)
        w.writeframes(pcm.view(np.uint8).reshape(-1, 4)[:, :3].tobytes())


def _run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode:
        raise RuntimeError("%s failed: %s" % (cmd[0], r.stderr.decode(errors="replace").strip()))


def encode(path, x, serial):
    """Ogg Vorbis with a fixed stream serial, so the same sound gives the same bytes."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.TemporaryDirectory() as d:
        src, dec = os.path.join(d, "in.wav"), os.path.join(d, "out.wav")
        _write_wav24(src, x)
        _run(["oggenc", "-Q", "-q", str(QUALITY), "-s", str(serial), "-o", path, src])
        _run(["oggdec", "-Q", "-o", dec, path])
        y, sr = audio.read_wav(dec)
    if sr != audio.SR or len(y) != len(x):
        raise RuntimeError("%s: decoded %d samples at %d Hz, wrote %d at %d" % (path, len(y), sr, len(x), audio.SR))
    return y


def master(path, rel, x, target):
    """Writes x to path as Ogg Vorbis at the target loudness; returns its table row. The
    encoder may move the level (it drops what lies above its band) and the peaks (it codes
    noise as noise of its own): each round corrects the source by what the last one did."""
    x = audio.finish(x)
    if not np.isfinite(integrated(x, audio.SR)):
        raise RuntimeError("%s: the sound is silent" % rel)
    serial = zlib.crc32(rel.encode("utf-8")) & 0x7FFFFFFF
    level, ceiling = target, CEILING - 0.3
    for _ in range(6):
        z = encode(path, normalise(x, level, ceiling), serial)
        l, tp = integrated(z, audio.SR), true_peak(z)
        if abs(l - target) <= TOLERANCE and tp <= CEILING:
            return {"file": rel, "lufs": round(l, 2), "dbtp": round(tp, 2), "seconds": round(len(z) / audio.SR, 3)}
        level += target - l
        ceiling -= max(0.0, tp - CEILING + 0.1)
    raise RuntimeError("%s: cannot reach %.1f LUFS under %.1f dBTP (got %.2f LUFS, %.2f dBTP)"
                       % (rel, target, CEILING, l, tp))


def opening_level(calls):
    """File loudness for the opening's calls so that, started together at OPENING_VOLUME as
    the scene plays them, the chorus is heard at CHORUS."""
    parts = [to_loudness(audio.finish(c), 0.0) for c in calls]
    n = max(len(p) for p in parts)
    chorus = np.zeros(n)
    for p in parts:
        chorus[:len(p)] += OPENING_VOLUME * p
    return CHORUS - integrated(chorus, audio.SR)
