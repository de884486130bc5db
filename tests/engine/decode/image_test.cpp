#include "engine/decode/image.h"

#include "helpers.h"
#include "tests/support/progressive_jpeg.h"

namespace eng::decode {
namespace {

using namespace decode_test;
using Pixel = std::array<int, 4>;

Pixel pixel(const Image& image, int x, int y) {
  const std::size_t at = (std::size_t(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(Png, LoadsKnownPixelsTopRowFirstWithoutPremultiplying) {
  std::string error;
  auto image = loadPng(data("pixels.png"), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  ASSERT_EQ(image->rgba.size(), 3u * 2 * 4);
  EXPECT_EQ(pixel(*image, 0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*image, 1, 0), (Pixel{0, 255, 0, 128}));
  EXPECT_EQ(pixel(*image, 2, 0), (Pixel{0, 0, 255, 0}));
  EXPECT_EQ(pixel(*image, 0, 1), (Pixel{10, 20, 30, 40}));
  EXPECT_EQ(pixel(*image, 2, 1), (Pixel{1, 2, 3, 4}));
}

struct StorageCase {
  const char* file;
  Pixel first, second;
};

class PngStorage : public ::testing::TestWithParam<StorageCase> {};

TEST_P(PngStorage, ComesOutAsRgba8) {
  std::string error;
  auto image = loadPng(data(GetParam().file), &error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->width, 2);
  ASSERT_EQ(image->height, 1);
  EXPECT_EQ(pixel(*image, 0, 0), GetParam().first);
  EXPECT_EQ(pixel(*image, 1, 0), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngStorage,
    ::testing::Values(StorageCase{"gray.png", {0, 0, 0, 255}, {200, 200, 200, 255}},
                      StorageCase{"palette.png", {50, 60, 70, 255}, {9, 8, 7, 100}},  // tRNS gives entry 0 alpha
                      StorageCase{"rgb16.png", {255, 0, 128, 255}, {0, 0, 255, 255}}));

class PngFiles : public TempDir {};

TEST_F(PngFiles, SavedPictureLoadsBackIdentical) {
  Image image{5, 3, {}};
  for (int i = 0; i < 5 * 3 * 4; ++i) image.rgba.push_back(std::uint8_t(i * 37 % 256));
  image.rgba[3] = 0;  // colour under full transparency must survive too
  std::string error;
  ASSERT_TRUE(savePng(path("capture.png"), image, &error)) << error;
  auto loaded = loadPng(path("capture.png"), &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->width, 5);
  EXPECT_EQ(loaded->height, 3);
  EXPECT_EQ(loaded->rgba, image.rgba);
}

TEST_F(PngFiles, SaveRefusesBadPicturesAndPaths) {
  std::string error;
  EXPECT_FALSE(savePng(path("a.png"), Image{2, 2, std::vector<std::uint8_t>(15)}, &error));
  EXPECT_NE(error.find("a.png"), std::string::npos) << error;
  EXPECT_FALSE(savePng(path("b.png"), Image{}, &error));
  EXPECT_FALSE(savePng(path("no/such/folder/c.png"), Image{1, 1, {1, 2, 3, 4}}, &error));
  EXPECT_NE(error.find("c.png"), std::string::npos) << error;
}

TEST(Png, MemoryGivesSameAsFile) {
  const auto bytes = readBytes(data("pixels.png"));
  auto fromMemory = loadPngMemory(bytes, nullptr);
  auto fromFile = loadPng(data("pixels.png"), nullptr);
  ASSERT_TRUE(fromMemory && fromFile);
  EXPECT_EQ(fromMemory->rgba, fromFile->rgba);
}

TEST(Image, DispatchesOnContentNotName) {
  std::string error;
  auto jpeg = loadImage(data("solid.jpg"), &error);
  ASSERT_TRUE(jpeg) << error;
  EXPECT_EQ(jpeg->width, 8);
  EXPECT_EQ(jpeg->height, 8);
  const Pixel p = pixel(*jpeg, 3, 5);
  EXPECT_NEAR(p[0], 200, 4);
  EXPECT_NEAR(p[1], 100, 4);
  EXPECT_NEAR(p[2], 50, 4);
  EXPECT_EQ(p[3], 255);
  auto png = loadImageMemory(readBytes(data("pixels.png")), &error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(pixel(*png, 1, 0), (Pixel{0, 255, 0, 128}));
}

// Each damaged input must fail with a text naming the file, and never crash.
class BadPicture : public TempDir {
 protected:
  void expectFails(const std::string& file, bool pngOnly) {
    std::string error;
    const auto image = pngOnly ? loadPng(file, &error) : loadImage(file, &error);
    EXPECT_FALSE(image) << file;
    const std::string name = std::filesystem::path(file).filename().string();
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
};

TEST_F(BadPicture, FailsWithFileName) {
  for (bool pngOnly : {true, false}) {
    expectFails(path("missing.png"), pngOnly);
    expectFails(truncated("pixels.png", 0), pngOnly);
    expectFails(truncated("pixels.png", 30), pngOnly);
    expectFails(truncated("pixels.png", -20), pngOnly);  // into the pixel data
    expectFails(garbage("noise.png"), pngOnly);
  }
  expectFails(data("solid.jpg"), true);  // a JPEG is not a PNG
  expectFails(truncated("solid.jpg", 200), false);
  expectFails(truncated("solid.jpg", -4), false);  // cut short in its pixel data
}

// Found by the picture fuzzer: a Huffman table with more codes than it has room for made
// the first decoder read past its table (a downloaded picture is outside data).
TEST(Image, AJpegWithAnImpossibleHuffmanTableIsRefusedOrWhole) {
  std::string error;
  const auto image = loadImage(data("bad-huffman.jpg"), &error);
  if (!image) {
    EXPECT_NE(error.find("bad-huffman.jpg"), std::string::npos) << error;
    return;
  }
  EXPECT_EQ(image->rgba.size(), std::size_t(image->width) * image->height * 4);
}

// Each scan of a progressive JPEG is a pass over the whole picture, so a small file of
// thousands of tiny scans would cost minutes; real pictures have about ten. A big picture
// is allowed fewer scans: 3072 x 3072 about 450.
TEST(Image, AProgressiveJpegOfTooManyScansIsRefusedAsBroken) {
  struct Case {
    int size, scans;
    bool decodes;
  };
  for (const Case c : {Case{64, 6, true}, Case{64, 480, true}, Case{64, 2000, false}, Case{3072, 480, false}}) {
    SCOPED_TRACE(std::to_string(c.size) + " pixels square, " + std::to_string(c.scans) + " scans");
    std::string error;
    const auto image = loadImageMemory(test_support::progressiveJpeg(c.size, c.scans), &error);
    EXPECT_EQ(bool(image), c.decodes) << error;
    if (c.decodes) {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->width, c.size);
    } else {
      EXPECT_NE(error.find("broken JPEG (more than"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace eng::decode
