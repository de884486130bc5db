/*
 * Builds a tree of clustered binary descriptors and answers nearest-feature queries from it.
 * build() numbers the descriptors of all models in slot order, then either loads a cached tree or
 * has split() cluster them recursively; both work on a permutation of those numbers, called order.
 * Afterwards descriptors_ and owner_ lie in that permuted order, so a leaf's first and count
 * address them directly. match() walks the tree best bin first and reads feature positions through
 * models_, so it needs a finished build().
 */
#include "platform/opencv/target_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/files.h"

namespace platform {

namespace {

using Bits = std::array<std::uint64_t, 4>;

// Nearest entries kept per query: the best one and up to three that may turn out to be its rival.
constexpr int neighbours = 4;
constexpr int acceptAlone = 40;  // bits: near enough when nothing competes
constexpr int farEnough = 64;    // bits: never a match beyond this
// A node at this depth stays a leaf however many descriptors it holds, which bounds the recursion.
constexpr int maxDepth = 8;
constexpr std::uint32_t trainingSample = 4000;  // descriptors a node's clusters are learnt on
constexpr int iterations = 3;

inline int hamming(const Bits& a, const Bits& b) {
  return std::popcount(a[0] ^ b[0]) + std::popcount(a[1] ^ b[1]) + std::popcount(a[2] ^ b[2]) +
         std::popcount(a[3] ^ b[3]);
}

// The strict comparison gives a tie to the lowest index, so the grouping is repeatable.
int nearest(const Bits& d, const std::vector<Bits>& centres) {
  int best = 0, bestDistance = 1 << 30;
  for (int c = 0; c < int(centres.size()); ++c)
    if (const int h = hamming(d, centres[c]); h < bestDistance) {
      bestDistance = h;
      best = c;
    }
  return best;
}

// Binary k-majority on an evenly spread sample: seeded k-means++ starts, then centres
// become the bitwise majority of their members.
std::vector<Bits> cluster(const std::vector<Bits>& all, const std::vector<std::uint32_t>& order, std::uint32_t begin,
                          std::uint32_t end, std::uint32_t seed) {
  const std::uint32_t n = end - begin, take = std::min(n, trainingSample);
  std::vector<Bits> sample(take);
  // Steps evenly through the range: with n 10000 and take 4000 the offsets run 0, 2, 5, 7. The
  // product is widened because i * n can pass 32 bits in a large set.
  for (std::uint32_t i = 0; i < take; ++i) sample[i] = all[order[begin + std::uint64_t(i) * n / take]];
  std::mt19937 rng(seed);
  std::vector<Bits> centres{sample[rng() % take]};
  // A huge start value lets the first centre's real distances replace it in the first pass.
  std::vector<double> d2(take, 1e300);
  while (int(centres.size()) < TargetIndex::branching) {
    double total = 0;
    for (std::uint32_t i = 0; i < take; ++i) {
      const int h = hamming(sample[i], centres.back());
      total += d2[i] = std::min(d2[i], double(h) * h);
    }
    if (total <= 0) break;  // fewer distinct descriptors than clusters
    // Draws a sample with probability proportional to its squared distance from the nearest centre
    // so far; copies of a chosen centre weigh zero.
    double pick = std::uniform_real_distribution<double>(0, total)(rng);
    std::uint32_t i = 0;
    while (i + 1 < take && (pick -= d2[i]) > 0) ++i;
    centres.push_back(sample[i]);
  }
  std::vector<int> members(take);
  for (int it = 0; it < iterations; ++it) {
    std::vector<std::array<int, 256>> counts(centres.size());
    std::vector<int> sizes(centres.size(), 0);
    for (auto& c : counts) c.fill(0);
    for (std::uint32_t i = 0; i < take; ++i) {
      const int c = nearest(sample[i], centres);
      ++sizes[c];
      // Clearing the lowest set bit each time visits only the ones, not all 64 positions.
      for (int w = 0; w < 4; ++w)
        for (std::uint64_t bits = sample[i][w]; bits; bits &= bits - 1) ++counts[c][w * 64 + std::countr_zero(bits)];
    }
    for (std::size_t c = 0; c < centres.size(); ++c) {
      if (!sizes[c]) continue;  // an empty cluster keeps its centre
      Bits m{};
      // A bit is set only by a strict majority: 3 of 5 members set it (6 > 5), 2 of 4 do not (4 >
      // 4 fails).
      for (int b = 0; b < 256; ++b)
        if (2 * counts[c][b] > sizes[c]) m[b / 64] |= std::uint64_t(1) << (b % 64);
      centres[c] = m;
    }
  }
  return centres;
}

}  // namespace

// Turns order[begin, end) into the subtree under an existing node, permuting only that range.
// Descriptors stay where they are meanwhile, and nodes_ is addressed by index throughout because
// push_back can move its storage.
void TargetIndex::split(std::uint32_t node, std::vector<std::uint32_t>& order, std::uint32_t begin, std::uint32_t end,
                        int depth) {
  if (end - begin <= leafSize || depth >= maxDepth) {
    nodes_[node].first = begin;
    nodes_[node].count = end - begin;
    nodes_[node].leaf = true;
    return;
  }
  // The seed depends only on the node's number, so a rebuild from the same input draws the same
  // samples.
  const std::vector<Bits> centres = cluster(descriptors_, order, begin, end, 0x5eed + node);
  // All sampled descriptors were equal, so there is nothing to divide; the node keeps the leaf
  // flag it was created with.
  if (centres.size() < 2) {
    nodes_[node].first = begin;
    nodes_[node].count = end - begin;
    return;
  }
  // counting sort of the node's descriptors by their nearest centre
  std::vector<std::uint32_t> groups[TargetIndex::branching];
  for (std::uint32_t i = begin; i < end; ++i) groups[nearest(descriptors_[order[i]], centres)].push_back(order[i]);
  const std::uint32_t first = std::uint32_t(nodes_.size());
  nodes_[node].first = first;
  nodes_[node].count = std::uint32_t(centres.size());
  nodes_[node].leaf = false;
  // All children are appended before any of them is split, which keeps siblings adjacent; first
  // and count can describe them only for that reason.
  for (const Bits& c : centres) nodes_.push_back(Node{c, 0, 0, true});
  std::uint32_t at = begin;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    // The groups together hold exactly the entries of this range, so writing them back one after
    // another gives each child its own contiguous part.
    std::copy(groups[c].begin(), groups[c].end(), order.begin() + at);
    ranges.emplace_back(at, at + std::uint32_t(groups[c].size()));
    at += std::uint32_t(groups[c].size());
  }
  for (std::size_t c = 0; c < centres.size(); ++c) {
    // One child received everything, and splitting it again could repeat that down to the depth
    // limit. It stays a leaf, and its siblings become leaves with a count of zero.
    if (ranges[c].second - ranges[c].first == end - begin) {  // no progress: all alike
      nodes_[first + c].first = ranges[c].first;
      nodes_[first + c].count = ranges[c].second - ranges[c].first;
      continue;
    }
    split(first + std::uint32_t(c), order, ranges[c].first, ranges[c].second, depth + 1);
  }
}

