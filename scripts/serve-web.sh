#!/usr/bin/env bash
# Serves the browser build's site (build-web/site/, or the folder given) on 127.0.0.1, with
# WebAssembly's MIME type and no caching of the page's own files, so a rebuilt site is the
# one loaded, and cross-origin isolated (the page then runs the threaded program: see the
# README). Any static web server does as well.
#   serve-web.sh [--port N] [--no-isolation] [FOLDER]   (port 8080 by default)
#   --no-isolation  without the two headers: the page tracks in its frame loop
set -euo pipefail
cd "$(dirname "$0")/.."
port=8080
isolated=1
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --no-isolation) isolated=0; shift ;;
    *) break ;;
  esac
done
folder="$(realpath "${1:-build-web/site}")"
[ -f "$folder/index.html" ] || { echo "no site in $folder (run ./scripts/build-web.sh)" >&2; exit 1; }
echo "serving $folder on http://127.0.0.1:$port/$([ "$isolated" = 1 ] && echo ' (cross-origin isolated)')"
exec /usr/bin/python3 - "$folder" "$port" "$isolated" <<'PY'
import functools
import http.server
import sys

folder, port, isolated = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1'


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript', '.data': 'application/octet-stream',
                      '.jsonl': 'application/x-ndjson', '.webmanifest': 'application/manifest+json'}

    def end_headers(self):
        self.send_header('Cache-Control', 'no-cache')
        if isolated:
            # every file is this site's own, so require-corp lets them all in
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(Handler, directory=folder)).serve_forever()
PY
