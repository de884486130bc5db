// The store's kill test, for the quick run (a few kills) and the slow one (1,000): a child
// saves an increasing counter (and a text of varying length that matches it) and reports
// each value after save() returned; it is killed at random moments. Every reopening must
// read cleanly a value the child saved: at least the last one reported, at most the one in
// flight.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/sodium/sodium_preference_store.h"

namespace test_support {

[[noreturn]] inline void saveForever(const std::filesystem::path& folder, const std::string& password,
                                     const std::string& salt, int reportFd) {
  platform::SodiumPreferenceStore store(folder, [](const std::string&) { _exit(3); });
  store.init(password, salt);
  for (std::int32_t counter = store.getInt("counter", 0) + 1;; ++counter) {
    store.setInt("counter", counter);
    store.setString("text", std::string(counter % 700, 'x') + std::to_string(counter));
    if (!store.save()) _exit(4);
    if (write(reportFd, &counter, sizeof counter) != sizeof counter) _exit(5);
  }
}

// Kills the saving child `rounds` times, at moments drawn from `seed`; the counter the
// store holds at the end.
inline std::int32_t killDuringSaves(const std::filesystem::path& folder, const std::string& password,
                                    const std::string& salt, int rounds, unsigned seed = 1234) {
  std::mt19937 random(seed);
  std::int32_t stored = 0;
  for (int round = 0; round < rounds; ++round) {
    int report[2];
    if (pipe(report) != 0) return ADD_FAILURE() << "pipe", stored;
    const pid_t child = fork();
    if (child < 0) return ADD_FAILURE() << "fork", stored;
    if (child == 0) {
      close(report[0]);
      saveForever(folder, password, salt, report[1]);
    }
    close(report[1]);
    std::int32_t acknowledged = stored, value;
    // Most rounds let a first save finish; some kill while the store is still opening.
    if (round % 4 != 3 && read(report[0], &value, sizeof value) == sizeof value) acknowledged = value;
    usleep(random() % 30000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // The reports written before the kill are still in the pipe.
    while (read(report[0], &value, sizeof value) == sizeof value) acknowledged = value;
    close(report[0]);
    if (!WIFSIGNALED(status)) return ADD_FAILURE() << "child ended by itself, status " << status, stored;
    std::vector<std::string> logs;
    platform::SodiumPreferenceStore store(folder, [&logs](const std::string& line) { logs.push_back(line); });
    store.init(password, salt);
    if (!logs.empty()) return ADD_FAILURE() << "round " << round << ": " << logs.front(), stored;
    const std::int32_t counter = store.getInt("counter", 0);
    EXPECT_GE(counter, acknowledged) << "round " << round;
    EXPECT_LE(counter, acknowledged + 1) << "round " << round;
    if (counter > 0) {
      EXPECT_EQ(store.getString("text", ""), std::string(counter % 700, 'x') + std::to_string(counter))
          << "round " << round;
    }
    stored = counter;
  }
  return stored;
}

}  // namespace test_support
