// The page's side of platform/web/web_gallery.cpp (an emscripten --js-library): a picture
// the gallery kept goes to the phone's gallery through the Web Share API where the browser
// shares files, else (no Web Share, or it refused without the user's word) it is
// downloaded under its own name. A share the user cancels is not downloaded after all.

mergeInto(LibraryManager.library, {
  sorvik_gallery_offer__deps: ['$FS'],
  sorvik_gallery_offer: function(pathPtr, namePtr) {
    var path = UTF8ToString(pathPtr), name = UTF8ToString(namePtr);
    var bytes;
    try {
      bytes = FS.readFile(path);
    } catch (e) {
      console.error('gallery: ' + path + ' cannot be read for the browser: ' + e);
      return;
    }
    var type = /\.jpe?g$/i.test(name) ? 'image/jpeg' : 'image/png';
    var download = function() {
      var url = URL.createObjectURL(new Blob([bytes], {type: type}));
      var a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.style.display = 'none';
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function() { URL.revokeObjectURL(url); }, 60000);
      console.log('gallery: ' + name + ' downloaded');
    };
    var file = typeof File !== 'undefined' ? new File([bytes], name, {type: type}) : null;
    if (file && navigator.canShare && navigator.share && navigator.canShare({files: [file]})) {
      navigator.share({files: [file]})
          .then(
              function() { console.log('gallery: ' + name + ' shared'); },
              function(e) {
                if (e && e.name === 'AbortError')
                  console.log('gallery: ' + name + ' not shared (the user closed the sheet)');
                else {
                  console.warn('gallery: ' + name + ' not shared: ' + (e && e.name) + ': ' + (e && e.message));
                  download();
                }
              });
      return;
    }
    download();
  }
});
