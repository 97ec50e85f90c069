/*
 * Plays one table row through the program on the fake platform and compares what the run left with
 * what the row expects. checkFlow learns the banner text first, because printing it uses the same
 * fake console, and then calls runFlow, which resets the fake, sets the scene and runs. The counts
 * come back in an Outcome, but files, screens at a key and prepared locations are still read from
 * the fake, so nothing may reset it before those checks end.
 */
#include "run_flows.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "fake_platform.h"

namespace runs {

std::string bannerText() {
  fake::clearConsole();
  kolvo::printBanner();
  std::string text = fake::console();
  // Left in place, the banner would count as output of whatever prints next.
  fake::clearConsole();
  return text;
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

Outcome runFlow(const Flow& flow, const Files& base) {
  fake::reset();
  for (const auto& [path, bytes] : base) fake::addFile(path, bytes);
  for (const auto& [path, bytes] : flow.files) fake::addFile(path, bytes);
  for (const std::string& path : flow.directories) fake::addDirectory(path);
  fake::scriptKeys(flow.keys);
  // Comes after the reset, which would otherwise undo its faults and clock settings.
  if (flow.inject) flow.inject();
  Outcome outcome;
  outcome.status = fake::runMain(flow.arguments);
  outcome.console = fake::console();
  outcome.keysRead = fake::keysRead();
  outcome.openHandles = fake::openHandles();
  outcome.badHandleCalls = fake::badHandleCalls();
  return outcome;
}

void checkFlow(const Flow& flow, const Files& base) {
  SCOPED_TRACE(std::string(flow.name) + " " + joined(flow.arguments));
  fake::reset();
  const std::string expected = (flow.banner ? bannerText() : "") + flow.console;
  const Outcome outcome = runFlow(flow, base);
  EXPECT_EQ(outcome.status, flow.status);
  EXPECT_EQ(outcome.console, expected);
  for (const auto& [path, bytes] : flow.after) {
    SCOPED_TRACE("file " + path);
    EXPECT_EQ(fake::exists(path), bytes.has_value());
    if (bytes) {
      EXPECT_EQ(fake::contents(path), *bytes);
    }
  }
  EXPECT_EQ(outcome.keysRead, flow.keysTaken);
  // A question stands on the screen, whole, before the first key is read.
  if (flow.keysTaken > 0) {
    const std::string seen = fake::consoleAtKey(1);
    EXPECT_EQ(expected.compare(0, seen.size(), seen), 0) << seen;
    EXPECT_EQ(seen.substr(seen.size() - 2), "? ") << seen;
  }
  EXPECT_EQ(outcome.openHandles, 0);
  EXPECT_EQ(outcome.badHandleCalls, 0);
  // The directories taken for the files the run creates are let go again.
  EXPECT_TRUE(fake::preparedLocations().empty());
}

}  // namespace runs