namespace {

constexpr std::array<char, 4> treeMagic = {'S', 'V', 'T', 'I'};
constexpr std::uint32_t treeFormat = 1;
constexpr std::size_t cachedFrom = 200000;  // descriptors: smaller trees build in moments

}  // namespace

// Layout: magic, format, descriptor count, node count, the permutation, then the nodes as they lie
// in memory. A change to Node's fields therefore changes the file and needs a new treeFormat. The
// bytes are gathered first, so the file is replaced in one call.
bool TargetIndex::save(const std::filesystem::path& file, const std::vector<std::uint32_t>& order) const {
  std::ostringstream out(std::ios::binary);
  {
    const std::uint64_t n = order.size(), nodes = nodes_.size();
    out.write(treeMagic.data(), treeMagic.size());
    out.write(reinterpret_cast<const char*>(&treeFormat), sizeof treeFormat);
    out.write(reinterpret_cast<const char*>(&n), sizeof n);
    out.write(reinterpret_cast<const char*>(&nodes), sizeof nodes);
    out.write(reinterpret_cast<const char*>(order.data()), std::streamsize(n * sizeof(std::uint32_t)));
    out.write(reinterpret_cast<const char*>(nodes_.data()), std::streamsize(nodes * sizeof(Node)));
  }
  if (!out) return false;
  const std::string bytes = std::move(out).str();
  return eng::replaceFile(file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, nullptr,
                          partName(file));
}

