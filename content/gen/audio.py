"""Sound synthesis (numpy) and spoken names (espeak-ng), at the device's rate of 48 kHz.
Levels here are only relative: `mastering` brings every sound to its loudness."""
import os
import subprocess
import tempfile
import wave

import numpy as np
from scipy import signal

SR = 48000


def t_axis(d):
    return np.arange(int(d * SR)) / SR


def _as_curve(f, n):
    if callable(f):
        return f(np.arange(n) / SR)
    f = np.atleast_1d(np.asarray(f, float))
    if len(f) == 1:
        return np.full(n, f[0])
    return np.interp(np.linspace(0, 1, n), np.linspace(0, 1, len(f)), f)


def tone(d, freq, harm=(1.0,), vib=0.0, vib_rate=6.0, phase=0.0):
    """Additive tone with a frequency curve (Hz: constant, list of points, or function)."""
    n = int(d * SR)
    f = _as_curve(freq, n)
    tt = np.arange(n) / SR
    if vib:
        f = f * (1 + vib * np.sin(2 * np.pi * vib_rate * tt))
    ph = 2 * np.pi * np.cumsum(f) / SR + phase
    out = np.zeros(n)
    for k, a in enumerate(harm, start=1):
        if a:
            out += a * np.sin(k * ph) * _below_nyquist(k * f)
    return out


def _below_nyquist(f):
    """Fades a harmonic out as it nears half the rate, so it never folds back as a false tone."""
    return np.clip((0.46 * SR - f) / (0.04 * SR), 0.0, 1.0)


def saw(d, freq, nharm=20, tilt=1.0, **kw):
    return tone(d, freq, harm=[1.0 / (k ** tilt) for k in range(1, nharm + 1)], **kw)


def noise(d, seed):
    return np.random.default_rng(seed).standard_normal(int(d * SR))


def env(n, a=0.01, r=0.05, shape=1.0):
    """Attack and release in seconds over n samples."""
    e = np.ones(n)
    na, nr = max(1, int(a * SR)), max(1, int(r * SR))
    na, nr = min(na, n), min(nr, n)
    e[:na] = np.linspace(0, 1, na)
    e[n - nr:] *= np.linspace(1, 0, nr) ** shape
    return e


def adsr(x, a=0.01, r=0.05, shape=1.0):
    return x * env(len(x), a, r, shape)


def decay(x, tau):
    return x * np.exp(-np.arange(len(x)) / SR / tau)


def spectral(x, fn):
    """Filter by a gain function of frequency (zero phase)."""
    n = len(x)
    X = np.fft.rfft(x, n)
    f = np.fft.rfftfreq(n, 1 / SR)
    return np.fft.irfft(X * fn(f), n)


def bandpass(x, lo, hi, soft=1.5):
    return spectral(x, lambda f: 1 / (1 + (lo / np.maximum(f, 1)) ** (2 * soft)) / (1 + (f / hi) ** (2 * soft)))


def lowpass(x, hi, soft=1.5):
    return spectral(x, lambda f: 1 / (1 + (f / hi) ** (2 * soft)))


def highpass(x, lo, soft=1.5):
    return spectral(x, lambda f: 1 / (1 + (lo / np.maximum(f, 1)) ** (2 * soft)))


def formants(x, fs, bw=120.0, floor=0.05):
    """Static vowel formants: a sum of resonance peaks."""
    def g(f):
        out = np.full_like(f, floor)
        for i, fc in enumerate(fs):
            out += (1.0 / (i + 1)) * np.exp(-0.5 * ((f - fc) / (bw * (1 + i * 0.5))) ** 2)
        return out
    return spectral(x, g)


def moving_formants(x, tracks, bw=140.0, frames=12):
    """Formants that move: filter overlapping frames with interpolated formant sets."""
    n = len(x)
    out = np.zeros(n)
    hop = n // frames
    win = np.hanning(2 * hop + 1)[:2 * hop]
    for k in range(frames + 1):
        s = k * hop - hop
        seg = np.zeros(2 * hop)
        a, b = max(0, s), min(n, s + 2 * hop)
        if a >= b:
            continue
        seg[a - s:b - s] = x[a:b]
        pos = min(1.0, max(0.0, k / frames))
        fs = [np.interp(pos, np.linspace(0, 1, len(tr)), tr) for tr in tracks]
        y = formants(seg * win, fs, bw)
        out[a:b] += y[a - s:b - s]
    return out


def silence(d):
    return np.zeros(int(d * SR))


def seq(*parts):
    return np.concatenate(parts)


