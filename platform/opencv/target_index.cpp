#include "platform/opencv/target_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <random>

namespace platform {

namespace {

constexpr int neighbours = 4;
constexpr int acceptAlone = 40;           // bits: near enough when nothing competes
constexpr int farEnough = 64;             // bits: never a match beyond this
constexpr std::uint32_t bucketCap = 256;  // entries looked at per bucket: common patterns pile up

struct Near {
  int distance = 1 << 30;
  std::uint32_t entry = 0;
};

}  // namespace

std::uint32_t TargetIndex::key(const Table& t, const Bits& d) const {
  std::uint32_t k = 0;
  for (int i = 0; i < keyBits; ++i) k |= std::uint32_t((d[t.bits[i] >> 6] >> (t.bits[i] & 63)) & 1u) << i;
  return k;
}

void TargetIndex::build(const std::vector<std::shared_ptr<const TargetModel>>& models) {
  models_ = models;
  descriptors_.clear();
  owner_.clear();
  tables_.clear();
  for (int t = 0; t < int(models.size()); ++t) {
    if (!models[t]) continue;
    const cv::Mat& d = models[t]->descriptors;
    for (int p = 0; p < d.rows; ++p) {
      Bits b;
      std::memcpy(b.data(), d.ptr(p), sizeof b);
      descriptors_.push_back(b);
      owner_.push_back({t, p});
    }
  }
  if (owner_.empty()) return;
  std::mt19937 rng(0x5eed);  // fixed: the same bits on every run
  std::vector<std::uint16_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  const std::size_t n = owner_.size();
  std::vector<std::uint32_t> keys(n);
  for (int i = 0; i < tables; ++i) {
    Table t;
    std::shuffle(all.begin(), all.end(), rng);
    std::copy_n(all.begin(), keyBits, t.bits.begin());
    t.offsets.assign((1u << keyBits) + 1, 0);
    for (std::size_t e = 0; e < n; ++e) ++t.offsets[(keys[e] = key(t, descriptors_[e])) + 1];
    std::partial_sum(t.offsets.begin(), t.offsets.end(), t.offsets.begin());
    std::vector<std::uint32_t> fill(t.offsets.begin(), t.offsets.end() - 1);
    t.entries.resize(n);
    for (std::size_t e = 0; e < n; ++e) t.entries[fill[keys[e]]++] = std::uint32_t(e);
    tables_.push_back(std::move(t));
  }
}

std::vector<TargetIndex::Match> TargetIndex::match(const cv::Mat& queries, float ratio) const {
  std::vector<Match> out;
  if (empty() || queries.empty() || queries.cols != 32 || queries.type() != CV_8U) return out;
  const float apart = 0.04f * TargetModel::side;
  for (int q = 0; q < queries.rows; ++q) {
    Bits b;
    std::memcpy(b.data(), queries.ptr(q), sizeof b);
    std::array<Near, neighbours> best;  // sorted nearest first, distinct entries
    for (const Table& t : tables_) {
      const std::uint32_t k = key(t, b);
      const std::uint32_t begin = t.offsets[k], end = std::min(t.offsets[k + 1], begin + bucketCap);
      for (std::uint32_t i = begin; i < end; ++i) {
        const std::uint32_t e = t.entries[i];
        const Bits& d = descriptors_[e];
        const int dist = std::popcount(d[0] ^ b[0]) + std::popcount(d[1] ^ b[1]) + std::popcount(d[2] ^ b[2]) +
                         std::popcount(d[3] ^ b[3]);
        if (dist >= best.back().distance) continue;
        if (std::any_of(best.begin(), best.end(), [&](const Near& x) { return x.entry == e && x.distance == dist; }))
          continue;  // the same entry through another table
        int at = neighbours - 1;
        while (at > 0 && best[at - 1].distance > dist) {
          best[at] = best[at - 1];
          --at;
        }
        best[at] = {dist, e};
      }
    }
    if (best[0].distance > farEnough) continue;
    const Owner& top = owner_[best[0].entry];
    const cv::Point2f& topPoint = models_[top.target]->points[top.point];
    int rival = -1;
    for (int k = 1; k < neighbours && rival < 0 && best[k].distance < (1 << 30); ++k) {
      const Owner& o = owner_[best[k].entry];
      if (o.target != top.target || cv::norm(models_[o.target]->points[o.point] - topPoint) > apart)
        rival = best[k].distance;
    }
    const bool distinct = rival >= 0 ? best[0].distance < ratio * rival : best[0].distance <= acceptAlone;
    if (distinct) out.push_back({q, top.target, top.point, best[0].distance});
  }
  return out;
}

}  // namespace platform
