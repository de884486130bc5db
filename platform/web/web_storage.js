// The device root in the browser's persistent storage (linked with --pre-js and
// -lidbfs.js): each folder of Module.sorvikPersist (by default the browser program's
// device root, /device; none for a run that must start afresh) is an IndexedDB database
// mounted through IDBFS and loaded before main runs. What the program writes goes back
// after the frames that changed files (web_storage.cpp calls afterFrame), at most every
// WriteBackMs, and when the page is hidden or closed.
//
// A write-back is one IndexedDB transaction holding the folder as it stood between two
// frames: the files taken in one go, so a tab closed mid-write leaves the last whole
// state, as a desktop crash leaves the disk (every file the program writes is written
// beside and renamed whole, in one frame). IDBFS's own syncfs lists the files, waits for
// the database, and only then reads them, so frames in between could mix two states.
var SorvikStorage = {
  WriteBackMs: 300,
  folders: [],
  dirty: false,
  busy: false,
  timer: 0,
  problem: '',
  Unavailable: 'Penyimpanan browser tidak tersedia (misalnya di jendela pribadi); yang disimpan sekarang hilang ' +
      'saat halaman ditutup.',
  loadMs: 0,
  loadBytes: 0,
  lastWrite: null,  // {ms, files, bytes} of the last write-back, for the page's checks
  written: { count: 0, ms: 0, files: 0, bytes: 0, longestMs: 0 },  // all of them

  under: function (path) {
    if (typeof path !== 'string') return false;
    if (path[0] !== '/') path = PATH.join2(FS.cwd(), path);
    for (var i = 0; i < SorvikStorage.folders.length; ++i) {
      var f = SorvikStorage.folders[i].path;
      if (path === f || path.startsWith(f + '/')) return true;
    }
    return false;
  },

  // The folder's folders and files: path -> {timestamp (ms), mode, size}.
  scan: function (root) {
    var entries = {};
    var check = [root];
    while (check.length) {
      var dir = check.pop();
      FS.readdir(dir).forEach(function (name) {
        if (name === '.' || name === '..') return;
        var path = PATH.join2(dir, name);
        var stat = FS.stat(path);
        if (FS.isDir(stat.mode)) check.push(path);
        else if (!FS.isFile(stat.mode)) return;  // IDBFS keeps folders and files only
        entries[path] = { timestamp: stat.mtime.getTime(), mode: stat.mode, size: stat.size };
      });
    }
    return entries;
  },

  // Changes of the program's calls into the file system mark the folders for writing back.
  track: function () {
    var S = SorvikStorage;
    function wrap(name, pathOf) {
      var original = FS[name];
      FS[name] = function () {
        if (!S.dirty && pathOf.apply(null, arguments)) S.dirty = true;
        return original.apply(this, arguments);
      };
    }
    function first(p) { return S.under(typeof p === 'string' ? p : p && p.path); }
    function either(a, b) { return S.under(a) || S.under(b); }
    ['mkdir', 'rmdir', 'unlink', 'truncate', 'chmod', 'utime'].forEach(function (n) { wrap(n, first); });
    wrap('symlink', function (target, link) { return S.under(link); });
    wrap('rename', either);
    wrap('write', first);
    wrap('ftruncate', function (fd) { var s = FS.getStream(fd); return s && S.under(s.path); });
    wrap('fchmod', function (fd) { var s = FS.getStream(fd); return s && S.under(s.path); });
    // Opening with O_CREAT or O_TRUNC ('w', 'a' or '+' as a string) makes or empties a file.
    wrap('open', function (path, flags) {
      var writes = typeof flags === 'number' ? (flags & (64 | 512)) !== 0 : /[wa+]/.test(String(flags));
      return writes && S.under(path);
    });
  },

  load: function (folder, done) {
    FS.mkdirTree(folder.path);
    var root = FS.mount(IDBFS, {}, folder.path);
    // This folder alone: FS.syncfs would take every mount, once per folder.
    IDBFS.syncfs(root.mount, true, function (err) {
      if (err) return done(err);
      folder.stored = SorvikStorage.scan(folder.path);  // the load gave each file its stored time
      IDBFS.getDB(folder.path, function (err, db) {
        folder.db = db;
        done(err);
      });
    });
  },

  start: function () {
    var S = SorvikStorage;
    var paths = Module['sorvikPersist'] || ['/device'];
    S.folders = paths.map(function (p) { return { path: p, stored: {}, db: null }; });
    if (!S.folders.length) return;
    if (typeof indexedDB === 'undefined' || !indexedDB) {
      // IDBFS would abort the program; it runs on files that go with the page instead.
      S.folders.forEach(function (folder) { FS.mkdirTree(folder.path); });
      S.folders = [];
      S.problem = S.Unavailable;
      console.error('storage: this browser has no IndexedDB: nothing is kept after the page is closed');
      return;
    }
    var t0 = performance.now();
    var left = S.folders.length;
    addRunDependency('sorvik-storage');
    S.folders.forEach(function (folder) {
      S.load(folder, function (err) {
        if (err) {
          // The program still runs, on files that go with the page.
          folder.db = null;
          S.problem = S.Unavailable;
          console.error('storage: ' + folder.path + ' is not kept: ' + (err.message || err));
        }
        if (--left) return;
        S.loadMs = performance.now() - t0;
        S.loadBytes = 0;
        S.folders.forEach(function (f) {
          for (var p in f.stored) S.loadBytes += f.stored[p].size;
        });
        console.log('storage: loaded ' + (S.loadBytes / 1048576).toFixed(1) + ' MB in ' + S.loadMs.toFixed(0) + ' ms');
        S.track();
        removeRunDependency('sorvik-storage');
      });
    });
    if (navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then(function (granted) {
        if (!granted) console.warn('storage: the browser may clear this site\'s files when space runs short');
      }, function () {});
    }
    // A hidden page may be closed without another word.
    document.addEventListener('visibilitychange', function () { if (document.hidden) S.writeBack(); });
    window.addEventListener('pagehide', function () { S.writeBack(); });
  },

  afterFrame: function () {
    var S = SorvikStorage;
    if (S.dirty && !S.timer) S.timer = setTimeout(S.writeBack, S.WriteBackMs);
  },

  writeBack: function () {
    var S = SorvikStorage;
    if (S.timer) clearTimeout(S.timer);
    S.timer = 0;
    if (!S.dirty) return;
    if (S.busy) {  // the one under way ends first; this one follows it
      S.timer = setTimeout(S.writeBack, S.WriteBackMs);
      return;
    }
    S.dirty = false;
    var t0 = performance.now();
    var pending = 0, files = 0, bytes = 0, failed = false;
    S.folders.forEach(function (folder) {
      if (!folder.db) return;
      var now = S.scan(folder.path), stored = folder.stored;
      var put = [], gone = [];
      for (var p in now) {
        var s = stored[p], e = now[p];
        if (!s || s.timestamp !== e.timestamp || s.size !== e.size || s.mode !== e.mode) put.push(p);
      }
      for (var q in stored) if (!now[q]) gone.push(q);
      if (!put.length && !gone.length) return;
      var tx;
      try {
        tx = folder.db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        var store = tx.objectStore(IDBFS.DB_STORE_NAME);
        // Folders before the files in them, as IDBFS loads them; put() copies the bytes now.
        put.sort().forEach(function (p) {
          var e = now[p], entry = { timestamp: new Date(e.timestamp), mode: e.mode };
          if (FS.isFile(e.mode)) {
            var node = FS.lookupPath(p).node;
            entry.contents = MEMFS.getFileDataAsTypedArray(node);
            bytes += e.size;
            ++files;
          }
          store.put(entry, p);
        });
        gone.forEach(function (p) { store.delete(p); });
        // Committed now, not when this task ends: a page going away may have no task after it.
        if (tx.commit) tx.commit();
      } catch (err) {
        failed = true;
        if (tx) tx.abort();
        console.error('storage: cannot write back ' + folder.path + ': ' + err);
        return;
      }
      ++pending;
      tx.oncomplete = function () {
        folder.stored = now;
        if (--pending === 0) S.done(t0, files, bytes, failed);
      };
      tx.onabort = function () {
        failed = true;
        console.error('storage: cannot write back ' + folder.path + ': ' + (tx.error && tx.error.name));
        if (--pending === 0) S.done(t0, files, bytes, failed);
      };
    });
    if (pending) S.busy = true;
    else if (failed) S.fail();
  },

  done: function (t0, files, bytes, failed) {
    var S = SorvikStorage;
    S.busy = false;
    if (failed) return S.fail();
    S.problem = '';
    S.lastWrite = { ms: performance.now() - t0, files: files, bytes: bytes };
    var w = S.written;
    w.count++;
    w.ms += S.lastWrite.ms;
    w.files += files;
    w.bytes += bytes;
    w.longestMs = Math.max(w.longestMs, S.lastWrite.ms);
    if (S.dirty) S.afterFrame();
  },

  // Written again later: what is not stored stays marked.
  fail: function () {
    var S = SorvikStorage;
    S.problem = 'Data tidak dapat disimpan di browser (penyimpanan penuh?); yang disimpan sekarang mungkin ' +
        'hilang pada kunjungan berikutnya.';
    S.dirty = true;
    S.timer = setTimeout(S.writeBack, 5000);
  },
};
Module['sorvikStorage'] = SorvikStorage;
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(SorvikStorage.start);
