// Checks of the platform interface that hold the same on every platform layer; the platform
// tests run them against the real files and threads of theirs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kolvo/platform.h"

namespace platform_checks {

// first is an open input holding "0123456789", read from its start. A second handle on it reads
// at a position of its own, and moves none of the first's.
inline void secondHandleReadsAtItsOwnPosition(kolvo::FileHandle first,
                                              std::vector<kolvo::FileHandle>* opened) {
  kolvo::FileHandle second = kolvo::noFile;
  ASSERT_TRUE(kolvo::openFileAgain(first, &second)) << kolvo::lastError();
  opened->push_back(second);
  unsigned char block[4];
  uint32_t delivered = 0;
  ASSERT_TRUE(kolvo::readFile(first, block, 2, &delivered));
  ASSERT_TRUE(kolvo::seekFile(second, 6));
  ASSERT_TRUE(kolvo::readFile(second, block, 4, &delivered));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), delivered), "6789");
  ASSERT_TRUE(kolvo::readFile(first, block, 2, &delivered));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), delivered), "23")
      << "the first handle's position did not move";
}

// A job runs on its slot's thread, the slots run at once, and a job's work is there once it has
// been waited for; waiting on a slot without a job returns at once.
inline void runJobsOnEverySlot() {
  EXPECT_GE(kolvo::processorCount(), 1);
  struct Work {
    int input = 0;
    int output = 0;
  };
  Work work[kolvo::backgroundSlots];
  kolvo::finishBackgroundJob(3);
  for (int round = 0; round < 50; ++round) {
    for (int slot = 0; slot < kolvo::backgroundSlots; ++slot) {
      work[slot] = {round * 10 + slot, 0};
      kolvo::startBackgroundJob(
          slot,
          [](void* argument) {
            Work& w = *static_cast<Work*>(argument);
            w.output = w.input * 2;
          },
          &work[slot]);
    }
    for (int slot = 0; slot < kolvo::backgroundSlots; ++slot) {
      kolvo::finishBackgroundJob(slot);
      EXPECT_EQ(work[slot].output, (round * 10 + slot) * 2);
    }
  }
}

// A job's progress reports each end a wait for them while the job runs on, and a wait ends once
// the job has run; with no job started, at once.
inline void progressReportsEndWaits() {
  constexpr int slot = 2;
  kolvo::finishBackgroundJob(slot);
  kolvo::awaitBackgroundProgress(slot, kolvo::backgroundProgress(slot));
  struct Steps {
    std::atomic<int> allowed{0};  // the steps the caller lets the job take
    std::atomic<int> done{0};
  };
  static Steps steps;
  steps.allowed = 0;
  steps.done = 0;
  kolvo::startBackgroundJob(
      slot,
      [](void* argument) {
        Steps& s = *static_cast<Steps*>(argument);
        for (int step = 1; step <= 3; ++step) {
          while (s.allowed.load() < step) {
          }
          s.done.store(step);
          kolvo::reportBackgroundProgress(slot);
        }
        while (s.allowed.load() < 4) {
        }
      },
      &steps);
  for (int step = 1; step <= 3; ++step) {
    const uint32_t seen = kolvo::backgroundProgress(slot);
    steps.allowed.store(step);
    kolvo::awaitBackgroundProgress(slot, seen);
    EXPECT_EQ(steps.done.load(), step) << "the wait ended at the step's report, not before";
  }
  const uint32_t seen = kolvo::backgroundProgress(slot);
  steps.allowed.store(4);
  kolvo::awaitBackgroundProgress(slot, seen);
  kolvo::finishBackgroundJob(slot);
  EXPECT_EQ(kolvo::backgroundProgress(slot), seen);
}

// A temporary file takes bytes, moves back to its start and gives them again, as the writing pass
// reads the copy of an input; first is an open input holding "0123456789", read from its start,
// which counts as rewindable at its first byte only.
inline void temporaryFileAndInputKinds(kolvo::FileHandle first,
                                       std::vector<kolvo::FileHandle>* opened) {
  EXPECT_EQ(kolvo::inputKind(first), kolvo::InputKind::Rewindable);
  kolvo::FileHandle copy = kolvo::noFile;
  ASSERT_TRUE(kolvo::createTemporaryFile(&copy)) << kolvo::lastError();
  opened->push_back(copy);
  unsigned char block[16];
  uint32_t delivered = 0;
  ASSERT_TRUE(kolvo::readFile(first, block, 4, &delivered));
  ASSERT_EQ(delivered, 4u);
  ASSERT_TRUE(kolvo::writeFile(copy, block, delivered));
  ASSERT_TRUE(kolvo::writeFile(copy, "xyz", 3));
  ASSERT_TRUE(kolvo::seekFile(copy, 0));
  ASSERT_TRUE(kolvo::readFile(copy, block, sizeof block, &delivered));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), delivered), "0123xyz");
  uint64_t size = 0;
  ASSERT_TRUE(kolvo::fileSize(copy, &size));
  EXPECT_EQ(size, 7u);
  // Read from, the input no longer stands at its first byte; standard input can be in that state.
  EXPECT_EQ(kolvo::inputKind(first), kolvo::InputKind::Stream);
  EXPECT_NE(kolvo::temporaryDirectory()[0], '\0');
}

}  // namespace platform_checks