// Expects order already sized to the current descriptor count, which the file must match. order
// and nodes_ are assigned only after the last check, so a refusal leaves build() its identity
// order to cluster from.
bool TargetIndex::load(const std::filesystem::path& file, std::vector<std::uint32_t>& order) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 4> magic{};
  std::uint32_t format = 0;
  std::uint64_t n = 0, nodes = 0;
  if (!in.read(magic.data(), magic.size()) || magic != treeMagic ||
      !in.read(reinterpret_cast<char*>(&format), sizeof format) || format != treeFormat ||
      !in.read(reinterpret_cast<char*>(&n), sizeof n) || n != order.size() ||
      !in.read(reinterpret_cast<char*>(&nodes), sizeof nodes) || nodes == 0 || nodes > 4 * n + 1)
    return false;
  std::vector<std::uint32_t> o(n);
  std::vector<Node> tree(nodes);
  if (!in.read(reinterpret_cast<char*>(o.data()), std::streamsize(n * sizeof(std::uint32_t))) ||
      !in.read(reinterpret_cast<char*>(tree.data()), std::streamsize(nodes * sizeof(Node))))
    return false;
  // a damaged file must not send a query outside the arrays
  std::vector<bool> seen(n, false);
  // n numbers below n with no repeat form a permutation, which build() relies on when it inverts
  // order.
  for (std::uint32_t i : o) {
    if (i >= n || seen[i]) return false;
    seen[i] = true;
  }
  for (const Node& node : tree) {
    // A leaf's range counts descriptors and an inner node's counts nodes, so each has its own
    // limit; the sum is taken in 64 bits so that it cannot wrap.
    const std::uint64_t limit = node.leaf ? n : nodes;
    if (std::uint64_t(node.first) + node.count > limit || (!node.leaf && node.first == 0)) return false;
  }
  order = std::move(o);
  nodes_ = std::move(tree);
  return true;
}

void TargetIndex::build(const std::vector<std::shared_ptr<const TargetModel>>& models,
                        const std::filesystem::path& cache) {
  models_ = models;
  descriptors_.clear();
  owner_.clear();
  nodes_.clear();
  // entry e belongs to the slot whose range [first[t], first[t + 1]) holds it
  std::vector<std::uint32_t> first(models.size() + 1, 0);
  for (std::size_t t = 0; t < models.size(); ++t)
    first[t + 1] = first[t] + std::uint32_t(models[t] ? models[t]->descriptors.rows : 0);
  const std::uint32_t n = first.back();
  // With no descriptors the index stays cleared, empty() is true and match() returns nothing.
  if (n == 0) return;
  auto ownerOf = [&](std::uint32_t e) {
    // Finds the last slot starting at or before e. With first = {0, 100, 100, 250}, entry 100
    // gives slot 2, point 0: the empty slot 1 is stepped over.
    const int t = int(std::upper_bound(first.begin(), first.end(), e) - first.begin()) - 1;
    return Owner{t, int(e - first[t])};
  };
  auto put = [&](std::uint32_t at, const Owner& o) {
    std::memcpy(descriptors_[at].data(), models[o.target]->descriptors.ptr(o.point), sizeof(Bits));
    owner_[at] = o;
  };
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::filesystem::path file;
  if (!cache.empty() && n >= cachedFrom) {
    std::string keys = "sorvik-target-index-1/" + std::to_string(branching) + "/" + std::to_string(leafSize) + "/";
    // Slot order and null slots are part of the key, because the stored permutation holds entry
    // numbers counted through the slots.
    for (const auto& m : models) keys += (m ? m->key : std::string("-")) + "/";
    file = cache / ("index-" + hashKey(keys) + ".tree");
  }
  descriptors_.resize(n);
  owner_.resize(n);
  if (!file.empty() && load(file, order)) {
    // Straight into leaf order, reading each model's descriptors in turn: scattered writes
    // cost less than scattered reads from 1,000 models.
    std::vector<std::uint32_t> at(n);
    // Inverts the permutation: order gives the entry at a leaf position, at gives the leaf
    // position of an entry.
    for (std::uint32_t i = 0; i < n; ++i) at[order[i]] = i;
    for (std::size_t t = 0; t < models.size(); ++t)
      for (std::uint32_t e = first[t]; e < first[t + 1]; ++e) put(at[e], Owner{int(t), int(e - first[t])});
    return;
  }
  for (std::uint32_t e = 0; e < n; ++e) put(e, ownerOf(e));
  nodes_.assign(1, Node{});
  split(0, order, 0, n, 0);
  // The result is ignored because the tree in memory is complete either way. It must be saved with
  // order, since the nodes' ranges mean nothing without it.
  if (!file.empty()) save(file, order);
  // Moves descriptors and owners into leaf order; until this is done, leaf ranges index order and
  // not these arrays.
  std::vector<Bits> d(n);
  std::vector<Owner> o(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    d[i] = descriptors_[order[i]];
    o[i] = owner_[order[i]];
  }
  descriptors_ = std::move(d);
  owner_ = std::move(o);
}

