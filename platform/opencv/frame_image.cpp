#include "platform/opencv/frame_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace platform {

namespace {
// The largest block reduced in one pass: its sums stay within 16 bits.
constexpr int maxBlock = 64;
}  // namespace

cv::Mat frameView(const eng::CameraFrame& f) {
  if (f.width <= 0 || f.height <= 0 || (f.channels != 1 && f.channels != 3 && f.channels != 4)) return {};
  const std::uint64_t bytes = std::uint64_t(f.width) * std::uint64_t(f.height) * std::uint64_t(f.channels);
  if (f.pixels.size() != bytes) return {};
  return cv::Mat(f.height, f.width, CV_8UC(f.channels), const_cast<std::uint8_t*>(f.pixels.data()));
}

namespace {

// The bytes of the rows summed, one row of each block of a reduction; the usual numbers of
// rows and of weight vectors are unrolled (as loops the vectors went through memory and
// cost more than the grey conversion they replace).
void sumRowsTail(const std::uint8_t* const* rows, int n, int from, int length, std::uint16_t* sums) {
  for (int x = from; x < length; ++x) {
    unsigned s = 0;
    for (int i = 0; i < n; ++i) s += rows[i][x];
    sums[x] = std::uint16_t(s);
  }
}

template <std::size_t... I>
void sumRows(std::index_sequence<I...>, const std::uint8_t* const* rows, int length, std::uint16_t* sums) {
  int x = 0;
#if CV_SIMD128
  for (; x + 16 <= length; x += 16) {
    cv::v_uint16x8 lo = cv::v_setzero_u16(), hi = cv::v_setzero_u16();
    auto add = [&](const std::uint8_t* row) {
      cv::v_uint16x8 l, h;
      cv::v_expand(cv::v_load(row + x), l, h);
      lo += l;
      hi += h;
    };
    (add(rows[I]), ...);
    cv::v_store(sums + x, lo);
    cv::v_store(sums + x + 8, hi);
  }
#endif
  sumRowsTail(rows, int(sizeof...(I)), x, length, sums);
}

void sumRows(const std::uint8_t* const* rows, int n, int length, std::uint16_t* sums) {
  switch (n) {
    case 2: return sumRows(std::make_index_sequence<2>{}, rows, length, sums);
    case 3: return sumRows(std::make_index_sequence<3>{}, rows, length, sums);
    case 4: return sumRows(std::make_index_sequence<4>{}, rows, length, sums);
    default: break;
  }
  int x = 0;
#if CV_SIMD128
  for (; x + 16 <= length; x += 16) {
    cv::v_uint16x8 lo = cv::v_setzero_u16(), hi = cv::v_setzero_u16(), l, h;
    for (int i = 0; i < n; ++i) {
      cv::v_expand(cv::v_load(rows[i] + x), l, h);
      lo += l;
      hi += h;
    }
    cv::v_store(sums + x, lo);
    cv::v_store(sums + x + 8, hi);
  }
#endif
  sumRowsTail(rows, n, x, length, sums);
}

// Output pixel j is the weighed sum of the `block` sums from block * j on, in 16
// fractional bits; `weights` holds one weight per sum of a block, padded with zeros to a
// whole number of sixteen.
void weighBlocksTail(const std::uint16_t* sums, int from, int width, int block,
                     const std::vector<std::int16_t>& weights, std::uint8_t* out) {
  for (int j = from; j < width; ++j) {
    int s = 1 << 15;
    for (int e = 0; e < block; ++e) s += weights[std::size_t(e)] * sums[std::ptrdiff_t(block) * j + e];
    out[j] = cv::saturate_cast<std::uint8_t>(s >> 16);
  }
}

#if CV_SIMD128
// Four pixels' sums, from the four lanes of products each pixel's dot products leave.
inline cv::v_int32x4 sumOfFour(const std::array<cv::v_int32x4, 4>& a) {
  cv::v_int32x4 b0, b1, b2, b3;
  cv::v_transpose4x4(a[0], a[1], a[2], a[3], b0, b1, b2, b3);
  return (b0 + b1 + b2 + b3 + cv::v_setall_s32(1 << 15)) >> 16;
}
#endif

template <std::size_t... K>
void weighBlocks(std::index_sequence<K...>, const std::uint16_t* sums, int width, int block,
                 const std::vector<std::int16_t>& weights, std::uint8_t* out) {
  int j = 0;
#if CV_SIMD128
  const std::array<cv::v_int16x8, sizeof...(K)> w{cv::v_load(weights.data() + 8 * K)...};
  auto four = [&](int first) {
    std::array<cv::v_int32x4, 4> a;
    for (int o = 0; o < 4; ++o) {
      const auto* p = reinterpret_cast<const std::int16_t*>(sums + std::ptrdiff_t(block) * (first + o));
      a[o] = (cv::v_dotprod(cv::v_load(p + 8 * K), w[K]) + ...);
    }
    return sumOfFour(a);
  };
  for (; j + 8 <= width; j += 8) cv::v_pack_u_store(out + j, cv::v_pack(four(j), four(j + 4)));
#endif
  weighBlocksTail(sums, j, width, block, weights, out);
}

void weighBlocks(const std::uint16_t* sums, int width, int block, const std::vector<std::int16_t>& weights,
                 std::uint8_t* out) {
  switch ((block + 7) / 8) {
    case 1: return weighBlocks(std::make_index_sequence<1>{}, sums, width, block, weights, out);
    case 2: return weighBlocks(std::make_index_sequence<2>{}, sums, width, block, weights, out);
    case 3: return weighBlocks(std::make_index_sequence<3>{}, sums, width, block, weights, out);
    default: weighBlocksTail(sums, 0, width, block, weights, out);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SORVIK_AVX2_BLOCKS 1
// The same with AVX2, where the processor has it: twice the lanes, a row's bytes widened
// as they are loaded, and a pixel's block of up to 16 sums in one vector (with SSE2 the
// reduction of a 1920 x 1080 frame still cost half as much as the tracking after it).
template <std::size_t... I>
__attribute__((target("avx2"))) void sumRowsAvx2(std::index_sequence<I...>, const std::uint8_t* const* rows, int length,
                                                 std::uint16_t* sums) {
  int x = 0;
  for (; x + 16 <= length; x += 16) {
    __m256i s = _mm256_setzero_si256();
    ((s = _mm256_add_epi16(s, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[I] + x))))),
     ...);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), s);
  }
  sumRowsTail(rows, int(sizeof...(I)), x, length, sums);
}

