// Node's own fetch would take the runtime's local .wasm file for an address and fail: the
// runtime reads the file instead when this file's scope has no fetch.
// eslint-disable-next-line no-unused-vars
var fetch;

// The program sees Node's environment (HOME, XDG_DATA_HOME, ...), as a native program sees
// its own, instead of emscripten's made-up one.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  Object.assign(ENV, process.env);
});
