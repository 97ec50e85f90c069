// The run driver: opens the input, settles the output path, runs both passes and ends with the
// exit status. It owns the run's files (the input, the output and the layout files): it alone
// opens, creates, deletes and closes them (the measuring and writing helpers open and close second
// handles of the input of their own).
#include "run/run.h"

#include <cstring>

#include "console/console.h"
#include "console/progress.h"
#include "input/measuring_helpers.h"
#include "input/record_parser.h"
#include "input/writing_helpers.h"
#include "kolvo/records.h"
#include "output/column_format.h"
#include "output/column_map.h"
#include "output/control_record.h"
#include "output/copybook.h"
#include "output/field_sink.h"
#include "output/layout.h"
#include "output/output_buffer.h"
#include "report/report.h"
#include "report/run_report.h"

namespace kolvo {

RunState runState;
bool writeInBlocks = true;

namespace {

// Where the writing pass stood at the start of a record: enough to parse again from there after a
// failed block write.
struct Checkpoint {
  uint64_t inputPosition = 0;
  bool hasLookahead = false;
  unsigned char lookahead = 0;
  int32_t lineCount = 0;
  int32_t recordCount = 0;
  int32_t referenceFieldCount = 0;
  int32_t referenceLine = 0;
  uint64_t outputLength = 0;
};

Checkpoint takeCheckpoint() {
  Checkpoint point;
  point.inputPosition = inputPosition();
  point.hasLookahead = inputReader.hasLookahead;
  point.lookahead = inputReader.lookahead;
  point.lineCount = runState.lineCount;
  point.recordCount = runState.recordCount;
  point.referenceFieldCount = runState.referenceFieldCount;
  point.referenceLine = runState.referenceLine;
  point.outputLength = outputLength();
  return point;
}

// Puts input, output counts and counters back to the checkpoint; the file is left as it is. False
// when the input cannot be moved back.
bool returnToCheckpoint(const Checkpoint& point, FileHandle inputFile) {
  if (!repositionInput(inputFile, point.inputPosition, point.hasLookahead, point.lookahead))
    return false;
  resetOutputTo(point.outputLength);
  runState.lineCount = point.lineCount;
  runState.recordCount = point.recordCount;
  runState.referenceFieldCount = point.referenceFieldCount;
  runState.referenceLine = point.referenceLine;
  return true;
}

// Completes outputPath, an existing directory, with the input's name: the part of the input path
// after its last separator, as the platform reads separators (on Windows either slash, or a
// drive's colon). A directory that ends in a separator gets no second one, and one that ends in
// another than the platform's own gets that instead; a bare drive ("C:") takes the name as it is.
// False when the completed path would not fit; outputPath is then unchanged.
bool completeDirectoryTarget() {
  const char separator[2] = {pathSeparator(), '\0'};
  const char* name = settings.inputPath + baseNameOffset(settings.inputPath);
  const std::size_t directoryLength = std::strlen(settings.outputPath);
  const bool endsInSeparator = baseNameOffset(settings.outputPath) == directoryLength;
  const std::size_t needed = directoryLength + (endsInSeparator ? 0 : 1) + std::strlen(name);
  if (needed > static_cast<std::size_t>(maxPathLength)) {
    print("\nCould not create %s%s%s: the path would exceed %d characters\n", settings.outputPath,
          endsInSeparator ? "" : separator, name, maxPathLength);
    return false;
  }
  if (!endsInSeparator) {
    appendCharIfMissing(settings.outputPath, separator);
  } else if (directoryLength > 0) {
    // "out/" on Windows: the platform's own separator in place of the other.
    char& last = settings.outputPath[directoryLength - 1];
    if (last != separator[0] && last != ':') last = separator[0];
  }
  // Another array than outputPath, but reached by an offset the compiler cannot bound.
  std::memmove(settings.outputPath + std::strlen(settings.outputPath), name, std::strlen(name) + 1);
  return true;
}

}  // namespace

bool appendCharIfMissing(char* text, const char* suffix) {
  const std::size_t length = std::strlen(text);
  if (length > 0 && text[length - 1] == suffix[0]) return false;
  text[length] = suffix[0];
  text[length + 1] = '\0';
  return true;
}

namespace {

// Reads and checks the layout to hold to, before anything else of the run is opened. False, with
// the message printed, when it cannot be opened or read or breaks a rule.
bool readHeldLayout() {
  FileHandle file = noFile;
  if (!openInputFile(settings.layoutPath, &file)) {
    const int error = lastError();
    printBanner();
    print("Cannot open layout %s: Error %d\n\n", settings.layoutPath, error);
    return false;
  }
  const bool read = readLayout(file, settings.layoutPath);
  closeFile(file);
  return read;
}

}  // namespace

// ---- Control records (--header-record, --trailer-record) ---------------------------------------

namespace {

// The header's and the trailer's templates, read again from the settings, and the records filled
// from them after the first pass, each with its record end.
constexpr int32_t controlRecordCapacity = maxFieldLength + maxControlTextLength;
struct ControlRecords {
  bool given[2] = {};
  ControlTemplate templates[2];
  char bytes[2][controlRecordCapacity + 2];
  int32_t lengths[2] = {};  // with the record end
  LocalTime time;           // the run's start
  // Under a conversion of the fields: the templates' text, UTF-8, into the output's encoding,
  // and the replacement bytes the records took.
  Conversion conversion;
  std::size_t replaced = 0;
};
ControlRecords controlRecords;

const char* const controlOptions[2] = {"--header-record", "--trailer-record"};

// The layout column of the name, or -1.
int32_t layoutColumnNamed(const char* name, int32_t length) {
  for (int32_t i = 0; i < layout.columnCount; ++i)
    if (layout.nameLengths[i] == length && std::memcmp(layout.names[i], name, length) == 0)
      return i;
  return -1;
}

// Reads the templates that the command line checked and gives each sum its layout column, before
// anything of the run is opened: a sum of a name that is no number column of the held layout ends
// the run. False, with the message printed.
bool prepareControlRecords() {
  ControlRecords& records = controlRecords;
  runTotals.count = 0;
  std::memset(runTotals.summed, 0, sizeof runTotals.summed);
  const char* const texts[2] = {settings.headerRecord, settings.trailerRecord};
  const int32_t lengths[2] = {settings.headerRecordLength, settings.trailerRecordLength};
  records.given[0] = settings.headerRecordGiven;
  records.given[1] = settings.trailerRecordGiven;
  records.replaced = 0;
  const bool converting = fieldEncoding.active && (records.given[0] || records.given[1]);
  if (converting)
    prepareConversion(Encoding::Utf8, fieldEncoding.conversion.to,
                      fieldEncoding.conversion.replacement, &records.conversion);
  for (int kind = 0; kind < 2; ++kind) {
    if (!records.given[kind]) continue;
    ControlTemplate& made = records.templates[kind];
    if (readControlTemplate(texts[kind], lengths[kind], &made).verdict != TemplateVerdict::Read)
      return false;
    // A character of the text that the output lacks ends the run before anything is written.
    int32_t refusedPart = 0;
    const ConversionResult checked =
        converting ? checkControlText(made, records.conversion, &refusedPart) : ConversionResult{};
    if (checked.verdict != ConversionVerdict::Converted) {
      char message[256];
      describeControlTextRefusal(checked, made, refusedPart, controlOptions[kind],
                                 records.conversion.to, message, sizeof message);
      printBanner();
      print("%s\n\n", message);
      return false;
    }
    for (int32_t p = 0; p < made.partCount; ++p) {
      const ControlPart& part = made.parts[p];
      if (part.kind != ControlPartKind::Sum) continue;
      const char* name = made.bytes + part.begin;
      const int32_t column = layout.held ? layoutColumnNamed(name, part.length) : -1;
      if (column < 0 || layout.pictures[column].kind != PictureKind::Number) {
        char shown[4 * maxControlTextLength + 8];
        visibleText(name, static_cast<std::size_t>(part.length), shown, sizeof shown);
        printBanner();
        if (!layout.held)
          print("The sum of %s needs a layout: no --layout gives column %s\n\n",
                controlOptions[kind], shown);
        else
          print("Column %s of %s is not a number column of layout %s\n\n", shown,
                controlOptions[kind], settings.layoutPath);
        return false;
      }
      runTotals.positions[runTotals.count] = column;
      runTotals.summed[column] = true;
      ++runTotals.count;
    }
  }
  return true;
}

// Every total empty, at the scale of its column's decimals: the first pass makes them.
void startRunTotals() {
  for (int32_t k = 0; k < runTotals.count; ++k)
    startTotal(&runTotals.totals[k], layout.pictures[runTotals.positions[k]].decimalDigits);
}

// The length of the data records without their record end: the held layout's, or the measured
// widths of the first record's fields; 0 when nothing was measured.
int32_t dataRecordLength() {
  int32_t fields = layout.held ? layout.columnCount : runState.referenceFieldCount;
  if (fields > maxFieldCount) fields = maxFieldCount;
  int64_t length = 0;
  for (int32_t i = 0; i < fields; ++i)
    length += widthTable.widths[i] + (i > 0 ? separatorWidth() : 0);
  length += outputFormat.constantsLength;
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

// A parse-only run shows a control record as it reads in UTF-8: under a conversion its template
// filled again without one, and padded with as many spaces as the record takes.
void showControlRecord(int kind, const ControlTemplate& made, const ControlValues& values,
                       const ControlFill& fill) {
  constexpr int32_t shownMost = 512;
  static char text[controlRecordCapacity];
  const char* record = controlRecords.bytes[kind];
  int32_t length = fill.length;
  if (fieldEncoding.active) {
    const int32_t padding = fill.recordLength - fill.size;
    fillControlRecord(made, values, made.size, text, controlRecordCapacity);
    const int32_t room = controlRecordCapacity - made.size;
    std::memset(text + made.size, ' ', static_cast<std::size_t>(padding < room ? padding : room));
    record = text;
    length = made.size + (padding < room ? padding : room);
  }
  print(kind == 0 ? "\nHeader Record     : " : "\nTrailer Record    : ");
  char shown[4 * shownMost + 8];
  const int32_t shownLength = length < shownMost ? length : shownMost;
  visibleText(record, static_cast<std::size_t>(shownLength), shown, sizeof shown);
  printText(shown);
  print(length > shownLength ? "...\n" : "\n");
}

// Fills both control records after the first pass, from its count and totals; a parse-only run
// shows them. False, with the message printed, when one does not fit.
bool fillControlRecords() {
  ControlRecords& records = controlRecords;
  const int32_t dataRecordCount = dataRecords();
  const ExactTotal* totals[maxRunTotals];
  for (int32_t k = 0; k < runTotals.count; ++k) totals[k] = &runTotals.totals[k];
  ControlValues values;
  values.count = static_cast<uint64_t>(dataRecordCount);
  values.time = records.time;
  values.style.embeddedSign = settings.asciiSigns ? EmbeddedSign::Ascii : EmbeddedSign::Ibm;
  int32_t firstTotal = 0;
  for (int kind = 0; kind < 2; ++kind) {
    if (!records.given[kind]) continue;
    const ControlTemplate& made = records.templates[kind];
    values.totals = totals + firstTotal;
    firstTotal += made.sumCount;
    // Without a layout and with no record measured, the record is as long as its template.
    int32_t length = dataRecordLength();
    if (!layout.held && dataRecordCount == 0) length = templateRecordLength;
    const ControlFill fill =
        fieldEncoding.active
            ? fillConvertedControlRecord(made, values, length, records.conversion,
                                         fieldEncoding.countsCharacters, records.bytes[kind],
                                         controlRecordCapacity)
            : fillControlRecord(made, values, length < 0 ? made.size : length, records.bytes[kind],
                                controlRecordCapacity);
    if (fill.verdict != FillVerdict::Filled) {
      char message[2 * maxControlTextLength + 256];
      describeFillRefusal(fill, made,
                          kind == 0 ? ControlRecordKind::Header : ControlRecordKind::Trailer,
                          message, sizeof message);
      printText(message);
      return false;
    }
    records.replaced += fill.replaced;
    if (settings.parseOnly) showControlRecord(kind, made, values, fill);
    std::memcpy(records.bytes[kind] + fill.length, outputFormat.recordEnd,
                static_cast<std::size_t>(outputFormat.recordEndLength));
    records.lengths[kind] = fill.length + outputFormat.recordEndLength;
  }
  return true;
}

// Writes the header (kind 0) or the trailer (1) record, when there is one, straight to the
// output: before the writing pass gathers its first block, after it has written its last. False,
// with the message printed, when the write fails.
bool writeControlRecord(int kind, FileHandle outputFile) {
  if (!controlRecords.given[kind] || controlRecords.lengths[kind] == 0) return true;
  if (writeFile(outputFile, controlRecords.bytes[kind],
                static_cast<uint32_t>(controlRecords.lengths[kind])))
    return true;
  print("\n*** Write Failed: Error %d\n", lastError());
  return false;
}

// The bytes of the control records written: the output's size on standard output counts them.
uint64_t controlRecordBytes() {
  uint64_t bytes = 0;
  for (int kind = 0; kind < 2; ++kind)
    if (controlRecords.given[kind]) bytes += static_cast<uint64_t>(controlRecords.lengths[kind]);
  return bytes;
}

}  // namespace

int askToReplace(const char* path, bool* exists) {
  *exists = pathKind(path) != PathKind::Missing;
  if (!*exists || !settings.confirmOverwrite) return statusSuccess;
  print("%s already exists, do you want to overwrite it (y/n)? ", path);
  return askKey(false) == PromptAnswer::No ? statusDeclined : statusSuccess;
}

namespace {

// The old file at path cannot go (the platform's check or its deletion said so): 3, with the
// message.
int refuseDeletion(const char* path) {
  const int error = lastError();
  print("Could not delete %s: Error %d\n", path, error);
  return statusCannotDelete;
}

}  // namespace

int checkReplaceable(const char* path) {
  return checkDeletable(path) ? statusSuccess : refuseDeletion(path);
}

int deleteOldFile(const char* path) {
  return deleteFile(path) ? statusSuccess : refuseDeletion(path);
}

bool checkCreatableAt(const char* path) {
  if (checkCreatable(path)) return true;
  const int error = lastError();
  print("\nCould not create %s: Error %d\n", path, error);
  return false;
}

bool createNewOutput(const char* path, FileHandle* file) {
  if (createOutputFile(path, file)) return true;
  const int error = lastError();
  print("\nCould not create %s: Error %d\n", path, error);
  return false;
}

bool createWholeFile(const char* path, FileHandle* file) {
  if (createReplacement(path, file)) return true;
  const int error = lastError();
  print("\nCould not create %s: Error %d\n", path, error);
  return false;
}

int putInPlace(const char* path, bool existed) {
  // The deletion rules of the old file hold as they did at the question: a file that became one
  // that may not go meanwhile stays, and one that went meanwhile leaves the path free.
  const bool replacing = existed && pathKind(path) != PathKind::Missing;
  if (replacing && !checkDeletable(path)) {
    discardReplacement(path);
    return refuseDeletion(path);
  }
  if (commitReplacement(path, replacing)) return statusSuccess;
  const int error = lastError();
  print("\nCould not create %s: Error %d\n", path, error);
  return statusCannotCreate;
}

namespace {

// Whether the file to create at path would take the place of another file of the run; the
// message is printed when it would.
bool wouldReplace(const char* path, const char* otherPath, const char* what) {
  if (std::strcmp(path, otherPath) != 0 && !sameFile(path, otherPath)) return false;
  print("\nCould not create %s: it is the %s file\n", path, what);
  return true;
}

// An existing layout file at --write-layout (or copybook at --write-copybook) that the user
// agreed to replace: it is kept until there is a new one to write, so that a run that stops in
// the measuring pass leaves it. With --atomic no old file is deleted: these tell whether the
// output, the layout and the copybook to write stood at their paths at the question, for their
// replacements to take their places.
bool replaceLayoutFile = false;
bool replaceCopybookFile = false;
bool outputExisted = false;
bool layoutExisted = false;
bool copybookExisted = false;

bool writesLayoutFile() {
  return settings.writeLayoutPath[0] != '\0';
}
bool writesCopybookFile() {
  return settings.writeCopybookPath[0] != '\0';
}
// The output is a file of its own: not a parse-only run, not standard output.
bool writesOutputFile() {
  return !settings.parseOnly && !settings.standardOutput;
}

// A new file of the run at path: with --atomic under a name of its own, to be put in place at the
// end of a run that ends with 0 (putInPlace), else at path itself. False with the message printed.
bool createFileOfTheRun(const char* path, FileHandle* file) {
  return settings.atomic ? createWholeFile(path, file) : createNewOutput(path, file);
}

// Writes the layout of the output after the measuring pass, in place of the old one. 0, or 3 or 7
// with the message printed.
int writeLayoutFile() {
  if (replaceLayoutFile) {
    const int deleted = deleteOldFile(settings.writeLayoutPath);
    if (deleted != statusSuccess) return deleted;
  }
  FileHandle file = noFile;
  if (!createFileOfTheRun(settings.writeLayoutPath, &file)) return statusCannotCreate;
  const bool written = writeLayout(file) && (!settings.atomic || syncFile(file));
  const int error = lastError();
  closeFile(file);
  if (written) return statusSuccess;
  print("\nCould not write %s: Error %d\n", settings.writeLayoutPath, error);
  return statusCannotCreate;
}

// The copybook's text, made whole before its file is created: one that does not fit is refused,
// never written cut.
char copybookText[maxCopybookSize];

// The name the copybook's record takes: the output's file name, else (standard output, or -p)
// the input's, else none, for which the writer names it KOLVO-RECORD.
const char* recordNameSource() {
  if (writesOutputFile()) return settings.outputPath;
  return settings.standardInput ? "" : settings.inputPath;
}

// Writes the copybook of the output after the measuring pass, in place of the old one. 0, or 3
// or 7 with the message printed; a copybook too large to make leaves the old one.
int writeCopybookFile() {
  const char* path = settings.writeCopybookPath;
  // The separator as written: the writer reads it in the output's encoding, a separator of
  // printable ASCII as its text, which the receiver's compiler reads in its own code page.
  const unsigned char* separator = writtenSeparator();
  const int32_t separatorLength = writtenSeparatorLength();
  const char* recordName = recordNameSource();
  int32_t emptyColumn = -1;
  const int64_t size =
      writeOutputCopybook(recordName, static_cast<int32_t>(std::strlen(recordName)), separator,
                          separatorLength, copybookText, sizeof copybookText, &emptyColumn);
  if (emptyColumn >= 0) {
    print(
        "\nCould not write %s: column %d is empty in every record, and a COBOL item holds a byte\n",
        path, emptyColumn + 1);
    return statusCannotCreate;
  }
  if (size < 0) {
    print("\nCould not write %s: the copybook would exceed %d bytes\n", path, maxCopybookSize);
    return statusCannotCreate;
  }
  if (replaceCopybookFile) {
    const int deleted = deleteOldFile(path);
    if (deleted != statusSuccess) return deleted;
  }
  FileHandle file = noFile;
  if (!createFileOfTheRun(path, &file)) return statusCannotCreate;
  const bool written = writeFile(file, copybookText, static_cast<uint32_t>(size)) &&
                       (!settings.atomic || syncFile(file));
  const int error = lastError();
  closeFile(file);
  if (written) return statusSuccess;
  print("\nCould not write %s: Error %d\n", path, error);
  return statusCannotCreate;
}

// Whether a file the run creates would take the place of another file of the run: the layout or
// the copybook to write that of the input, the output or the layout read, the copybook that of
// the layout to write, the output that of the layout read. The message is printed when it would.
bool replacesAFileOfTheRun() {
  // Standard output is no file of a path; standard input has none either.
  const bool writesOutput = writesOutputFile();
  const bool readsLayout = settings.layoutPath[0] != '\0';
  const char* layoutPath = settings.writeLayoutPath;
  if (layoutPath[0] != '\0' &&
      ((!settings.standardInput && wouldReplace(layoutPath, settings.inputPath, "input")) ||
       (writesOutput && wouldReplace(layoutPath, settings.outputPath, "output")) ||
       (readsLayout && wouldReplace(layoutPath, settings.layoutPath, "layout"))))
    return true;
  const char* copybookPath = settings.writeCopybookPath;
  if (copybookPath[0] != '\0' &&
      ((!settings.standardInput && wouldReplace(copybookPath, settings.inputPath, "input")) ||
       (writesOutput && wouldReplace(copybookPath, settings.outputPath, "output")) ||
       (readsLayout && wouldReplace(copybookPath, settings.layoutPath, "layout")) ||
       (layoutPath[0] != '\0' && wouldReplace(copybookPath, layoutPath, "layout"))))
    return true;
  return writesOutput && readsLayout &&
         wouldReplace(settings.outputPath, settings.layoutPath, "layout");
}

// Standard output as the output ("-"): it must be open (one closed when the program started is
// no output), and where it is a file it must be no other file of the run: not the input, which
// the writing pass would read back or overwrite, nor a layout. Checked before anything is read.
// 0, or 7 with the message printed.
int checkStandardOutput() {
  if (settings.parseOnly || !settings.standardOutput) return statusSuccess;
  FileHandle probe = noFile;
  if (!openStandardOutput(&probe)) {
    print("\nCould not create standard output: Error %d\n", lastError());
    return statusCannotCreate;
  }
  closeFile(probe);
  FileIdentity output;
  if (!identifyStandardStream(1, &output)) return statusSuccess;  // a pipe, a terminal, a device
  FileIdentity other;
  const bool isInput = settings.standardInput
                           ? identifyStandardStream(0, &other) && other == output
                           : identifyFile(settings.inputPath, &other) && other == output;
  if (isInput) {
    print("\nCould not create standard output: it is the input file\n");
    return statusCannotCreate;
  }
  if (settings.layoutPath[0] != '\0' && identifyFile(settings.layoutPath, &other) &&
      other == output) {
    print("\nCould not create standard output: it is the layout file\n");
    return statusCannotCreate;
  }
  // As a layout or a copybook to write that names a named output is refused.
  const char* const written[] = {settings.writeLayoutPath, settings.writeCopybookPath};
  for (const char* path : written) {
    if (path[0] != '\0' && identifyFile(path, &other) && other == output) {
      print("\nCould not create %s: it is the output file\n", path);
      return statusCannotCreate;
    }
  }
  return statusSuccess;
}

}  // namespace

namespace {

// Opens the input: the file at inputPath, or standard input. 0, or 1 with the message printed.
int openInput(FileHandle* inputFile) {
  const bool opened = settings.standardInput ? openStandardInput(inputFile)
                                             : openInputFile(settings.inputPath, inputFile);
  if (!opened) {
    const int error = lastError();
    printBanner();
    print("Cannot open %s: Error %d\n\n", inputName(), error);
    return statusUsage;
  }
  if (inputKind(*inputFile) == InputKind::Terminal) {
    closeFile(*inputFile);
    *inputFile = noFile;
    printBanner();
    print(
        "Cannot read %s: it is a terminal, which also answers the questions; pipe or redirect "
        "the input, or name a file\n\n",
        inputName());
    return statusUsage;
  }
  return statusSuccess;
}

// An input that cannot be rewound gets a temporary file that the measuring pass copies it into,
// for the writing pass to read. 0, or 12 with the message printed and nothing created.
int prepareInputCopy(FileHandle inputFile, FileHandle* copyFile) {
  *copyFile = noFile;
  if (settings.parseOnly || inputKind(inputFile) == InputKind::Rewindable) return statusSuccess;
  if (createTemporaryFile(copyFile)) return statusSuccess;
  const int error = lastError();
  print("Cannot make a temporary copy of %s in %s: Error %d\n", inputName(), temporaryDirectory(),
        error);
  return statusRewindFailed;
}

// The output path and the layout and copybook paths to write: the directory target, the checks
// that no file takes another's place, the questions and deletions. 0, or the status of the
// message.
int prepareOutputPaths(FileHandle inputFile, bool namesOutputFile) {
  const bool writesLayout = writesLayoutFile();
  const bool writesCopybook = writesCopybookFile();
  if (!namesOutputFile && !writesLayout && !writesCopybook) return statusSuccess;
  if (namesOutputFile && pathKind(settings.outputPath) == PathKind::Directory &&
      !completeDirectoryTarget())
    return statusCannotCreate;
  // No file the run creates takes the place of another of its files; refused before any question.
  if (replacesAFileOfTheRun()) return statusCannotCreate;
  // Each directory is taken once, before any check: the checks, the deletion and the creation
  // then all act in it, whatever its name is made to point to while a question waits.
  if (namesOutputFile) prepareOutputLocation(settings.outputPath, inputFile);
  if (writesLayout) prepareOutputLocation(settings.writeLayoutPath, inputFile);
  if (writesCopybook) prepareOutputLocation(settings.writeCopybookPath, inputFile);
  // Of the files to create, none is deleted for another to fail in a directory that is not
  // there: every directory is checked before any question.
  if ((writesLayout || writesCopybook) &&
      ((namesOutputFile && !checkCreatableAt(settings.outputPath)) ||
       (writesLayout && !checkCreatableAt(settings.writeLayoutPath)) ||
       (writesCopybook && !checkCreatableAt(settings.writeCopybookPath))))
    return statusCannotCreate;
  // Every question is answered and every deletion found possible before anything is deleted, so
  // that No, or a file that cannot go, leaves every file as it was.
  bool outputExists = false;
  bool layoutExists = false;
  bool copybookExists = false;
  int status = statusSuccess;
  if (namesOutputFile) status = askToReplace(settings.outputPath, &outputExists);
  if (status == statusSuccess && writesLayout)
    status = askToReplace(settings.writeLayoutPath, &layoutExists);
  if (status == statusSuccess && writesCopybook)
    status = askToReplace(settings.writeCopybookPath, &copybookExists);
  if (status == statusSuccess && outputExists) status = checkReplaceable(settings.outputPath);
  if (status == statusSuccess && layoutExists) status = checkReplaceable(settings.writeLayoutPath);
  if (status == statusSuccess && copybookExists)
    status = checkReplaceable(settings.writeCopybookPath);
  // With --atomic the old files stay until their replacements take their places.
  if (status == statusSuccess && outputExists && !settings.atomic)
    status = deleteOldFile(settings.outputPath);
  replaceLayoutFile = status == statusSuccess && layoutExists && !settings.atomic;
  replaceCopybookFile = status == statusSuccess && copybookExists && !settings.atomic;
  outputExisted = outputExists;
  layoutExisted = layoutExists;
  copybookExisted = copybookExists;
  return status;
}

}  // namespace

int prepareFiles(FileHandle* inputFile, FileHandle* copyFile) {
  *inputFile = noFile;
  *copyFile = noFile;
  replaceLayoutFile = false;
  replaceCopybookFile = false;
  outputExisted = false;
  layoutExisted = false;
  copybookExisted = false;
  const int output = checkStandardOutput();
  if (output != statusSuccess) return output;
  if (settings.layoutPath[0] != '\0' && !readHeldLayout()) return statusUsage;
  if (!prepareControlRecords()) return statusUsage;
  const bool namesOutputFile = writesOutputFile();
  // A directory target takes the input's name, which standard input does not have.
  if (namesOutputFile && settings.standardInput &&
      pathKind(settings.outputPath) == PathKind::Directory) {
    printBanner();
    print("Standard input has no name for a file in the directory %s: name the output file\n\n",
          settings.outputPath);
    return statusUsage;
  }
  int status = openInput(inputFile);
  if (status != statusSuccess) return status;
  status = prepareInputCopy(*inputFile, copyFile);
  if (status == statusSuccess) status = prepareOutputPaths(*inputFile, namesOutputFile);
  if (status != statusSuccess) {
    if (*copyFile != noFile) closeFile(*copyFile);
    closeFile(*inputFile);
    *copyFile = noFile;
    *inputFile = noFile;
  }
  return status;
}

bool measuringPass(FileHandle inputFile) {
  // The input was just opened: the reader counts its positions from the first byte, which the
  // helpers' parts are measured in.
  noteInputRewound();
  forgetColumnMap();
  // The helpers read the input through handles of their own, which only a file that stays as it
  // is can give; never a copy while it is being written.
  // The totals of the control records start empty; the field sink, the sweep and the helpers'
  // segments taken add to them.
  startRunTotals();
  if (inputReader.copyFile == noFile) startMeasuringHelpers(inputFile);
  for (;;) {
    // At a record start: a helper's part may start here, and the sweep leaves the next to it.
    // After the sweep, even one that passed over empty lines only, a segment may start here.
    const uint64_t here = inputPosition();
    if (takeWholeRecords(noFile, takeHelpedParts(inputFile)) > 0 || inputPosition() != here)
      continue;
    const RecordOutcome outcome = readRecord(inputFile, noFile);
    if (outcome != RecordOutcome::Record) {
      finishMeasuringHelpers();
      return outcome == RecordOutcome::EndOfInput;
    }
  }
}

namespace {

// The writing pass starts with its counters at 0 and the input at its first byte. False, with the
// message printed, when the input cannot be moved back.
bool rewindForWritingPass(FileHandle inputFile) {
  runState.lineCount = 0;
  runState.recordCount = 0;
  if (!seekFile(inputFile, 0)) {
    print("\n*** Failed to reset file after parsing: Error %d\n", lastError());
    return false;
  }
  noteInputRewound();
  return true;
}

// The places the writing pass may go back to after a failed block write. Writes are on their way
// while the pass goes on, so a failure shows some writes later: a record is known to be safe only
// once its output start is among the bytes known to be in the file.
struct ReplayPoints {
  Checkpoint safe;     // the latest record start whose output before it is all in the file
  Checkpoint current;  // the start of the record in progress
  // Record starts taken after hand-overs, oldest first, each waiting for its bytes to be written:
  // as many as writes can be on their way, and a few more.
  static constexpr int pendingCapacity = 80;
  Checkpoint pending[pendingCapacity];
  int firstPending = 0;
  int pendingCount = 0;
  uint64_t handOversAtCurrent = 0;

