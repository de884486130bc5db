// The URL loader: "file:///" addresses of the device's own files, nothing outside them.
#include <gtest/gtest.h>

#include "engine/url_loader.h"
#include "helpers.h"

namespace {

TEST(UrlLoader, ReadsTheDevicesFilesAndRefusesOthers) {
  auto e = testing_support::makeEngine();
  const std::string root = e->config().deviceRoot;
  testing_support::writeFile(root + "/storage/note.txt", "hello");
  const std::string png = testing_support::dataDir() + "/resources/gfx/pixels.png";

  auto text = eng::UrlRequest::get("file:///" + root + "/storage/note.txt");
  ASSERT_TRUE(text->isDone());
  EXPECT_EQ(text->error(), "");
  EXPECT_EQ(std::string(text->bytes().begin(), text->bytes().end()), "hello");
  EXPECT_FALSE(text->texture()) << "not a picture";

  auto picture = eng::UrlRequest::get("file://" + png);  // a resource, with the usual two slashes
  EXPECT_EQ(picture->error(), "");
  ASSERT_TRUE(picture->texture());
  EXPECT_GT(picture->texture()->width, 0);

  const std::string refused[] = {"file:///etc/hostname", "file:///" + root + "/../outside.txt",
                                 "file:///" + root + "/storage/missing.png", "https://example.invalid/x.jpg",
                                 "file://"};
  for (const std::string& url : refused) {
    auto r = eng::UrlRequest::get(url);
    EXPECT_TRUE(r->isDone()) << url;
    EXPECT_NE(r->error(), "") << url;
    EXPECT_TRUE(r->bytes().empty()) << url;
  }
}

}  // namespace