def mix(*parts):
    n = max(len(p) for p in parts)
    out = np.zeros(n)
    for p in parts:
        out[:len(p)] += p
    return out


def at(x, start, total):
    out = np.zeros(int(total * SR))
    s = int(start * SR)
    e = min(len(out), s + len(x))
    out[s:e] += x[:e - s]
    return out


def finish(x, fade=0.006):
    """Without offset, with short fades so no sound starts or stops with a click."""
    x = np.asarray(x, float)
    x = x - x.mean()
    nf = int(fade * SR)
    if len(x) > 2 * nf:
        x[:nf] *= np.linspace(0, 1, nf)
        x[-nf:] *= np.linspace(1, 0, nf)
    return x


def read_wav(path):
    with wave.open(path, "rb") as w:
        sr, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        raw = w.readframes(w.getnframes())
    if width != 2 or channels != 1:
        raise ValueError("%s: expected 16-bit mono, got %d-bit %d channels" % (path, 8 * width, channels))
    return np.frombuffer(raw, "<i2").astype(float) / 32768, sr


# Names: espeak-ng's Indonesian voice with its "Annie" variant: a woman's voice with the
# formants raised (a smaller, younger-sounding voice), a wide, lively pitch range and
# consonants a little stronger, without the echo, breath or roughness that other variants
# add and that blur consonants. Slower than the default 175 words a minute and pitched
# up, as one speaks to a small child.
VOICE = "id+Annie"
RATE = 110
PITCH = 70


