"""The break detector of the sound benchmarks (window_sound.py, web_sound.py): where a
recorded steady tone does not go on as a sine does."""
import numpy as np


def discontinuities(x, hz, rate):
    """Places where the tone does not go on as a sine does: a sine obeys
    x[n] = 2 cos(w) x[n-1] - x[n-2], so any cut, gap or repeat leaves a residual far above
    the rounding of 16-bit samples. One place for each run of residuals (16 samples apart
    at most)."""
    w = 2 * np.pi * hz / rate
    r = np.abs(x[2:] - (2 * np.cos(w) * x[1:-1] - x[:-2]))
    groups = []
    for i in np.flatnonzero(r > 1e-3):
        if not groups or i - groups[-1] > 16:
            groups.append(i)
    return groups
