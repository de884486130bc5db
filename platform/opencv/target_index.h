#pragma once
// One index over the features of all targets, so that recognising a card costs about the
// same with 26 targets or 1,000: multi-table LSH over the 256-bit ORB descriptors, each
// table keyed by a fixed random choice of bits and stored flat (bucket offsets into one
// array of entries), searched by exact Hamming distance within the buckets hit.
//
// OpenCV's FLANN LSH does the same with hash maps of vectors; on this data it took 5 to
// 60 ms per frame's query, against well under 1 ms here, so the tables are our own.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/opencv/target_model.h"

namespace platform {

class TargetIndex {
 public:
  static constexpr int tables = 10;
  static constexpr int keyBits = 16;

  struct Match {
    int query = 0;   // row of the query descriptors
    int target = 0;  // slot in the models given to build()
    int point = 0;   // feature of that target
    int distance = 0;
  };

  // Null slots are empty. The same models give the same index.
  void build(const std::vector<std::shared_ptr<const TargetModel>>& models);
  bool empty() const { return owner_.empty(); }
  std::size_t size() const { return owner_.size(); }

  // The distinctive matches of `queries` (ORB rows): the nearest feature, kept when it is
  // clearly nearer than the nearest feature of another target or of another place of the
  // same target (views of one place are alike by design, so they do not compete).
  std::vector<Match> match(const cv::Mat& queries, float ratio = 0.9f) const;

 private:
  using Bits = std::array<std::uint64_t, 4>;
  struct Owner {
    int target, point;
  };
  struct Table {
    std::array<std::uint16_t, keyBits> bits;
    std::vector<std::uint32_t> offsets;  // 2^keyBits + 1
    std::vector<std::uint32_t> entries;
  };
  std::uint32_t key(const Table& t, const Bits& d) const;

  std::vector<Bits> descriptors_;
  std::vector<Owner> owner_;
  std::vector<std::shared_ptr<const TargetModel>> models_;
  std::vector<Table> tables_;
};

}  // namespace platform
