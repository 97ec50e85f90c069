// Whole runs of the program over the fake platform, written as tables: the files before the run,
// the keys typed, then the status, the console and the files after. Shared by the tests of the
// run driver and of record layouts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runs {

// The banner as the program prints it; its layout has tests of its own.
std::string bannerText();

// The arguments as one line for a trace: [a][b][c].
std::string joined(const std::vector<std::string>& arguments);

// Two records, widths 3 and 2, and the output and console texts they make.
inline const std::string twoRecords = "a,bb\r\nccc,d\r\n";
inline const std::string twoRecordsOut = "a  bb\r\ncccd \r\n";
inline const std::string parsing = "\nParsing in.csv ...";
inline const std::string measuredTwo = "\nNumber of Records : 2\nNumber of Fields  : 2  (3, 2)\n";
inline const std::string createdTwo =
    "\nRecords Created   : 2\nFile Size         : 14 bytes\nTime Taken        : 0 ms\n";
inline const std::string timeZero = "Time Taken        : 0 ms\n";

using Files = std::vector<std::pair<std::string, std::string>>;
using After = std::vector<std::pair<std::string, std::optional<std::string>>>;  // nullopt: gone

struct Flow {
  const char* name;
  std::vector<std::string> arguments;
  Files files = {};
  std::vector<std::string> directories = {};
  std::vector<int> keys = {};
  std::function<void()> inject = nullptr;  // steers the fake further before the run
  int status = 0;
  bool banner = false;  // the console text starts with the banner
  std::string console = "";
  After after = {};
  int keysTaken = 0;
};

// What a run left besides its files.
struct Outcome {
  int status;
  std::string console;
  int keysRead;
  int openHandles;
  int badHandleCalls;  // includes a block write started before the last was waited for
};

// Runs the program on the flow's arguments over a fresh fake: the files of base and then the
// flow's own, its directories and keys, then its inject. Checks nothing.
Outcome runFlow(const Flow& flow, const Files& base = {});

// Runs the flow and checks its status, console and files, the keys it read (each question whole
// on the screen before its key), and that it closed every handle, misused none and let go every
// directory it settled.
void checkFlow(const Flow& flow, const Files& base = {});

}  // namespace runs