  void startAt(const Checkpoint& point) {
    safe = current = point;
    pendingCount = 0;
    handOversAtCurrent = outputHandOverCount();
  }

  // Moves safe on to the latest checkpoint whose output before it is in the file by now.
  void settle() {
    if (outputHandOverCount() != handOversAtCurrent) {
      // A write was handed over during the record before: the record in progress now is confirmed
      // once the writes up to its start are.
      handOversAtCurrent = outputHandOverCount();
      if (pendingCount < pendingCapacity) {
        pending[(firstPending + pendingCount) % pendingCapacity] = current;
        ++pendingCount;
      } else {
        pending[(firstPending + pendingCount - 1) % pendingCapacity] = current;
      }
    }
    const uint64_t written = outputWrittenLength();
    while (pendingCount > 0 && pending[firstPending].outputLength <= written) {
      promote(pending[firstPending], written);
      firstPending = (firstPending + 1) % pendingCapacity;
      --pendingCount;
    }
    promote(current, written);
  }

  void promote(const Checkpoint& point, uint64_t written) {
    if (point.outputLength <= written && point.outputLength >= safe.outputLength) safe = point;
  }
};

// The record end after a record (outputFormat's: CR LF, LF or none): gathered into the block, or
// written by itself while the pass writes piece by piece. False, with the message printed, when
// that write fails.
bool putRecordEnd(FileHandle outputFile) {
  if (outputIsBuffered(outputFile)) {
    GatheredOutput out;
    return writeRecordEnd(out);
  }
  PieceOutput out{outputFile};
  return writeRecordEnd(out);
}

// A block write failed, and nothing more is written: the file holds a prefix of the output. To
// count the records wholly in it, the pass goes back to the latest record start whose output
// before it is in the file and reads on from there piece by piece, passing over what reached the
// file, to the first record that did not reach it whole, where writeOutputPiece refuses a piece.
// False when the input cannot be moved back.
bool goBackAfterFailedBlock(ReplayPoints& points, FileHandle inputFile) {
  points.settle();
  pauseBufferedOutput();
  if (!returnToCheckpoint(points.safe, inputFile)) return false;
  points.startAt(points.safe);
  return true;
}

// Gathers a stretch of whole records that a helper formatted, at the record start where it
// begins, as the sweep gathers the records it takes: the block writer writes it in order with
// the rest, and a failed block goes back to a checkpoint whose output before it is in the file,
// as without helpers. A large stretch is written from the helper's buffer, after what is gathered
// before it; a short one is copied into the block, and when it does not fit in what is left of
// the block, the block goes out first, with the stretch's start as the record in progress. False
// when the input cannot be moved back after a failed block.
bool gatherHelpedStretch(const HelpedStretch& stretch, ReplayPoints& points, FileHandle inputFile) {
  points.current = takeCheckpoint();
  const bool inPlace = stretch.length >= inPlaceStretchLength;
  if (!inPlace &&
      stretch.length > static_cast<uint32_t>(outputBufferSize - outputBufferState.used) &&
      !flushOutputBuffer())
    return goBackAfterFailedBlock(points, inputFile);
  // The reader moves past the stretch; where it cannot, the pass formats the records itself.
  if (!skipInputTo(inputFile, stretch.resume)) return true;
  if (inPlace) {
    writeInPlace(stretch.bytes, stretch.length);
    ++writingHelperCounts.stretchesInPlace;
  } else {
    bufferBytes(stretch.bytes, static_cast<int32_t>(stretch.length));
  }
  runState.lineCount += stretch.records + stretch.commentLines;
  runState.recordCount += stretch.records;
  if (outputReplayNeeded()) return goBackAfterFailedBlock(points, inputFile);
  return true;
}

static_assert(stripeOutputSize <= outputBufferSize, "a stretch fits in an empty output block");

// The output size the measured widths give when every record has the first record's field
// count: what the helpers cut their stripes by. Read before the pass sets the counters back.
uint64_t expectedOutputSize() {
  int32_t fields = runState.referenceFieldCount;
  if (fields > maxFieldCount) fields = maxFieldCount;
  uint64_t record =
      static_cast<uint64_t>(outputFormat.recordEndLength + outputFormat.constantsLength);
  for (int32_t i = 0; i < fields; ++i)
    record += static_cast<uint64_t>(widthTable.widths[i]) +
              (i > 0 ? static_cast<uint64_t>(writtenSeparatorLength()) : 0);
  return record * static_cast<uint64_t>(runState.recordCount);
}

// After a failed write: the pass stops with the records wholly in the file counted, those before
// the record in progress, and the failure's message. Returns 13.
int endAfterFailedWrite(const Checkpoint& recordInProgress) {
  pauseBufferedOutput();
  runState.recordCount = recordInProgress.recordCount;
  // A pass stopped by a field that no longer fits its column has printed its own message.
  if (outputWriteFailed()) printWriteFailure();
  return statusWriteFailed;
}

// The records of the writing pass, from its first. Returns 0 or 13.
int writeRecords(FileHandle inputFile, FileHandle outputFile) {
  // The pieces are gathered and written in blocks. When a block write fails, nothing more is
  // written; the pass goes back to the last record whose output before it is in the file and
  // reads on from there, piece by piece without writing, to the first record that is not wholly
  // in the file, the record in progress when it stops (goBackAfterFailedBlock).
  ReplayPoints points;
  points.startAt(takeCheckpoint());
  for (;;) {
    points.settle();
    // Whole records a helper formatted, when they begin here.
    uint64_t stopOffset = UINT64_MAX;
    HelpedStretch stretch;
    if (outputIsBuffered(outputFile) && !outputReplayNeeded() &&
        takeHelpedStretch(&stretch, &stopOffset)) {
      if (!gatherHelpedStretch(stretch, points, inputFile)) return endAfterFailedWrite(points.safe);
      continue;
    }
    // Whole records of the block, gathered without a hand-over: a later failed block write goes
    // back to a checkpoint taken before them just as well. Where they end at a helper's stretch,
    // or at the first record of a helper's stripe (the stop is then the stripe's start, which
    // the record after the pass's own stripe need not begin at), the pass takes that next.
    takeWholeRecords(outputFile, stopOffset);
    if (inputPosition() >= stopOffset) continue;
    points.current = takeCheckpoint();
    points.settle();

    // A header record (--header) is read but not written: it gets no record end.
    const bool header = readsHeader();
    const RecordOutcome outcome = readRecord(inputFile, outputFile);
    // A record end written by itself that failed; its message is printed.
    const bool failed = outcome == RecordOutcome::Record && !header && !putRecordEnd(outputFile);
    if (outcome == RecordOutcome::EndOfInput) finishOutputWrites();
    if (outputReplayNeeded()) {
      if (!goBackAfterFailedBlock(points, inputFile)) return endAfterFailedWrite(points.safe);
      continue;
    }
    if (failed || outcome == RecordOutcome::Stopped ||
        (outcome == RecordOutcome::EndOfInput && outputWriteFailed()))
      return endAfterFailedWrite(points.current);
    if (outcome == RecordOutcome::EndOfInput) {
      pauseBufferedOutput();
      return statusSuccess;
    }
  }
}

}  // namespace

int writingPass(FileHandle inputFile, FileHandle outputFile) {
  const uint64_t expectedOutput = expectedOutputSize();
  if (!rewindForWritingPass(inputFile)) return statusRewindFailed;
  // The header record goes out before the pass's output, which counts its bytes from after it.
  if (!writeControlRecord(0, outputFile)) return statusWriteFailed;
  startBufferedOutput(outputFile);
  if (!writeInBlocks) pauseBufferedOutput();
  if (writeInBlocks) startWritingHelpers(inputFile, expectedOutput);
  int status = writeRecords(inputFile, outputFile);
  finishWritingHelpers();
  if (status == statusSuccess && !writeControlRecord(1, outputFile)) status = statusWriteFailed;
  return status;
}

namespace {

// With --atomic, at the end of a run that would end with 0: the layout and the copybook written
// and then the output take their places. 0, or 3 or 7 with the message printed.
int putReplacementsInPlace() {
  const bool writesLayout = writesLayoutFile();
  const bool writesCopybook = writesCopybookFile();
  const bool writesOutput = writesOutputFile();
  if (writesLayout) {
    const int status = putInPlace(settings.writeLayoutPath, layoutExisted);
    if (status != statusSuccess) return status;
  }
  if (writesCopybook) {
    // Two spellings of one path that named nothing before the run name the layout now.
    if (writesLayout &&
        wouldReplace(settings.writeCopybookPath, settings.writeLayoutPath, "layout"))
      return statusCannotCreate;
    const int status = putInPlace(settings.writeCopybookPath, copybookExisted);
    if (status != statusSuccess) return status;
  }
  if (!writesOutput) return statusSuccess;
  // Two spellings of one path that named nothing before the run name the layout or the copybook
  // now.
  if (writesLayout && wouldReplace(settings.outputPath, settings.writeLayoutPath, "layout"))
    return statusCannotCreate;
  if (writesCopybook && wouldReplace(settings.outputPath, settings.writeCopybookPath, "copybook"))
    return statusCannotCreate;
  return putInPlace(settings.outputPath, outputExisted);
}

const char* outputName() {
  return settings.standardOutput ? "standard output" : settings.outputPath;
}

// The output: a new file at outputPath, or standard output. False with the message printed.
bool openOutput(FileHandle* outputFile) {
  if (!settings.standardOutput) return createFileOfTheRun(settings.outputPath, outputFile);
  if (openStandardOutput(outputFile)) return true;
  print("\nCould not create %s: Error %d\n", outputName(), lastError());
  return false;
}

// The input, and its copy where it has one.
struct InputFiles {
  FileHandle input = noFile;
  FileHandle copy = noFile;
  // The input's size as the measuring pass found it, for the progress shown: 0 when not known.
  uint64_t size = 0;

