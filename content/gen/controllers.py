"""State-machine controllers (our runtime's JSON .controller format)."""
import json
import math


def state(name, length, loop, tracks, next_state=None):
    s = {"name": name, "length": round(length, 4), "loop": loop, "tracks": tracks}
    if next_state:
        s["next"] = next_state
    return s


def track(path, prop, keys):
    return {"path": path, "property": prop, "keys": [[round(x, 4) for x in k] for k in keys]}


def sampled(path, prop, length, fn, n=12):
    return track(path, prop, [[length * i / n] + list(fn(length * i / n)) for i in range(n + 1)])


def sorvik():
    # Paths name nodes of fbx/Sorvik/Char_Sorvik: the skeleton's Root/Body/Head and the companion.
    idle = state("Idle", 2.4, True, [
        sampled("Root/Body", "scale", 2.4, lambda t: (1 + 0.03 * math.sin(2 * math.pi * t / 2.4),
                                                      1 + 0.045 * math.sin(2 * math.pi * t / 2.4),
                                                      1 + 0.03 * math.sin(2 * math.pi * t / 2.4))),
        sampled("Root/Body/Head", "rotation", 2.4, lambda t: (4 * math.sin(4 * math.pi * t / 2.4),
                                                             10 * math.sin(2 * math.pi * t / 2.4), 0)),
        sampled("Root/Body/Tail", "rotation", 2.4, lambda t: (0, 18 * math.sin(4 * math.pi * t / 2.4), 0)),
    ])
    L = 1.2

    def hop(t):
        x = max(0.0, min(1.0, (t - 0.15) / 0.6))
        return (0, 0.35 * math.sin(math.pi * x), 0)
    klik = state("Klik", L, False, [
        sampled("Root", "position", L, hop, n=24),
        track("Root", "scale", [[0, 1, 1, 1], [0.12, 1.12, 0.86, 1.12], [0.3, 0.95, 1.08, 0.95],
                                [0.75, 1, 1, 1], [0.85, 1.1, 0.9, 1.1], [1.0, 1, 1, 1], [L, 1, 1, 1]]),
        track("Root/Body/ArmL", "rotation", [[0, 0, 0, 0], [0.2, 0, 0, 120], [0.9, 0, 0, 120], [L, 0, 0, 0]]),
        track("Root/Body/ArmR", "rotation", [[0, 0, 0, 0], [0.2, 0, 0, -120], [0.9, 0, 0, -120], [L, 0, 0, 0]]),
        track("child", "position", [[0, 0.46, 0, 0.29], [0.3, 0.46, 0.25, 0.29], [0.6, 0.46, 0, 0.29],
                                    [0.8, 0.46, 0.12, 0.29], [1.0, 0.46, 0, 0.29], [L, 0.46, 0, 0.29]]),
    ], next_state="Idle")
    return {"default": "Idle", "states": [idle, klik]}


def child_position(model):
    return [round(float(x), 4) for x in model.local_at(None, 0)["child"][0]]


def line():
    # Only x moves, so each line keeps its drawn height; it rests until its turn comes.
    return {"default": "Idle", "states": [
        state("Idle", 1.0, False, []),
        state("Line", 2.5, False, [track("", "position.x", [[0, -1366], [2.5, 1366]])])]}


def kunang():
    L = 7.0
    move = sampled("", "position", L, lambda t: (14 * math.sin(2 * math.pi * t / L) + 6 * math.sin(4 * math.pi * t / L),
                                                 10 * math.sin(2 * math.pi * 2 * t / L + 1), 0), n=28)
    return {"default": "Hidden", "states": [
        state("Hidden", 0.1, False, []),
        state("IdleMove", L, True, [move]),
        state("IdleScale", 1.5, True, [track("", "scale", [[0, 1, 1, 1], [0.75, 1.45, 1.45, 1], [1.5, 1, 1, 1]])]),
        state("IdleBlink", 1.5, True, [track("", "alpha", [[0, 1], [0.5, 0.15], [0.75, 0.15], [1.5, 1]])]),
    ]}


def transition():
    return {"default": "TransitionIn", "states": [
        state("TransitionIn", 0.5, False, [track(p, "alpha", [[0, 0], [0.5, 1]]) for p in ("", "Face")]),
        state("TransitionOut", 0.6, False, [track(p, "alpha", [[0, 1], [0.6, 0]]) for p in ("", "Face")]),
    ]}


