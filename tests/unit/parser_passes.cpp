// Both passes of a parser over the in-memory platform.
#include "parser_passes.h"

#include <cstddef>

#include "fake_platform.h"
#include "input/record_parser.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "reference_parser.h"
#include "run/run.h"

namespace parser_passes {

namespace {

// What the measuring pass leaves: the run's counters, the width table and the console text, with
// its length in front, so that no text of either pass can be taken for the other's.
template <typename Result>
void keepMeasuringPass(Result* result) {
  const kolvo::RunState& run = kolvo::runState;
  result->lineCount = run.lineCount;
  result->recordCount = run.recordCount;
  result->referenceFieldCount = run.referenceFieldCount;
  result->referenceLine = run.referenceLine;
  result->widths.assign(kolvo::widthTable.widths, kolvo::widthTable.widths + kolvo::maxFieldCount);
  const std::string console = fake::console();
  result->console = std::to_string(console.size()) + ":" + console;
}

void appendField(std::string* dump, const std::string& field) {
  *dump += std::to_string(field.size()) + ":" + field;
}

// Adds the fields of the writes kept since the last call to the dump. The sink writes a field's
// separator straight from settings.separator and the field's bytes in one write (there is no
// fill: every width is 0), so the writes tell where each field begins, whatever its bytes.
void dumpNewWrites(std::string* dump, std::size_t* taken, bool recordEnded) {
  const std::vector<fake::Write>& writes = fake::keptWrites();
  const bool any = *taken < writes.size();
  std::string field;
  for (; *taken < writes.size(); ++*taken) {
    const fake::Write& write = writes[*taken];
    if (write.from == kolvo::settings.separator) {
      appendField(dump, field);
      field.clear();
    } else {
      field += write.bytes;
    }
  }
  if (recordEnded || any) appendField(dump, field);
  if (recordEnded) *dump += '\n';
}

void keepGreatest(DriverPasses* result) {
  result->greatestFieldCount = kolvo::runState.greatestFieldCount;
}

}  // namespace

Passes runPasses(Parser parse, const std::function<void(bool measuring)>& prepare, int maxCalls) {
  Passes result;
  prepare(true);
  kolvo::resetWidthTable();
  kolvo::prepareFieldEncoding();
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
  kolvo::prepareFieldEncoding();
  kolvo::FileHandle output = kolvo::noFile;
  if (!kolvo::openInputFile("in", &input)) return result;
  if (!kolvo::createOutputFile("out", &output)) {
    kolvo::closeFile(input);
    return result;
  }
  kolvo::noteInputRewound();
  fake::keepWrites();
  std::size_t taken = 0;
  ended = false;
  for (int call = 0; call < maxCalls && !ended; ++call) {
    const kolvo::RecordOutcome outcome = parse(input, output);
    result.outcomes.push_back(10 + static_cast<int>(outcome));
    ended = outcome != kolvo::RecordOutcome::Record;
    dumpNewWrites(&result.fields, &taken, !ended);
  }
  result.writtenRecords = kolvo::runState.recordCount;
  kolvo::closeFile(input);
  kolvo::closeFile(output);
  result.console += "|writing|" + fake::console();
  result.completed = ended;
  return result;
}

DriverPasses runDriverPasses(Parser parse, const std::function<void(bool measuring)>& prepare,
                             bool blocks, int maxCalls) {
  DriverPasses result;
  prepare(true);
  kolvo::resetWidthTable();
  kolvo::prepareFieldEncoding();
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
  // Held to a layout, the records that do not fit it are listed and end the pass, as in the run.
  if (kolvo::layout.held && kolvo::endMisfitList() > 0) result.measured = false;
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
