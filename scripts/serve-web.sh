#!/usr/bin/env bash
# Serves the browser build's site (build-web/site/, or the folder given) on 127.0.0.1, with
# WebAssembly's MIME type and no caching of the page's own files, so a rebuilt site is the
# one loaded. Any static web server does as well (see the README).
#   serve-web.sh [--port N] [FOLDER]      (port 8080 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
if [ "${1:-}" = --port ]; then
  port="$2"
  shift 2
fi
folder="$(realpath "${1:-build-web/site}")"
[ -f "$folder/index.html" ] || { echo "no site in $folder (run ./scripts/build-web.sh)" >&2; exit 1; }
echo "serving $folder on http://127.0.0.1:$port/"
exec /usr/bin/python3 - "$folder" "$port" <<'PY'
import functools
import http.server
import sys

folder, port = sys.argv[1], int(sys.argv[2])


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript', '.data': 'application/octet-stream',
                      '.jsonl': 'application/x-ndjson', '.webmanifest': 'application/manifest+json'}

    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(Handler, directory=folder)).serve_forever()
PY