  void close() const {
    if (copy != noFile) closeFile(copy);
    closeFile(input);
  }
};

// The measuring pass over the input, with its progress, and the measurement report. Returns 0, or
// the status of a pass that stopped or of a copy that could not be written (its message printed).
int measureInput(InputFiles& files) {
  runState.startTicks = tickCount();
  runFacts.firstPassStarted = true;
  print("\nParsing %s ...", inputName());
  // Out before the pass, also into a file: a run ended meanwhile leaves its text so far.
  consoleFlush();
  // The size only scales the progress shown on a console; 0 when it is not known, as for an input
  // read once.
  if (files.copy != noFile || !fileSize(files.input, &files.size)) files.size = 0;
  startProgress(files.size);
  if (layout.held) holdWidthsToLayout();
  inputReader.copyFile = files.copy;
  bool measured = measuringPass(files.input);
  // Held to a layout, the pass lists every record that does not fit it, and ends as one stopped.
  if (layout.held && endMisfitList() > 0) measured = false;
  noteFirstPassEnd();
  inputReader.copyFile = noFile;
  stopProgress();
  // A copy that could not be written leaves nothing to read again; its message is printed.
  if (inputReader.copyFailed) return statusRewindFailed;
  if (!measured) return statusMeasureStopped;
  printMeasurementReport();
  printColumnsLeftOut();
  if (!fillControlRecords()) return statusMeasureStopped;
  return statusSuccess;
}

// The layout of --write-layout and the copybook of --write-copybook, after the measuring pass.
// Returns 0 or the status of the first failure.
int writeAskedLayout() {
  const bool namesOutput = writesOutputFile();
  if (writesLayoutFile()) {
    const int status = writeLayoutFile();
    if (status != statusSuccess) return status;
    // Two spellings of one path that named nothing before the run name the layout now.
    if (namesOutput && wouldReplace(settings.outputPath, settings.writeLayoutPath, "layout"))
      return statusCannotCreate;
  }
  if (!writesCopybookFile()) return statusSuccess;
  // The same for the copybook and the layout just written.
  if (writesLayoutFile() &&
      wouldReplace(settings.writeCopybookPath, settings.writeLayoutPath, "layout"))
    return statusCannotCreate;
  const int status = writeCopybookFile();
  if (status == statusSuccess && namesOutput &&
      wouldReplace(settings.outputPath, settings.writeCopybookPath, "copybook"))
    return statusCannotCreate;
  return status;
}

// The writing pass into the output just opened, over the input or its copy, and the size of what
// was written for the final report; closes the output. Returns the writing pass's status.
int writeOutput(const InputFiles& files, FileHandle outputFile) {
  print("\nCreating %s ...", outputName());
  consoleFlush();
  // The writing pass reads the copy where there is one; its size is known by now.
  const FileHandle source = files.copy != noFile ? files.copy : files.input;
  uint64_t inputBytes = files.size;
  if (files.copy != noFile && !fileSize(source, &inputBytes)) inputBytes = 0;
  startProgress(inputBytes);
  // The replacements reported are the output's, its control records' among them.
  runState.replacedCount = controlRecords.replaced;
  int status = writingPass(source, outputFile);
  noteWritingPassEnd();
  stopProgress();
  // A whole file is one whose bytes are on the disk before it takes its name.
  if (status == statusSuccess && settings.atomic && !syncFile(outputFile)) {
    print("\n*** Write Failed: Error %d\n", lastError());
    status = statusWriteFailed;
  }
  if (settings.standardOutput) {
    // What went down standard output: a pipe has no size, and a file there may hold more.
    runState.outputSize =
        outputWrittenLength() + (status == statusSuccess ? controlRecordBytes() : 0);
    runState.outputSizeKnown = true;
  } else {
    // The size of the very file written, asked of its handle: its name may lead elsewhere by now.
    runState.outputSizeKnown = queryFileSize(outputFile, &runState.outputSize);
  }
  closeFile(outputFile);
  return status;
}

// One run after the command line: the files prepared, the measuring pass, the layout to write,
// the writing pass unless parse-only, and the final report of a run that got that far.
int convert() {
  // The date and time of the control records: the run's start.
  CalendarTime now;
  if (localCalendarTime(&now))
    controlRecords.time = {now.year, now.month, now.day, now.hour, now.minute, now.second};
  resetWidthTable();
  if (!prepareFieldEncoding()) return statusUsage;
  layout.headerNameCount = 0;
  InputFiles files;
  inputReader.copyFailed = false;
  const int prepared = prepareFiles(&files.input, &files.copy);
  if (prepared != statusSuccess) return prepared;
  int status = measureInput(files);
  if (status == statusSuccess) status = writeAskedLayout();
  if (status != statusSuccess) {
    files.close();
    return status;
  }
  if (!settings.parseOnly) {
    FileHandle outputFile = noFile;
    if (!openOutput(&outputFile)) {
      files.close();
      return statusCannotCreate;
    }
    status = writeOutput(files, outputFile);
  }
  files.close();
  if (status == statusSuccess && settings.atomic) status = putReplacementsInPlace();
  printFinalReport();
  return status;
}

// The report of --report: a file, or "-" for standard error.
bool reportsToStandardError() {
  return std::strcmp(settings.reportPath, "-") == 0;
}

// An existing report file at --report, found before the run: it is replaced by the new one.
bool reportExisted = false;

// Whether the report at path would take the place of another file of the run; the message is
// printed when it would.
bool reportReplacesAFileOfTheRun() {
  const char* path = settings.reportPath;
  const bool writesOutput = writesOutputFile();
  return (!settings.standardInput && wouldReplace(path, settings.inputPath, "input")) ||
         (writesOutput && wouldReplace(path, settings.outputPath, "output")) ||
         (settings.layoutPath[0] != '\0' && wouldReplace(path, settings.layoutPath, "layout")) ||
         (writesLayoutFile() && wouldReplace(path, settings.writeLayoutPath, "layout")) ||
         (writesCopybookFile() && wouldReplace(path, settings.writeCopybookPath, "copybook"));
}

// Before anything else of the run: the report never takes another file's place, its directory
// is there, and an old report may go (it is replaced without a question, as a log is). 0, or 3
// or 7 with the message printed; the run then writes no report.
int prepareReportPath() {
  reportExisted = false;
  if (reportsToStandardError()) return statusSuccess;
  if (reportReplacesAFileOfTheRun()) return statusCannotCreate;
  prepareOutputLocation(settings.reportPath, noFile);
  if (!checkCreatableAt(settings.reportPath)) return statusCannotCreate;
  reportExisted = pathKind(settings.reportPath) != PathKind::Missing;
  return reportExisted ? checkReplaceable(settings.reportPath) : statusSuccess;
}

// Writes the report of the run that ended with status, whole: to standard error after the
// console text, or under a name of its own beside its path, then put in place. The status, or 3
// or 7 (with the message printed) where the run would end with 0 but the report cannot be had.
int deliverReport(int status) {
  const int failed = status == statusSuccess ? statusCannotCreate : status;
  FileHandle file = noFile;
  if (reportsToStandardError()) {
    consoleFlush();
    bool written = openStandardError(&file) && writeRunReport(file, status);
    const int error = lastError();
    if (file != noFile) closeFile(file);
    if (written) return status;
    print("\nCould not write the report to standard error: Error %d\n", error);
    return failed;
  }
  // A file of the run that has a name only now: a completed directory target, or two spellings
  // of one new path.
  if (reportReplacesAFileOfTheRun()) return failed;
  if (!createWholeFile(settings.reportPath, &file)) return failed;
  const bool written = writeRunReport(file, status) && syncFile(file);
  const int error = lastError();
  closeFile(file);
  if (!written) {
    discardReplacement(settings.reportPath);
    print("\nCould not write %s: Error %d\n", settings.reportPath, error);
    return failed;
  }
  const int placed = putInPlace(settings.reportPath, reportExisted);
  return placed == statusSuccess ? status : (status == statusSuccess ? placed : status);
}

}  // namespace

int runConversion() {
  startRunFacts();
  runState.misfitCount = 0;
  const bool reporting = settings.reportPath[0] != '\0';
  const int reportStatus = reporting ? prepareReportPath() : statusSuccess;
  int status = reportStatus == statusSuccess ? convert() : reportStatus;
  // A replacement not put in place (--atomic, a run that did not end with 0) goes: the old files
  // stay as they were.
  discardReplacement(settings.outputPath);
  if (writesLayoutFile()) discardReplacement(settings.writeLayoutPath);
  if (writesCopybookFile()) discardReplacement(settings.writeCopybookPath);
  if (reporting && reportStatus == statusSuccess) status = deliverReport(status);
  releaseOutputLocation(settings.outputPath);
  if (writesLayoutFile()) releaseOutputLocation(settings.writeLayoutPath);
  if (writesCopybookFile()) releaseOutputLocation(settings.writeCopybookPath);
  if (reporting && !reportsToStandardError()) releaseOutputLocation(settings.reportPath);
  return status;
}

}  // namespace kolvo
