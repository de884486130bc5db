#!/usr/bin/python3
"""Plays the scripted flows of flows.txt in headless chromium through the page's address
(?script=NAME&trace=console&...) and natively (sorvik --headless --script), and checks that
the traces are the same byte for byte.

  browser_traces.py NATIVE_BUILD SITE [FLOW...]

SITE is the browser build's site (build-web/site), whose content must be NATIVE_BUILD's.
The site is served from a folder of its own with the flows' scripts beside it; each flow
runs on a fresh page (a fresh device root in both).
"""
import os
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'browser'))
import chromium  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.realpath(os.path.join(HERE, '..', '..', 'scenes'))
CLOCK = '2026-01-02T10:00:00'
# The options a flow may give, as the page's address takes them.
ADDRESS_OPTIONS = {'--scene', '--until', '--seed', '--fps', '--screen', '--clock'}


def flows(only):
    with open(os.path.join(HERE, 'flows.txt')) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith('#'):
                continue
            if not only or words[0] in only:
                yield words[0], words[1:]


def native_trace(native, name, args, work):
    device = os.path.join(work, 'device-' + name)
    os.makedirs(device)
    trace = os.path.join(work, name + '.native')
    run = [os.path.join(native, 'bin', 'sorvik'), '--headless', '--data', device, '--resources',
           os.path.join(native, 'resources'), '--streaming', os.path.join(native, 'streaming'), '--scenes', SCENES,
           '--clock', CLOCK, '--script', os.path.join(HERE, name + '.jsonl'), '--trace', trace, *args]
    done = subprocess.run(run, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError(f'the native run failed ({done.returncode}): {done.stderr[-500:]}')
    with open(trace, encoding='utf-8') as f:
        return f.read().splitlines()


def address(name, args):
    query = [('script', 'flows/' + name + '.jsonl'), ('trace', 'console'), ('clock', CLOCK)]
    words = list(args)
    while words:
        option = words.pop(0)
        if option not in ADDRESS_OPTIONS or not words:
            raise RuntimeError(f'{option}: not an option the page takes')
        query.append((option[2:], words.pop(0)))
    return 'index.html?' + urllib.parse.urlencode(query)


def browser_trace(page, url, timeout):
    page.evaluate('window.sorvikDone = undefined')  # not the last page's answer
    start = len(page.console)
    page.open(url)
    try:
        code = page.wait('the end of the run',
                         lambda: page.evaluate("typeof window.sorvikDone === 'number' && String(window.sorvikDone)"),
                         timeout)
    except chromium.Failure:
        raise RuntimeError('the page did not finish the run in time')
    kinds = list(zip(page.console[start:], page.console_types[start:]))
    if code != '0':
        errors = [text for text, kind in kinds if kind != 'log']
        raise RuntimeError(f'the page ended the run with {code}: {errors[-5:]}')
    return [text for text, kind in kinds if kind == 'log']


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    native, site = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        served = os.path.join(work, 'site')
        os.makedirs(os.path.join(served, 'flows'))
        for entry in os.listdir(site):
            os.symlink(os.path.join(site, entry), os.path.join(served, entry))
        for entry in os.listdir(HERE):
            if entry.endswith('.jsonl'):
                os.symlink(os.path.join(HERE, entry), os.path.join(served, 'flows', entry))
        server = chromium.serve(served)
        url = f'http://127.0.0.1:{server.server_port}/'
        browser = chromium.Browser()
        try:
            page = browser.page()
            page.shape({'width': 1366, 'height': 768, 'deviceScaleFactor': 1, 'mobile': False})
            for name, args in flows(sys.argv[3:]):
                try:
                    want = native_trace(native, name, args, work)
                    until = float(args[args.index('--until') + 1]) if '--until' in args else 60
                    # One frame per animation frame: about real time, and slower on a busy machine.
                    got = browser_trace(page, url + address(name, args), 60 + 10 * until)
                except (RuntimeError, chromium.Failure) as e:
                    print(f'{name}: {e}', file=sys.stderr)
                    failed = 1
                    continue
                if got == want:
                    print(f'{name}: same trace in chromium ({len(want)} lines)')
                    continue
                failed = 1
                print(f'{name}: the traces differ ({len(want)} lines natively, {len(got)} in chromium):',
                      file=sys.stderr)
                for i, (a, b) in enumerate(zip(want, got)):
                    if a != b:
                        print(f'  line {i + 1}:\n    native  {a}\n    browser {b}', file=sys.stderr)
                        break
                else:
                    print(f'  the shorter ends at line {min(len(want), len(got))}', file=sys.stderr)
        finally:
            browser.close()
            server.shutdown()
    return failed


if __name__ == '__main__':
    sys.exit(main())
