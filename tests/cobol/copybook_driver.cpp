// Writes the copybook of a record for the GnuCOBOL check, and the record that the COBOL program
// reading it must display: the copybook read back by Kolvo's own reader gives the separator's
// and the FILLER columns' bytes and the places; the values are the ones reads_feed.cob moves into
// the named items.
#include <cstdio>
#include <cstring>
#include <string>

#include "output/copybook.h"

namespace {

struct Column {
  const char* name;
  int32_t length;
  const char* picture;
  bool rightAligned;
  const char* value;  // as reads_feed.cob moves it; nullptr: INITIALIZE's spaces or zeros
};

// Reserved words and a name that is no COBOL word among the names, a right-aligned text, every
// sign convention that GnuCOBOL's default (ASCII) writes.
const Column columns[] = {
    {"id", 5, "", false, "A1"},
    {"date", 10, "", true, "JAN"},
    {"amount", 10, "S9(7)V99 SIGN LEADING SEPARATE", false, "-12.5"},
    {"qty", 5, "9(5)", false, "42"},
    {"balance", 9, "S9(7)V99", false, "-3.07"},
    {"customer name", 30, "", false, "Anna"},
    {"status", 3, "", false, nullptr},
    {"", 4, "9(4)", false, nullptr},
    {"color", 1, "", false, nullptr},
    {"process", 1, "", false, nullptr},
};
constexpr int32_t columnCount = static_cast<int32_t>(sizeof columns / sizeof columns[0]);

// Constant bytes as a held copybook's FILLER gives them: before the first column and after a
// column (its position from 0), printable text, bytes that are not, and a run longer than one
// literal with quotes in it.
struct Filler {
  int32_t after;  // -1: before the first column
  std::string bytes;
};
const Filler fillers[] = {
    {-1, "HD"},
    {3, std::string("\x01\x02;", 3)},
    {columnCount - 1, std::string(100, 'x') + "\"\"" + std::string(70, 'y')},
};

kolvo::Copybook copybook;
char text[1 << 16];

bool writeFile(const char* path, const char* bytes, std::size_t length) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, length, file) == length;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copybook_driver COPYBOOK EXPECTED-RECORD\n");
    return 2;
  }
  // A separator long enough to be continued, its quotes doubled across the lines.
  std::string separator;
  while (separator.size() < 90) separator += " \"|\" ";
  kolvo::WrittenColumn written[2 * columnCount + 1];
  int32_t count = 0;
  auto addFillers = [&](int32_t after) {
    for (const Filler& filler : fillers) {
      if (filler.after != after) continue;
      written[count].isFiller = true;
      written[count].fillerBytes = filler.bytes.data();
      written[count++].length = static_cast<int32_t>(filler.bytes.size());
    }
  };
  addFillers(-1);
  for (int32_t i = 0; i < columnCount; ++i) {
    kolvo::WrittenColumn& w = written[count++];
    w.name = columns[i].name;
    w.nameLength = static_cast<int32_t>(std::strlen(columns[i].name));
    w.length = columns[i].length;
    w.picture = columns[i].picture;
    w.pictureLength = static_cast<int32_t>(std::strlen(columns[i].picture));
    w.rightAligned = columns[i].rightAligned;
    addFillers(i);
  }
  const int64_t length =
      kolvo::writeCopybook("daily-feed.dat", 14, written, count, separator.data(),
                           static_cast<int32_t>(separator.size()), text, sizeof text);
  if (length < 0 || !writeFile(argv[1], text, static_cast<std::size_t>(length))) {
    std::fprintf(stderr, "the copybook is not written\n");
    return 1;
  }
  const kolvo::NumberStyle style{kolvo::EmbeddedSign::Ascii, false};
  if (!kolvo::readCopybook(text, static_cast<int32_t>(length), argv[1], style, &copybook)) {
    std::fprintf(stderr, "%s\n", copybook.message);
    return 1;
  }
  std::string record;
  int32_t named = 0;
  for (int32_t i = 0; i < copybook.columnCount; ++i) {
    const kolvo::CopybookColumn& c = copybook.columns[i];
    if (c.isFiller) {
      record.append(kolvo::copybookText(copybook, c.constantOffset),
                    static_cast<std::size_t>(c.length));
      continue;
    }
    const Column& column = columns[named++];
    std::string bytes(static_cast<std::size_t>(c.length), ' ');
    const char* value = column.value != nullptr ? column.value : "";
    const std::size_t valueLength = std::strlen(value);
    if (c.picture.kind == kolvo::PictureKind::Number) {
      kolvo::writeNumber(c.picture, style, value, static_cast<int32_t>(valueLength), &bytes[0]);
    } else {
      bytes.replace(column.rightAligned ? bytes.size() - valueLength : 0, valueLength, value);
    }
    record += bytes;
  }
  record += '\n';
  if (!writeFile(argv[2], record.data(), record.size())) {
    std::fprintf(stderr, "the expected record is not written\n");
    return 1;
  }
  return 0;
}
