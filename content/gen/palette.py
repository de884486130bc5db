"""The one palette that models, icons, cards and screens share (sRGB hex)."""

COLORS = {
    # outlines and neutrals
    "ink": "#2b2540", "white": "#ffffff", "cream": "#fff6df", "black": "#1d1a2b",
    "grey": "#a9adbd", "grey_dark": "#6f7487", "grey_light": "#d9dce6",
    # warm
    "red": "#f2545b", "red_dark": "#c23b4a", "pink": "#ff9ec4", "pink_light": "#ffd1e3",
    "orange": "#ff9a3c", "orange_dark": "#e0701e", "yellow": "#ffd23f", "yellow_light": "#fff09a",
    "gold": "#f5b82e", "peach": "#ffc9a3", "tan": "#e6b980", "brown": "#a8683a",
    "brown_dark": "#6e4326", "brown_light": "#d39a62",
    # cool
    "green": "#5cc96a", "green_dark": "#2f9a55", "lime": "#b5e35a", "teal": "#2ec4b6",
    "sky": "#7fd3ff", "blue": "#3d8bfd", "blue_dark": "#2a5cc9", "navy": "#2c3e8c",
    "purple": "#9b6cf0", "lilac": "#c9b3ff", "violet": "#6a3fc1",
    # background tints
    "bg_mint": "#d8f7e6", "bg_sky": "#d6efff", "bg_lemon": "#fff4c2", "bg_rose": "#ffe0ec",
    "bg_lilac": "#ebe2ff", "bg_peach": "#ffe6d1",
}


def rgb(name):
    h = COLORS[name].lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def rgba(name, a=255):
    return rgb(name) + (a,)


def rgb01(name):
    return tuple(round(c / 255.0, 4) for c in rgb(name))


BACKGROUNDS = ["bg_mint", "bg_sky", "bg_lemon", "bg_rose", "bg_lilac", "bg_peach"]
BRIGHT = ["red", "orange", "yellow", "green", "teal", "sky", "blue", "purple", "pink", "lime"]