def speak(text, speed=RATE, pitch=PITCH, voice=VOICE):
    """Text spoken by espeak-ng, resampled from its 22,050 Hz to SR and trimmed."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "s.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-a", "80",
                        "-w", out, text], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
        x, sr = read_wav(out)
    if sr != SR:
        g = np.gcd(SR, sr)
        x = signal.resample_poly(x, SR // g, sr // g)
    thr = 0.02 * np.abs(x).max()
    idx = np.nonzero(np.abs(x) > thr)[0]
    if len(idx):
        x = x[max(0, idx[0] - int(0.02 * SR)):idx[-1] + int(0.05 * SR)]
    return seq(silence(0.05), x, silence(0.08))


# ---- animal calls -----------------------------------------------------------------------
def _burst(d, f, fs, harm=14, tilt=1.0, a=0.01, r=0.05, vib=0.0, seed=None, breath=0.0):
    x = saw(d, f, nharm=harm, tilt=tilt, vib=vib)
    if breath:
        x = x + breath * noise(d, seed or 1)
    return adsr(formants(x, fs), a, r)


def cluck():
    parts = []
    for k, f in enumerate((430, 410, 440)):
        parts += [_burst(0.09, [f, f * 0.8], (900, 1700), a=0.004, r=0.05), silence(0.11)]
    parts.append(_burst(0.38, [520, 760, 600], (1000, 1900), a=0.01, r=0.2, vib=0.02))
    return seq(*parts)


def quack():
    q = lambda: _burst(0.22, [330, 300, 250], (1100, 2400), harm=30, tilt=0.7, a=0.005, r=0.1)
    return seq(q(), silence(0.1), q(), silence(0.06), _burst(0.3, [320, 290, 230], (1000, 2300), harm=30, tilt=0.7, r=0.15))


def baa():
    x = saw(1.0, [300, 330, 290], nharm=16, vib=0.015)
    x = x * (1 + 0.6 * np.sin(2 * np.pi * 8 * t_axis(1.0)))
    return adsr(moving_formants(x, [(400, 750, 700), (1000, 1200, 1100)]), 0.03, 0.35)


def screech():
    d = 1.0
    x = tone(d, [2100, 1900, 1500], harm=(1, 0.6, 0.3), vib=0.03, vib_rate=22)
    x += 0.35 * bandpass(noise(d, 5), 1500, 4000)
    return adsr(x, 0.02, 0.45)


def honk():
    h = lambda f: _burst(0.24, [f, f * 0.92], (900, 2200), harm=24, tilt=0.8, r=0.08)
    return seq(h(480), silence(0.12), h(450), silence(0.1), h(500))


def trumpet():
    d = 1.3
    f = lambda t: 380 + 330 * np.clip(t / 0.35, 0, 1) - 60 * np.clip((t - 0.9) / 0.4, 0, 1)
    x = saw(d, f, nharm=28, tilt=0.75, vib=0.025, vib_rate=7)
    x = formants(x, (1100, 2600, 3600), bw=260)
    x += 0.12 * bandpass(noise(d, 7), 800, 3000)
    return adsr(x, 0.06, 0.35)


def roar():
    d = 1.3
    tt = t_axis(d)
    x = saw(d, [120, 150, 110, 85], nharm=30, tilt=0.9)
    x *= 1 + 0.5 * np.sin(2 * np.pi * 28 * tt)
    x += 0.9 * lowpass(noise(d, 9), 900)
    x = lowpass(x, 1600)
    e = np.interp(tt, [0, 0.25, 0.9, d], [0.0, 1.0, 0.8, 0.0])
    return x * e


def meow():
    d = 0.85
    x = saw(d, [520, 700, 780, 600, 470], nharm=18, tilt=0.9, vib=0.01)
    return adsr(moving_formants(x, [(500, 950, 900, 500), (1700, 1500, 1400, 1100)], bw=160), 0.03, 0.25)


def buzz():
    d = 1.2
    tt = t_axis(d)
    x = saw(d, lambda t: 210 + 25 * np.sin(2 * np.pi * 1.6 * t), nharm=40, tilt=0.6)
    x *= 0.7 + 0.3 * np.sin(2 * np.pi * 5 * tt)
    return adsr(bandpass(x, 180, 4000), 0.08, 0.3)


def oohaah():
    parts = []
    for k in range(4):
        f0 = 380 + 90 * k
        vowel = [(320, 780), (800, 1250)][k // 2]
        x = saw(0.2, [f0, f0 * 1.35, f0 * 1.2], nharm=16, tilt=1.1)
        parts += [adsr(formants(x, vowel), 0.01, 0.08), silence(0.09)]
    return seq(*parts)


def chirps(n=3, f0=2600, f1=3600, d=0.12, gap=0.08, seed=3):
    parts = []
    rng = np.random.default_rng(seed)
    for k in range(n):
        a, b = f0 * rng.uniform(0.9, 1.1), f1 * rng.uniform(0.9, 1.1)
        parts += [adsr(tone(d, [a, b, a * 0.9], harm=(1, 0.25)), 0.005, 0.05), silence(gap)]
    return seq(*parts)


def squawk():
    x = saw(0.35, [900, 1300, 1000], nharm=20, tilt=0.6, vib=0.05, vib_rate=35)
    x = adsr(formants(x, (1400, 2800), bw=300), 0.01, 0.12)
    return seq(chirps(2, 2400, 3400), x, silence(0.05))


def hoots():
    parts = []
    for k, f in enumerate((180, 210, 250)):
        x = tone(0.32, [f, f * 1.3], harm=(1, 0.35, 0.1)) + 0.08 * lowpass(noise(0.32, 20 + k), 600)
        parts += [adsr(x, 0.05, 0.15), silence(0.12)]
    return seq(*parts)


def bray(f_lo=320, f_hi=560, n=3):
    parts = []
    for k in range(n):
        parts += [_burst(0.16, [f_hi, f_hi * 0.9], (1000, 2300), harm=22, tilt=0.8, r=0.05),
                  _burst(0.18, [f_lo, f_lo * 1.05], (700, 1900), harm=22, tilt=0.8, r=0.06)]
    return seq(*parts)


def bleat():
    x = tone(0.95, [650, 1200, 1500, 1100, 700], harm=(1, 0.4, 0.15), vib=0.02, vib_rate=9)
    x += 0.1 * bandpass(noise(0.95, 13), 1000, 3000)
    return adsr(x, 0.05, 0.3)


def moo():
    d = 1.4
    x = saw(d, [120, 145, 135, 100], nharm=30, tilt=1.1, vib=0.01)
    x = moving_formants(x, [(280, 700, 750, 600), (900, 1150, 1200, 1000)], bw=150)
    return adsr(x, 0.12, 0.4)


def squeak():
    parts = []
    for k, f in enumerate((3200, 3600, 3400)):
        parts += [adsr(tone(0.09, [f, f * 1.15, f * 0.95]), 0.004, 0.04), silence(0.09)]
    return seq(*parts)


def hiss():
    d = 1.2
    tt = t_axis(d)
    x = highpass(noise(d, 17), 3500)
    e = np.interp(tt, [0, 0.15, 0.9, d], [0, 1, 0.85, 0])
    return x * e


def trill():
    d = 0.9
    tt = t_axis(d)
    x = tone(d, [1250, 1400, 1150], harm=(1, 0.3))
    x *= 0.5 + 0.5 * np.sign(np.sin(2 * np.pi * 14 * tt)) * 0.8
    return adsr(lowpass(x, 4000), 0.02, 0.2)


def bellow():
    d = 1.2
    tt = t_axis(d)
    x = saw(d, [150, 170, 120], nharm=30, tilt=1.0)
    x *= 0.6 + 0.4 * np.abs(np.sin(2 * np.pi * 3 * tt))
    x = formants(x, (500, 1000), bw=150) + 0.2 * lowpass(noise(d, 21), 500)
    return adsr(x, 0.05, 0.3)


def grunt():
    parts = []
    for k, f in enumerate((95, 105, 90)):
        x = saw(0.2, [f, f * 0.85], nharm=30) * (1 + 0.5 * np.sin(2 * np.pi * 30 * t_axis(0.2)))
        parts += [adsr(formants(x, (400, 900)), 0.02, 0.08), silence(0.12)]
    return seq(*parts)


def ribbit():
    parts = []
    for k in range(2):
        d = 0.28
        x = saw(d, [480, 420], nharm=20) * (0.5 + 0.5 * np.sign(np.sin(2 * np.pi * 32 * t_axis(d))))
        parts += [adsr(formants(x, (700, 1500)), 0.01, 0.06), silence(0.12)]
    return seq(*parts)


def chitter():
    parts = []
    rng = np.random.default_rng(31)
    for k in range(7):
        f = rng.uniform(1400, 2200)
        parts += [adsr(saw(0.05, [f, f * 1.3], nharm=8), 0.003, 0.02), silence(rng.uniform(0.03, 0.07))]
    parts.append(adsr(saw(0.25, [1800, 2400, 1600], nharm=10, vib=0.04, vib_rate=30), 0.01, 0.1))
    return seq(*parts)


def cockatoo():
    d = 0.9
    x = saw(d, [1300, 1700, 1400, 1100], nharm=16, tilt=0.5, vib=0.06, vib_rate=40)
    x = formants(x, (1500, 3000), bw=350) + 0.3 * bandpass(noise(d, 23), 1200, 4000)
    return adsr(x, 0.02, 0.3)


def snore():
    d = 1.0
    x = saw(d, [80, 95, 85], nharm=40) * (0.6 + 0.4 * np.sin(2 * np.pi * 25 * t_axis(d)))
    x = formants(x, (350, 800)) + 0.25 * lowpass(noise(d, 41), 700)
    return adsr(x, 0.15, 0.35)


def bell(f, d=0.6, tau=0.35):
    return decay(tone(d, f, harm=(1, 0.0, 0.35, 0, 0.12)) + 0.4 * tone(d, f * 2.76, harm=(1,)) * np.exp(-t_axis(d) / 0.08), tau)


def sparkle():
    notes = [1046.5, 1318.5, 1568.0, 2093.0, 2637.0]
    total = 1.0
    return mix(*[at(bell(f, 0.5, 0.2), 0.09 * k, total) for k, f in enumerate(notes)])


CALLS = {
    "ayam": cluck, "bebek": quack, "domba": baa, "elang": screech, "flamingo": honk,
    "gajah": trumpet, "harimau": roar, "kucing": meow, "lebah": buzz, "monyet": oohaah,
    "nuri": squawk, "orang_utan": hoots, "penguin": lambda: bray(300, 500, 2), "rusa": bleat,
    "sapi": moo, "tikus": squeak, "ular": hiss, "vikunya": trill, "walrus": bellow,
    "xerus": lambda: chirps(4, 2800, 2000, 0.07, 0.1, 5), "yak": grunt,
    "zebra": lambda: bray(600, 900, 3),
}


# ---- interface sounds -------------------------------------------------------------------
def touch():
    d = 0.07
    x = tone(d, lambda t: 950 * np.exp(-t * 25) + 420, harm=(1, 0.2))
    return decay(adsr(x, 0.002, 0.02), 0.02)


NOTE = {n: 440.0 * 2 ** ((i - 9) / 12) for i, n in enumerate(
    ["C4", "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4"])}
for _o in (3, 5, 6):
    for _n in list(NOTE):
        if _n.endswith("4"):
            NOTE[_n[:-1] + str(_o)] = NOTE[_n] * 2 ** (_o - 4)


def marimba(f, d=0.4):
    return decay(tone(d, f, harm=(1, 0, 0, 0.25)) + 0.3 * tone(d, f * 4, harm=(1,)) * np.exp(-t_axis(d) / 0.03), 0.16)


def logo():
    total = 2.6
    chord = ["C5", "E5", "G5", "C6"]
    parts = [at(bell(NOTE[n], 1.6, 0.6), 0.12 * k, total) for k, n in enumerate(chord)]
    pad = adsr(tone(total - 0.3, NOTE["C3"], harm=(1, 0.5, 0.3, 0.2)), 0.4, 1.2) * 0.5
    shimmer = at(adsr(bandpass(noise(1.6, 51), 5000, 9000), 0.3, 1.0) * 0.15, 0.5, total)
    last = at(bell(NOTE["G6"], 1.2, 0.5), 0.9, total)
    return mix(*parts, at(pad, 0.0, total), shimmer, last)


def title():
    voice = speak("Sorvik!", speed=130, pitch=80)
    total = max(2.0, len(voice) / SR + 0.8)
    chime = mix(at(bell(NOTE["E6"], 0.8, 0.3), 0, 0.9), at(bell(NOTE["G6"], 0.8, 0.3), 0.1, 0.9),
                at(bell(NOTE["C6"] * 2, 0.7, 0.3), 0.2, 0.9))
    return mix(at(voice, 0.0, total), at(chime * 0.6, len(voice) / SR - 0.05, total))


def jingle():
    """About four seconds of a bright marimba tune over a walking bass, ending on a chord."""
    melody = [("C5", 1), ("E5", 1), ("G5", 1), ("E5", 1), ("F5", 1), ("A5", 1), ("G5", 2),
              ("E5", 1), ("G5", 1), ("C6", 1), ("B5", 1), ("A5", 1), ("B5", 1), ("C6", 3)]
    beat = 0.22
    total = sum(b for _, b in melody) * beat + 1.0
    out = []
    tpos = 0.0
    for n, b in melody:
        out.append(at(marimba(NOTE[n], 0.5), tpos, total))
        tpos += b * beat
    for k, n in enumerate(("C3", "G3", "F3", "C3", "G3", "G3", "C3")):
        out.append(at(decay(tone(0.7, NOTE[n], harm=(1, 0.4, 0.2)), 0.3) * 0.6, k * 2 * beat, total))
    for k, n in enumerate(("C5", "E5", "G5")):
        out.append(at(bell(NOTE[n], 1.0, 0.5) * 0.5, tpos - 3 * beat + 0.03 * k, total))
    return mix(*out)


def whoof():
    d = 0.75
    tt = t_axis(d)
    x = noise(d, 61)
    out = np.zeros_like(x)
    frames = 10
    hop = len(x) // frames
    for k in range(frames):
        c = 400 + 2600 * np.sin(np.pi * (k + 0.5) / frames)
        seg = x[k * hop:(k + 1) * hop]
        out[k * hop:(k + 1) * hop] = bandpass(seg, c * 0.6, c * 1.5)
    out = lowpass(out, 5000)
    e = np.interp(tt, [0, 0.3, d], [0, 1, 0]) ** 1.5
    return out * e


def photo():
    def click(seed):
        x = bandpass(noise(0.04, seed), 1500, 6000)
        return decay(x, 0.008) + decay(tone(0.04, 2200), 0.006) * 0.5
    return mix(at(click(71), 0.0, 0.32), at(click(72) * 0.8, 0.14, 0.32),
               at(lowpass(noise(0.12, 73), 1500) * np.linspace(0.4, 0, int(0.12 * SR)), 0.04, 0.32))


def boing():
    d = 0.45
    return decay(tone(d, lambda t: 280 + 500 * (1 - np.exp(-t * 12)) + 40 * np.sin(2 * np.pi * 18 * t),
                      harm=(1, 0.3)), 0.25)


def sorvik_menu():
    giggle = []
    for k, f in enumerate((880, 990, 1100, 1040)):
        giggle.append(at(adsr(tone(0.08, [f, f * 1.2], harm=(1, 0.3)), 0.005, 0.03), 0.45 + 0.11 * k, 1.1))
    return mix(at(boing(), 0, 1.1), *giggle)


OPENING = {"kakak_tua": cockatoo, "katak": ribbit, "monyet": oohaah, "rakun": chitter}
MENU = {"Rakun": chitter, "Katak": ribbit, "Koala": snore, "KakakTua": cockatoo, "KupuKupu": sparkle}
UI = {"touch": touch, "logo": logo, "title": title, "sorvik": jingle, "whoof": whoof,
      "photo": photo, "sorvik_menu": sorvik_menu}
# How each interface sound is played, which sets its loudness (see `mastering`).
UI_KINDS = {"touch": "click", "photo": "click", "logo": "music", "sorvik": "music", "title": "menu",
            "sorvik_menu": "menu", "whoof": "whoosh"}