std::vector<TargetIndex::Match> TargetIndex::match(const cv::Mat& queries, bool quick, float ratio) const {
  std::vector<Match> out;
  // A row must be 32 bytes, the 256 bits copied into Bits below.
  if (empty() || queries.empty() || queries.cols != 32 || queries.type() != CV_8U) return out;
  // Two features of one target nearer to each other than this count as the same place.
  const float apart = 0.04f * TargetModel::side;
  struct Near {
    int distance = 1 << 30;
    std::uint32_t entry = 0;
  };
  std::vector<std::pair<int, std::uint32_t>> frontier;  // distance to a node's centre, node
  const int probes = (owner_.size() >= largeSet ? probedLeavesLarge : probedLeaves) / (quick ? 2 : 1);
  for (int q = 0; q < queries.rows; ++q) {
    Bits b;
    std::memcpy(b.data(), queries.ptr(q), sizeof b);
    std::array<Near, neighbours> best;  // nearest first
    // The search starts at the root, node 0. Unvisited siblings stay in the frontier, so after one
    // leaf it resumes at the closest branch seen anywhere in the tree.
    frontier.assign(1, {0, 0});
    for (int leaves = 0; leaves < probes && !frontier.empty();) {
      // Pairs compare by distance and then node number, so ties are settled the same way every
      // time. The taken element is overwritten by the last one, which removes it without shifting
      // the rest.
      const auto closest = std::min_element(frontier.begin(), frontier.end());
      const Node& node = nodes_[closest->second];
      *closest = frontier.back();
      frontier.pop_back();
      if (!node.leaf) {
        for (std::uint32_t c = node.first; c < node.first + node.count; ++c)
          frontier.emplace_back(hamming(b, nodes_[c].centre), c);
        continue;
      }
      ++leaves;
      for (std::uint32_t e = node.first; e < node.first + node.count; ++e) {
        const int dist = hamming(b, descriptors_[e]);
        // Insertion into a sorted list of four: with 20, 30, 45, 50 held, a 33 pushes out the 50,
        // moves the 45 back and lands third.
        if (dist >= best.back().distance) continue;
        int at = neighbours - 1;
        while (at > 0 && best[at - 1].distance > dist) {
          best[at] = best[at - 1];
          --at;
        }
        best[at] = {dist, e};
      }
    }
    // Unfilled places hold 1 << 30, so a query that met no descriptor also ends here.
    if (best[0].distance > farEnough) continue;
    const Owner& top = owner_[best[0].entry];
    const cv::Point2f& topPoint = models_[top.target]->points[top.point];
    int rival = -1;
    // Takes the first neighbour from another target or another place; nearer ones at the same
    // place are passed over.
    for (int k = 1; k < neighbours && rival < 0 && best[k].distance < (1 << 30); ++k) {
      const Owner& o = owner_[best[k].entry];
      if (o.target != top.target || cv::norm(models_[o.target]->points[o.point] - topPoint) > apart)
        rival = best[k].distance;
    }
    // At a ratio of 0.85, a best of 30 against a rival at 40 passes (30 < 34), but against 35 it
    // fails (30 > 29.75). With no rival among the four, the absolute limit decides.
    const bool distinct = rival >= 0 ? best[0].distance < ratio * rival : best[0].distance <= acceptAlone;
    if (distinct) out.push_back({q, top.target, top.point, best[0].distance});
  }
  return out;
}

}  // namespace platform
