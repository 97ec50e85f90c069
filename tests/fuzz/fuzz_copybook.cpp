// Fuzzes the copybook reader and writer. The input's first byte chooses the separator of the
// written copybook (none, one byte of its own, or a long one with quotes) and the embedded sign;
// the rest is the copybook. Whatever the copybook:
// - it is read or refused with one message "copybook fuzz.cpy line N: ..." without a control byte,
//   and the notes are such lines too;
// - when read, its columns lie one after another from byte 0, each of at least one byte and each
//   text inside the pool, the named ones no more than an input record's fields;
// - a copybook written from its named columns is read back to the same lengths and pictures, with
//   the separator's bytes between them (without a separator, written with its FILLER columns, the
//   named columns at the same starts and the FILLER bytes the same), and its names are COBOL words:
//   letters, digits and hyphens, a letter among them, no hyphen at either end, at most 30 bytes,
//   each once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/copybook.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "kolvo_fuzz_copybook: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void check(bool condition, const char* what) {
  if (!condition) fail(what);
}

kolvo::Copybook first;
kolvo::Copybook second;
kolvo::WrittenColumn written[kolvo::maxCopybookColumns];
int32_t namedWritten[kolvo::maxFieldCount];  // the written column of each named one
int32_t namedStarts[kolvo::maxFieldCount];
char text[4 << 20];

void checkLine(const char* line) {
  check(std::strncmp(line, "copybook fuzz.cpy line ", 23) == 0, "a message without its line");
  for (const char* c = line; *c != '\0'; ++c) {
    check(static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F, "a control byte in a message");
  }
}

bool isCobolWord(const char* name, int32_t length) {
  if (length < 1 || length > kolvo::maxCobolWordLength || name[0] == '-' || name[length - 1] == '-')
    return false;
  bool letter = false;
  for (int32_t i = 0; i < length; ++i) {
    const char c = name[i];
    const bool isLetter = c >= 'A' && c <= 'Z';
    if (!isLetter && !(c >= '0' && c <= '9') && c != '-') return false;
    letter = letter || isLetter;
  }
  return letter;
}

