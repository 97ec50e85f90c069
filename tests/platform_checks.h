// Checks of the platform interface that hold the same on every platform layer; the platform
// tests run them against the real files and threads of theirs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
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

// Files made whole under names of their own and put in place (createReplacement,
// commitReplacement, discardReplacement) in the empty directory dir, whose separator is
// separator. The old file stays until the commit; a discarded or refused replacement leaves no
// name behind; a free path that something took meanwhile is not replaced.
inline void replacementsTakeThePathWhole(const std::string& dir, char separator) {
  const auto at = [&](const char* name) { return dir + separator + name; };
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto contents = [](const std::string& path) {
    kolvo::FileHandle file = kolvo::noFile;
    if (!kolvo::openInputFile(path.c_str(), &file)) return std::string("<missing>");
    std::string bytes;
    unsigned char block[64];
    uint32_t delivered = 0;
    while (kolvo::readFile(file, block, sizeof block, &delivered) && delivered > 0)
      bytes.append(reinterpret_cast<char*>(block), delivered);
    kolvo::closeFile(file);
    return bytes;
  };
  const auto put = [](const std::string& path, const std::string& bytes) {
    kolvo::FileHandle file = kolvo::noFile;
    ASSERT_TRUE(kolvo::createOutputFile(path.c_str(), &file)) << kolvo::lastError();
    ASSERT_TRUE(kolvo::writeFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    kolvo::closeFile(file);
  };
  const auto replace = [](const std::string& path, const std::string& bytes) {
    kolvo::FileHandle file = kolvo::noFile;
    EXPECT_TRUE(kolvo::createReplacement(path.c_str(), &file)) << kolvo::lastError();
    if (file == kolvo::noFile) return;
    EXPECT_TRUE(kolvo::writeFile(file, bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_TRUE(kolvo::syncFile(file)) << kolvo::lastError();
    kolvo::closeFile(file);
  };
  using Names = std::vector<std::string>;
  const std::string out = at("out.dat");
  const std::string lay = at("lay.csv");

  // A free path: nothing there until the commit, then the whole file.
  replace(out, "new");
  ASSERT_EQ(names().size(), 1u);
  EXPECT_EQ(names()[0].rfind(".out.dat.kolvo-", 0), 0u) << names()[0];
  EXPECT_EQ(kolvo::pathKind(out.c_str()), kolvo::PathKind::Missing);
  EXPECT_TRUE(kolvo::commitReplacement(out.c_str(), false)) << kolvo::lastError();
  EXPECT_EQ(contents(out), "new");
  EXPECT_EQ(names(), Names{"out.dat"});

  // An old file stays as it is until the commit, which replaces it; two paths at once.
  replace(out, "newer");
  replace(lay, "layout");
  EXPECT_EQ(contents(out), "new");
  EXPECT_EQ(names().size(), 3u);
  EXPECT_TRUE(kolvo::commitReplacement(out.c_str(), true)) << kolvo::lastError();
  EXPECT_TRUE(kolvo::commitReplacement(lay.c_str(), false)) << kolvo::lastError();
  EXPECT_EQ(contents(out), "newer");
  EXPECT_EQ(contents(lay), "layout");
  EXPECT_EQ(names(), (Names{"lay.csv", "out.dat"}));

  // Discarded: the old file as it was, no name left; a second discard does nothing.
  replace(out, "lost");
  kolvo::discardReplacement(out.c_str());
  kolvo::discardReplacement(out.c_str());
  EXPECT_EQ(contents(out), "newer");
  EXPECT_EQ(names(), (Names{"lay.csv", "out.dat"}));
  EXPECT_FALSE(kolvo::commitReplacement(out.c_str(), true)) << "nothing left to commit";

  // A path that was free but is taken meanwhile keeps what took it, and the replacement goes.
  const std::string free = at("free.dat");
  replace(free, "ours");
  put(free, "planted");
  EXPECT_FALSE(kolvo::commitReplacement(free.c_str(), false));
  EXPECT_EQ(contents(free), "planted");
  EXPECT_EQ(names(), (Names{"free.dat", "lay.csv", "out.dat"}));

  // One replacement per path at a time.
  kolvo::FileHandle first = kolvo::noFile;
  kolvo::FileHandle second = kolvo::noFile;
  ASSERT_TRUE(kolvo::createReplacement(out.c_str(), &first));
  EXPECT_FALSE(kolvo::createReplacement(out.c_str(), &second));
  EXPECT_EQ(second, kolvo::noFile);
  kolvo::closeFile(first);
  kolvo::discardReplacement(out.c_str());
  EXPECT_EQ(names(), (Names{"free.dat", "lay.csv", "out.dat"}));

  // A name too long to keep whole (the replacement's own name would pass 255 bytes) is shortened;
  // its replacement still takes the path. Windows bounds a whole path to 259 bytes.
  const std::string longName(240, 'n');
  const std::string longPath = dir + separator + longName;
  if (separator == '/' || longPath.size() < 259) {
    replace(longPath, "long");
    EXPECT_TRUE(kolvo::commitReplacement(longPath.c_str(), false)) << kolvo::lastError();
    EXPECT_EQ(contents(longPath), "long");
  }
}

}  // namespace platform_checks
