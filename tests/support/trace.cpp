/*
 * Copies a trace under the running test's name and a read number, as in Suite.Name.0.jsonl, then
 * Suite.Name.1.jsonl. Folder and copy errors go to `ec` and are dropped, so a failed copy leaves
 * the test's outcome alone.
 */
#include "tests/support/trace.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

namespace test_support {

void keepTrace(const std::string& file) {
  const char* folder = std::getenv("SORVIK_KEEP_TRACES");
  if (!folder || !*folder) return;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
  // Parameterized tests have '/' in their names, which the path would take for subfolders.
  for (char& c : name)
    if (c == '/') c = '_';
  static std::map<std::string, int> reads;  // one test may read several traces
  const int n = reads[name]++;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::copy_file(file, std::filesystem::path(folder) / (name + "." + std::to_string(n) + ".jsonl"),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace test_support
