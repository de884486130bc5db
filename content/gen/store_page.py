"""The store page packed with the application, shown when the maker's store cannot be
reached: index.html with its two companions index.jpg and index.js, which the store scene
copies in the order .jpg, .js, .html and opens from a file address."""
import os

from . import cards, pictures
from .draw import Canvas

FOLDER = "toko"
FILES = ("index.jpg", "index.js", "index.html")

HTML = """<!DOCTYPE html>
<html lang="id">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Toko Sorvik</title>
<style>
body { margin: 0; font-family: sans-serif; background: #fff6df; color: #2b2540; text-align: center; }
h1 { margin: 24px 0 8px; color: #e0701e; font-size: 44px; }
p { font-size: 24px; margin: 8px 24px; }
img { max-width: 90%; border-radius: 24px; margin: 16px 0; }
.note { color: #2c3e8c; font-weight: bold; }
</style>
</head>
<body>
<h1>Toko Sorvik</h1>
<p class="note" id="status">Kamu sedang tidak tersambung ke internet.</p>
<img src="index.jpg" alt="Mainan dan buku Sorvik">
<p>Boneka, buku cerita, dan kartu hewan Sorvik menunggumu.</p>
<p>Sambungkan perangkat ke internet, lalu tekan tombol muat ulang di atas.</p>
<script src="index.js"></script>
</body>
</html>
"""

# Pages talk to the application through sorvik.postMessage (the web view provides it);
# the application only logs what arrives.
JS = """(function () {
  var status = document.getElementById("status");
  if (navigator.onLine && status) status.textContent = "Halaman toko offline.";
  if (window.sorvik && window.sorvik.postMessage) window.sorvik.postMessage("toko-offline");
})();
"""


def picture():
    w, h = 900, 300
    c = Canvas(w, h, bg="white")
    for k in range(4):
        c.paste(pictures.store_icon(k + 1), (40 + k * 215, 50))
    return c.done().convert("RGB")


def write(streaming):
    """Writes the page into <streaming>/toko/ and returns the paths relative to it."""
    folder = os.path.join(streaming, FOLDER)
    os.makedirs(folder, exist_ok=True)
    data = {"index.jpg": cards.jpeg(picture()), "index.js": JS.encode("utf-8"), "index.html": HTML.encode("utf-8")}
    for name in FILES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data[name])
    return [FOLDER + "/" + n for n in FILES]
