#!/usr/bin/python3
"""The page by hand in headless chromium, checked on its trace (trace=console): a real
touch and a mouse click reach the app's buttons, the back button and Escape are the back
key, a hidden page pauses the app, the drawing buffer is the page's size in device pixels
and follows a resize.

  browser_input.py SITE
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'browser'))
import chromium  # noqa: E402

failures = []


def check(what, ok):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def events(page):
    return [json.loads(text) for text in page.logs() if text.startswith('{')]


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


def buffer(page):
    return page.evaluate('[document.getElementById("canvas").width, document.getElementById("canvas").height]')


def main():
    site = os.path.realpath(sys.argv[1])
    # "Belajar 3D" on the 1366 x 768 menu, in CSS pixels from the top left.
    learn = (213, 470)
    server = chromium.serve(site)
    browser = chromium.Browser()
    try:
        b = browser.page()
        b.shape({'width': 1366, 'height': 768, 'deviceScaleFactor': 1, 'mobile': True})
        b.open(f'http://127.0.0.1:{server.server_port}/index.html?scene=SceneMenu&seed=1&trace=console')
        check('the menu starts', wait_scene(b, 'SceneMenu'))
        b.touch('touchStart', [(1, learn)])
        b.pump(HOLD)
        b.touch('touchEnd', [])
        check('a touch on "Belajar 3D" opens the learning mode', wait_scene(b, 'Scene3D'))
        b.evaluate('history.back()')
        check('the back button goes back to the menu', wait_scene(b, 'SceneMenu', 2))
        for kind in ('mousePressed', 'mouseReleased'):
            b.send('Input.dispatchMouseEvent', type=kind, x=learn[0], y=learn[1], button='left', clickCount=1)
            b.pump(HOLD)
        check('a mouse click opens the learning mode', wait_scene(b, 'Scene3D', 2))
        for kind in ('rawKeyDown', 'keyUp'):
            b.send('Input.dispatchKeyEvent', type=kind, key='Escape', code='Escape', windowsVirtualKeyCode=27)
            b.pump(HOLD)
        check('Escape goes back to the menu', wait_scene(b, 'SceneMenu', 3))
        check('no page errors', not b.errors)

        other = b.send('Target.createTarget', url='about:blank')['targetId']
        b.pump(1)
        b.send('Target.closeTarget', targetId=other)
        b.pump(1)
        said = [e.get('text') for e in events(b) if e['event'] == 'log']
        check('a tab in front pauses the app and its close lets it go on',
              'the page is hidden: the app pauses' in said and 'the page is shown: the app goes on' in said)

        b.shape(chromium.PHONE)
        b.pump(1)
        check(f'a phone at device pixel ratio 2.6 draws 1071 x 2379 pixels ({buffer(b)})', buffer(b) == [1071, 2379])
        b.shape(chromium.TABLET)
        b.pump(1)
        check(f'a resize to a tablet follows it ({buffer(b)})', buffer(b) == [1280, 800])
    except chromium.Failure as e:
        check(str(e), False)
    finally:
        browser.close()
        server.shutdown()
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
