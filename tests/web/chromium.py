"""Drives a headless chromium through the DevTools protocol (python3-websocket): opens a
page, collects its console lines, takes screenshots, sends touches. Used by the browser
checks in this folder; each run has its own profile folder and debugging port.
"""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket

CHROMIUM_FLAGS = ['--headless=new', *(['--no-sandbox'] if os.geteuid() == 0 else []), '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                  '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
                  '--disable-extensions', '--mute-audio', '--autoplay-policy=no-user-gesture-required']


class Browser:
    def __init__(self, port, chromium='chromium', extra=()):
        self.profile = tempfile.mkdtemp(prefix='sorvik-chromium-')
        self.proc = subprocess.Popen([chromium, *CHROMIUM_FLAGS, *extra, f'--remote-debugging-port={port}',
                                      f'--user-data-dir={self.profile}', 'about:blank'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.port = port
        self.ws = None
        self.next_id = 0
        self.console = []  # (type, text) in the order the page wrote them
        self.exceptions = []
        deadline = time.time() + 30
        while True:
            try:
                with urllib.request.urlopen(f'http://127.0.0.1:{port}/json/list', timeout=2) as r:
                    pages = [t for t in json.load(r) if t.get('type') == 'page']
                if pages:
                    break
            except OSError:
                pass
            if time.time() > deadline or self.proc.poll() is not None:
                self.close()
                raise RuntimeError('chromium did not start')
            time.sleep(0.2)
        self.ws = websocket.create_connection(pages[0]['webSocketDebuggerUrl'], timeout=60, suppress_origin=True)
        for domain in ('Page', 'Runtime'):
            self.send(domain + '.enable')

    def close(self):
        if self.ws:
            self.ws.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _event(self, msg):
        method = msg.get('method')
        if method == 'Runtime.consoleAPICalled':
            p = msg['params']
            text = ' '.join(str(a.get('value', a.get('description', ''))) for a in p.get('args', []))
            self.console.append((p.get('type'), text))
        elif method == 'Runtime.exceptionThrown':
            d = msg['params']['exceptionDetails']
            self.exceptions.append(d.get('exception', {}).get('description') or d.get('text'))

    def send(self, method, params=None):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({'id': mine, 'method': method, 'params': params or {}}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get('id') == mine:
                if 'error' in msg:
                    raise RuntimeError(f'{method}: {msg["error"]}')
                return msg.get('result', {})
            self._event(msg)

    def pump(self, seconds):
        """Reads the page's events for that long."""
        end = time.time() + seconds
        while time.time() < end:
            self.ws.settimeout(max(0.01, end - time.time()))
            try:
                self._event(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                pass
        self.ws.settimeout(60)

    def evaluate(self, expression):
        r = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True})
        return r.get('result', {}).get('value')

    def wait_for(self, expression, timeout):
        """Waits until the expression is truthy in the page; its value, or None on time-out."""
        end = time.time() + timeout
        while time.time() < end:
            value = self.evaluate(expression)
            if value:
                return value
            self.pump(0.25)
        return None

    def shape(self, width, height, ratio=1.0, mobile=False):
        self.send('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': ratio, 'mobile': mobile})
        if mobile:
            self.send('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})

    def open(self, url):
        self.send('Page.navigate', {'url': url})

    def screenshot(self, path):
        data = self.send('Page.captureScreenshot', {'format': 'png'})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def touch(self, kind, points):
        """kind: touchStart, touchMove, touchEnd; points: [(x, y, id)] in CSS pixels."""
        self.send('Input.dispatchTouchEvent',
                  {'type': kind, 'touchPoints': [{'x': x, 'y': y, 'id': i} for x, y, i in points]})


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Server:
    """Serves a folder on 127.0.0.1 (python3's http.server) for as long as it lasts."""

    def __init__(self, folder, port=None):
        self.port = port or free_port()
        here = os.path.dirname(os.path.abspath(__file__))
        serve = os.path.join(here, '..', '..', 'scripts', 'serve-web.sh')
        self.proc = subprocess.Popen([serve, '--port', str(self.port), folder],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        while True:
            try:
                urllib.request.urlopen(f'http://127.0.0.1:{self.port}/', timeout=2).close()
                break
            except OSError:
                if time.time() > deadline or self.proc.poll() is not None:
                    self.close()
                    raise RuntimeError('the site server did not start')
                time.sleep(0.1)
        self.url = f'http://127.0.0.1:{self.port}/'

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
