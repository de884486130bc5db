#!/usr/bin/python3
"""The page by hand in headless chromium, checked on its trace (trace=console): a real
touch and a mouse click reach the app's buttons, the back button and Escape are the back
key, the drawing buffer is the page's size in device pixels and follows a resize.

  browser_input.py SITE
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Browser, Server, free_port  # noqa: E402

failures = []


def check(what, ok):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def events(browser):
    return [json.loads(text) for kind, text in browser.console if kind == 'log' and text.startswith('{')]


def wait_scene(browser, name, count=1, timeout=30):
    """Waits for the count-th start of that scene and for its transition to end (a screen
    takes no input while its transition plays)."""
    seen_at = None
    for _ in range(int(timeout / 0.25)):
        trace = events(browser)
        starts = [i for i, e in enumerate(trace) if e['event'] == 'scene' and e['name'] == name]
        if len(starts) >= count:
            seen_at = seen_at or time.time()
            after = trace[starts[count - 1]:]
            playing = sum(e['event'] == 'instantiate' and e.get('resource') == 'gfx/Transition' for e in after)
            playing -= sum(e['event'] == 'destroy' and e.get('object', '').endswith('Transition') for e in after)
            # A transition starts a frame or so after its scene.
            if playing <= 0 and time.time() - seen_at > 0.5:
                return True
        browser.pump(0.25)
    return False


HOLD = 0.3  # seconds a finger or button stays down: a few frames even on a busy machine


def buffer(browser):
    return browser.evaluate('[document.getElementById("canvas").width, document.getElementById("canvas").height]')


def main():
    site = os.path.realpath(sys.argv[1])
    # "Belajar 3D" on the 1366 x 768 menu, in CSS pixels from the top left.
    learn = (213, 470)
    with Server(site) as server, Browser(free_port()) as b:
        b.shape(1366, 768, 1, mobile=True)
        b.open(server.url + 'index.html?scene=SceneMenu&seed=1&trace=console')
        check('the menu starts', wait_scene(b, 'SceneMenu'))
        b.touch('touchStart', [(*learn, 1)])
        b.pump(HOLD)
        b.touch('touchEnd', [])
        check('a touch on "Belajar 3D" opens the learning mode', wait_scene(b, 'Scene3D'))
        b.evaluate('history.back()')
        check('the back button goes back to the menu', wait_scene(b, 'SceneMenu', 2))
        for kind in ('mousePressed', 'mouseReleased'):
            b.send('Input.dispatchMouseEvent',
                   {'type': kind, 'x': learn[0], 'y': learn[1], 'button': 'left', 'clickCount': 1})
            b.pump(HOLD)
        check('a mouse click opens the learning mode', wait_scene(b, 'Scene3D', 2))
        for kind in ('rawKeyDown', 'keyUp'):
            b.send('Input.dispatchKeyEvent', {'type': kind, 'key': 'Escape', 'code': 'Escape',
                                              'windowsVirtualKeyCode': 27})
            b.pump(HOLD)
        check('Escape goes back to the menu', wait_scene(b, 'SceneMenu', 3))
        check('no page errors', not b.exceptions)

        b.shape(412, 915, 2.6, mobile=True)
        b.pump(1)
        check(f'a phone at device pixel ratio 2.6 draws 1071 x 2379 pixels ({buffer(b)})', buffer(b) == [1071, 2379])
        b.shape(1280, 800, 1, mobile=True)
        b.pump(1)
        check(f'a resize to a tablet follows it ({buffer(b)})', buffer(b) == [1280, 800])
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
