"""Integrated loudness (ITU-R BS.1770-4, as EBU R128 uses it) and true peak of mono sound.

Loudness: K-weighting (the pre-filter shelf and the RLB high pass), mean square over 400 ms
blocks every 100 ms, an absolute gate at -70 LUFS and a relative gate 10 LU below the
ungated mean. A clip shorter than one block is measured as one block padded with silence,
so a short click counts as quieter than a held sound of the same level, as it is heard.
True peak: the largest magnitude of the signal oversampled four times."""
import numpy as np
from scipy import signal

BLOCK = 0.4
STEP = 0.1
ABSOLUTE_GATE = -70.0
RELATIVE_GATE = -10.0


def k_weighting(sr):
    """The two biquads of the K-weighting at any rate; at 48 kHz they give the
    recommendation's published coefficients."""
    k = np.tan(np.pi * 1681.974450955533 / sr)
    q = 0.7071752369554196
    vh = 10 ** (3.999843853973347 / 20)
    vb = vh ** 0.4996667741545416
    a0 = 1 + k / q + k * k
    shelf_b = np.array([vh + vb * k / q + k * k, 2 * (k * k - vh), vh - vb * k / q + k * k]) / a0
    shelf_a = np.array([a0, 2 * (k * k - 1), 1 - k / q + k * k]) / a0
    k = np.tan(np.pi * 38.13547087602444 / sr)
    q = 0.5003270373238773
    a0 = 1 + k / q + k * k
    high_b = np.array([1.0, -2.0, 1.0])
    high_a = np.array([a0, 2 * (k * k - 1), 1 - k / q + k * k]) / a0
    return (shelf_b, shelf_a), (high_b, high_a)


def _energy_to_lufs(z):
    return -0.691 + 10 * np.log10(z) if z > 0 else -np.inf


def block_energies(x, sr):
    (b1, a1), (b2, a2) = k_weighting(sr)
    y = signal.lfilter(b2, a2, signal.lfilter(b1, a1, np.asarray(x, float)))
    n, hop = int(round(BLOCK * sr)), int(round(STEP * sr))
    if len(y) < n:
        y = np.concatenate([y, np.zeros(n - len(y))])
    c = np.concatenate([[0.0], np.cumsum(y * y)])
    starts = np.arange(0, len(y) - n + 1, hop)
    return (c[starts + n] - c[starts]) / n


def integrated(x, sr):
    """Integrated loudness in LUFS (-inf for silence)."""
    z = block_energies(x, sr)
    z = z[z > 10 ** ((ABSOLUTE_GATE + 0.691) / 10)]
    if not len(z):
        return -np.inf
    gate = _energy_to_lufs(z.mean()) + RELATIVE_GATE
    z = z[z > 10 ** ((gate + 0.691) / 10)]
    return _energy_to_lufs(z.mean())


def oversampled(x):
    return signal.resample_poly(np.asarray(x, float), 4, 1)


def true_peak(x):
    """True peak in dBTP."""
    m = np.abs(oversampled(x)).max() if len(x) else 0.0
    return 20 * np.log10(m) if m > 0 else -np.inf
