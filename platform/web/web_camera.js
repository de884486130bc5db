// The page's side of platform/web/web_camera.cpp (an emscripten --js-library): the
// camera stream from getUserMedia, a hidden video element playing it, and each new frame
// copied once into WebAssembly memory: VideoFrame.copyTo of the camera's own planes where
// the browser has it, else a 2D canvas's getImageData; either way one set() of the whole
// picture into the heap (no loop over pixels here).

mergeInto(LibraryManager.library, {
  $SorvikCamera: {
    cams: {},
    next: 1,
    // Why the browser gave no camera, as a line for the log.
    why: function (e) {
      var name = (e && e.name) || 'Error';
      if (name === 'NotAllowedError' || name === 'SecurityError') return 'camera: the browser refused the camera (' + name + ')';
      if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'camera: the browser has no camera (' + name + ')';
      if (name === 'NotReadableError') return 'camera: the camera is busy or broken (' + name + ')';
      return 'camera: ' + name + ': ' + ((e && e.message) || 'no camera');
    },
    fail: function (cam, line) {
      cam.state = 2;
      cam.error = line;
      SorvikCamera.stop(cam);
    },
    stop: function (cam) {
      if (cam.stream) cam.stream.getTracks().forEach(function (t) { t.stop(); });
      cam.stream = null;
      if (cam.video) cam.video.srcObject = null;
      if (cam.pending) { cam.pending.close(); cam.pending = null; }
    },
    start: function (cam) {
      var md = typeof navigator !== 'undefined' && navigator.mediaDevices;
      if (!md || !md.getUserMedia) {
        SorvikCamera.fail(cam, 'camera: this page may not use a camera (it needs https or localhost)');
        return;
      }
      cam.state = 0;
      var asked = ++cam.asked;  // a later start or a close makes this one stale
      md.getUserMedia({
        audio: false,
        video: { facingMode: { ideal: 'environment' }, width: { ideal: cam.width }, height: { ideal: cam.height } }
      }).then(function (stream) {
        if (asked !== cam.asked || cam.closed) { stream.getTracks().forEach(function (t) { t.stop(); }); return; }
        cam.stream = stream;
        var track = stream.getVideoTracks()[0];
        if (!track) { SorvikCamera.fail(cam, 'camera: the browser gave a stream without a picture'); return; }
        track.addEventListener('ended', function () {
          if (cam.stream === stream) SorvikCamera.fail(cam, 'camera: the camera stopped (it was taken away or closed)');
        });
        var s = track.getSettings ? track.getSettings() : {};
        // No browser reports a field of view today; a number here would be the lens's.
        cam.fov = typeof s.fieldOfView === 'number' && s.fieldOfView > 0 && s.fieldOfView < 180 ? s.fieldOfView : 0;
        var video = cam.video || document.createElement('video');
        cam.video = video;
        video.muted = true;
        video.playsInline = true;
        video.setAttribute('playsinline', '');
        video.srcObject = stream;
        var ready = function () {
          if (asked !== cam.asked || cam.closed) return;
          cam.w = video.videoWidth || s.width || 0;
          cam.h = video.videoHeight || s.height || 0;
          cam.state = 1;
          SorvikCamera.watch(cam, video);
        };
        video.onloadedmetadata = function () {
          var p = video.play();
          if (p && p.then) p.then(ready, function (e) { SorvikCamera.fail(cam, SorvikCamera.why(e)); });
          else ready();
        };
      }, function (e) {
        if (asked === cam.asked && !cam.closed) SorvikCamera.fail(cam, SorvikCamera.why(e));
      });
    },
    // Marks each new video frame; with VideoFrame.copyTo, copies it out as it comes.
    watch: function (cam, video) {
      var onFrame = function (now, meta) {
        if (cam.video !== video || !cam.stream) return;
        cam.serial++;
        cam.time = meta && typeof meta.mediaTime === 'number' ? meta.mediaTime : video.currentTime;
        if (cam.copy === 1) SorvikCamera.copyOut(cam, video);
        if (video.requestVideoFrameCallback) video.requestVideoFrameCallback(onFrame);
      };
      if (video.requestVideoFrameCallback) {
        video.requestVideoFrameCallback(onFrame);
      } else {
        // no frame callbacks: a new time on the video is a new frame
        cam.poll = function () {
          if (video.currentTime !== cam.seenTime) { cam.seenTime = video.currentTime; onFrame(0, null); }
        };
      }
    },
    // The frame's own planes as the camera gives them (NV12 or I420 from most cameras),
    // tightly packed; the C++ side turns them to RGB. Formats it does not know, or a
    // browser that will not copy, send the camera to the canvas.
    copyOut: function (cam, video) {
      if (cam.copying || typeof VideoFrame === 'undefined') { if (!cam.copying) cam.copy = 0; return; }
      var frame;
      try { frame = new VideoFrame(video); } catch (e) { return; }
      var format = SorvikCamera.formats[frame.format];
      if (!format) { frame.close(); cam.copy = 0; return; }
      var r = frame.visibleRect, bytes;
      try { bytes = frame.allocationSize({ rect: r }); } catch (e) { frame.close(); cam.copy = 0; return; }
      // into the spare buffer: the one handed over stays whole until this copy is done
      var into = cam.spare && cam.spare.length === bytes ? cam.spare : new Uint8Array(bytes);
      cam.copying = true;
      var serial = cam.serial, time = cam.time;
      frame.copyTo(into, { rect: r }).then(function () {
        frame.close();
        cam.copying = false;
        cam.spare = cam.buffer;
        cam.buffer = into;
        cam.copied = serial;
        cam.copiedTime = time;
        cam.format = format;
        cam.w = r.width;
        cam.h = r.height;
      }, function () {
        frame.close();
        cam.copying = false;
        cam.copy = 0;
      });
    },
    // VideoFrame formats the C++ side converts, by its numbers (web_camera.cpp).
    formats: { RGBA: 1, RGBX: 1, BGRA: 2, BGRX: 2, I420: 3, NV12: 4 },
    // Copies the newest frame not taken yet into the heap: its format number, or 0.
    grab: function (cam, dst, capacity) {
      if (cam.copy === 1 && cam.copied) {
        if (cam.copied === cam.taken || cam.buffer.length > capacity) return 0;
        HEAPU8.set(cam.buffer, dst);
        cam.taken = cam.copied;
        cam.takenTime = cam.copiedTime;
        return cam.format;
      }
      if (cam.copy === 1) return 0;  // the first copy is on its way
      var w = cam.video.videoWidth, h = cam.video.videoHeight, bytes = w * h * 4;
      if (!w || !h || bytes > capacity || cam.serial === cam.taken) return 0;
      if (!cam.canvas || cam.canvas.width !== w || cam.canvas.height !== h) {
        cam.canvas = typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(w, h) : document.createElement('canvas');
        cam.canvas.width = w;
        cam.canvas.height = h;
        cam.ctx = cam.canvas.getContext('2d', { willReadFrequently: true });
      }
      cam.ctx.drawImage(cam.video, 0, 0, w, h);
      HEAPU8.set(cam.ctx.getImageData(0, 0, w, h).data, dst);
      cam.w = w;
      cam.h = h;
      cam.taken = cam.serial;
      cam.takenTime = cam.time;
      return 1;
    },
    visibility: function () {
      var hidden = document.visibilityState === 'hidden';
      Object.keys(SorvikCamera.cams).forEach(function (k) {
        var cam = SorvikCamera.cams[k];
        if (cam.state === 2) return;
        if (hidden && cam.state !== 3) {
          cam.asked++;
          SorvikCamera.stop(cam);
          cam.state = 3;
        } else if (!hidden && cam.state === 3) {
          SorvikCamera.start(cam);
        }
      });
    }
  },

  sorvik_camera_open__deps: ['$SorvikCamera'],
  sorvik_camera_open: function (width, height, copy) {
    var id = SorvikCamera.next++;
    var cam = { width: width, height: height, copy: copy, state: 0, error: '', asked: 0, serial: 0, taken: 0,
                copied: 0, given: 0, w: 0, h: 0, fov: 0, time: 0 };
    SorvikCamera.cams[id] = cam;
    // For tests and diagnostics, of the newest camera: the frames the page received, those
    // it handed to the program, and which received frame it handed last (from 1).
    Module['sorvikCameraFrames'] = function () { return { received: cam.serial, given: cam.given, last: cam.taken }; };
    if (!SorvikCamera.listening && typeof document !== 'undefined') {
      SorvikCamera.listening = true;
      document.addEventListener('visibilitychange', SorvikCamera.visibility);
    }
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') cam.state = 3;
    else SorvikCamera.start(cam);
    return id;
  },
  sorvik_camera_state__deps: ['$SorvikCamera'],
  sorvik_camera_state: function (id) {
    var cam = SorvikCamera.cams[id];
    return cam ? cam.state : 2;
  },
  sorvik_camera_error__deps: ['$SorvikCamera'],
  sorvik_camera_error: function (id, out, size) {
    var cam = SorvikCamera.cams[id];
    stringToUTF8(cam ? cam.error : 'camera: closed', out, size);
  },
  sorvik_camera_size__deps: ['$SorvikCamera'],
  sorvik_camera_size: function (id, w, h, fov) {
    var cam = SorvikCamera.cams[id];
    HEAP32[w >> 2] = cam && cam.state === 1 ? cam.w : 0;
    HEAP32[h >> 2] = cam && cam.state === 1 ? cam.h : 0;
    HEAPF64[fov >> 3] = cam ? cam.fov : 0;
  },
  // The bytes the next frame needs in the heap (the video's size may change).
  sorvik_camera_bytes__deps: ['$SorvikCamera'],
  sorvik_camera_bytes: function (id) {
    var cam = SorvikCamera.cams[id];
    if (!cam || cam.state !== 1) return 0;
    if (cam.copy === 1 && cam.buffer) return cam.buffer.length;
    var v = cam.video;
    return v ? Math.max(v.videoWidth * v.videoHeight * 4, cam.w * cam.h * 4) : 0;
  },
  sorvik_camera_take__deps: ['$SorvikCamera'],
  sorvik_camera_take: function (id, dst, capacity, time) {
    var cam = SorvikCamera.cams[id];
    if (!cam || cam.state !== 1) return 0;
    if (cam.poll) cam.poll();
    var format = SorvikCamera.grab(cam, dst, capacity);
    if (format) {
      HEAPF64[time >> 3] = cam.takenTime;
      cam.given++;
    }
    return format;
  },
  sorvik_camera_close__deps: ['$SorvikCamera'],
  sorvik_camera_close: function (id) {
    var cam = SorvikCamera.cams[id];
    if (!cam) return;
    cam.closed = true;
    cam.asked++;
    SorvikCamera.stop(cam);
    if (cam.video) cam.video.removeAttribute('src');
    delete SorvikCamera.cams[id];
  }
});
