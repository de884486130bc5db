sorvik.postMessage("siap");
