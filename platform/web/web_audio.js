// The Web Audio side of web_audio.cpp (linked with --js-library): one context, a node that
// takes its samples from the mixer, and the resume on the first touch or key.
mergeInto(LibraryManager.library, {
  $SorvikAudio: {
    ctx: null,
    node: null,
    mixer: 0,
    buffer: 0,  // interleaved stereo in the program's memory
    bufferFrames: 0,
    wanted: false,  // the user touched the page: play whenever it is shown
    // The processor's block: about 43 ms at 48 kHz.
    processorFrames: 2048,
    // The worklet is kept this far ahead of what it plays, in blocks of feedFrames: about
    // 70 ms at first, 2048 frames more after each time the page's thread let it run dry (a
    // long frame), up to about a third of a second.
    aheadFrames: 3072,
    mostAheadFrames: 16384,
    feedFrames: 512,
    sent: 0,
    taken: 0,  // of what was sent, what the worklet played
    short: 0,  // frames the worklet had to play as silence after it began

    // Mixes `frames` frames: a view of the program's memory, good until the next call (the
    // memory moves when it grows).
    mix: function (frames) {
      var A = SorvikAudio;
      if (!A.mixer) return null;
      if (frames > A.bufferFrames) {
        if (A.buffer) _free(A.buffer);
        A.buffer = _malloc(frames * 8);
        A.bufferFrames = A.buffer ? frames : 0;
        if (!A.buffer) return null;
      }
      Module['_sorvik_web_audio_mix'](A.mixer, A.buffer, frames);
      return HEAPF32.subarray(A.buffer >> 2, (A.buffer >> 2) + frames * 2);
    },

    processor: function () {
      var A = SorvikAudio;
      var node = A.ctx.createScriptProcessor(A.processorFrames, 0, 2);
      node.onaudioprocess = function (e) {
        var out = e.outputBuffer, n = out.length;
        var l = out.getChannelData(0), r = out.getChannelData(1);
        var s = A.mix(n);
        if (!s) return;
        for (var i = 0; i < n; ++i) {
          l[i] = s[2 * i];
          r[i] = s[2 * i + 1];
        }
      };
      node.connect(A.ctx.destination);
      A.node = node;
    },

    // The worklet's own code: it plays the blocks it was sent and says how far it got.
    workletSource: [
      'class SorvikFeed extends AudioWorkletProcessor {',
      '  constructor() {',
      '    super(); this.q = []; this.at = 0; this.taken = 0; this.short = 0; this.told = 0; this.dry = false;',
      '    this.port.onmessage = (e) => this.q.push(e.data);',
      '  }',
      '  process(inputs, outputs) {',
      '    const out = outputs[0], l = out[0], r = out[1] || out[0], n = l.length;',
      '    let i = 0;',
      '    while (i < n && this.q.length) {',
      '      const b = this.q[0], frames = b.length / 2, take = Math.min(n - i, frames - this.at);',
      '      for (let k = 0; k < take; ++k) { l[i + k] = b[2 * (this.at + k)]; r[i + k] = b[2 * (this.at + k) + 1]; }',
      '      i += take; this.at += take;',
      '      if (this.at === frames) { this.q.shift(); this.at = 0; }',
      '    }',
      '    this.taken += i;',
      '    const dry = i < n && this.taken > 0;',
      '    if (dry) this.short += n - i;',
      '    for (; i < n; ++i) { l[i] = 0; r[i] = 0; }',
      '    if (this.taken - this.told >= 256 || (dry && !this.dry)) {',
      '      this.told = this.taken; this.port.postMessage([this.taken, this.short, dry]);',
      '    }',
      '    this.dry = dry;',
      '    return true;',
      '  }',
      '}',
      'registerProcessor("sorvik-feed", SorvikFeed);'
    ].join('\n'),

    feed: function () {
      var A = SorvikAudio;
      if (!A.node || !A.node.port || !A.mixer) return;
      while (A.sent - A.taken < A.aheadFrames) {
        var s = A.mix(A.feedFrames);
        if (!s) return;
        var block = new Float32Array(s);  // a copy, handed over to the worklet
        A.node.port.postMessage(block, [block.buffer]);
        A.sent += A.feedFrames;
      }
    },

    worklet: function () {
      var A = SorvikAudio;
      var url = URL.createObjectURL(new Blob([A.workletSource], { type: 'text/javascript' }));
      A.ctx.audioWorklet.addModule(url).then(function () {
        var node = new AudioWorkletNode(A.ctx, 'sorvik-feed', { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = function (e) {
          A.taken = e.data[0];
          A.short = e.data[1];
          // Once for each time it ran dry, however long that lasted.
          if (e.data[2]) A.aheadFrames = Math.min(A.mostAheadFrames, A.aheadFrames + 2048);
          A.feed();
        };
        node.connect(A.ctx.destination);
        A.node = node;
        A.feed();
      }, function (e) {
        console.error('sound: the audio worklet did not load (' + e + '); the page\'s own thread mixes instead');
        A.processor();
      });
    },

    resume: function () {
      var A = SorvikAudio;
      A.wanted = true;
      if (A.ctx && A.ctx.state !== 'running' && !document.hidden) A.ctx.resume();
    },

    report: function () {
      var A = SorvikAudio, c = A.ctx;
      console.log('sound: ' + (A.node && A.node.port ? 'worklet' : 'processor') + ' at ' + c.sampleRate +
                  ' Hz, base latency ' + (1000 * (c.baseLatency || 0)).toFixed(1) + ' ms, output latency ' +
                  (1000 * (c.outputLatency || 0)).toFixed(1) + ' ms');
    },
  },

  // The context's sample rate, or 0 without Web Audio.
  sorvik_web_audio_open__deps: ['$SorvikAudio', 'malloc', 'free'],
  sorvik_web_audio_open: function (worklet) {
    var A = SorvikAudio;
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    try {
      A.ctx = new Context({ latencyHint: 'interactive' });
    } catch (e) {
      console.error('sound: no audio context (' + e + ')');
      return 0;
    }
    if (worklet && A.ctx.audioWorklet && typeof AudioWorkletNode !== 'undefined') A.worklet();
    else A.processor();
    // Browsers let a page's sound start only from a user's gesture.
    var gestures = ['pointerdown', 'pointerup', 'touchend', 'mousedown', 'keydown', 'click'];
    gestures.forEach(function (g) { window.addEventListener(g, A.resume, true); });
    // A hidden page has no frames: its sound stops with them and goes on when it is back.
    document.addEventListener('visibilitychange', function () {
      if (!A.ctx) return;
      if (document.hidden) {
        // A page allowed to play without a touch played before it was hidden.
        if (A.ctx.state === 'running') A.wanted = true;
        A.ctx.suspend();
      } else if (A.wanted) {
        A.ctx.resume();
      }
    });
    var reported = false;
    A.ctx.onstatechange = function () {
      if (A.ctx.state === 'running' && !reported) {
        reported = true;
        setTimeout(A.report, 500);  // the output latency is known once it plays
      }
    };
    Module['sorvikAudio'] = A;  // for the page's checks
    return A.ctx.sampleRate;
  },

  // The mixer the context takes its samples from.
  sorvik_web_audio_attach__deps: ['$SorvikAudio'],
  sorvik_web_audio_attach: function (mixer) {
    SorvikAudio.mixer = mixer;
    SorvikAudio.feed();
  },

  // The mixer goes: nothing may call it any more.
  sorvik_web_audio_close__deps: ['$SorvikAudio'],
  sorvik_web_audio_close: function () {
    var A = SorvikAudio;
    if (!A.ctx) return;
    if (A.node) {
      if (A.node.port) A.node.port.onmessage = null;
      else A.node.onaudioprocess = null;
      A.node.disconnect();
    }
    A.ctx.close();
    A.ctx = A.node = null;
    A.mixer = 0;
  },

  // The context plays and its node pulls samples.
  sorvik_web_audio_pulling__deps: ['$SorvikAudio'],
  sorvik_web_audio_pulling: function () {
    var A = SorvikAudio;
    return A.ctx && A.node && A.ctx.state === 'running' ? 1 : 0;
  },

  // A frame went by: the worklet is fed here too, in case its messages wait behind a
  // long frame.
  sorvik_web_audio_frame__deps: ['$SorvikAudio'],
  sorvik_web_audio_frame: function () {
    var A = SorvikAudio;
    if (A.ctx && A.ctx.state === 'running') A.feed();
  },
});
