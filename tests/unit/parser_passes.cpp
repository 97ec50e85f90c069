// Both passes of a parser over the in-memory platform.
#include "parser_passes.h"

#include "fake_platform.h"
#include "input/record_parser.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "reference_parser.h"
#include "run/run.h"

namespace parser_passes {

namespace {

// What the measuring pass leaves: the run's counters, the width table and the console text.
template <typename Result>
void keepMeasuringPass(Result* result) {
  const kolvo::RunState& run = kolvo::runState;
  result->lineCount = run.lineCount;
  result->recordCount = run.recordCount;
  result->referenceFieldCount = run.referenceFieldCount;
  result->referenceLine = run.referenceLine;
  result->widths.assign(kolvo::widthTable.widths, kolvo::widthTable.widths + kolvo::maxFieldCount);
  result->console = fake::console();
}

void keepGreatest(DriverPasses* result) {
  result->greatestFieldCount = kolvo::runState.greatestFieldCount;
}

}  // namespace

Passes runPasses(Parser parse, const std::function<void(bool measuring)>& prepare,
                 const std::string& recordMark, int maxCalls) {
  Passes result;
  prepare(true);
  kolvo::resetWidthTable();
  kolvo::FileHandle input = kolvo::noFile;
  if (!kolvo::openInputFile("in", &input)) return result;
  kolvo::noteInputRewound();
  bool ended = false;
  for (int call = 0; call < maxCalls && !ended; ++call) {
    const kolvo::RecordOutcome outcome = parse(input, kolvo::noFile);
    result.outcomes.push_back(static_cast<int>(outcome));
    ended = outcome != kolvo::RecordOutcome::Record;
  }
  kolvo::closeFile(input);
  if (!ended) return result;
  keepMeasuringPass(&result);
  result.acceptAll = kolvo::runState.acceptAllMismatches;
  result.stopRequested = kolvo::runState.stopRequested;

  prepare(false);
  kolvo::resetWidthTable();
  kolvo::FileHandle output = kolvo::noFile;
  if (!kolvo::openInputFile("in", &input)) return result;
  if (!kolvo::createOutputFile("out", &output)) {
    kolvo::closeFile(input);
    return result;
  }
  kolvo::noteInputRewound();
  ended = false;
  for (int call = 0; call < maxCalls && !ended; ++call) {
    const kolvo::RecordOutcome outcome = parse(input, output);
    result.outcomes.push_back(10 + static_cast<int>(outcome));
    ended = outcome != kolvo::RecordOutcome::Record;
    if (!ended)
      kolvo::writeFile(output, recordMark.data(), static_cast<uint32_t>(recordMark.size()));
  }
  result.writtenRecords = kolvo::runState.recordCount;
  kolvo::closeFile(input);
  kolvo::closeFile(output);
  result.fields = fake::contents("out");
  result.console += "|writing|" + fake::console();
  result.completed = ended;
  return result;
}

DriverPasses runDriverPasses(Parser parse, const std::function<void(bool measuring)>& prepare,
                             bool blocks, int maxCalls) {
  DriverPasses result;
  prepare(true);
  kolvo::resetWidthTable();
  // A layout that prepare put in place holds the pass to its widths, as in the run.
  if (kolvo::layout.held) kolvo::holdWidthsToLayout();
  kolvo::FileHandle input = kolvo::noFile;
  if (!kolvo::openInputFile("in", &input)) return result;
  kolvo::noteInputRewound();
  bool ended = parse == nullptr;
  if (parse == nullptr) {
    result.measured = kolvo::measuringPass(input);
  } else {
    for (int call = 0; call < maxCalls && !ended; ++call) {
      const kolvo::RecordOutcome outcome = parse(input, kolvo::noFile);
      ended = outcome != kolvo::RecordOutcome::Record;
      result.measured = outcome == kolvo::RecordOutcome::EndOfInput;
    }
  }
  if (result.measured && kolvo::layout.held) kolvo::releaseWidthsBeyondLayout();
  keepMeasuringPass(&result);
  keepGreatest(&result);
  result.console += "|writing|";
  if (!ended || !result.measured) {
    kolvo::closeFile(input);
    result.completed = ended;
    return result;
  }

  kolvo::FileHandle output = kolvo::noFile;
  if (!kolvo::createOutputFile("out", &output)) {
    kolvo::closeFile(input);
    return result;
  }
  const std::size_t consoleBefore = fake::console().size();
  if (parse == nullptr) {
    kolvo::writeInBlocks = blocks;
    result.status = kolvo::writingPass(input, output);
    kolvo::writeInBlocks = false;
  } else {
    kolvo::runState.lineCount = 0;
    kolvo::runState.recordCount = 0;
    ended = false;
    if (kolvo::seekFile(input, 0)) kolvo::noteInputRewound();
    const std::string recordEnd = reference::referenceRecordEnd();
    for (int call = 0; call < maxCalls && !ended; ++call) {
      // The header record gets no record end.
      const bool header = kolvo::settings.header && kolvo::runState.recordCount == 0;
      const kolvo::RecordOutcome outcome = parse(input, output);
      ended = outcome != kolvo::RecordOutcome::Record;
      if (outcome == kolvo::RecordOutcome::EndOfInput) result.status = kolvo::statusSuccess;
      if (outcome == kolvo::RecordOutcome::Stopped) result.status = kolvo::statusWriteFailed;
      if (!ended && !header)
        kolvo::writeFile(output, recordEnd.data(), static_cast<uint32_t>(recordEnd.size()));
    }
  }
  result.writtenRecords = kolvo::runState.recordCount;
  kolvo::closeFile(input);
  kolvo::closeFile(output);
  result.output = fake::contents("out");
  result.console += fake::console().substr(consoleBefore);
  result.completed = ended;
  return result;
}

}  // namespace parser_passes