# Where sliding panels wait out of sight: above (or below) a portrait window's canvas too,
# which is up to about 2200 units tall.
OFF = 1500


def panel():
    return {"default": "Idle", "states": [
        state("Idle", 0.1, False, []),
        state("SlideIn", 0.4, False, [track("", "position", [[0, 0, OFF, 0], [0.3, 0, -20, 0], [0.4, 0, 0, 0]])]),
        state("SlideOut", 0.4, False, [track("", "position", [[0, 0, 0, 0], [0.1, 0, -20, 0], [0.4, 0, OFF, 0]])]),
        state("ScaleIn", 0.3, False, [track("", "scale", [[0, 0, 0, 1], [0.2, 1.15, 1.15, 1], [0.3, 1, 1, 1]])]),
    ]}


def klik():
    return {"default": "Idle", "states": [
        state("Idle", 0.1, False, []),
        state("Klik", 0.4, False, [track("", "scale", [[0, 1, 1, 1], [0.1, 1.15, 0.85, 1], [0.2, 0.9, 1.1, 1],
                                                      [0.3, 1.04, 0.97, 1], [0.4, 1, 1, 1]])]),
    ]}


def exit_bg():
    return {"default": "Hidden", "states": [
        state("Hidden", 0.1, False, [track("", "alpha", [[0, 0]])]),
        state("FadeIn", 0.3, False, [track("", "alpha", [[0, 0], [0.3, 0.7]])]),
        state("FadeOut", 0.3, False, [track("", "alpha", [[0, 0.7], [0.3, 0]])]),
    ]}


def exit_panel():
    p = panel()
    p["states"] = [s for s in p["states"] if s["name"] != "ScaleIn"]
    return p


def exit_button():
    return {"default": "Idle", "states": [
        state("Idle", 0.1, False, []),
        state("ScaleIn", 0.35, False, [track("", "scale", [[0, 0, 0, 1], [0.25, 1.15, 1.15, 1], [0.35, 1, 1, 1]])]),
        state("ScaleOut", 0.25, False, [track("", "scale", [[0, 1, 1, 1], [0.08, 1.1, 1.1, 1], [0.25, 0, 0, 1]])]),
    ]}


def soal():
    # the gate's question pictures pop in one after another
    return {"default": "Idle", "states": [
        state("Idle", 0.1, False, []),
        state("ScaleIn", 0.35, False, [track("", "scale", [[0, 0, 0, 1], [0.25, 1.2, 1.2, 1], [0.35, 1, 1, 1]])]),
    ]}


def flash():
    return {"default": "FadeOut", "states": [
        state("FadeOut", 0.5, False, [track("", "alpha", [[0, 1], [0.5, 0]])])]}


def preview():
    return {"default": "Idle", "states": [
        state("Idle", 0.1, False, []),
        state("SlideIn", 0.45, False, [track("", "position", [[0, 0, -OFF, 0], [0.35, 0, 15, 0], [0.45, 0, 0, 0]])]),
        state("SlideOut", 0.4, False, [track("", "position", [[0, 0, 0, 0], [0.4, 0, -OFF, 0]])]),
    ]}


def all_controllers(child_pos=None):
    s = sorvik()
    if child_pos is not None:  # the companion's hop keeps its own resting place
        for st in s["states"]:
            for tr in st["tracks"]:
                if tr["path"] == "child" and tr["property"] == "position":
                    tr["keys"] = [[k[0], child_pos[0], child_pos[1] + k[2], child_pos[2]] for k in tr["keys"]]
    return {
        "SceneMenu/Sorvik": s,
        "SceneSplash/Line": line(),
        "SceneOpening/KunangKunang": kunang(),
        "Common/Transition": transition(),
        "Common/Panel": panel(),
        "SceneMenu/Klik": klik(),
        "SceneMenu/ExitBG": exit_bg(),
        "SceneMenu/ExitPanel": exit_panel(),
        "SceneMenu/ExitButton": exit_button(),
        "DialogPersetujuan/Soal": soal(),
        "Scene4D/Flash": flash(),
        "Scene4D/Preview": preview(),
    }


def dumps(c):
    return json.dumps(c, indent=1, sort_keys=False) + "\n"
