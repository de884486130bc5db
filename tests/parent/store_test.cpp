// The store page "SceneStore" on the scripted web view: what it loads, which pages stay in
// the view, the history-aware back key, the packed page and its copies, load errors, and a
// device without a web view.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parent/web_view.h"
#include "platform/headless/scripted_web_view.h"
#include "tests/parent/scripted_run.h"

using namespace parent_test;

namespace {

// Collects, in trace order, the value under one key of the "webview" lines that have it. Lines
// with other keys are passed over, so an empty result means that no such event was traced.
std::vector<json> webview(const Trace& t, const char* what) {
  std::vector<json> out;
  for (auto& l : t.all("webview"))
    if (l.contains(what)) out.push_back(l[what]);
  return out;
}

// One script line that reports a page as loaded. The newline at its end lets calls be joined with
// + and followed by a raw string. The address goes into the JSON as it is, so it must hold no
// quote, backslash or control character; texts with those are built with json::dump, as further
// below.
std::string loaded(double when, const std::string& address) {
  return "{\"at\": " + std::to_string(when) + ", \"webview\": {\"loaded\": \"" + address + "\"}}\n";
}

// The address the scene loads when a test leaves its "Url" field alone.
constexpr const char* STORE = "https://www.kirnastudio.com/store";
// Expected word for word, so it is put together from the headless view's own agent text.
const std::string UA_SCRIPT = std::string("sorvik.postMessage(\"ua=") + headless::ScriptedWebViews::USER_AGENT + "\");";

}  // namespace

// Four pages report themselves loaded. The first two have a host in the maker's domain; the others
// merely carry its name, in a query or as the front of another host.
TEST(WebView, MakerPagesGetTheAgentScriptAndOtherPagesAlsoOpenInTheBrowser) {
  parent_test::Run r{"store-pages", "SceneStore",
                     loaded(0.2, "https://www.kirnastudio.com/store") + loaded(0.4, "https://shop.kirnastudio.com/a") +
                         loaded(0.6, "https://example.net/?kirnastudio.com") +
                         loaded(0.8, "https://kirnastudio.com.example.net/"),
                     1.0};
  // Each space must reach the view as %20 while the slashes stay as they are.
  r.storeFields = {{"Url", "https://www.kirnastudio.com/toko baru/a b"}};
  auto res = run(r);
  const auto& t = res.trace;
  EXPECT_EQ(webview(t, "load"), (std::vector<json>{"https://www.kirnastudio.com/toko%20baru/a%20b"}));
  EXPECT_EQ(webview(t, "margins"), (std::vector<json>{json::array({0, 146, 0, 0})}));
  EXPECT_EQ(webview(t, "visible"), (std::vector<json>{true}));
  // Two scripts for four loaded pages: the foreign ones get none.
  EXPECT_EQ(webview(t, "script"), (std::vector<json>{UA_SCRIPT, UA_SCRIPT}));
  const auto urls = t.all("url");
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0]["url"], "https://example.net/?kirnastudio.com");
  EXPECT_EQ(urls[1]["url"], "https://kirnastudio.com.example.net/");
  // A subdomain page counts as the maker's: it is logged as loaded and is missing from the browser
  // addresses above.
  EXPECT_EQ(t.logged("CallOnLoaded[https://shop.kirnastudio.com/a]"), 1);
}

TEST(WebView, TheMakersDomainIsTheHostOrAParentOfIt) {
  // The host alone decides. Letter case, a port, a user name before "@" and a dot at the end make
  // no difference. "evilkirnastudio.com" ends in the right letters but has no dot before them, and
  // a backslash ends the host just as a slash does, which leaves example.net. Addresses without a
  // web scheme and host are refused even when they contain the name.
  const std::pair<const char*, bool> cases[] = {
      {"https://kirnastudio.com", true},
      {"https://www.kirnastudio.com/store?x=1", true},
      {"HTTP://WWW.KirnaStudio.COM./", true},
      {"https://user@kirnastudio.com:8443/", true},
      {"https://example.net/?kirnastudio.com", false},
      {"https://example.net/kirnastudio.com", false},
      {"https://kirnastudio.com.example.net/", false},
      {"https://evilkirnastudio.com/", false},
      {"https://kirnastudio.com@example.net/", false},
      {"https://example.net\\@kirnastudio.com/", false},
      {"file:///kirnastudio.com/index.html", false},
      {"javascript:alert('kirnastudio.com')", false},
      {"kirnastudio.com", false},
  };
  for (auto [address, mine] : cases) EXPECT_EQ(WebView::isMakerPage(address, "kirnastudio.com"), mine) << address;
}

