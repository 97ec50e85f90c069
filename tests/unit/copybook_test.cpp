// COBOL copybooks: which texts are taken for one, the reader's columns for each form and clause,
// its refusals and notes with their lines, the header names, the writer's names and lines, and a
// copybook written and read back.
#include "output/copybook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using kolvo::Copybook;
using kolvo::CopybookColumn;
using kolvo::WrittenColumn;

// Shared state: a call of read() fills this object anew, and the tests look at its columns, notes
// and message afterwards. A test therefore has to finish with one result before it reads the next
// text.
Copybook copybook;  // large: one for every test

// The name "feed.cpy" passed here is the one the expected notes and refusals start with, so
// changing it breaks those comparisons. The result is the reader's own: after true the tests look
// at the columns, after false at copybook.message. The default style is what gives a negative
// zoned FILLER value its overpunch letter.
bool read(const std::string& text, kolvo::NumberStyle style = {}) {
  return kolvo::readCopybook(text.data(), static_cast<int32_t>(text.size()), "feed.cpy", style,
                             &copybook);
}

// The columns as one line: NAME@start+length PICTURE [R], FILLER@start+length PICTURE="bytes".
std::string columnsOf(const Copybook& c) {
  // Names, pictures and constants are offsets into the copybook's text with lengths beside them,
  // so each string is built from both and no terminator is relied on. For example a three-byte
  // FILLER with VALUE "|" at byte 1 comes out as FILLER@1+3 X(3)="|  ".
  std::string out;
  for (int32_t i = 0; i < c.columnCount; ++i) {
    const CopybookColumn& column = c.columns[i];
    if (!out.empty()) out += ' ';
    out += column.isFiller ? std::string("FILLER")
                           : std::string(kolvo::copybookText(c, column.nameOffset),
                                         static_cast<std::size_t>(column.nameLength));
    out += '@' + std::to_string(column.start) + '+' + std::to_string(column.length) + ' ';
    out += std::string(kolvo::copybookText(c, column.pictureOffset),
                       static_cast<std::size_t>(column.pictureLength));
    if (column.rightAligned) out += " R";
    // A constant has no length of its own: it fills its column, so column.length bytes are taken
    // from constantOffset. That makes the padding or justification of a short VALUE visible in the
    // expected strings.
    if (column.isFiller) {
      out += "=\"" +
             std::string(kolvo::copybookText(c, column.constantOffset),
                         static_cast<std::size_t>(column.length)) +
             '"';
    }
  }
  return out;
}

// Fixed-form lines: the text from column 8, or a whole line when it starts with '|'.
std::string fixed(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) {
    // Seven spaces put the text at column 8, past the sequence area (1-6) and the indicator column
    // (7). A line that needs a sequence number, a continuation hyphen in column 7 or a leading tab
    // starts with '|', which is dropped so that the rest begins at column 1.
    out += line[0] == '|' ? std::string(line + 1) : "       " + std::string(line);
    out += '\n';
  }
  return out;
}

// A text counts as a copybook when its first entry begins with a level number, once comments, a
// byte order mark and sequence numbers are passed over. "100 A" and "50 A PIC X." fail since
// neither number is a level, "01,2,3" fails since a comma follows the digits, and a text of
// comments alone has no entry to judge by.
TEST(Copybooks, AreToldFromLayouts) {
  const struct {
    std::string text;
    bool copybook;
  } rows[] = {
      {"       01  REC.\n           05 A PIC X.\n", true},
      {"000100 01  REC.\n000200     05 A PIC X.\n", true},  // sequence numbers
      {"01 REC.\n  05 A PIC X.\n", true},                   // free form
      {"\xEF\xBB\xBF"
       "01 REC.\n",
       true},
      {"      * the record\n      / page\n\n       01 REC.\n", true},
      {"*> free comment\n05 A PIC X.\n", true},
      {"01\n", true},
      {"       88 FLAG VALUE 1.\n", true},
      {"column,start,length\nid,0,5\n", false},
      {"01,2,3\n", false},
      {"100 A\n", false},
      {"50 A PIC X.\n", false},  // no level
      {"", false},
      {"      * only a comment\n", false},
  };
  for (const auto& row : rows) {
    // The guess is made from the bytes alone: no file name is handed over, so a layout in CSV form
    // has to be told apart by its content.
    EXPECT_EQ(kolvo::looksLikeCopybook(row.text.data(), static_cast<int32_t>(row.text.size())),
              row.copybook)
        << row.text;
  }
}