// One pixel's products, in eight lanes.
template <std::size_t... K>
__attribute__((target("avx2"), always_inline)) inline __m256i pixelLanes(std::index_sequence<K...>,
                                                                         const std::uint16_t* p, const __m256i* w) {
  __m256i s = _mm256_setzero_si256();
  ((s = _mm256_add_epi32(s, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 * K)), w[K]))),
   ...);
  return s;
}

template <std::size_t... K>
__attribute__((target("avx2"))) void weighBlocksAvx2(std::index_sequence<K...> ks, const std::uint16_t* sums, int width,
                                                     int block, const std::vector<std::int16_t>& weights,
                                                     std::uint8_t* out) {
  const __m256i w[] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights.data() + 16 * K))...};
  const __m256i half = _mm256_set1_epi32(1 << 15);
  int j = 0;
  for (; j + 8 <= width; j += 8) {
    const std::uint16_t* p = sums + std::ptrdiff_t(block) * j;
    const std::ptrdiff_t b = block;
    const __m256i a[8] = {pixelLanes(ks, p, w),         pixelLanes(ks, p + b, w),     pixelLanes(ks, p + 2 * b, w),
                          pixelLanes(ks, p + 3 * b, w), pixelLanes(ks, p + 4 * b, w), pixelLanes(ks, p + 5 * b, w),
                          pixelLanes(ks, p + 6 * b, w), pixelLanes(ks, p + 7 * b, w)};
    // eight pixels' eight lanes each added up: pixels 0 to 3 in the low half, 4 to 7 in the high
    const __m256i q0 = _mm256_hadd_epi32(_mm256_hadd_epi32(a[0], a[1]), _mm256_hadd_epi32(a[2], a[3]));
    const __m256i q1 = _mm256_hadd_epi32(_mm256_hadd_epi32(a[4], a[5]), _mm256_hadd_epi32(a[6], a[7]));
    __m256i total = _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q0, q1, 0x31));
    total = _mm256_srai_epi32(_mm256_add_epi32(total, half), 16);
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
  }
  weighBlocksTail(sums, j, width, block, weights, out);
}

// False where the AVX2 forms do not serve: the caller takes the others.
bool reduceRowAvx2(const std::uint8_t* const* rows, int n, int length, int width, int block,
                   const std::vector<std::int16_t>& weights, std::uint16_t* sums, std::uint8_t* out) {
  static const bool has = cv::checkHardwareSupport(CV_CPU_AVX2);
  if (!has || n > 4 || block > 32) return false;
  switch (n) {
    case 2: sumRowsAvx2(std::make_index_sequence<2>{}, rows, length, sums); break;
    case 3: sumRowsAvx2(std::make_index_sequence<3>{}, rows, length, sums); break;
    default: sumRowsAvx2(std::make_index_sequence<4>{}, rows, length, sums); break;
  }
  if (block <= 16) weighBlocksAvx2(std::make_index_sequence<1>{}, sums, width, block, weights, out);
  else weighBlocksAvx2(std::make_index_sequence<2>{}, sums, width, block, weights, out);
  return true;
}
#endif

}  // namespace