TEST(WebView, TheBackKeyGoesThroughTheHistoryBeforeLeaving) {
  // The item page reports itself loaded twice, at 0.4 and 0.5, as after a reload. The history must
  // then hold the store and one item, so the first Escape goes back to the store and the second
  // leaves.
  auto res = run({"store-back", "SceneStore",
                  loaded(0.2, STORE) + loaded(0.4, "https://www.kirnastudio.com/item") +
                      loaded(0.5, "https://www.kirnastudio.com/item") +
                      R"({"at": 0.7, "key": "Escape"}
{"at": 0.9, "key": "Escape"})",
                  1.2});
  EXPECT_EQ(webview(res.trace, "back"), (std::vector<json>{STORE})) << "the reload of a page is no new entry";
  EXPECT_NEAR(res.trace.sceneAt("SceneMenu"), 0.9, 2 * FRAME);
  // Two key presses, yet one touch sound in the whole run.
  EXPECT_EQ(touches(res.trace), 1u);
}

TEST(WebView, ReloadRunsTheScriptAndCloseLeavesAtOnce) {
  auto res = run({"store-buttons", "SceneStore", loaded(0.2, STORE) + R"({"at": 0.4, "tap": "ButtonReload"}
{"at": 0.6, "tap": "ButtonClose"})",
                  1.0});
  const auto scripts = webview(res.trace, "script");
  // The first script is the agent script for the loaded store page; the second comes from the
  // button.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], "location.reload();");
  EXPECT_EQ(touches(res.trace), 2u);
  // The menu is due one frame after the tap, give or take half a frame; the tiny extra term
  // absorbs rounding.
  EXPECT_NEAR(res.trace.sceneAt("SceneMenu"), 0.6 + FRAME, FRAME / 2 + 1e-6);
}

// The messages are an address and a scene name, the two texts that would show if a page could open
// the browser or change the scene by sending them.
TEST(WebView, MessagesFromAPageAreOnlyLogged) {
  auto res = run({"store-message", "SceneStore", R"({"at": 0.2, "webview": {"message": "https://example.net/"}}
{"at": 0.3, "webview": {"message": "SceneMenu"}})",
                  0.6});
  EXPECT_EQ(res.trace.logged("CallFromJS[https://example.net/]"), 1);
  EXPECT_EQ(res.trace.logged("CallFromJS[SceneMenu]"), 1);
  EXPECT_TRUE(res.trace.all("url").empty());
  EXPECT_EQ(scenesLoaded(res.trace), (std::vector<std::string>{"SceneStore"}));
  // The one load is the scene's own first page.
  EXPECT_EQ(webview(res.trace, "load").size(), 1u);
}

