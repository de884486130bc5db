#pragma once
// One index over the features of all targets, so that recognising a card costs about the
// same with 26 targets or 1,000: a vocabulary tree over the 256-bit ORB descriptors
// (Nister and Stewenius; binary k-majority clustering as in DBoW2), searched best bin
// first over a few leaves, exact Hamming distances within them.
//
// Each leaf's descriptors lie next to each other, so a query reads a few small blocks of
// memory; the multi-table LSH tried first (and FLANN's) read scattered entries and grew
// with the set: 4 ms per frame's query with 26 targets, far more with 1,000.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/opencv/target_model.h"

namespace platform {

class TargetIndex {
 public:
  static constexpr int branching = 16;
  static constexpr std::uint32_t leafSize = 96;  // a node with more is split further
  // Leaves a query reads: 8 for sets the size of a product's (26 cards are 80,000
  // features); 4 from a million features on, where every leaf read misses the caches and
  // twice the leaves cost three times the time.
  static constexpr int probedLeaves = 8, probedLeavesLarge = 4;
  static constexpr std::size_t largeSet = 1000000;

  struct Match {
    int query = 0;   // row of the query descriptors
    int target = 0;  // slot in the models given to build()
    int point = 0;   // feature of that target
    int distance = 0;
  };

  // Null slots are empty. The same models give the same index. With a cache folder, the
  // tree of a large set is kept there under a key of its pictures' keys, and read back.
  void build(const std::vector<std::shared_ptr<const TargetModel>>& models, const std::filesystem::path& cache = {});
  bool empty() const { return owner_.empty(); }
  // The models it was built from, by slot.
  const std::vector<std::shared_ptr<const TargetModel>>& models() const { return models_; }
  std::size_t size() const { return owner_.size(); }

  // The distinctive matches of `queries` (ORB rows): the nearest feature found, kept when
  // it is clearly nearer than the nearest one of another target or of another place of
  // the same target (views of one place are alike by design, so they do not compete).
  // `quick`: half the leaves, for a look that is repeated within a few frames.
  std::vector<Match> match(const cv::Mat& queries, bool quick = false, float ratio = 0.85f) const;

 private:
  using Bits = std::array<std::uint64_t, 4>;
  struct Owner {
    int target, point;
  };
  struct Node {
    Bits centre{};
    std::uint32_t first = 0, count = 0;  // children in nodes_, or for a leaf its descriptors
    bool leaf = true;
  };
  void split(std::uint32_t node, std::vector<std::uint32_t>& order, std::uint32_t begin, std::uint32_t end, int depth);
  bool save(const std::filesystem::path& file, const std::vector<std::uint32_t>& order) const;
  bool load(const std::filesystem::path& file, std::vector<std::uint32_t>& order);

  std::vector<Node> nodes_;
  std::vector<Bits> descriptors_;  // grouped by leaf
  std::vector<Owner> owner_;       // same order
  std::vector<std::shared_ptr<const TargetModel>> models_;
};

}  // namespace platform