void greyReduced(const cv::Mat& frame, int n, cv::Mat& out, std::vector<std::uint16_t>& column) {
  const int c = frame.channels();
  // (not CV_Assert: it would build the source's path into the program)
  if (frame.depth() != CV_8U || n < 2 || n > maxBlock || (c != 1 && c != 3 && c != 4))
    throw std::invalid_argument("greyReduced: a frame of 8-bit grey, RGB or RGBA and a factor from 2 to 64");
  out.create(frame.rows / n, frame.cols / n, CV_8U);
  // cvtColor's share of each channel, over the n x n pixels of a block
  const double share = 65536.0 / (n * n);
  const std::array<double, 4> part =
      c == 1 ? std::array<double, 4>{1, 0, 0, 0} : std::array<double, 4>{0.299, 0.587, 0.114, 0};
  const int block = n * c;
  std::vector<std::int16_t> weights(std::size_t((block + 15) / 16 * 16), 0);
  for (int e = 0; e < block; ++e) weights[std::size_t(e)] = std::int16_t(std::lround(part[std::size_t(e % c)] * share));
  // the last pixel's chunks reach past the row; what they read there is weighed zero
  column.resize(std::size_t(frame.cols) * std::size_t(c) + 16);
  std::array<const std::uint8_t*, maxBlock> rows{};
  for (int y = 0; y < out.rows; ++y) {
    for (int i = 0; i < n; ++i) rows[std::size_t(i)] = frame.ptr<std::uint8_t>(y * n + i);
#ifdef SORVIK_AVX2_BLOCKS
    if (reduceRowAvx2(rows.data(), n, frame.cols * c, out.cols, block, weights, column.data(),
                      out.ptr<std::uint8_t>(y)))
      continue;
#endif
    sumRows(rows.data(), n, frame.cols * c, column.data());
    weighBlocks(column.data(), out.cols, block, weights, out.ptr<std::uint8_t>(y));
  }
}

bool toWorking(const eng::CameraFrame& f, int maxSide, WorkingImage& out) {
  const cv::Mat view = frameView(f);
  if (view.empty()) return false;
  const int longer = std::max(view.cols, view.rows);
  cv::Size size = view.size();
  if (longer > maxSide) {
    const double s = double(maxSide) / longer;
    size = cv::Size(std::max(1, int(std::lround(view.cols * s))), std::max(1, int(std::lround(view.rows * s))));
  }
  // The largest whole factor of the reduction that divides both sides is taken in one pass
  // over the frame's colours (turning a large frame grey first cost more than the rest of
  // the tracker); what is left, less than a halving for the usual sizes, bilinear.
  int n = 1;
  for (int k = std::min({view.cols / size.width, view.rows / size.height, maxBlock}); k > 1 && n == 1; --k)
    if (view.cols % k == 0 && view.rows % k == 0) n = k;
  const cv::Size whole(view.cols / n, view.rows / n);
  cv::Mat& first = whole == size ? out.grey : out.reduced;
  cv::Mat source = view;
  if (n > 1) greyReduced(view, n, first, out.column);
  else if (view.channels() == 3) cv::cvtColor(view, first, cv::COLOR_RGB2GRAY);
  else if (view.channels() == 4) cv::cvtColor(view, first, cv::COLOR_RGBA2GRAY);
  if (n > 1 || view.channels() != 1) source = first;
  if (source.size() != size) {
    // a frame of odd sides may leave more than a halving: averaged, not sampled
    const bool far = source.cols >= 2 * size.width || source.rows >= 2 * size.height;
    cv::resize(source, out.grey, size, 0, 0, far ? cv::INTER_AREA : cv::INTER_LINEAR);
  } else if (source.data == view.data) {
    view.copyTo(out.grey);
  }
  out.scale = {double(view.cols) / size.width, double(view.rows) / size.height};
  return true;
}

std::shared_ptr<eng::CameraFrame> frameFromMat(const cv::Mat& picture, std::int64_t index, double time) {
  auto f = std::make_shared<eng::CameraFrame>();
  cv::Mat out;
  if (picture.channels() == 1) out = picture;
  else if (picture.channels() == 4) cv::cvtColor(picture, out, cv::COLOR_BGRA2RGB);
  else cv::cvtColor(picture, out, cv::COLOR_BGR2RGB);
  if (out.depth() != CV_8U) out.convertTo(out, CV_8U);
  f->width = out.cols;
  f->height = out.rows;
  f->channels = out.channels();
  f->index = index;
  f->time = time;
  f->pixels.resize(out.total() * out.elemSize());
  if (out.isContinuous()) std::copy(out.datastart, out.dataend, f->pixels.begin());
  else
    for (int y = 0; y < out.rows; ++y)
      std::copy(out.ptr(y), out.ptr(y) + out.cols * out.elemSize(),
                f->pixels.begin() + std::ptrdiff_t(y * out.cols * out.elemSize()));
  return f;
}

}  // namespace platform