// A "Url" without a scheme names a streaming file. It is copied to persistent storage with the
// .jpg and .js of the same name, and the view is given the copy.
TEST(WebView, APackedPageIsCopiedWithItsCompanionsAndLoadedFromItsCopy) {
  struct Case {
    const char* url;
    // Streaming files removed before the run.
    std::vector<std::string> without;
    // Files written, in order. The page comes after its companions, so they are in place when it
    // loads. In the last row the page is itself a .jpg, and the same name is written three times.
    std::vector<std::string> copied;
    const char* page;  // loaded copy, under the persistent folder
    // Whether the log must name page.js as a file that could not be read.
    bool unreadable;
  } cases[] = {
      {"toko/page.html", {}, {"toko/page.jpg", "toko/page.js", "toko/page.html"}, "toko/page.html", false},
      {"toko/page.html", {"toko/page.js"}, {"toko/page.jpg", "toko/page.html"}, "toko/page.html", true},
      {"toko/page.jpg", {}, {"toko/page.jpg", "toko/page.jpg", "toko/page.jpg"}, "toko/page.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + std::string(c.without.empty() ? "" : " without " + c.without[0]));
    parent_test::Run r{"store-packed", "SceneStore", "", 0.3};
    r.storeFields = {{"Url", c.url}};
    r.withoutStreaming = c.without;
    auto res = run(r);
    std::vector<std::string> files;
    // The trace gives paths from the device root; cutting this prefix leaves them relative to the
    // persistent folder, as in the table.
    const std::string prefix = "storage/emulated/0/files/";
    for (auto& f : res.trace.all("file")) files.push_back(f["path"].get<std::string>().substr(prefix.size()));
    EXPECT_EQ(files, c.copied);
    EXPECT_EQ(webview(res.trace, "load"),
              (std::vector<json>{"file://" + (res.persistent() / c.page).generic_string()}));
    // A missing companion is logged once and stops neither the other copies nor the load.
    EXPECT_EQ(res.trace.logged("WebView: packed file toko/page.js cannot be read"), c.unreadable ? 1 : 0);
  }
}

// The first error brings up the packed page. The second comes while that page is showing and must
// not load it again, or a page that keeps failing would go round without end.
TEST(WebView, ALoadErrorShowsThePackedPageOnceAndTheButtonsStillWork) {
  parent_test::Run r{"store-error", "SceneStore", R"({"at": 0.2, "webview": {"error": "no network"}}
{"at": 0.4, "webview": {"error": "still none"}}
{"at": 0.6, "tap": "ButtonClose"})",
                     1.0};
  r.storeFields = {{"OfflineUrl", "toko/page.html"}};
  auto res = run(r);
  const std::string copy = "file://" + (res.persistent() / "toko/page.html").generic_string();
  // Two loads for two errors: the second error adds none.
  EXPECT_EQ(webview(res.trace, "load"), (std::vector<json>{STORE, copy}));
  EXPECT_EQ(res.trace.logged("CallOnError[no network]"), 1);
  EXPECT_EQ(res.trace.logged("CallOnError[still none]"), 1);
  // Each error has its own text: the first announces the offline page, the second asks for a
  // reload.
  EXPECT_EQ(res.trace.texts(), (std::vector<std::string>{"Tidak ada internet. Ini halaman toko offline.",
                                                         "Halaman tidak dapat dimuat. Tekan muat ulang."}));
  EXPECT_NEAR(res.trace.sceneAt("SceneMenu"), 0.6 + FRAME, FRAME / 2 + 1e-6);
}

// After an error the view holds the packed copy, so running location.reload() there would just
// show the copy again. The button has to load the store's address instead.
TEST(WebView, ReloadOnThePackedPageTriesTheStoreAgain) {
  parent_test::Run r{"store-retry", "SceneStore", R"({"at": 0.2, "webview": {"error": "no network"}}
{"at": 0.4, "tap": "ButtonReload"})",
                     0.6};
  r.storeFields = {{"OfflineUrl", "toko/page.html"}};
  auto res = run(r);
  const auto loads = webview(res.trace, "load");
  // The store, the packed copy, then the store once more.
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2], STORE);
  // No page reported itself loaded, so the agent script is absent too.
  EXPECT_TRUE(webview(res.trace, "script").empty());
}

TEST(WebView, WithoutAWebViewThePageOpensInTheSystemBrowserAndSaysSo) {
  // The answer line has no time: it sets what the device reports about its web view.
  auto res = run({"store-none", "SceneStore", R"({"answer": {"webview": {"available": false}}}
{"at": 0.3, "tap": "ButtonReload"}
{"at": 0.5, "key": "Escape"})",
                  0.8});
  EXPECT_TRUE(res.trace.all("webview").empty());
  const auto urls = res.trace.all("url");
  // One opening on entering the scene and one for the reload button.
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0]["url"], STORE);
  EXPECT_EQ(urls[1]["url"], STORE);
  // The reload opens the browser again but does not repeat this line.
  EXPECT_EQ(res.trace.logged("WebView: no web view on this device; the page opens in the system browser"), 1);
  EXPECT_GE(res.trace.textAt("Halaman toko dibuka di peramban web."), 0);
  // With no view there is no history, so the first Escape leaves.
  EXPECT_NEAR(res.trace.sceneAt("SceneMenu"), 0.5, 2 * FRAME);
}