// Each row is a whole copybook and the columns it must give, in the form columnsOf() writes.
// Widths follow from the picture: S9(7)V99 is 9 bytes, because neither V nor an embedded S takes a
// byte, while S9(3) with SIGN LEADING SEPARATE is 4, the sign having a byte of its own.
TEST(Copybooks, EachFormAndClauseIsRead) {
  // Two rows are worth tracing. In the OCCURS row, group T holds A (1 byte) and B twice (2 bytes),
  // so its second occurrence starts at byte 3 and C follows at 6; the occurrence numbers are
  // appended to the name, outermost first, as in B-2-1. In the FILLER row, VALUE -5 in S9(2) gives
  // the digits 05 with the sign in the last one, hence "0N".
  const struct {
    // In the continued-literal row the opening quote stands in column 36 and the 36 characters
    // after it end exactly at column 72. One character more or less there would change the value,
    // because a literal in fixed form runs to column 72 before it goes on. The two pieces make 62
    // bytes, and 8 spaces pad them to X(70).
    std::string text;
    // Entries that are left out appear nowhere here, and their clauses are not judged either: the
    // COMP of a 77 and the REDEFINES under a second 01 would be refused inside the record, yet the
    // last row is read.
    std::string columns;
  } rows[] = {
      // Fixed form: sequence numbers, comments, columns 73-80 ignored.
      {fixed({"|000100 01  ORDER-REC.",
              "|000200     05  ORDER-ID      PIC X(6).                                  IGNORED1",
              "|000300*    05  OLD-FIELD     PIC X(9).", "|000400/",
              "|000500     05  AMOUNT        PIC S9(7)V99.",
              "|000600     05  QTY           PICTURE IS 9(5)."}),
       "ORDER-ID@0+6 X(6) AMOUNT@6+9 S9(7)V99 QTY@15+5 9(5)"},
      // Free form, with comments at the line's end.
      {"01 REC. *> the record\n  05 A PIC x(2). *> two\n  05 B PIC 99v99.\n",
       "A@0+2 X(2) B@2+4 99V99"},
      // Free form indented alike on every line, and the listing's statements between entries.
      {"    01 REC.\n    EJECT\n      05 A PIC X.\n    SKIP2.\n      05 B PIC 9.\n",
       "A@0+1 X B@1+1 9"},
      // The form directive.
      {">>SOURCE FORMAT IS FREE\n01 REC.\n05 A PIC X.\n", "A@0+1 X"},
      // A word continued on the next line, and tabs to columns of eight.
      {fixed({"01 REC.", "    05 CUSTOMER-", "|      -    NAME PIC X(3).", "|\t05 B\tPIC 9."}),
       "CUSTOMER-NAME@0+3 X(3) B@3+1 9"},
      // Groups, levels of any numbers, 88s passed over, USAGE DISPLAY.
      {fixed({"01 REC.", "   03 HEAD.", "      07 H1 PIC X USAGE IS DISPLAY.",
              "         88 OK VALUES ARE \"Y\" \"y\".", "      07 H2 PIC 9 DISPLAY.",
              "   03 TAIL PIC X(2) VALUE \"AB\"."}),
       "H1@0+1 X H2@1+1 9 TAIL@2+2 X(2)"},
      // Sign clauses on the item and on a group, for its signed items only.
      {fixed({"01 REC SIGN IS LEADING SEPARATE CHARACTER.", "   05 A PIC S9(3).",
              "   05 B PIC 9(2).", "   05 C PIC S99 TRAILING.",
              "   05 D PIC S9 SIGN TRAILING SEPARATE."}),
       "A@0+4 S9(3) SIGN LEADING SEPARATE B@4+2 9(2) C@6+2 S99 SIGN TRAILING "
       "D@8+2 S9 SIGN TRAILING SEPARATE"},
      {fixed({"01 REC.", "   05 A PIC X(4) JUST RIGHT.", "   05 B PIC X JUSTIFIED."}),
       "A@0+4 X(4) R B@4+1 X R"},
      // OCCURS on items and groups, nested, with keys and indexes.
      {fixed({"01 REC.", "   05 T OCCURS 2 TIMES INDEXED BY I J.", "      10 A PIC X.",
              "      10 B PIC 9 OCCURS 2 ASCENDING KEY IS A.", "   05 C PIC X OCCURS 1."}),
       "A-1@0+1 X B-1-1@1+1 9 B-1-2@2+1 9 A-2@3+1 X B-2-1@4+1 9 B-2-2@5+1 9 C-1@6+1 X"},
      // FILLER and unnamed items: their VALUE, or spaces and zeros.
      {fixed({"01 REC.", "   05 A PIC X.", "   05 FILLER PIC X(3) VALUE \"|\".",
              "   05 PIC X(3) VALUE 'a''b'.", "   05 FILLER PIC X(2).", "   05 FILLER PIC 9(3).",
              "   05 FILLER PIC 9(3) VALUE 7.", "   05 FILLER PIC X(2) VALUE ZEROES.",
              "   05 FILLER PIC X(4) VALUE ALL \"-=\".", "   05 FILLER PIC X(2) VALUE X\"0D0A\".",
              "   05 FILLER PIC X(3) JUST RIGHT VALUE \"Z\".", "   05 FILLER PIC S9(2) VALUE -5.",
              "   05 FILLER PIC 9 VALUE SPACES."}),
       "A@0+1 X FILLER@1+3 X(3)=\"|  \" FILLER@4+3 X(3)=\"a'b\" FILLER@7+2 X(2)=\"  \" "
       "FILLER@9+3 9(3)=\"000\" FILLER@12+3 9(3)=\"007\" FILLER@15+2 X(2)=\"00\" "
       "FILLER@17+4 X(4)=\"-=-=\" FILLER@21+2 X(2)=\"\r\n\" FILLER@23+3 X(3) R=\"  Z\" "
       "FILLER@26+2 S9(2)=\"0N\" FILLER@28+1 9=\" \""},
      // A literal continued to column 72 and after the quote of the next line.
      {fixed({"01 REC.", "   05 A PIC X.",
              "  05 FILLER PIC X(70) VALUE \"abcdefghijklmnopqrstuvwxyz0123456789",
              "|      -    \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"."}),
       "A@0+1 X FILLER@1+70 X(70)=\"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
       "        \""},
      // 77 and a second 01 are left out with what is under them.
      {fixed({"01 REC.", "   05 A PIC X.", "77 COUNTER PIC 9(4) COMP.", "01 OTHER.",
              "   05 B PIC X REDEFINES A."}),
       "A@0+1 X"},
  };
  for (const auto& row : rows) {
    // ASSERT ends the test at the first text that is refused, since after a refusal there are no
    // columns worth comparing; the reader's message says why.
    ASSERT_TRUE(read(row.text)) << row.text << copybook.message;
    EXPECT_EQ(columnsOf(copybook), row.columns) << row.text;
  }
}

TEST(Copybooks, RecordLengthNamesAndNotes) {
  // A 77 before the record leaves it as it is; one after it ends it, as a second 01 does.
  ASSERT_TRUE(read(
      fixed({"77 TOTAL PIC 9(4) COMP.", "01 ORDERS.", "   05 A PIC X(3).", "   05 FILLER PIC X.",
             "   05 B PIC 9(2).", "77 N PIC 9.", "01 SECOND.", "   05 C PIC X.", "01 THIRD."})))
      << copybook.message;
  // B starts at 4 and not at 6: the two-byte TOTAL field before the record adds nothing to the
  // offsets.
  EXPECT_EQ(columnsOf(copybook), "A@0+3 X(3) FILLER@3+1 X=\" \" B@4+2 9(2)");
  // The length counts the FILLER (3 + 1 + 2 = 6), but the named count below does not, because an
  // input field fills A and B only.
  EXPECT_EQ(copybook.recordLength, 6);
  EXPECT_EQ(copybook.namedCount, 2);
  EXPECT_EQ(std::string(kolvo::copybookText(copybook, copybook.recordNameOffset),
                        static_cast<std::size_t>(copybook.recordNameLength)),
            "ORDERS");
  // The notes are indexed next, so a wrong count has to stop the test here. The text of the fourth
  // note is not compared, only that there is one.
  ASSERT_EQ(copybook.noteCount, 4);
  EXPECT_STREQ(
      copybook.notes[0],
      "copybook feed.cpy line 1: level 77 item TOTAL is left out: it is no part of the record");
  EXPECT_STREQ(
      copybook.notes[1],
      "copybook feed.cpy line 6: level 77 item N is left out: it is no part of the record");
  EXPECT_STREQ(copybook.notes[2],
               "copybook feed.cpy line 7: a second 01 item SECOND is left out: the record is the "
               "first 01 item");
}

// The same kind of FILLER value as above under another sign style: -3 in S9(2) is the digits 03,
// and the Ascii style writes a negative 3 as 's' (0x70 + 3), giving "0s". With the default style
// the last byte would be an overpunch letter instead.
TEST(Copybooks, EmbeddedSignOfFillerFollowsTheStyle) {
  const std::string text = fixed({"01 R.", "  05 A PIC X.", "  05 FILLER PIC S9(2) VALUE -3."});
  ASSERT_TRUE(read(text, {kolvo::EmbeddedSign::Ascii, false}));
  EXPECT_EQ(columnsOf(copybook), "A@0+1 X FILLER@1+2 S9(2)=\"0s\"");
}

TEST(Copybooks, RefusalsNameTheLineAndTheClause) {
  // The limits are met from just beyond. OCCURS 1025 is one named item more than 1024, and A with
  // 4096 FILLERs is 4097 items against 4096. X(65000) OCCURS 1100 is 71,500,000 bytes, more than
  // the 67,108,864 of 64 MiB; it also passes the 1024 names, so this row fixes that the length is
  // the refusal given.
  const struct {
    // The rows about a FILLER's VALUE have a named item A as well, so that the refusal for a
    // record without a named item cannot stand in for the one they are after.
    std::string text;
    // Without the leading "copybook feed.cpy ", which the comparison below adds.
    std::string message;
  } rows[] = {
      {fixed({"01 R.", "  05 A PIC S9(5) COMP-3."}),
       "line 2: COMP-3: only display items are written"},
      {fixed({"01 R.", "  05 A PIC 9(4)", "       COMP."}),
       "line 3: COMP: only display items are written"},
      {fixed({"01 R.", "  05 A PIC 9(4) USAGE BINARY."}),
       "line 2: BINARY: only display items are written"},
      {fixed({"01 R.", "  05 A PIC 9(4) PACKED-DECIMAL."}),
       "line 2: PACKED-DECIMAL: only display items are written"},
      {fixed({"01 R.", "  05 A PIC 9(4) COMPUTATIONAL-5."}),
       "line 2: COMPUTATIONAL-5: only display items are written"},
      {fixed({"01 R.", "  05 A COMP-1."}), "line 2: COMP-1: only display items are written"},
      {fixed({"01 R.", "  05 A PIC X.", "  05 B REDEFINES A PIC 9."}),
       "line 3: REDEFINES: only items of bytes of their own are written"},
      {fixed({"01 R.", "  05 N PIC 9.", "  05 A PIC X OCCURS 1 TO 5 DEPENDING ON N."}),
       "line 3: OCCURS ... DEPENDING ON: only records of one length are written"},
      {fixed({"01 R.", "  05 N PIC 9.", "  05 A PIC X OCCURS 5", "       DEPENDING ON N."}),
       "line 4: OCCURS ... DEPENDING ON: only records of one length are written"},
      {fixed({"01 R.", "  05 A PIC ZZ9.99."}),
       "line 2: picture ZZ9.99: only X, 9, S and V pictures are written"},
      {fixed({"01 R.", "  05 A PIC A(5)."}),
       "line 2: picture A(5): only X, 9, S and V pictures are written"},
      {fixed({"01 R.", "  05 A PIC 9(3) BLANK WHEN ZERO."}),
       "line 2: BLANK WHEN ZERO: numbers are written with their digits"},
      {fixed({"01 R.", "  05 A PIC X.", "66 B RENAMES A."}),
       "line 3: 66 RENAMES: only items of bytes of their own are written"},
      {fixed({"01 R.", "  05 A PIC 9 SIGN LEADING."}),
       "line 2: picture 9 SIGN LEADING has a SIGN clause but no S"},
      {fixed({"01 R.", "  05 A PIC 9 JUST RIGHT."}),
       "line 2: JUSTIFIED: only a text item is right-aligned"},
      {fixed({"01 R.", "  05 A PIC X SYNC."}),
       "line 2: SYNC: not a clause of a display item this reader takes"},
      {fixed({"01 R.", "  05 A."}), "line 2: A has no PICTURE"},
      {fixed({"01 R.", "  05 G PIC X.", "     10 A PIC X."}),
       "line 2: PICTURE on the group item G"},
      {fixed({"01 R.", "  05 A PIC X PIC X."}), "line 2: PIC is given twice"},
      {fixed({"01 R.", "  05 A PIC X"}), "line 2: the entry has no period at its end"},
      {fixed({"01 R.", "  05 A PIC X.", "    03 B PIC X."}),
       "line 3: level 03 is not the level of the items beside it"},
      {fixed({"  05 A PIC X."}), "line 1: level 05 comes before the record's 01 item"},
      {fixed({"01 R.", "  50 A PIC X."}), "line 2: 50: a level is 01 to 49, 66, 77 or 88"},
      {fixed({"01 R.", "  WORKING-STORAGE SECTION."}),
       "line 2: WORKING-STORAGE: an entry begins with a level number"},
      {fixed({"01 R.", "  05 FILLER PIC X(2) VALUE \"ABC\".", "  05 A PIC X."}),
       "line 2: VALUE is 3 bytes - the item is 2"},
      {fixed({"01 R.", "  05 FILLER PIC X(2) VALUE HIGH-VALUES.", "  05 A PIC X."}),
       "line 2: VALUE HIGH-VALUES: a FILLER's VALUE is a literal, a number, SPACES or ZEROS"},
      {fixed({"01 R.", "  05 FILLER PIC 9(2) VALUE 123.", "  05 A PIC X."}),
       "line 2: VALUE 123 does not fit picture 9(2)"},
      {fixed({"01 R.", "  05 A PIC X VALUE \"open", "  05 B PIC X."}),
       "line 2: a literal has no closing quote"},
      {fixed({"01 R.", "  05 A PIC X VALUE \"open", "|      -    rest\"."}),
       "line 3: a continued literal goes on after a quote on the next line"},
      {"01 R.\n  05 A PIC X VALUE \"open\n  rest\".\n", "line 2: a literal has no closing quote"},
      {fixed({"|      -    05 A PIC X."}),
       "line 1: a continuation line continues no line before it"},
      {fixed({"01 R.", "  05 A PIC X OCCURS 0."}),
       "line 2: OCCURS 0: an item occurs at least once"},
      {fixed({"01 R.", "  05 FILLER PIC X."}),
       "line 1: the record has no item an input field fills"},
      {fixed({"|      * nothing but comments"}),
       "line 1: no 01 item: the record is the copybook's first 01 item"},
      {fixed({"01 R.", "  05 A PIC X(70000)."}),
       "line 2: picture X(70000) is longer than 65538 bytes"},
      {fixed({"01 R.", "  05 A PIC X OCCURS 1025."}),
       "line 1: the record has more than 1024 named items - a record has at most 1024 fields"},
      {fixed({"01 R.", "  05 A PIC X(65000) OCCURS 1100."}),
       "line 1: the record is longer than 64 MiB"},
      {fixed({"01 R.", "  05 A PIC X.", "  05 FILLER PIC X OCCURS 4096."}),
       "line 1: the record has more than 4096 items laid out"},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(read(row.text)) << row.text;
    // The whole message is compared, so a change of wording in the reader has to be made here too.
    EXPECT_EQ(copybook.message, "copybook feed.cpy " + row.message) << row.text;
  }
}

// A header name matches its item's name but for case and - against _, or when it is the name the
// copybook writer makes of it (so that a copybook written with --header reads the header back).
TEST(Copybooks, HeaderNamesMatchIgnoringCaseAndHyphens) {
  // The writer's renaming is undone by making the same name from the header: "id" matches ID-FIELD
  // because ID is reserved, "12" matches FIELD-12, and a 40-byte name matches the 30 characters
  // left of it. The number added to make a name unique is not matched: ID-FIELD-2 does not take
  // "id". Hyphens are not ignored altogether, so "custid" is not CUST-ID.
  const struct {
    const char* item;
    const char* header;
    bool same;
    // It matters when the header has no letter or digit to make a name of ("", "--" or a lone é):
    // the writer then uses the field's number from 1, so position 2 matches FIELD-3 and not
    // FIELD-2. With -1 such a header matches no FIELD-n, and a header with a usable name such as
    // "x" gains nothing from its position.
    int32_t position = -1;  // the header name's, from 0, where the caller knows it
  } rows[] = {
      {"CUST-ID", "cust_id", true},
      {"CUST-ID", "Cust-Id", true},
      {"CUST_ID", "CUST-ID", true},
      {"CUST-ID", "custid", false},
      {"CUST-ID", "cust  id (", true},
      {"unit-price", "Unit Price", true},
      {"ID-FIELD", "id", true},
      {"ID", "id", true},
      {"FIELD-2ND", "2nd", false},
      {"2ND", "2nd", true},
      {"FIELD-12", "12", true},
      {"A-VERY-LONG-COLUMN-NAME-OF-FOR", "a_very_long_column_name_of_forty_bytes_xx", true},
      {"ID-FIELD-2", "id", false},
      {"CUSTID", "cust id", false},
      {"FIELD-1", "", false},
      {"FIELD-1", "--", false},
      {"FIELD-1", "", true, 0},
      {"FIELD-3", "--", true, 2},
      {"FIELD-3", "\xC3\xA9", true, 2},
      {"FIELD-2", "", false, 2},
      {"FIELD-3", "x", false, 2},
      {"A", "AB", false},
      {"", "", true},
  };
  for (const auto& row : rows) {
    // The lengths come from strlen, so a row here cannot hold a name with a NUL inside.
    EXPECT_EQ(
        kolvo::headerNameMatches(row.item, static_cast<int32_t>(std::strlen(row.item)), row.header,
                                 static_cast<int32_t>(std::strlen(row.header)), true, row.position),
        row.same)
        << row.item << " " << row.header;
  }
}

// Owns its strings, unlike WrittenColumn, which holds bare pointers and lengths. The tables of the
// tests can so be built from temporaries, and write() turns them into the writer's form.
struct Column {
  std::string name;
  int32_t length;
  // May be empty: the writer then makes X(length), as the round-trip test expects. Otherwise
  // length has to agree with the picture, sign byte included, as 9 does for s9(7)v99 sign leading
  // separate only when the caller counts it so in its own table.
  std::string picture;
  bool right;
};

// Runs the writer over owned columns and returns the copybook text. The WrittenColumn entries
// point into the strings of columns, which is a reference to the caller's vector and so outlives
// the call of writeCopybook().
std::string write(const std::string& output, const std::vector<Column>& columns,
                  const std::string& separator) {
  std::vector<WrittenColumn> written;
  for (const Column& c : columns) {
    WrittenColumn w;
    w.name = c.name.data();
    w.nameLength = static_cast<int32_t>(c.name.size());
    w.length = c.length;
    w.picture = c.picture.data();
    w.pictureLength = static_cast<int32_t>(c.picture.size());
    w.rightAligned = c.right;
    written.push_back(w);
  }
  // Static because a megabyte is a lot for the stack. The next call overwrites it, which is why
  // the result is returned as a copy.
  static char out[1 << 20];
  const int64_t length =
      kolvo::writeCopybook(output.data(), static_cast<int32_t>(output.size()), written.data(),
                           static_cast<int32_t>(written.size()), separator.data(),
                           static_cast<int32_t>(separator.size()), out, sizeof out);
  // The writer returns a negative length when it cannot write. ASSERT is not possible in a
  // function that returns a value, so the test goes on after this check, and the next line turns a
  // negative length into an empty string rather than a huge size.
  EXPECT_GE(length, 0);
  return std::string(out, static_cast<std::size_t>(length < 0 ? 0 : length));
}

// The 30 bytes are 5 + 3 + 9 + 3 + 10, separators included. The directory is dropped from the
// output's name and its dot becomes a hyphen; the picture is put in capitals. The AMOUNT line
// reaches column 71 with LEADING, so SEPARATE has to go to a line of its own to stay within 72.
TEST(CopybookWriter, WritesFixedFormItems) {
  const std::string text = write("out/orders.dat",
                                 {{"id", 5, "", false},
                                  {"amount", 9, "s9(7)v99 sign leading separate", false},
                                  {"city", 10, "", true}},
                                 " | ");
  EXPECT_EQ(text,
            "      * ORDERS-DAT: 30 bytes, 3 fields.\n"
            "       01  ORDERS-DAT.\n"
            "           05  ID-FIELD                       PIC X(5).\n"
            "           05  FILLER                         PIC X(3) VALUE \" | \".\n"
            "           05  AMOUNT                         PIC S9(7)V99 SIGN LEADING\n"
            "                   SEPARATE.\n"
            "           05  FILLER                         PIC X(3) VALUE \" | \".\n"
            "           05  CITY                           PIC X(10) JUSTIFIED RIGHT.\n");
}

// The item names of a copybook written with these column names.
std::vector<std::string> namesWritten(const std::string& output,
                                      const std::vector<std::string>& names) {
  // One-byte columns and an empty separator keep the text simple to search: no FILLER items are
  // written, so what is found below is the 01 item's name and then one name for each column.
  std::vector<Column> columns;
  for (const std::string& name : names) columns.push_back({name, 1, "", false});
  const std::string text = write(output, columns, "");
  std::vector<std::string> found;
  std::size_t at = 0;
  // Finds the level numbers 01 and 05, which stand after a space. Nothing else in these texts has
  // a space before a zero: the byte count in the heading does not start with 0, and the pictures
  // are X(1).
  while ((at = text.find(" 0", at)) != std::string::npos) {
    // Steps over the space and the two digits, then over the padding. The name ends at a space, or
    // at the period that follows directly on the 01 item.
    const std::size_t begin = text.find_first_not_of(' ', at + 3);
    found.push_back(text.substr(begin, text.find_first_of(" .", begin) - begin));
    at = begin;
  }
  return found;
}

TEST(CopybookWriter, MakesNamesCobolWordsUniqueAndShort) {
  // The steps show in the rows: other characters become single hyphens and are trimmed at the
  // ends, "12" without a letter gets FIELD- before it, while "2nd" has one and stays 2ND. A
  // reserved word gets -FIELD behind it, and a name with nothing left takes its position from 1,
  // as "_-_" gives FIELD-1.
  const struct {
    std::string output;
    // Uniqueness counts the 01 item too, so a column "a.dat" in the output a.dat becomes A-DAT-2.
    // The added number has to fit in 30 characters: the second long name is cut from ...OF-FOR to
    // ...OF-F before -2 is put on.
    std::vector<std::string> names;
    std::vector<std::string> written;  // the 01 item's, then the items'
  } rows[] = {
      {"2024-feed.txt",
       {"cust_id", "Cust Name", "  e-mail  "},
       {"KOLVO-2024-FEED-TXT", "CUST-ID", "CUST-NAME", "E-MAIL"}},
      {"C:\\data\\x.dat",
       {"", "", "12", "2nd", "-7"},
       {"X-DAT", "FIELD-1", "FIELD-2", "FIELD-12", "2ND", "FIELD-7"}},
      {"file",
       {"date", "time", "value", "filler", "status", "accept", "zeros", "color"},
       {"FILE-RECORD", "DATE-FIELD", "TIME-FIELD", "VALUE-FIELD", "FILLER-FIELD", "STATUS-FIELD",
        "ACCEPT-FIELD", "ZEROS-FIELD", "COLOR-FIELD"}},
      {"a.dat",
       {"id", "ID", "id", "a.dat", "ID-2"},
       {"A-DAT", "ID-FIELD", "ID-FIELD-2", "ID-FIELD-3", "A-DAT-2", "ID-2"}},
      {"...", {"_-_", "\xC3\xA9t\xC3\xA9"}, {"KOLVO-RECORD", "FIELD-1", "T"}},
      {"r",
       {"a_very_long_column_name_of_forty_bytes_xx", "a_very_long_column_name_of_forty_bytes_yy"},
       {"R", "A-VERY-LONG-COLUMN-NAME-OF-FOR", "A-VERY-LONG-COLUMN-NAME-OF-F-2"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(namesWritten(row.output, row.names), row.written) << row.output;
  }
}

// Every line of a written copybook keeps to columns 1-72.
void expectWithin72(const std::string& text) {
  // Sequence numbers aside, a fixed-form reader ignores what stands after column 72, so a longer
  // line would lose its end when read back. The newline is not counted.
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    EXPECT_LE(end - begin, 72u) << text.substr(begin, end - begin);
    begin = end + 1;
  }
}

TEST(CopybookWriter, WrittenAndReadBackGivesTheSameColumns) {
  std::string longSeparator;
  // 150 bytes with a quote at every seventh place, from the fourth on. A quote is doubled inside a
  // literal, so the written form is longer than the bytes it stands for and has to be broken over
  // several lines, with quotes near some of the breaks.
  for (int i = 0; i < 150; ++i) longSeparator += static_cast<char>(i % 7 == 3 ? '"' : 'a' + i % 26);
  // The other rows press on the same point: 61 quotes take 122 characters when doubled, 40 bytes
  // of 0x01 and one 0xFF have to be written in hexadecimal, and a column of 65535 bytes comes
  // close to the longest picture the reader takes.
  const struct {
    std::vector<Column> columns;
    std::string separator;
  } rows[] = {
      {{{"id", 5, "", false}, {"amount", 9, "S9(7)V99", false}, {"qty", 5, "9(5)", false}}, ""},
      {{{"name", 20, "", true}, {"n", 4, "S9(3) SIGN LEADING SEPARATE", false}}, ","},
      {{{"a", 1, "", false}, {"b", 65535, "", false}}, "\"\""},
      {{{"a", 3, "", false}, {"b", 2, "", false}, {"c", 1, "", false}}, longSeparator},
      {{{"a", 3, "", false}, {"b", 2, "", false}}, std::string(61, '"')},
      {{{"a", 3, "", false}, {"b", 2, "", false}}, "\t"},
      {{{"a", 3, "", false}, {"b", 2, "", false}}, std::string(40, '\x01') + "\xFF"},
  };
  for (const auto& row : rows) {
    const std::string text = write("round.dat", row.columns, row.separator);
    expectWithin72(text);
    ASSERT_TRUE(read(text)) << text << copybook.message;
    // The named columns in order, and every other byte the separator's.
    std::string fillers;
    std::size_t named = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < copybook.columnCount; ++i) {
      const CopybookColumn& c = copybook.columns[i];
      // The columns have to lie end to end, with no gap and no overlap: each one starts at the sum
      // of the lengths before it.
      EXPECT_EQ(c.start, start);
      start += c.length;
      if (c.isFiller) {
        fillers.append(kolvo::copybookText(copybook, c.constantOffset),
                       static_cast<std::size_t>(c.length));
        continue;
      }
      // Stops before the index below goes past the expected columns, should the reader find more
      // named items than were written.
      ASSERT_LT(named, row.columns.size());
      const Column& expected = row.columns[named++];
      EXPECT_EQ(c.length, expected.length);
      EXPECT_EQ(c.rightAligned, expected.right);
      const std::string picture(kolvo::copybookText(copybook, c.pictureOffset),
                                static_cast<std::size_t>(c.pictureLength));
      EXPECT_EQ(picture, expected.picture.empty() ? "X(" + std::to_string(expected.length) + ")"
                                                  : expected.picture);
    }
    EXPECT_EQ(named, row.columns.size());
    std::string separators;
    // A separator stands between columns and not after the last, so three columns give two copies
    // of it.
    for (std::size_t i = 1; i < row.columns.size(); ++i) separators += row.separator;
    EXPECT_EQ(fillers, separators) << text;
  }
}

// A held copybook's constant bytes come back as FILLER items where they stood: SPACES or ZEROS when
// they are all spaces or zeros, else a literal for each run of printable ASCII (at most 160 bytes
// an item), hexadecimal for the other bytes. Read back,
// the record has the same bytes in the same places.
TEST(CopybookWriter, WritesFillerColumnsWhereTheyStand) {
  // 171 bytes, which is over the 160 an item holds, so it is split into X(160) and X(11). The
  // quote at the end is doubled in the literal but counts as one byte of the 11.
  const std::string tail = std::string(170, 'x') + "\"";
  const struct {
    // Here the bytes around the fields are columns of their own and the separator is empty, unlike
    // in the round-trip test. An empty string stands for a place without a FILLER.
    std::vector<std::string> fillers;  // before the first column, then after each of two
    std::string text;                  // the items written; empty: not compared
    // For rows whose full text would be long. The 20 bytes of 0x01, for example, have to appear as
    // a 16-byte and a 4-byte hexadecimal item, and " 0" as a literal, since it is neither all
    // spaces nor all zeros.
    std::vector<std::string> within;   // texts the copybook holds
  } rows[] = {
      {{"HD", "", "\r\n!"},
       "           05  FILLER                         PIC X(2) VALUE \"HD\".\n"
       "           05  ID-FIELD                       PIC X(3).\n"
       "           05  AMOUNT                         PIC S9(3) SIGN LEADING.\n"
       "           05  FILLER                         PIC X(2) VALUE X\"0D0A\".\n"
       "           05  FILLER                         PIC X(1) VALUE \"!\".\n",
       {}},
      {{"", "a\"b", ""},
       "           05  ID-FIELD                       PIC X(3).\n"
       "           05  FILLER                         PIC X(3) VALUE \"a\"\"b\".\n"
       "           05  AMOUNT                         PIC S9(3) SIGN LEADING.\n",
       {}},
      {{"", "", tail}, "", {"PIC X(160) VALUE", "PIC X(11) VALUE"}},
      {{std::string(20, '\x01'), " ", "\xFF"},
       "",
       {"PIC X(16) VALUE\n                   X\"01010101010101010101010101010101\".",
        "PIC X(4) VALUE\n                   X\"01010101\".", "PIC X(1) VALUE SPACES.",
        "PIC X(1) VALUE X\"FF\"."}},
      {{std::string(500, ' '), "000", " 0"},
       "",
       {"PIC X(500) VALUE SPACES.", "PIC X(3) VALUE ZEROS.", "PIC X(2) VALUE \" 0\"."}},
  };
  for (const auto& row : rows) {
    // Named strings and not temporaries, because the WrittenColumn entries keep pointers to their
    // characters until the writer has run.
    const std::string id = "id", amount = "amount", picture = "S9(3) SIGN LEADING";
    // Five places in record order: the fillers at 0, 2 and 4, the named columns at 1 and 3, each
    // of these 3 bytes wide.
    std::vector<WrittenColumn> written(5);
    for (int i = 0; i < 3; ++i) {
      written[static_cast<std::size_t>(2 * i)].isFiller = true;
      written[static_cast<std::size_t>(2 * i)].fillerBytes = row.fillers[i].data();
      written[static_cast<std::size_t>(2 * i)].length = static_cast<int32_t>(row.fillers[i].size());
    }
    written[1].name = id.data();
    written[1].nameLength = 2;
    written[1].length = 3;
    written[3].name = amount.data();
    written[3].nameLength = 6;
    written[3].length = 3;
    written[3].picture = picture.data();
    written[3].pictureLength = static_cast<int32_t>(picture.size());
    // A FILLER of no bytes is no item.
    std::vector<WrittenColumn> kept;
    for (const WrittenColumn& w : written)
      if (!w.isFiller || w.length > 0) kept.push_back(w);
    static char out[1 << 16];
    const int64_t length = kolvo::writeCopybook(
        "r", 1, kept.data(), static_cast<int32_t>(kept.size()), "", 0, out, sizeof out);
    ASSERT_GE(length, 0);
    const std::string text(out, static_cast<std::size_t>(length));
    expectWithin72(text);
    const std::size_t items = text.find("       01  R.\n");
    ASSERT_NE(items, std::string::npos) << text;
    // The heading counts the FILLER bytes in the record's length but not among the fields. In the
    // first row that is 6 + 2 + 0 + 3 = 11 bytes and 2 fields.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "      * R: " +
                  std::to_string(6 + row.fillers[0].size() + row.fillers[1].size() +
                                 row.fillers[2].size()) +
                  " bytes, 2 fields.\n");
    if (!row.text.empty()) {
      // The line of the 01 item is 14 characters with its newline, so the comparison starts at the
      // first 05 item.
      EXPECT_EQ(text.substr(items + 14), row.text);
    }
    for (const std::string& part : row.within)
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    ASSERT_TRUE(read(text)) << text << copybook.message;
    ASSERT_EQ(copybook.namedCount, 2) << text;
    // Rebuilds the record as a picture of its bytes, with '#' for each byte an input field fills.
    // The first row gives HD, six '#', then CR, LF and '!', so a constant that moved or was padded
    // shows at once.
    std::string record;
    for (int32_t i = 0; i < copybook.columnCount; ++i) {
      const CopybookColumn& c = copybook.columns[i];
      record += c.isFiller ? std::string(kolvo::copybookText(copybook, c.constantOffset),
                                         static_cast<std::size_t>(c.length))
                           : std::string(static_cast<std::size_t>(c.length), '#');
    }
    EXPECT_EQ(record, row.fillers[0] + "###" + row.fillers[1] + "###" + row.fillers[2]) << text;
  }
}

// The line of the one 05 item already takes most of the 64 bytes, so it cannot fit together with
// the heading and the 01 line. The writer has to answer -1, the negative length that write()
// checks for.
TEST(CopybookWriter, RefusesWhatDoesNotFit) {
  WrittenColumn column;
  column.name = "a";
  column.nameLength = 1;
  column.length = 1;
  char out[64];
  EXPECT_EQ(kolvo::writeCopybook("r", 1, &column, 1, "", 0, out, sizeof out), -1);
}

}  // namespace
