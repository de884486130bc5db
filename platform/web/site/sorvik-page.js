// The page around the program: its options from the address, the script of an automated
// run fetched into the file system before the run starts, the loading progress, and full
// screen in landscape on a phone after the first touch.
//
// The address: ?script=NAME (a file of the served folder) &trace=console (each trace event
// as one console line) &seed=N, and the headless options scene, until, clock, fps, screen.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const status = document.getElementById('status');
  const args = [];
  let refused = '';

  function show(text) { status.textContent = text; status.style.display = text ? '' : 'none'; }

  // A script is a plain relative name inside the served folder, never an address elsewhere.
  const script = params.get('script');
  if (script !== null) {
    if (/^[A-Za-z0-9_-][A-Za-z0-9_.\/-]*$/.test(script) && !script.split('/').includes('..')) {
      args.push('--script', '/run/script.jsonl');
    } else {
      refused = 'script: not a file of this site: ' + script;
    }
  }
  const trace = params.get('trace');
  if (trace !== null) {
    if (trace === 'console') args.push('--trace', '-');
    else refused = 'trace: only "console" is known, not ' + trace;
  }
  for (const name of ['seed', 'scene', 'until', 'clock', 'fps', 'screen']) {
    const value = params.get(name);
    if (value !== null) args.push('--' + name, value);
  }

  window.sorvikDone = null;  // the run's exit code once it ends (automation waits on it)
  window.Module = {
    canvas: document.getElementById('canvas'),
    arguments: args,
    // The device root is kept in the browser's storage; a scripted run starts afresh, as headless.
    sorvikPersist: script === null ? ['/device'] : [],
    print: function (line) { console.log(line); },
    printErr: function (line) { console.error(line); },
    setStatus: function (text) {
      // emscripten reports "Downloading data... (done/total)".
      const m = /\((\d+)\/(\d+)\)/.exec(text || '');
      if (m && +m[2] > 0) show('Memuat… ' + Math.floor(100 * m[1] / m[2]) + '%');
    },
    preRun: [function () {
      if (refused) {
        console.error(refused);
        show('Alamat halaman ini tidak dapat dipakai.');
        window.sorvikDone = 2;
        throw new Error(refused);
      }
      if (script === null) return;
      Module.addRunDependency('script');
      fetch(script, {cache: 'no-store'})
        .then(function (r) {
          if (!r.ok) throw new Error('script ' + script + ': HTTP ' + r.status);
          return r.arrayBuffer();
        })
        .then(function (body) {
          Module.FS.mkdirTree('/run');
          Module.FS.writeFile('/run/script.jsonl', new Uint8Array(body));
          Module.removeRunDependency('script');
        })
        .catch(function (e) {
          console.error(String(e.message || e));
          show('Skrip tidak dapat dimuat.');
          window.sorvikDone = 2;
        });
    }],
    postRun: [function () { if (window.sorvikDone === null) show(''); }],
    sorvikEnded: function (code) {
      window.sorvikDone = code;
      if (code !== 0) show('Sorvik tidak dapat berjalan di peramban ini (kode ' + code + ').');
      else if (script === null) show('Sampai jumpa! Muat ulang halaman ini untuk bermain lagi.');
    },
  };

  // A failure the program cannot report itself (the content did not download, the program
  // stopped on an error) still reaches the user, and ends an automated run.
  function failed(text) {
    if (typeof window.sorvikDone === 'number') return;
    window.sorvikDone = 1;
    show(text);
  }
  Module.onAbort = function () { failed('Terjadi kesalahan. Muat ulang halaman ini.'); };
  addEventListener('error', function () {
    failed(Module.calledRun ? 'Terjadi kesalahan. Muat ulang halaman ini.'
                            : 'Sorvik tidak dapat dimuat. Periksa sambungan, lalu muat ulang halaman ini.');
  });
  addEventListener('unhandledrejection', function () {
    if (!Module.calledRun) failed('Sorvik tidak dapat dimuat. Periksa sambungan, lalu muat ulang halaman ini.');
  });

  // The content first, then the program, run in that order.
  function load(src, fallback) {
    const tag = document.createElement('script');
    tag.src = src;
    tag.async = false;
    if (fallback) tag.onerror = fallback;
    document.body.appendChild(tag);
  }
  load('sorvik-data.js');
  // (the console stays the run's own: automation compares it with headless traces)
  window.sorvikProgram = self.crossOriginIsolated ? 'sorvik-threads' : 'sorvik';
  load(window.sorvikProgram + '.js', function () {
    // a site built without the threaded program still runs
    window.sorvikProgram = 'sorvik';
    load('sorvik.js');
  });

  // On a phone, the first touch asks for full screen turned landscape; a browser that does
  // not allow either keeps the page as it is.
  if (script === null && matchMedia('(pointer: coarse)').matches) {
    addEventListener('touchend', function () {
      const root = document.documentElement;
      if (document.fullscreenElement || !root.requestFullscreen) return;
      root.requestFullscreen({navigationUI: 'hide'})
        .then(function () { return screen.orientation && screen.orientation.lock('landscape'); })
        .catch(function () {});
    }, {once: true, capture: true});
  }
})();