void checkColumns(const kolvo::Copybook& c) {
  int32_t start = 0;
  int32_t named = 0;
  for (int32_t i = 0; i < c.columnCount; ++i) {
    const kolvo::CopybookColumn& column = c.columns[i];
    check(column.start == start && column.length > 0, "columns that do not follow each other");
    check(column.length == column.picture.size, "a column's length is not its picture's size");
    check(column.pictureOffset + column.pictureLength <= c.poolUsed, "a picture beyond the pool");
    if (column.isFiller) {
      check(column.constantOffset + column.length <= c.poolUsed, "FILLER bytes beyond the pool");
    } else {
      ++named;
      check(column.nameLength > 0 && column.nameOffset + column.nameLength <= c.poolUsed,
            "a name beyond the pool");
    }
    start += column.length;
  }
  check(start == c.recordLength && named == c.namedCount && named <= kolvo::maxFieldCount,
        "the record's length or count is not its columns'");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > static_cast<std::size_t>(kolvo::maxCopybookSize)) return 0;
  const uint8_t choice = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);
  kolvo::looksLikeCopybook(bytes, length);
  const kolvo::NumberStyle style{
      (choice & 4) != 0 ? kolvo::EmbeddedSign::Ascii : kolvo::EmbeddedSign::Ibm, false};
  if (!kolvo::readCopybook(bytes, length, "fuzz.cpy", style, &first)) {
    checkLine(first.message);
    return 0;
  }
  for (int32_t i = 0; i < first.noteCount && i < kolvo::maxCopybookNotes; ++i)
    checkLine(first.notes[i]);
  checkColumns(first);

  std::string separator;
  switch (choice & 3) {
    case 1:
      separator.assign(1, static_cast<char>(choice >> 3));
      break;
    case 2:
      for (int i = 0; i < 3 + (choice >> 3); ++i) separator += i % 3 == 0 ? '"' : '|';
      break;
    default:
      break;
  }
  // Without a separator the FILLER columns are written too, as a run held to the copybook writes
  // them: their bytes must come back where they stood.
  const bool fillers = separator.empty();
  std::string firstFillers;
  int32_t count = 0;
  int32_t writtenCount = 0;
  for (int32_t i = 0; i < first.columnCount; ++i) {
    const kolvo::CopybookColumn& column = first.columns[i];
    if (column.isFiller) {
      if (!fillers) continue;
      kolvo::WrittenColumn& w = written[writtenCount++];
      w = kolvo::WrittenColumn{};
      w.isFiller = true;
      w.fillerBytes = kolvo::copybookText(first, column.constantOffset);
      w.length = column.length;
      firstFillers.append(w.fillerBytes, static_cast<std::size_t>(w.length));
      continue;
    }
    namedStarts[count] = column.start;
    namedWritten[count++] = writtenCount;
    kolvo::WrittenColumn& w = written[writtenCount++];
    w = kolvo::WrittenColumn{};
    w.name = kolvo::copybookText(first, column.nameOffset);
    w.nameLength = column.nameLength;
    w.length = column.length;
    const bool number = column.picture.kind == kolvo::PictureKind::Number;
    w.picture = number ? kolvo::copybookText(first, column.pictureOffset) : nullptr;
    w.pictureLength = number ? column.pictureLength : 0;
    w.rightAligned = column.rightAligned;
  }
  const int64_t writtenLength =
      kolvo::writeCopybook("fuzz.dat", 8, written, writtenCount, separator.data(),
                           static_cast<int32_t>(separator.size()), text, sizeof text);
  if (writtenLength < 0) return 0;  // too large for the buffer: nothing to read back
  // FILLER bytes of more than one literal take several items: more than the reader lays out is
  // nothing to read back either.
  const std::string writtenText(text, static_cast<std::size_t>(writtenLength));
  int32_t items = 0;
  for (std::size_t at = 0; (at = writtenText.find("\n           05  ", at)) != std::string::npos;
       ++at)
    ++items;
  if (items > kolvo::maxCopybookColumns) return 0;
  if (!kolvo::readCopybook(text, static_cast<int32_t>(writtenLength), "fuzz.cpy", style, &second)) {
    std::fprintf(stderr, "%s\n", second.message);
    fail("a written copybook is refused");
  }
  checkColumns(second);
  check(second.namedCount == count, "the written copybook has other named columns");
  std::string between;
  int32_t named = 0;
  for (int32_t i = 0; i < second.columnCount; ++i) {
    const kolvo::CopybookColumn& column = second.columns[i];
    if (column.isFiller) {
      between.append(kolvo::copybookText(second, column.constantOffset),
                     static_cast<std::size_t>(column.length));
      continue;
    }
    const char* name = kolvo::copybookText(second, column.nameOffset);
    check(isCobolWord(name, column.nameLength), "a written name is no COBOL word");
    for (int32_t j = 0; j < i; ++j) {
      const kolvo::CopybookColumn& other = second.columns[j];
      check(other.isFiller || other.nameLength != column.nameLength ||
                std::memcmp(kolvo::copybookText(second, other.nameOffset), name,
                            static_cast<std::size_t>(column.nameLength)) != 0,
            "a written name is written twice");
    }
    if (fillers) check(column.start == namedStarts[named], "a column read back starts elsewhere");
    const kolvo::WrittenColumn& w = written[namedWritten[named++]];
    check(column.length == w.length && column.rightAligned == w.rightAligned,
          "a column read back has another length or alignment");
    if (w.pictureLength > 0) {
      check(column.pictureLength == w.pictureLength &&
                std::memcmp(kolvo::copybookText(second, column.pictureOffset), w.picture,
                            static_cast<std::size_t>(w.pictureLength)) == 0,
            "a number column read back has another picture");
    }
  }
  std::string separators;
  for (int32_t i = 1; i < count; ++i) separators += separator;
  check(between == (fillers ? firstFillers : separators),
        "the separators or FILLER bytes read back are other bytes");
  return 0;
}