// A page's text cannot write lines that read as the app's own, nor lines without end.
TEST(WebView, WhatAPageSendsIsLoggedEscapedAndCut) {
  // The forged text closes the log's bracket, starts a line that looks like the app's own, and
  // ends with a carriage return and a terminal sequence that moves the cursor up. The huge one
  // tests the length limit.
  const std::string forged = "ok]\n[CUSTOM] ONFOUND\r\x1b[1A", huge(100000, 'x');
  // dump() escapes the control characters, so each event stays on one script line and the page's
  // text arrives unchanged.
  auto line = [](double at, const char* kind, const std::string& text) {
    return json{{"at", at}, {"webview", {{kind, text}}}}.dump() + "\n";
  };
  auto res = run({"store-forged", "SceneStore",
                  line(0.2, "message", forged) + line(0.3, "message", huge) + line(0.4, "error", forged) +
                      line(0.5, "loaded", "https://example.net/\n[CUSTOM] ONFOUND"),
                  0.7});
  for (auto& l : res.trace.all("log")) {
    const std::string text = l["text"];
    EXPECT_EQ(text.find_first_of("\n\r\x1b"), std::string::npos) << text;
    // Room for 500 kept bytes plus the words around them and the note of what was cut.
    EXPECT_LT(text.size(), 600u);
    EXPECT_FALSE(text.starts_with("[CUSTOM]")) << text;
  }
  // The log holds a backslash and a letter where the page sent a control character.
  EXPECT_EQ(res.trace.logged("CallFromJS[ok]\\n[CUSTOM] ONFOUND\\r\\x1b[1A]"), 1);
  EXPECT_EQ(res.trace.logged("CallOnError[ok]\\n[CUSTOM] ONFOUND\\r\\x1b[1A]"), 1);
  // 100000 bytes less the 500 kept leaves 99500.
  EXPECT_EQ(res.trace.logged("CallFromJS[" + std::string(500, 'x') + "... (+99500 bytes)]"), 1);
  EXPECT_EQ(res.trace.logged("CallOnLoaded[https://example.net/\\n[CUSTOM] ONFOUND]"), 1);
}

// Only web pages are foreign pages for the system browser.
TEST(WebView, PagesThatAreNoWebAddressesStayInTheView) {
  // The data and javascript addresses contain a web address further in, which must not count: the
  // scheme at the front decides. The last address has its scheme in capitals and still is a web
  // page.
  auto res = run({"store-schemes", "SceneStore",
                  loaded(0.2, "about:blank") + loaded(0.3, "data:text/html,<b>http://example.net/</b>") +
                      loaded(0.4, "javascript:location='https://example.net/'") + loaded(0.5, "file:///etc/passwd") +
                      loaded(0.6, "HTTPS://example.net/x"),
                  0.8});
  const auto urls = res.trace.all("url");
  ASSERT_EQ(urls.size(), 1u);
  // Handed on as the page wrote it, capitals included.
  EXPECT_EQ(urls[0]["url"], "HTTPS://example.net/x");
}

// No page saves a file in the app: a download is refused and logged; one of the maker's
// own files goes to the system browser, which asks where to save it.
TEST(WebView, ADownloadIsRefusedAndOnlyTheMakersFilesGoToTheBrowser) {
  auto download = [](double at, const std::string& address) {
    return json{{"at", at}, {"webview", {{"download", address}}}}.dump() + "\n";
  };
  // The store page is showing throughout, so it is the address of the file, not that of the page,
  // that settles where a download goes.
  auto res = run({"store-download", "SceneStore",
                  loaded(0.1, STORE) + download(0.2, "https://example.net/evil.desktop") +
                      download(0.3, "https://www.kirnastudio.com/katalog.pdf") + download(0.4, "blob:null/1234"),
                  0.6});
  const auto urls = res.trace.all("url");
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls[0]["url"], "https://www.kirnastudio.com/katalog.pdf");
  EXPECT_EQ(res.trace.logged("WebView: download refused: https://example.net/evil.desktop"), 1);
  EXPECT_EQ(res.trace.logged("WebView: download refused: blob:null/1234"), 1);
  // The maker's file is logged as refused as well, since the app itself does not save it.
  EXPECT_EQ(res.trace.logged(
                "WebView: download refused, opened in the system browser: https://www.kirnastudio.com/katalog.pdf"),
            1);
  EXPECT_TRUE(res.trace.all("file").empty());
}
