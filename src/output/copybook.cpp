// COBOL copybooks: the source forms into one text, its words and literals, the entries of the
// first 01 item, their sizes and occurrences laid out as columns; and the writer of a copybook of
// an output.
#include "output/copybook.h"

#include <cstring>
#include <initializer_list>

#include "console/console.h"

namespace kolvo {

namespace {

// Lines that nextLine has delivered hold no tabs, since it expands them, but the picture texts
// given to writeCopybook pass through here too, so both kinds of blank count.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
// The cast to unsigned makes bytes below '0' wrap to large values, so one comparison bounds both
// ends: '/' gives 255 and '9' gives 9.
bool isDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// Only ASCII letters change, whatever the locale is. Bytes of 0x80 and above pass through as they
// are, so UTF-8 text keeps its bytes.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isQuote(char c) {
  return c == '"' || c == '\'';
}

// The word (bytes, length) is name, in any case; name is upper case.
bool isWord(const char* bytes, int32_t length, const char* name) {
  // The test for a zero byte stops the loop when the word is longer than name: PICT against PIC
  // fails at the fourth byte instead of reading beyond the name's end.
  for (int32_t i = 0; i < length; ++i) {
    if (name[i] == '\0' || upper(bytes[i]) != name[i]) return false;
  }
  // A word that is only the start of name, such as PI for PIC, gets through the loop and is turned
  // down here.
  return name[length] == '\0';
}

// ---- Lines -------------------------------------------------------------------------------------

constexpr int32_t maxLineColumns = 65536;  // columns of a line, tabs expanded
// Both directions use this column: joinLines cuts fixed-form lines here, and the writer wraps its
// clauses and ends the pieces of a continued literal here.
constexpr int32_t fixedTextEnd = 72;       // the last column of a fixed-form line's text

// One physical line at a time, its tabs expanded to columns of eight, without its line end.
struct LineReader {
  // The text belongs to the caller and need not end in a zero byte; length bounds each read of it.
  const char* bytes = nullptr;
  int32_t length = 0;
  int32_t at = 0;
  int32_t number = 0;
  char line[maxLineColumns];
  int32_t columns = 0;
  bool tooLong = false;
};
// There is one reader for the whole file, static because its line buffer is large. decideFreeForm,
// joinLines and looksLikeCopybook each start it anew with startLines, so a pass over lines cannot
// be nested in another.
LineReader lines;

// Sets the reader before the first line, so the same text can be gone over again: readCopybook
// passes over it once to decide the form and once to join it. The columns of the previous line
// stay as they are until nextLine.
void startLines(const char* bytes, int32_t length) {
  lines.bytes = bytes;
  lines.length = length;
  lines.at = 0;
  lines.number = 0;
  // A UTF-8 byte order mark is stepped over. Left in, its three bytes would count as columns 1 to
  // 3 and make a fixed-form first line look free, besides shifting its indicator away from column
  // 7.
  if (length >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    lines.at = 3;
}

// False at the end of the text, else the next line is in lines.line with lines.columns saying how
// much of it counts; bytes beyond that are left from earlier lines. A last line without a line end
// is delivered as well, while a text that ends in a line end gives no empty line after it.
bool nextLine() {
  if (lines.at >= lines.length) return false;
  ++lines.number;
  lines.columns = 0;
  lines.tooLong = false;
  while (lines.at < lines.length && lines.bytes[lines.at] != '\n') {
    const char c = lines.bytes[lines.at++];
    // stop is the column count after this character. A tab goes to the next multiple of eight:
    // with 3 columns filled it gives (3 / 8 + 1) * 8 = 8, so five spaces are put in, and with 8
    // filled it gives 16.
    const int32_t stop = c == '\t' ? (lines.columns / 8 + 1) * 8 : lines.columns + 1;
    if (stop > maxLineColumns) {
      // The rest of the line is still consumed, so that the next call begins at a real line start;
      // the caller decides what a line that is too long means.
      lines.tooLong = true;
      continue;
    }
    while (lines.columns < stop) lines.line[lines.columns++] = c == '\t' ? ' ' : c;
  }
  if (lines.at < lines.length) ++lines.at;  // the \n
  // Only a carriage return right at the line's end goes, so files with either kind of line end
  // give the same columns.
  if (lines.columns > 0 && lines.line[lines.columns - 1] == '\r') --lines.columns;
  return true;
}

bool lineIsBlank() {
  for (int32_t i = 0; i < lines.columns; ++i) {
    if (!isBlank(lines.line[i])) return false;
  }
  return true;
}

// The first column from from on that is not blank, or end when there is none; callers compare the
// result with end to tell an empty stretch. Columns are counted from 0 here, so column 8 of the
// fixed form is index 7.
int32_t firstNonBlank(int32_t from, int32_t end) {
  while (from < end && isBlank(lines.line[from])) ++from;
  return from;
}

bool isIndicator(char c) {
  return c == ' ' || c == '*' || c == '/' || c == '-' || c == 'D' || c == 'd';
}

// What a line shows of the form: fixed form takes columns 1-6 all spaces or none, and an
// indicator in column 7.
bool showsFreeForm() {
  // A blank line fits either form, so it shows nothing.
  if (lineIsBlank()) return false;
  bool space = false;
  bool other = false;
  // A line shorter than six columns counts as filled up with spaces. "01 REC." has both kinds in
  // its first six columns and shows free form; "000100 01 REC." has six digits and then a space in
  // column 7, and does not.
  for (int32_t i = 0; i < 6; ++i) {
    if (i >= lines.columns || lines.line[i] == ' ')
      space = true;
    else
      other = true;
  }
  if (space && other) return true;
  // With the first six columns uniform, column 7 decides: six spaces followed by 01 put a 0 there,
  // which is no indicator, so the line is free form.
  return lines.columns > 6 && !isIndicator(lines.line[6]);
}

enum class Directive : uint8_t { None, Other, Free, Fixed };

// A compiler directive line: >> first, SOURCE [FORMAT] [IS] FREE|FIXED to change the form.
Directive directiveOf() {
  // The >> may stand in any column, and it is looked for before the form is known to apply, so a
  // directive is recognised in fixed and free form alike.
  int32_t i = firstNonBlank(0, lines.columns);
  if (i + 1 >= lines.columns || lines.line[i] != '>' || lines.line[i + 1] != '>')
    return Directive::None;
  i += 2;
  const char* words[6];
  int32_t lengths[6];
  int32_t count = 0;
  // Six words are more than the longest wanted form takes: SOURCE FORMAT IS FREE is four. The
  // words point into lines.line and are good only until the next nextLine.
  while (count < 6) {
    i = firstNonBlank(i, lines.columns);
    if (i == lines.columns) break;
    const int32_t start = i;
    while (i < lines.columns && !isBlank(lines.line[i])) ++i;
    words[count] = lines.line + start;
    lengths[count++] = i - start;
  }
  if (count < 2 || !isWord(words[0], lengths[0], "SOURCE")) return Directive::Other;
  // Only the first and the last word are looked at, so FORMAT and IS may be there or not. A SOURCE
  // line with some other last word is a directive that changes nothing.
  const int32_t last = count - 1;
  if (isWord(words[last], lengths[last], "FREE")) return Directive::Free;
  if (isWord(words[last], lengths[last], "FIXED")) return Directive::Fixed;
  return Directive::Other;
}

// The first line that shows free form, or the first directive, ends the search. A text that shows
// neither is read as fixed form. It runs over the shared line reader, so joinLines has to start
// the lines again afterwards.
bool decideFreeForm(const char* bytes, int32_t length) {
  startLines(bytes, length);
  while (nextLine()) {
    if (directiveOf() != Directive::None) return false;  // the directive decides from there on
    if (showsFreeForm()) return true;
  }
  return false;
}

// ---- Messages ----------------------------------------------------------------------------------

struct Message {
  // out has room for copybookMessageSize bytes. used stays below that size, with the zero byte at
  // out[used] after each addition, so a message is a valid string whenever its building stops.
  char* out = nullptr;
  std::size_t used = 0;
};

void add(Message* m, const char* text, std::size_t length) {
  // Nothing more fits once only the zero byte's place is left; the test also keeps the subtraction
  // below from wrapping, as the sizes are unsigned. Text that is too long is cut to the room and
  // is no failure.
  if (m->used + 1 >= copybookMessageSize) return;
  const std::size_t room = copybookMessageSize - 1 - m->used;
  const std::size_t n = length < room ? length : room;
  std::memcpy(m->out + m->used, text, n);
  m->used += n;
  m->out[m->used] = '\0';
}
void add(Message* m, const char* text) {
  add(m, text, std::strlen(text));
}
// For bytes that come from the copybook or its path, which go through visibleText instead of being
// copied as they stand. The length is given because words of the reader's text do not end in a
// zero byte.
void addVisible(Message* m, const char* bytes, int32_t length) {
  if (m->used + 1 >= copybookMessageSize) return;
  m->used += visibleText(bytes, static_cast<std::size_t>(length), m->out + m->used,
                         copybookMessageSize - 1 - m->used);
  m->out[m->used] = '\0';
}
void addNumber(Message* m, int64_t number) {
  char digits[24];
  int count = 0;
  uint64_t magnitude = static_cast<uint64_t>(number < 0 ? -number : number);
  // The digits come out lowest first and are then added from the back. The loop body runs at least
  // once, so 0 is written as "0".
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) add(m, "-");
  while (count > 0) add(m, &digits[--count], 1);
}

// ---- The reader's state ------------------------------------------------------------------------

// The copybook's text, its lines joined: one space between two lines, none where a line continues
// the one before; segments say where each line's text begins.
constexpr int32_t textCapacity = 2 * maxCopybookSize;
constexpr int32_t maxSegments = 65536;
// Offsets never fall from one segment to the next. Two may be equal, when a line held only a
// comment; lineAt then takes the later one, whose text really stands there.
struct Segment {
  int32_t offset;
  int32_t line;
};

// The state of one read, shared by the functions from joinLines to layOut. path and copybook point
// to the caller's objects, and style is handed to writeNumber for FILLER constants. Tokens and
// entries refer to text by offset, so it must not change after joinLines.
struct Reader {
  const char* path = nullptr;
  Copybook* copybook = nullptr;
  NumberStyle style;
  char text[textCapacity];
  int32_t textLength = 0;
  Segment segments[maxSegments];
  int32_t segmentCount = 0;
  bool refused = false;
};
Reader reader;

// Writes the common beginning of refusals and notes, so both show the path and the line in the
// same way, and returns the message for its caller to add to.
Message startMessage(char* out, int32_t line) {
  Message m{out, 0};
  out[0] = '\0';
  add(&m, "copybook ");
  addVisible(&m, reader.path, static_cast<int32_t>(std::strlen(reader.path)));
  add(&m, " line ");
  addNumber(&m, line);
  add(&m, ": ");
  return m;
}

// Starts the refusal's message; the caller adds what is wrong. Only the first refusal counts.
Message refusal(int32_t line) {
  if (reader.refused) {
    // Later refusals are built like the first one but into a buffer that nobody reads, so callers
    // need not ask whether a refusal has already been made.
    static char discarded[copybookMessageSize];
    return Message{discarded, 0};
  }
  reader.refused = true;
  return startMessage(reader.copybook->message, line);
}

// It returns false so that a failing function can end with "return refuse(...)", and the failure
// passes up through its callers to readCopybook.
bool refuse(int32_t line, const char* what) {
  Message m = refusal(line);
  add(&m, what);
  return false;
}
// "WORD<what>", the word as the copybook has it.
bool refuseWord(int32_t line, const char* word, int32_t length, const char* what) {
  Message m = refusal(line);
  addVisible(&m, word, length);
  add(&m, what);
  return false;
}

Message note(int32_t line) {
  Copybook& c = *reader.copybook;
  static char discarded[copybookMessageSize];
  // The count goes on past maxCopybookNotes while the texts beyond it go to the discarded buffer.
  // Whoever reads the notes therefore has to bound the index by the array's size and not by
  // noteCount alone.
  const int32_t index = c.noteCount++;
  return startMessage(index < maxCopybookNotes ? c.notes[index] : discarded, line);
}

// ---- The text ----------------------------------------------------------------------------------

bool appendText(const char* bytes, int32_t length) {
  // A piece is appended whole or not at all, and the caller refuses the copybook when it does not
  // fit.
  if (reader.textLength + length > textCapacity) return false;
  std::memcpy(reader.text + reader.textLength, bytes, static_cast<std::size_t>(length));
  reader.textLength += length;
  return true;
}

bool startSegment(int32_t line) {
  if (reader.segmentCount == maxSegments) return false;
  // Called after the joining space is appended and before the line's own text, so the offset is
  // that of the line's first byte. For a continuation line that can be the middle of a word or a
  // literal.
  reader.segments[reader.segmentCount++] = {reader.textLength, line};
  return true;
}

// Joins the lines of the copybook into reader.text, comments and sequence areas left out.
bool joinLines(const char* bytes, int32_t length) {
  bool freeForm = decideFreeForm(bytes, length);
  startLines(bytes, length);
  reader.textLength = 0;
  reader.segmentCount = 0;
  // The literal's state lasts over line ends: quote is the character that closes it, and
  // literalLine is where it was opened, which is the line a refusal names when no closing quote
  // comes.
  bool inLiteral = false;
  char quote = 0;
  int32_t literalLine = 0;
  bool anyText = false;
  while (nextLine()) {
    const int32_t line = lines.number;
    if (lines.tooLong) return refuse(line, "the line is longer than 65536 columns");
    const Directive directive = directiveOf();
    // Within an open literal a line that begins with >> is no directive. Outside one, a directive
    // may change the form for the lines after it, and its own text never reaches reader.text.
    if (directive != Directive::None && !inLiteral) {
      if (directive == Directive::Free) freeForm = true;
      if (directive == Directive::Fixed) freeForm = false;
      continue;
    }
    int32_t begin = 0;
    int32_t end = lines.columns;
    bool continues = false;
    if (freeForm) {
      if (lineIsBlank()) continue;
    } else {
      // A line too short to have a column 7 is taken to have a space there. Comment lines and
      // debugging lines (D) are passed over even between the parts of a continued literal.
      const char indicator = lines.columns > 6 ? lines.line[6] : ' ';
      if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd') continue;
      // Whatever stands beyond column 72 is dropped before the text is looked at, so an
      // identification area there never becomes a word.
      if (end > fixedTextEnd) end = fixedTextEnd;
      begin = firstNonBlank(7, end);
      if (begin >= end) continue;  // nothing in columns 8-72
      if (indicator == '-') {
        if (!anyText) return refuse(line, "a continuation line continues no line before it");
        continues = true;
        // The quote that reopens a continued literal belongs to the line's form and not to the
        // value, so it is stepped over and the text goes straight on. It must be the same
        // character as the one that opened the literal.
        if (inLiteral) {
          if (lines.line[begin] != quote)
            return refuse(line, "a continued literal goes on after a quote on the next line");
          ++begin;
        }
      } else if (indicator != ' ') {
        Message m = refusal(line);
        add(&m, "column 7 holds ");
        addVisible(&m, &lines.line[6], 1);
        add(&m, " - a fixed-form line has a space, *, /, - or D there");
        return false;
      }
    }
    if (inLiteral && !continues) return refuse(literalLine, "a literal has no closing quote");
    // The space keeps the last word of one line apart from the first of the next. A continuation
    // gets none: CUST- at a line's end and NAME on a line with - in column 7 become CUST-NAME.
    if (!continues && anyText && !appendText(" ", 1))
      return refuse(line, "the copybook's text is too long");
    if (!startSegment(line)) return refuse(line, "the copybook has more than 65536 lines of text");
    int32_t i = begin;
    for (; i < end; ++i) {
      const char c = lines.line[i];
      if (inLiteral) {
        if (c == quote) {
          // A doubled quote is copied as two bytes and the literal stays open. literalEnd and
          // makeConstant rely on finding the pair still doubled in the text.
          if (i + 1 < end && lines.line[i + 1] == quote) {
            if (!appendText(&lines.line[i], 2))
              return refuse(line, "the copybook's text is too long");
            ++i;
            continue;
          }
          inLiteral = false;
        }
      } else if (c == '*' && i + 1 < end && lines.line[i + 1] == '>') {
        break;
      } else if (isQuote(c)) {
        inLiteral = true;
        quote = c;
        literalLine = line;
      }
      if (!appendText(&c, 1)) return refuse(line, "the copybook's text is too long");
    }
    if (inLiteral) {
      // A literal left open at a line's end is refused at once in free form. In fixed form it may
      // go on, and the next line with text must then be a continuation.
      if (freeForm) return refuse(literalLine, "a literal has no closing quote");
      // A continued literal holds the spaces up to column 72.
      for (int32_t column = i; column < fixedTextEnd; ++column) {
        if (!appendText(" ", 1)) return refuse(line, "the copybook's text is too long");
      }
    } else {
      // Trailing blanks go now, so that a continued word joins without a gap. For a line that held
      // only a comment this also takes back the joining space put in before it.
      while (reader.textLength > 0 && isBlank(reader.text[reader.textLength - 1]))
        --reader.textLength;
    }
    anyText = true;
  }
  if (inLiteral) return refuse(literalLine, "a literal has no closing quote");
  return true;
}

// ---- Tokens ------------------------------------------------------------------------------------

enum class TokenKind : uint8_t { End, Word, Literal, Period };

// begin and length select the token's bytes in reader.text, and textOf gives a pointer that is not
// zero-terminated. A Word has at least one byte. An End token has length 0, so its kind must be
// checked before its text is read.
struct Token {
  TokenKind kind = TokenKind::End;
  int32_t begin = 0;  // in reader.text: the word, or the literal from its prefix or first quote
  int32_t length = 0;
  int32_t line = 0;
};

// at is the position after the last token read, which with peeked set is already beyond next.
// segment is lineAt's place in the segments. readCopybook sets all of it anew after the lines are
// joined.
struct Tokens {
  int32_t at = 0;
  int32_t segment = 0;
  bool peeked = false;
  Token next;
};
Tokens tokens;

// A comma or semicolon separates only when a blank or the text's end follows it, so one inside a
// word stays part of the word: "A, B" is two words and "A,B" is one. i must be below textLength.
bool separatorAt(int32_t i) {
  const char* text = reader.text;
  const int32_t n = reader.textLength;
  if (isBlank(text[i])) return true;
  return (text[i] == ',' || text[i] == ';') && (i + 1 == n || isBlank(text[i + 1]));
}

// The search goes on from the segment found last and never goes back, so offsets must be asked for
// in rising order, as readToken does. All tokens together then cost one walk over the segments.
int32_t lineAt(int32_t offset) {
  while (tokens.segment + 1 < reader.segmentCount &&
         reader.segments[tokens.segment + 1].offset <= offset)
    ++tokens.segment;
  return reader.segmentCount == 0 ? 1 : reader.segments[tokens.segment].line;
}

// The end of the literal whose opening quote is at i (after its closing quote).
int32_t literalEnd(int32_t i) {
  const char quote = reader.text[i++];
  while (i < reader.textLength) {
    if (reader.text[i] == quote) {
      // Two quotes in a row stand for one in the value and do not close the literal: from the
      // first quote of "A""B" the end found is after the sixth... byte, the last quote.
      if (i + 1 < reader.textLength && reader.text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return i;
}

Token readToken() {
  const char* text = reader.text;
  const int32_t n = reader.textLength;
  int32_t i = tokens.at;
  while (i < n && separatorAt(i)) ++i;
  Token token;
  token.begin = i;
  token.line = lineAt(i);
  // At the end of the text the position stays there, so further calls give End again.
  if (i == n) {
    tokens.at = i;
    return token;
  }
  // A period ends an entry only before a blank or the end of the text. The last one in "PIC 9(3)."
  // is a token, while the one in 12.5 stays in its word.
  if (text[i] == '.' && (i + 1 == n || isBlank(text[i + 1]))) {
    token.kind = TokenKind::Period;
    token.length = 1;
    tokens.at = i + 1;
    return token;
  }
  if (isQuote(text[i])) {
    token.kind = TokenKind::Literal;
    tokens.at = literalEnd(i);
    token.length = tokens.at - i;
    return token;
  }
  // The first byte is neither a separator nor a quote nor an ending period, so the word takes at
  // least that byte and each call moves on.
  int32_t j = i;
  while (j < n && !separatorAt(j) && !isQuote(text[j]) &&
         !(text[j] == '.' && (j + 1 == n || isBlank(text[j + 1]))))
    ++j;
  // X"41", N"..." and the like: a prefix of one or two letters, then the literal.
  if (j < n && isQuote(text[j]) && j - i <= 2 && isLetter(text[i]) &&
      (j - i == 1 || isLetter(text[i + 1]))) {
    // The token covers the prefix as well, and makeConstant looks for the quote to tell them
    // apart. A longer word right before a quote, such as VALUE"A", ends at the quote and the
    // literal is the next token.
    token.kind = TokenKind::Literal;
    tokens.at = literalEnd(j);
    token.length = tokens.at - i;
    return token;
  }
  token.kind = TokenKind::Word;
  token.length = j - i;
  tokens.at = j;
  return token;
}

// One token can be looked at in advance. It is kept until take removes it, so repeated peeks cost
// nothing and give the same token.
Token peek() {
  if (!tokens.peeked) {
    tokens.next = readToken();
    tokens.peeked = true;
  }
  return tokens.next;
}
Token take() {
  const Token token = peek();
  tokens.peeked = false;
  return token;
}

const char* textOf(const Token& token) {
  return reader.text + token.begin;
}
bool tokenIs(const Token& token, const char* name) {
  return token.kind == TokenKind::Word && isWord(textOf(token), token.length, name);
}
// For words that may be left out, such as IS or TIMES: the word is taken when it comes next, and
// otherwise nothing is consumed.
bool takeIf(const char* name) {
  if (!tokenIs(peek(), name)) return false;
  take();
  return true;
}

// ---- Clauses -----------------------------------------------------------------------------------

// The usages other than DISPLAY: every one is refused.
bool isOtherUsage(const Token& token) {
  if (token.kind != TokenKind::Word) return false;
  static const char* const usages[] = {"BINARY",
                                       "BINARY-CHAR",
                                       "BINARY-SHORT",
                                       "BINARY-LONG",
                                       "BINARY-DOUBLE",
                                       "BINARY-C-LONG",
                                       "PACKED-DECIMAL",
                                       "POINTER",
                                       "PROGRAM-POINTER",
                                       "FUNCTION-POINTER",
                                       "PROCEDURE-POINTER",
                                       "INDEX",
                                       "NATIONAL",
                                       "DISPLAY-1",
                                       "KANJI",
                                       "FLOAT-SHORT",
                                       "FLOAT-LONG",
                                       "FLOAT-EXTENDED",
                                       "FLOAT-DECIMAL-16",
                                       "FLOAT-DECIMAL-34",
                                       "FLOAT-BINARY-32",
                                       "FLOAT-BINARY-64",
                                       "FLOAT-BINARY-128",
                                       "OBJECT",
                                       "SIGNED-SHORT",
                                       "SIGNED-INT",
                                       "SIGNED-LONG",
                                       "UNSIGNED-SHORT",
                                       "UNSIGNED-INT",
                                       "UNSIGNED-LONG",
                                       "BIT"};
  const char* text = textOf(token);
  // COMP, COMPUTATIONAL and every COMP-n, COMPUTATIONAL-n, COMP-X.
  if (token.length >= 4 && isWord(text, 4, "COMP")) {
    // COMP alone or followed by a hyphen is a usage, and so is a word that begins with
    // COMPUTATIONAL. COMPANY is neither: its fifth byte is A and it is too short for the second
    // test.
    if (token.length == 4 || text[4] == '-') return true;
    if (token.length >= 13 && isWord(text, 13, "COMPUTATIONAL")) return true;
  }
  for (const char* usage : usages) {
    if (isWord(text, token.length, usage)) return true;
  }
  return false;
}

// A word that begins a clause, so that it is no item's name.
bool beginsClause(const Token& token) {
  if (token.kind != TokenKind::Word) return false;
  static const char* const words[] = {
      "PIC",        "PICTURE",   "USAGE",        "DISPLAY",  "SIGN",   "LEADING",     "TRAILING",
      "JUST",       "JUSTIFIED", "VALUE",        "VALUES",   "OCCURS", "REDEFINES",   "RENAMES",
      "BLANK",      "SYNC",      "SYNCHRONIZED", "EXTERNAL", "GLOBAL", "INDEXED",     "ASCENDING",
      "DESCENDING", "DEPENDING", "TYPEDEF",      "BASED",    "ANY",    "GROUP-USAGE", "IS"};
  for (const char* word : words) {
    if (isWord(textOf(token), token.length, word)) return true;
  }
  return isOtherUsage(token);
}

enum class ValueKind : uint8_t { None, Literal, AllLiteral, Spaces, Zeros, Number, Other };

constexpr int32_t maxEntries = 16384;
constexpr int32_t noEntry = -1;

// One item of the record. Other entries are referred to by their index in entries.list, with
// noEntry for none, and an entry always stands after its parent. readEntries fills the clauses and
// links, sizeEntries the sizes and the picture, and makeConstant the constant.
struct Entry {
  int32_t level = 0;
  int32_t line = 0;
  int32_t nameBegin = 0;  // in reader.text; nameLength 0: unnamed
  int32_t nameLength = 0;
  bool filler = false;
  Token picture;  // kind End: none
  bool signGiven = false;
  SignPlace signPlace = SignPlace::Trailing;
  bool signSeparate = false;
  bool justified = false;
  // Stays 1 without an OCCURS clause. occursGiven is kept apart because OCCURS 1 still gives the
  // column a numbered name.
  int32_t occurs = 1;
  bool occursGiven = false;
  // Read for named items as well, but only a FILLER's value is ever turned into bytes.
  ValueKind value = ValueKind::None;
  Token valueToken;
  // The structure: children in order.
  int32_t parent = noEntry;
  int32_t firstChild = noEntry;
  int32_t lastChild = noEntry;
  int32_t nextSibling = noEntry;
  // Sizes: one occurrence's bytes, and the columns and named columns of one occurrence.
  int64_t size = 0;
  int64_t columns = 0;
  int64_t named = 0;
  Picture read;
  int32_t pictureOffset = 0;  // the picture text with its SIGN words, in the pool
  int32_t pictureLength = 0;
  int32_t constantOffset = -1;  // a FILLER's bytes in the pool, made on its first occurrence
  int32_t rawBegin = 0;         // of them, those a hexadecimal literal gave
  int32_t rawLength = 0;
};

// Each entry is set whole (Entry{}) as it is read, so the list is left unconstructed: zero
// bytes of static storage rather than 2 MiB of initial values in the program's file.
struct Entries {
  Entries() {}
  union {
    Entry list[maxEntries];
  };
  int32_t count = 0;
};
Entries entries;

bool refuseClause(const Token& token, const char* what) {
  return refuseWord(token.line, textOf(token), token.length, what);
}

// clause is the PIC or PICTURE word, kept for the refusal's text and line. The characters are only
// remembered here; they are read in sizeEntries, when the sign clauses of the groups above can be
// applied.
bool takePicture(Entry* entry, const Token& clause) {
  takeIf("IS");
  const Token picture = take();
  if (picture.kind != TokenKind::Word)
    return refuseClause(clause, " is followed by the picture's characters");
  if (entry->picture.kind != TokenKind::End) return refuseClause(clause, " is given twice");
  entry->picture = picture;
  return true;
}

// place is the word LEADING or TRAILING, already checked by the caller. The clause is kept on
// groups too, since signClauseOf looks for it from the items below.
bool takeSignPlace(Entry* entry, const Token& place) {
  entry->signGiven = true;
  entry->signPlace = tokenIs(place, "LEADING") ? SignPlace::Leading : SignPlace::Trailing;
  if (takeIf("SEPARATE")) {
    entry->signSeparate = true;
    takeIf("CHARACTER");
  }
  return true;
}

bool takeValue(Entry* entry, const Token& clause) {
  takeIf("IS");
  takeIf("ARE");
  // ALL repeats a literal over the whole item. With a figurative constant it changes nothing, and
  // before a number it makes the value Other.
  const bool all = takeIf("ALL");
  const Token value = take();
  entry->valueToken = value;
  if (value.kind == TokenKind::Literal) {
    entry->value = all ? ValueKind::AllLiteral : ValueKind::Literal;
  } else if (value.kind == TokenKind::Word) {
    const char* text = textOf(value);
    if (tokenIs(value, "SPACE") || tokenIs(value, "SPACES")) {
      entry->value = ValueKind::Spaces;
    } else if (tokenIs(value, "ZERO") || tokenIs(value, "ZEROS") || tokenIs(value, "ZEROES")) {
      entry->value = ValueKind::Zeros;
    } else if (!all && (isDigit(text[0]) || text[0] == '+' || text[0] == '-' || text[0] == '.')) {
      // A word is taken for a number by its first byte alone; whether it is one, and fits the
      // picture, is left to writeNumber in makeConstant.
      entry->value = ValueKind::Number;
    } else {
      // No refusal yet, because an item that an input field fills does not use its VALUE.
      // makeConstant refuses this kind when the item is a FILLER.
      entry->value = ValueKind::Other;
    }
  } else {
    return refuseClause(clause, " is followed by a literal or a figurative constant");
  }
  return true;
}

// Names after KEY IS or INDEXED BY: words up to the next clause or the period.
void skipNames() {
  while (peek().kind == TokenKind::Word && !beginsClause(peek())) take();
}

bool takeOccurs(Entry* entry, const Token& clause) {
  const Token count = take();
  int64_t n = 0;
  bool digits = count.kind == TokenKind::Word && count.length > 0;
  for (int32_t i = 0; digits && i < count.length; ++i) {
    if (!isDigit(textOf(count)[i])) digits = false;
    // Digits are added only while n is below the largest record size, so a count of any length
    // cannot overflow, and the loop still checks that the rest are digits. Leading zeros do no
    // harm: 005 is 5.
    if (n < maxCopybookRecordSize) n = n * 10 + (textOf(count)[i] - '0');
  }
  if (!digits) return refuseClause(clause, " is followed by its count");
  if (n == 0) return refuse(count.line, "OCCURS 0: an item occurs at least once");
  if (tokenIs(peek(), "TO"))
    return refuse(peek().line, "OCCURS ... DEPENDING ON: only records of one length are written");
  entry->occursGiven = true;
  // A larger count is held at the largest record size so that it fits 32 bits. It is not accepted
  // that way: an item lays out at least one column per occurrence, and sizeEntries refuses so many
  // columns.
  entry->occurs = n > maxCopybookRecordSize ? maxCopybookRecordSize : static_cast<int32_t>(n);
  takeIf("TIMES");
  for (;;) {
    const Token next = peek();
    if (tokenIs(next, "DEPENDING"))
      return refuse(next.line, "OCCURS ... DEPENDING ON: only records of one length are written");
    // Keys and index names have no effect on the layout. They are passed over, and the loop allows
    // several such phrases in whatever order they come.
    if (tokenIs(next, "ASCENDING") || tokenIs(next, "DESCENDING")) {
      take();
      takeIf("KEY");
      takeIf("IS");
      skipNames();
    } else if (tokenIs(next, "INDEXED")) {
      take();
      takeIf("BY");
      skipNames();
    } else {
      return true;
    }
  }
}

// The clauses of an item of the record, up to its period.
bool takeClauses(Entry* entry) {
  // Clauses may come in any order. Each branch consumes its own words, so the next word taken
  // begins a clause again or is the period. A DISPLAY word needs no action, being the one usage
  // that is taken.
  for (;;) {
    const Token t = take();
    if (t.kind == TokenKind::Period) return true;
    if (t.kind == TokenKind::End) return refuse(entry->line, "the entry has no period at its end");
    if (t.kind == TokenKind::Literal) return refuseClause(t, ": a literal where a clause stands");
    if (tokenIs(t, "PIC") || tokenIs(t, "PICTURE")) {
      if (!takePicture(entry, t)) return false;
    } else if (tokenIs(t, "USAGE")) {
      takeIf("IS");
      const Token usage = take();
      if (!tokenIs(usage, "DISPLAY")) {
        if (usage.kind != TokenKind::Word) return refuseClause(t, " is followed by a usage");
        return refuseClause(usage, ": only display items are written");
      }
    } else if (tokenIs(t, "DISPLAY")) {
    } else if (isOtherUsage(t)) {
      return refuseClause(t, ": only display items are written");
    } else if (tokenIs(t, "SIGN")) {
      takeIf("IS");
      const Token place = take();
      if (!tokenIs(place, "LEADING") && !tokenIs(place, "TRAILING"))
        return refuseClause(t, " is followed by LEADING or TRAILING");
      takeSignPlace(entry, place);
    } else if (tokenIs(t, "LEADING") || tokenIs(t, "TRAILING")) {
      takeSignPlace(entry, t);
    } else if (tokenIs(t, "JUST") || tokenIs(t, "JUSTIFIED")) {
      takeIf("RIGHT");
      entry->justified = true;
    } else if (tokenIs(t, "VALUE") || tokenIs(t, "VALUES")) {
      if (!takeValue(entry, t)) return false;
    } else if (tokenIs(t, "OCCURS")) {
      if (!takeOccurs(entry, t)) return false;
    } else if (tokenIs(t, "REDEFINES")) {
      return refuseClause(t, ": only items of bytes of their own are written");
    } else if (tokenIs(t, "BLANK")) {
      return refuse(t.line, "BLANK WHEN ZERO: numbers are written with their digits");
    } else {
      // Clauses that are known but not supported, such as SYNC or EXTERNAL, end here as well.
      // Refusing them means a copybook never gives a layout with a clause silently ignored.
      return refuseClause(t, ": not a clause of a display item this reader takes");
    }
  }
}

// Passes over an entry that is not part of the record, up to its period.
bool skipEntry(int32_t line) {
  for (;;) {
    const Token t = take();
    if (t.kind == TokenKind::Period) return true;
    if (t.kind == TokenKind::End) return refuse(line, "the entry has no period at its end");
  }
}

// The level number of a token: 1 to 99 for one or two digits, else 0.
int32_t levelOf(const Token& token) {
  // Three digits or more are no level, so 005 gives 0, and so do 0 and 00. The caller tells a
  // number out of range such as 50 from a word that is no level by whether the result is 0.
  if (token.kind != TokenKind::Word || token.length < 1 || token.length > 2) return 0;
  const char* text = textOf(token);
  int32_t level = 0;
  for (int32_t i = 0; i < token.length; ++i) {
    if (!isDigit(text[i])) return 0;
    level = level * 10 + (text[i] - '0');
  }
  return level;
}

bool validLevel(int32_t level) {
  return (level >= 1 && level <= 49) || level == 66 || level == 77 || level == 88;
}

// Reads the entries of the copybook; those of the first 01 item go into entries.
bool readEntries() {
  entries.count = 0;
  bool recordEnded = false;
  // Levels rise strictly from one stack entry to the next and are 1 to 49 for the items that get
  // here, so 50 places are enough.
  int32_t stack[50];  // the entries the next one may be under, by rising level
  int32_t depth = 0;
  for (;;) {
    const Token start = take();
    if (start.kind == TokenKind::End) return true;
    // The listing's page and space statements between entries lay out nothing.
    if (tokenIs(start, "EJECT") || tokenIs(start, "SKIP1") || tokenIs(start, "SKIP2") ||
        tokenIs(start, "SKIP3")) {
      if (peek().kind == TokenKind::Period) take();
      continue;
    }
    const int32_t level = levelOf(start);
    if (!validLevel(level)) {
      if (level != 0) {
        return refuseWord(start.line, textOf(start), start.length,
                          ": a level is 01 to 49, 66, 77 or 88");
      }
      if (start.kind == TokenKind::Period) return refuse(start.line, "a period without an entry");
      return refuseWord(start.line, textOf(start), start.length,
                        ": an entry begins with a level number");
    }
    if (level == 66)
      return refuse(start.line, "66 RENAMES: only items of bytes of their own are written");
    // A condition name takes no bytes, so the entry is passed over without a note and does not end
    // the record.
    if (level == 88) {
      if (!skipEntry(start.line)) return false;
      continue;
    }
    // The name is only peeked at until it is known to be one: a clause word has to stay for
    // takeClauses.
    Token name = peek();
    const bool named = name.kind == TokenKind::Word && !beginsClause(name);
    if (named) take();
    // Once recordEnded is set, the items below a left-out 01 come here too and are passed over
    // quietly; only the 01 or 77 entry itself gives a note.
    if (level == 77 || (level == 1 && entries.count > 0) || recordEnded) {
      if (level == 77 || level == 1) {
        Message m = note(start.line);
        add(&m, level == 77 ? "level 77 item " : "a second 01 item ");
        if (named)
          addVisible(&m, textOf(name), name.length);
        else
          add(&m, "FILLER");
        add(&m, level == 77 ? " is left out: it is no part of the record"
                            : " is left out: the record is the first 01 item");
      }
      if (entries.count > 0) recordEnded = true;  // a 77 before the record leaves it to come
      if (!skipEntry(start.line)) return false;
      continue;
    }
    if (level != 1 && entries.count == 0) {
      Message m = refusal(start.line);
      add(&m, "level ");
      addVisible(&m, textOf(start), start.length);
      add(&m, " comes before the record's 01 item");
      return false;
    }
    if (entries.count == maxEntries)
      return refuse(start.line, "the record has more than 16384 items");
    const int32_t index = entries.count++;
    Entry& entry = entries.list[index];
    // The list is static and may hold an earlier copybook's entry in this place, so the whole
    // entry is set before any field is filled.
    entry = Entry{};
    entry.level = level;
    entry.line = start.line;
    if (named) {
      entry.nameBegin = name.begin;
      entry.nameLength = name.length;
      entry.filler = tokenIs(name, "FILLER");
    } else {
      entry.filler = true;
    }
    // Its place: under the nearest entry of a lower level, beside one of the same.
    while (depth > 0 && entries.list[stack[depth - 1]].level > level) --depth;
    if (index > 0) {
      if (depth > 0 && entries.list[stack[depth - 1]].level == level) --depth;
      if (depth == 0) return refuse(start.line, "the record has a second item of level 01");
      const int32_t parent = stack[depth - 1];
      Entry& above = entries.list[parent];
      // Children of one group must share a level. After 01, 05 A and 10 A1, an item of level 07
      // closes A1 and falls under A, whose last child has level 10, so it is refused. Without this
      // test it would silently become a sibling of A1.
      if (above.firstChild != noEntry && entries.list[above.lastChild].level != level) {
        Message m = refusal(start.line);
        add(&m, "level ");
        addVisible(&m, textOf(start), start.length);
        add(&m, " is not the level of the items beside it");
        return false;
      }
      entry.parent = parent;
      if (above.firstChild == noEntry)
        above.firstChild = index;
      else
        entries.list[above.lastChild].nextSibling = index;
      above.lastChild = index;
    }
    // The entry goes on the stack before its clauses are read, and it becomes a group only when a
    // later entry is put under it. That is why a PICTURE on a group is found in sizeEntries and
    // not here.
    stack[depth++] = index;
    if (!takeClauses(&entry)) return false;
    if (index == 0 && entry.occursGiven)
      return refuse(entry.line, "OCCURS: the 01 item occurs once");
  }
}

// ---- Sizes -------------------------------------------------------------------------------------

bool poolAdd(const char* bytes, int32_t length, int32_t* offset) {
  Copybook& c = *reader.copybook;
  if (length > copybookPoolSize - c.poolUsed) return false;
  *offset = c.poolUsed;
  if (length > 0) std::memcpy(c.pool + c.poolUsed, bytes, static_cast<std::size_t>(length));
  c.poolUsed += length;
  return true;
}

// To be used together with entryNameLength, which gives 6 for the unnamed case: a name in
// reader.text has no zero byte after it.
const char* entryName(const Entry& entry) {
  return entry.nameLength > 0 ? reader.text + entry.nameBegin : "FILLER";
}
int32_t entryNameLength(const Entry& entry) {
  return entry.nameLength > 0 ? entry.nameLength : 6;
}

// The nearest sign clause of the entry or a group above it.
const Entry* signClauseOf(const Entry& entry) {
  for (const Entry* e = &entry; e != nullptr;
       e = e->parent == noEntry ? nullptr : &entries.list[e->parent]) {
    if (e->signGiven) return e;
  }
  return nullptr;
}

// An elementary item's picture, read with the sign clause that applies to it.
bool readEntryPicture(Entry* entry) {
  // Large enough for the longest case: a picture of 200 bytes, " SIGN TRAILING" of 14 and "
  // SEPARATE" of 9 come to 223.
  char text[256];
  int32_t length = 0;
  const Token& picture = entry->picture;
  if (picture.length > 200) {
    return refuseWord(picture.line, textOf(picture), picture.length,
                      ": a picture is at most 200 bytes");
  }
  for (int32_t i = 0; i < picture.length; ++i) text[length++] = upper(textOf(picture)[i]);
  const Entry* sign = signClauseOf(*entry);
  const bool hasS = length > 0 && text[0] == 'S';
  // A clause taken over from a group applies only to a picture that begins with S, so text and
  // unsigned numbers in the group are left alone. The item's own clause is always added, and
  // readPicture then judges the combination.
  if (sign != nullptr && (sign == entry || hasS)) {
    const char* words = sign->signPlace == SignPlace::Leading ? " SIGN LEADING" : " SIGN TRAILING";
    std::memcpy(text + length, words, std::strlen(words));
    length += static_cast<int32_t>(std::strlen(words));
    if (sign->signSeparate) {
      std::memcpy(text + length, " SEPARATE", 9);
      length += 9;
    }
  }
  Picture read;
  // The picture's size is not known in advance, so the first call passes 0. The mismatch it
  // reports comes with the size it found in read.size, and the second call passes that size back
  // to get the verdict on the picture itself.
  PictureVerdict verdict = readPicture(text, length, 0, &read);
  if (verdict == PictureVerdict::SizeMismatch)
    verdict = readPicture(text, length, read.size, &read);
  if (verdict != PictureVerdict::Read) {
    char why[copybookMessageSize];
    describePictureRefusal(verdict, read, text, length, 0, why, sizeof why);
    return refuse(picture.line, why);
  }
  if (entry->justified && read.kind != PictureKind::Text)
    return refuse(entry->line, "JUSTIFIED: only a text item is right-aligned");
  entry->read = read;
  entry->pictureLength = length;
  if (!poolAdd(text, length, &entry->pictureOffset))
    return refuse(entry->line, "the copybook's names and constants take more than 2 MiB");
  return true;
}

// Sums and products are held at one byte above the limit, which is enough to show later that they
// are too large. No operand exceeds about 2^26, so a product stays near 2^52 and never overflows
// 64 bits.
int64_t capped(int64_t value) {
  return value > maxCopybookRecordSize ? int64_t{maxCopybookRecordSize} + 1 : value;
}

// Sizes of every entry, children before their group (entries come in order, so from the end).
bool sizeEntries() {
  // A child's index is higher than its parent's, so going down the list meets the children first.
  // It also means that when several items are wrong, the one refused is the last of them in the
  // copybook.
  for (int32_t i = entries.count - 1; i >= 0; --i) {
    Entry& entry = entries.list[i];
    if (entry.firstChild == noEntry) {
      if (entry.picture.kind == TokenKind::End) {
        Message m = refusal(entry.line);
        addVisible(&m, entryName(entry), entryNameLength(entry));
        add(&m, " has no PICTURE");
        return false;
      }
      if (!readEntryPicture(&entry)) return false;
      entry.size = entry.read.size;
      entry.columns = 1;
      // A FILLER takes a column but no input field, so it does not count against the field limit.
      entry.named = entry.filler ? 0 : 1;
    } else {
      if (entry.picture.kind != TokenKind::End) {
        Message m = refusal(entry.picture.line);
        add(&m, "PICTURE on the group item ");
        addVisible(&m, entryName(entry), entryNameLength(entry));
        return false;
      }
      if (entry.justified)
        return refuse(entry.line, "JUSTIFIED: only a text item is right-aligned");
      int64_t size = 0;
      int64_t columns = 0;
      int64_t named = 0;
      for (int32_t child = entry.firstChild; child != noEntry;
           child = entries.list[child].nextSibling) {
        const Entry& c = entries.list[child];
        // The product is capped before the sum and the sum again after it. Two items of 10 bytes,
        // one with OCCURS 3, give 30 + 10 = 40.
        size = capped(size + capped(c.size * c.occurs));
        columns = capped(columns + capped(c.columns * c.occurs));
        named = capped(named + capped(c.named * c.occurs));
      }
      entry.size = size;
      entry.columns = columns;
      entry.named = named;
    }
  }
  const Entry& record = entries.list[0];
  if (record.size > maxCopybookRecordSize)
    return refuse(record.line, "the record is longer than 64 MiB");
  // These limits are what layOut depends on: it adds to the columns array and to the 32-bit start
  // position without testing either again.
  if (record.columns > maxCopybookColumns)
    return refuse(record.line, "the record has more than 4096 items laid out");
  if (record.named > maxFieldCount)
    return refuse(record.line,
                  "the record has more than 1024 named items - a record has at most 1024 fields");
  if (record.named == 0) return refuse(record.line, "the record has no item an input field fills");
  return true;
}

// ---- Columns -----------------------------------------------------------------------------------

// One byte more than any item holds, so that a literal too long for its item is seen to be.
constexpr int32_t maxLiteralLength = maxTextPictureSize + 1;

// A FILLER's bytes, made once for all its occurrences.
bool makeConstant(Entry* entry) {
  const int32_t size = entry->read.size;
  Copybook& c = *reader.copybook;
  if (size > copybookPoolSize - c.poolUsed)
    return refuse(entry->line, "the copybook's names and constants take more than 2 MiB");
  char* out = c.pool + c.poolUsed;
  const bool number = entry->read.kind == PictureKind::Number;
  const Token& value = entry->valueToken;
  const char* text = textOf(value);
  switch (entry->value) {
    case ValueKind::None:
    case ValueKind::Zeros:
      if (number) {
        // Zero goes through the number rule and not through a fill with '0', so that the picture's
        // sign and the style's sign form come out as they do for other numbers. A number item
        // without a VALUE gets the same bytes, a text item spaces.
        writeNumber(entry->read, reader.style, "0", 1, out);
      } else {
        std::memset(out, entry->value == ValueKind::None ? ' ' : '0',
                    static_cast<std::size_t>(size));
      }
      break;
    case ValueKind::Spaces:
      std::memset(out, ' ', static_cast<std::size_t>(size));
      break;
    case ValueKind::Number: {
      // A numeric VALUE on a text item is given the verdict NotANumber without a call, so both
      // cases share the refusal below.
      const NumberFit fit = number ? writeNumber(entry->read, reader.style, text, value.length, out)
                                   : NumberFit{NumberVerdict::NotANumber, 0};
      if (fit.verdict != NumberVerdict::Fits) {
        Message m = refusal(value.line);
        add(&m, "VALUE ");
        addVisible(&m, text, value.length);
        add(&m, " does not fit picture ");
        addVisible(&m, c.pool + entry->pictureOffset, entry->pictureLength);
        return false;
      }
      break;
    }
    case ValueKind::Literal:
    case ValueKind::AllLiteral: {
      if (number) {
        Message m = refusal(value.line);
        add(&m, "VALUE ");
        addVisible(&m, text, value.length);
        add(&m, ": a number item's VALUE is a number or ZERO");
        return false;
      }
      // The literal's bytes: quoted with its quotes doubled, or X"..." in hexadecimal digits.
      static char bytes[maxLiteralLength];
      int32_t count = 0;
      // The number of prefix bytes before the opening quote: 0 for "AB", 1 for X"41". The loop
      // needs no bound, because a Literal token always holds a quote.
      int32_t quote = 0;
      while (!isQuote(text[quote])) ++quote;
      const bool hex = quote == 1 && upper(text[0]) == 'X';
      if (quote > 0 && !hex) {
        return refuseWord(value.line, text, value.length,
                          ": only a literal in quotes or X\"...\" is a FILLER's VALUE");
      }
      const int32_t end = value.length - 1;  // the closing quote
      for (int32_t i = quote + 1; i < end && count < static_cast<int32_t>(sizeof bytes);) {
        if (hex) {
          auto digit = [](char d) {
            d = upper(d);
            return isDigit(d) ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
          };
          const int high = digit(text[i]);
          // An odd number of digits leaves no second digit for the last pair, so low becomes -1
          // and the literal is refused along with those holding other characters.
          const int low = i + 1 < end ? digit(text[i + 1]) : -1;
          if (high < 0 || low < 0) {
            return refuseWord(value.line, text, value.length,
                              ": a hexadecimal literal is pairs of hexadecimal digits");
          }
          bytes[count++] = static_cast<char>(high * 16 + low);
          i += 2;
        } else {
          bytes[count++] = text[i];
          // A doubled quote gives one byte and is stepped over as two. Only the kind that opened
          // the literal is doubled, so the ' in "it's" is an ordinary byte.
          i += text[i] == text[quote] ? 2 : 1;
        }
      }
      if (count == 0) return refuse(value.line, "VALUE: an empty literal");
      if (entry->value == ValueKind::AllLiteral) {
        // The literal is repeated and cut at the item's end: ALL "AB" in five bytes gives ABABA,
        // and a literal longer than the item gives its first bytes.
        for (int32_t i = 0; i < size; ++i) out[i] = bytes[i % count];
        if (hex) entry->rawLength = size;
      } else {
        if (count > size) {
          Message m = refusal(value.line);
          add(&m, "VALUE is ");
          addNumber(&m, count);
          add(&m, " bytes - the item is ");
          addNumber(&m, size);
          return false;
        }
        std::memset(out, ' ', static_cast<std::size_t>(size));
        // Shorter text stands at the left with spaces after it, or at the right for a JUSTIFIED
        // item.
        std::memcpy(out + (entry->justified ? size - count : 0), bytes,
                    static_cast<std::size_t>(count));
        if (hex) {
          // Only the bytes that came from hexadecimal digits are marked, not the padding. X"4142"
          // in a JUSTIFIED item of five bytes gives rawBegin 3 and rawLength 2.
          entry->rawBegin = entry->justified ? size - count : 0;
          entry->rawLength = count;
        }
      }
      break;
    }
    case ValueKind::Other: {
      Message m = refusal(value.line);
      add(&m, "VALUE ");
      addVisible(&m, text, value.length);
      add(&m, ": a FILLER's VALUE is a literal, a number, SPACES or ZEROS");
      return false;
    }
  }
  entry->constantOffset = c.poolUsed;
  c.poolUsed += size;
  return true;
}

// Where layOut stands: the next free byte of the record, and the occurrence numbers of the
// repeated items around the current one, as -2-3.
struct Placement {
  int32_t start = 0;
  char suffix[maxCopybookNameLength + 1];
  int32_t suffixLength = 0;
};

// Goes through the tree in record order and makes one column per occurrence of each elementary
// item. A group OCCURS 2 that holds B OCCURS 3 gives B-1-1, B-1-2, B-1-3, B-2-1 and so on. The
// recursion is as deep as the levels nest, at most 49.
bool layOut(int32_t index, Placement* at) {
  Entry& entry = entries.list[index];
  const int32_t suffixBefore = at->suffixLength;
  for (int32_t occurrence = 1; occurrence <= entry.occurs; ++occurrence) {
    // Each occurrence starts again from the suffix of the groups above; otherwise the numbers of
    // earlier occurrences would pile up.
    at->suffixLength = suffixBefore;
    if (entry.occursGiven) {
      char digits[16];
      int32_t n = 0;
      for (int32_t v = occurrence; v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
      if (at->suffixLength + n + 1 > maxCopybookNameLength)
        return refuse(entry.line,
                      "a column's name with its OCCURS numbers is longer than 127 bytes");
      at->suffix[at->suffixLength++] = '-';
      while (n > 0) at->suffix[at->suffixLength++] = digits[--n];
    }
    if (entry.firstChild != noEntry) {
      for (int32_t child = entry.firstChild; child != noEntry;
           child = entries.list[child].nextSibling) {
        if (!layOut(child, at)) return false;
      }
      continue;
    }
    Copybook& c = *reader.copybook;
    CopybookColumn& column = c.columns[c.columnCount++];
    column = CopybookColumn{};
    column.start = at->start;
    column.length = entry.read.size;
    column.picture = entry.read;
    column.pictureOffset = entry.pictureOffset;
    column.pictureLength = entry.pictureLength;
    column.rightAligned = entry.justified;
    column.isFiller = entry.filler;
    column.line = entry.line;
    // The start moves on before the FILLER branch, so fillers take up their bytes like named
    // items.
    at->start += column.length;
    if (entry.filler) {
      // The first occurrence makes the bytes and the later ones share the offset, so a FILLER
      // repeated a thousand times takes its size from the pool once.
      if (entry.constantOffset < 0 && !makeConstant(&entry)) return false;
      column.constantOffset = entry.constantOffset;
      column.rawBegin = entry.rawBegin;
      column.rawLength = entry.rawLength;
      continue;
    }
    ++c.namedCount;
    if (entry.nameLength + at->suffixLength > maxCopybookNameLength)
      return refuse(entry.line, "a column's name with its OCCURS numbers is longer than 127 bytes");
    if (copybookPoolSize - c.poolUsed < entry.nameLength + at->suffixLength)
      return refuse(entry.line, "the copybook's names and constants take more than 2 MiB");
    // The name is copied with its suffix into the pool, so the columns do not depend on
    // reader.text, which the next read overwrites.
    column.nameOffset = c.poolUsed;
    column.nameLength = entry.nameLength + at->suffixLength;
    std::memcpy(c.pool + c.poolUsed, reader.text + entry.nameBegin,
                static_cast<std::size_t>(entry.nameLength));
    std::memcpy(c.pool + c.poolUsed + entry.nameLength, at->suffix,
                static_cast<std::size_t>(at->suffixLength));
    c.poolUsed += column.nameLength;
  }
  at->suffixLength = suffixBefore;
  return true;
}

}  // namespace

// The first line that is no blank, directive or comment decides: it must begin with a level
// number. It needs no other state than the shared line reader and makes no message, so it can be
// asked before readCopybook is called.
bool looksLikeCopybook(const char* bytes, int32_t length) {
  startLines(bytes, length);
  while (nextLine()) {
    if (lineIsBlank() || directiveOf() != Directive::None) continue;
    const int32_t first = firstNonBlank(0, lines.columns);
    if (first + 1 < lines.columns && lines.line[first] == '*' && lines.line[first + 1] == '>')
      continue;
    if (lines.columns > 6 && (lines.line[6] == '*' || lines.line[6] == '/')) continue;
    // The first word at the line's start, or in column 8 after a sequence area.
    for (const int32_t from :
         {first, lines.columns > 7 && lines.line[6] == ' ' ? firstNonBlank(7, lines.columns)
                                                           : lines.columns}) {
      int32_t end = from;
      int32_t level = 0;
      // Up to three digits are taken so that a longer number is seen to be no level. For "000100
      // 01 REC." the first try finds 000 and fails, and the second, from column 8, finds 01 and
      // succeeds.
      while (end < lines.columns && isDigit(lines.line[end]) && end - from < 3) {
        level = level * 10 + (lines.line[end] - '0');
        ++end;
      }
      const int32_t digits = end - from;
      if (digits >= 1 && digits <= 2 && validLevel(level) &&
          (end == lines.columns || isBlank(lines.line[end]) || lines.line[end] == '.'))
        return true;
    }
    return false;
  }
  return false;
}

bool readCopybook(const char* bytes, int32_t length, const char* path, const NumberStyle& style,
                  Copybook* copybook) {
  // The read uses the file's static state throughout, so only one can run at a time. The steps
  // depend on each other in this order: join the lines, read the entries, size them from the last
  // to the first, then lay them out.
  reader.path = path;
  reader.copybook = copybook;
  reader.style = style;
  reader.refused = false;
  // The result is emptied first, so the same Copybook can be used again. After a false return only
  // message is meant to be read; the columns and the pool may be partly filled.
  copybook->columnCount = 0;
  copybook->namedCount = 0;
  copybook->recordLength = 0;
  copybook->recordNameOffset = 0;
  copybook->recordNameLength = 0;
  copybook->poolUsed = 0;
  copybook->noteCount = 0;
  copybook->message[0] = '\0';
  if (length > maxCopybookSize) return refuse(1, "a copybook is at most 1 MiB");
  if (!joinLines(bytes, length)) return false;
  // The token position and the segment cursor of an earlier copybook must go before the first
  // token is read, since lineAt only moves forward.
  tokens = Tokens{};
  if (!readEntries()) return false;
  if (entries.count == 0) {
    return refuse(reader.segmentCount > 0 ? reader.segments[0].line : 1,
                  "no 01 item: the record is the copybook's first 01 item");
  }
  if (!sizeEntries()) return false;
  const Entry& record = entries.list[0];
  if (!poolAdd(entryName(record), entryNameLength(record), &copybook->recordNameOffset))
    return refuse(record.line, "the copybook's names and constants take more than 2 MiB");
  copybook->recordNameLength = entryNameLength(record);
  Placement at;
  if (!layOut(0, &at)) return false;
  copybook->recordLength = at.start;
  return true;
}

// ---- The writer --------------------------------------------------------------------------------

namespace {

// COBOL's reserved words (the standard's and the common compilers' own, function names among
// them), sorted: a written name that is one takes -FIELD.
const char* const reservedWords[] = {
    "ABS",
    "ACCEPT",
    "ACCESS",
    "ACTIVE",
    "ACTIVE-CLASS",
    "ADD",
    "ADDRESS",
    "ADDRESS-OF",
    "ADVANCING",
    "AFTER",
    "ALIGNED",
    "ALL",
    "ALLOCATE",
    "ALPHABET",
    "ALPHABETIC",
    "ALPHABETIC-LOWER",
    "ALPHABETIC-UPPER",
    "ALPHANUMERIC",
    "ALPHANUMERIC-EDITED",
    "ALSO",
    "ALTER",
    "ALTERNATE",
    "AND",
    "ANY",
    "ANYCASE",
    "ARE",
    "AREA",
    "AREAS",
    "ARGUMENT",
    "ARGUMENT-NUMBER",
    "ARGUMENT-VALUE",
    "ARITHMETIC",
    "AS",
    "ASCENDING",
    "ASSIGN",
    "AT",
    "ATTRIBUTE",
    "AUTO",
    "AUTO-SKIP",
    "AUTOTERMINATE",
    "B-AND",
    "B-NOT",
    "B-OR",
    "B-XOR",
    "BACKGROUND-COLOR",
    "BACKGROUND-COLOUR",
    "BASED",
    "BEEP",
    "BEFORE",
    "BELL",
    "BINARY",
    "BINARY-CHAR",
    "BINARY-DOUBLE",
    "BINARY-LONG",
    "BINARY-SHORT",
    "BIT",
    "BLANK",
    "BLINK",
    "BLOCK",
    "BOOLEAN",
    "BOTTOM",
    "BY",
    "BYTE-LENGTH",
    "CALL",
    "CANCEL",
    "CAPACITY",
    "CD",
    "CENTER",
    "CF",
    "CH",
    "CHAIN",
    "CHAINING",
    "CHARACTER",
    "CHARACTERS",
    "CLASS",
    "CLASS-ID",
    "CLASSIFICATION",
    "CLOCK-UNITS",
    "CLOSE",
    "COBOL",
    "CODE",
    "CODE-SET",
    "COL",
    "COLLATING",
    "COLOR",
    "COLS",
    "COLUMN",
    "COLUMNS",
    "COMMA",
    "COMMAND-LINE",
    "COMMIT",
    "COMMON",
    "COMMUNICATION",
    "COMP",
    "COMP-1",
    "COMP-2",
    "COMP-3",
    "COMP-4",
    "COMP-5",
    "COMP-6",
    "COMP-X",
    "COMPUTATIONAL",
    "COMPUTATIONAL-1",
    "COMPUTATIONAL-2",
    "COMPUTATIONAL-3",
    "COMPUTATIONAL-4",
    "COMPUTATIONAL-5",
    "COMPUTATIONAL-6",
    "COMPUTATIONAL-X",
    "COMPUTE",
    "CONDITION",
    "CONFIGURATION",
    "CONSTANT",
    "CONTAINS",
    "CONTENT",
    "CONTINUE",
    "CONTROL",
    "CONTROLS",
    "CONVERSION",
    "CONVERTING",
    "COPY",
    "CORR",
    "CORRESPONDING",
    "COUNT",
    "CRT",
    "CRT-UNDER",
    "CURRENCY",
    "CURRENT-DATE",
    "CURSOR",
    "CYCLE",
    "DATA",
    "DATA-POINTER",
    "DATE",
    "DAY",
    "DAY-OF-WEEK",
    "DE",
    "DEBUGGING",
    "DECIMAL-POINT",
    "DECLARATIVES",
    "DEFAULT",
    "DELETE",
    "DELIMITED",
    "DELIMITER",
    "DEPENDING",
    "DESCENDING",
    "DESTINATION",
    "DETAIL",
    "DISABLE",
    "DISK",
    "DISPLAY",
    "DIVIDE",
    "DIVISION",
    "DOWN",
    "DUPLICATES",
    "DYNAMIC",
    "EBCDIC",
    "EC",
    "EGI",
    "ELSE",
    "EMI",
    "EMPTY-CHECK",
    "ENABLE",
    "END",
    "END-ACCEPT",
    "END-ADD",
    "END-CALL",
    "END-COMPUTE",
    "END-DELETE",
    "END-DISPLAY",
    "END-DIVIDE",
    "END-EVALUATE",
    "END-IF",
    "END-MULTIPLY",
    "END-OF-PAGE",
    "END-PERFORM",
    "END-READ",
    "END-RECEIVE",
    "END-RETURN",
    "END-REWRITE",
    "END-SEARCH",
    "END-START",
    "END-STRING",
    "END-SUBTRACT",
    "END-UNSTRING",
    "END-WRITE",
    "ENTRY",
    "ENTRY-CONVENTION",
    "ENVIRONMENT",
    "ENVIRONMENT-NAME",
    "ENVIRONMENT-VALUE",
    "EOL",
    "EOP",
    "EOS",
    "EQUAL",
    "EQUALS",
    "ERASE",
    "ERROR",
    "ESCAPE",
    "ESI",
    "EVALUATE",
    "EVENT",
    "EXCEPTION",
    "EXCEPTION-FILE",
    "EXCEPTION-OBJECT",
    "EXCEPTION-STATUS",
    "EXCLUSIVE",
    "EXIT",
    "EXPANDS",
    "EXTEND",
    "EXTERNAL",
    "FACTORY",
    "FALSE",
    "FD",
    "FIELD",
    "FILE",
    "FILE-CONTROL",
    "FILE-ID",
    "FILLER",
    "FINAL",
    "FIRST",
    "FIXED",
    "FLOAT",
    "FLOAT-EXTENDED",
    "FLOAT-LONG",
    "FLOAT-SHORT",
    "FOOTING",
    "FOR",
    "FOREGROUND-COLOR",
    "FOREGROUND-COLOUR",
    "FOREVER",
    "FORMAT",
    "FREE",
    "FROM",
    "FULL",
    "FUNCTION",
    "FUNCTION-ID",
    "FUNCTION-POINTER",
    "GENERATE",
    "GET",
    "GIVING",
    "GLOBAL",
    "GO",
    "GOBACK",
    "GREATER",
    "GROUP",
    "GROUP-USAGE",
    "HEADING",
    "HIGH-VALUE",
    "HIGH-VALUES",
    "HIGHLIGHT",
    "I-O",
    "I-O-CONTROL",
    "ID",
    "IDENTIFICATION",
    "IDENTIFIED",
    "IF",
    "IGNORING",
    "IN",
    "INDEX",
    "INDEXED",
    "INDICATE",
    "INHERITS",
    "INITIAL",
    "INITIALIZE",
    "INITIATE",
    "INPUT",
    "INPUT-OUTPUT",
    "INSPECT",
    "INTERFACE",
    "INTERFACE-ID",
    "INTO",
    "INTRINSIC",
    "INVALID",
    "INVOKE",
    "IS",
    "JSON",
    "JUST",
    "JUSTIFIED",
    "KEY",
    "KEYBOARD",
    "LABEL",
    "LAST",
    "LC_ALL",
    "LC_COLLATE",
    "LC_CTYPE",
    "LC_MESSAGES",
    "LC_MONETARY",
    "LC_NUMERIC",
    "LC_TIME",
    "LEADING",
    "LEFT",
    "LEFT-JUSTIFY",
    "LENGTH",
    "LENGTH-OF",
    "LESS",
    "LIMIT",
    "LIMITS",
    "LINAGE",
    "LINAGE-COUNTER",
    "LINE",
    "LINE-COUNTER",
    "LINES",
    "LINKAGE",
    "LOCAL-STORAGE",
    "LOCALE",
    "LOCK",
    "LOW-VALUE",
    "LOW-VALUES",
    "LOWLIGHT",
    "MANUAL",
    "MAX",
    "MEMORY",
    "MERGE",
    "MESSAGE",
    "METHOD",
    "METHOD-ID",
    "MIN",
    "MINUS",
    "MODE",
    "MODIFY",
    "MODULES",
    "MOVE",
    "MULTIPLE",
    "MULTIPLY",
    "NATIONAL",
    "NATIONAL-EDITED",
    "NATIVE",
    "NEGATIVE",
    "NESTED",
    "NEXT",
    "NO",
    "NORMAL",
    "NOT",
    "NULL",
    "NULLS",
    "NUMBER",
    "NUMBERS",
    "NUMERIC",
    "NUMERIC-EDITED",
    "OBJECT",
    "OBJECT-COMPUTER",
    "OBJECT-REFERENCE",
    "OCCURS",
    "OF",
    "OFF",
    "OMITTED",
    "ON",
    "ONLY",
    "OPEN",
    "OPTIONAL",
    "OPTIONS",
    "OR",
    "ORDER",
    "ORGANISATION",
    "ORGANIZATION",
    "OTHER",
    "OUTPUT",
    "OVERFLOW",
    "OVERRIDE",
    "PACKED-DECIMAL",
    "PADDING",
    "PAGE",
    "PAGE-COUNTER",
    "PARAGRAPH",
    "PARAMETER",
    "PERFORM",
    "PF",
    "PH",
    "PIC",
    "PICTURE",
    "PLUS",
    "POINTER",
    "POSITION",
    "POSITIVE",
    "PRESENT",
    "PREVIOUS",
    "PRINTING",
    "PRIORITY",
    "PROCEDURE",
    "PROCEDURE-POINTER",
    "PROCEDURES",
    "PROCEED",
    "PROCESS",
    "PROCESSING",
    "PROGRAM",
    "PROGRAM-ID",
    "PROGRAM-POINTER",
    "PROMPT",
    "PROPERTY",
    "PROTOTYPE",
    "PURGE",
    "QUEUE",
    "QUOTE",
    "QUOTES",
    "RAISE",
    "RAISING",
    "RANDOM",
    "RD",
    "READ",
    "RECEIVE",
    "RECORD",
    "RECORDING",
    "RECORDS",
    "RECURSIVE",
    "REDEFINES",
    "REEL",
    "REFERENCE",
    "REFERENCES",
    "RELATIVE",
    "RELEASE",
    "REMAINDER",
    "REMOVAL",
    "RENAMES",
    "REPLACE",
    "REPLACING",
    "REPORT",
    "REPORTING",
    "REPORTS",
    "REPOSITORY",
    "REQUIRED",
    "RERUN",
    "RESERVE",
    "RESET",
    "RESUME",
    "RETRY",
    "RETURN",
    "RETURN-CODE",
    "RETURNING",
    "REVERSE",
    "REVERSE-VIDEO",
    "REVERSED",
    "REWIND",
    "REWRITE",
    "RF",
    "RH",
    "RIGHT",
    "RIGHT-JUSTIFY",
    "ROLLBACK",
    "ROUNDED",
    "RUN",
    "SAME",
    "SCREEN",
    "SCROLL",
    "SD",
    "SEARCH",
    "SECONDS",
    "SECTION",
    "SECURE",
    "SECURITY",
    "SEGMENT",
    "SEGMENT-LIMIT",
    "SELECT",
    "SELF",
    "SEND",
    "SENTENCE",
    "SEPARATE",
    "SEQUENCE",
    "SEQUENTIAL",
    "SET",
    "SHARING",
    "SHIFT-IN",
    "SHIFT-OUT",
    "SIGN",
    "SIGNED",
    "SIGNED-INT",
    "SIGNED-LONG",
    "SIGNED-SHORT",
    "SIZE",
    "SORT",
    "SORT-MERGE",
    "SORT-RETURN",
    "SOURCE",
    "SOURCE-COMPUTER",
    "SOURCES",
    "SPACE",
    "SPACES",
    "SPECIAL-NAMES",
    "STANDARD",
    "STANDARD-1",
    "STANDARD-2",
    "START",
    "STATEMENT",
    "STATUS",
    "STEP",
    "STOP",
    "STRING",
    "STRONG",
    "SUB-QUEUE-1",
    "SUB-QUEUE-2",
    "SUB-QUEUE-3",
    "SUBTRACT",
    "SUM",
    "SUPER",
    "SUPPRESS",
    "SYMBOL",
    "SYMBOLIC",
    "SYNC",
    "SYNCHRONIZED",
    "SYSTEM-DEFAULT",
    "TABLE",
    "TALLY",
    "TALLYING",
    "TAPE",
    "TERMINAL",
    "TERMINATE",
    "TEST",
    "TEXT",
    "THAN",
    "THEN",
    "THROUGH",
    "THRU",
    "TIME",
    "TIME-OUT",
    "TIMEOUT",
    "TIMES",
    "TO",
    "TOP",
    "TRAILING",
    "TRANSFORM",
    "TRUE",
    "TYPE",
    "TYPEDEF",
    "UCS-4",
    "UNDERLINE",
    "UNIT",
    "UNIVERSAL",
    "UNLOCK",
    "UNSIGNED",
    "UNSIGNED-INT",
    "UNSIGNED-LONG",
    "UNSIGNED-SHORT",
    "UNSTRING",
    "UNTIL",
    "UP",
    "UPDATE",
    "UPON",
    "USAGE",
    "USE",
    "USER-DEFAULT",
    "USING",
    "UTF-16",
    "UTF-8",
    "VAL-STATUS",
    "VALID",
    "VALIDATE",
    "VALIDATE-STATUS",
    "VALUE",
    "VALUES",
    "VARYING",
    "WAIT",
    "WHEN",
    "WHEN-COMPILED",
    "WITH",
    "WORDS",
    "WORKING-STORAGE",
    "WRITE",
    "XML",
    "YYYYDDD",
    "YYYYMMDD",
    "ZERO",
    "ZEROES",
    "ZEROS",
};

// A binary search, so word must be in upper case and a word added to the list must go in its place
// by byte value. There - comes before digits and letters, and a word comes before longer ones that
// begin with it: COMP, COMP-1, COMPUTATIONAL.
bool isReserved(const char* word, int32_t length) {
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(sizeof reservedWords / sizeof reservedWords[0]);
  while (low < high) {
    const int32_t middle = (low + high) / 2;
    const char* candidate = reservedWords[middle];
    const int32_t candidateLength = static_cast<int32_t>(std::strlen(candidate));
    const int32_t common = length < candidateLength ? length : candidateLength;
    int order = std::memcmp(word, candidate, static_cast<std::size_t>(common));
    // When the common bytes are equal the shorter word comes first, which is the order of the
    // list.
    if (order == 0) order = length < candidateLength ? -1 : length > candidateLength ? 1 : 0;
    if (order == 0) return true;
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return false;
}

// The bytes have no zero byte after them, so length goes along wherever a name is compared or
// written.
struct Name {
  char bytes[maxCobolWordLength + 1];
  int32_t length = 0;
};

void appendName(Name* name, const char* text) {
  for (; *text != '\0' && name->length < maxCobolWordLength; ++text)
    name->bytes[name->length++] = *text;
}

void cutTrailingHyphens(Name* name) {
  while (name->length > 0 && name->bytes[name->length - 1] == '-') --name->length;
}

// A text as a COBOL word's bytes: letters in upper case and digits as they are, every run of
// other bytes one -, none at either end; at most maxCobolWordLength bytes when prefix is put
// before it.
void wordOf(const char* text, int32_t length, const char* prefix, Name* name) {
  name->length = 0;
  appendName(name, prefix);
  // A hyphen is only remembered until a letter or digit follows, so none is written at the start
  // or for a run at the end: "Total  amt (net)" becomes TOTAL-AMT-NET. After a prefix that ends in
  // - no second one is put.
  bool hyphen = false;
  for (int32_t i = 0; i < length && name->length < maxCobolWordLength; ++i) {
    const char c = text[i];
    if (isLetter(c) || isDigit(c)) {
      if (hyphen && name->length > 0 && name->bytes[name->length - 1] != '-') {
        name->bytes[name->length++] = '-';
        if (name->length == maxCobolWordLength) break;
      }
      hyphen = false;
      name->bytes[name->length++] = upper(c);
    } else {
      hyphen = true;
    }
  }
  // Needed when nothing followed the prefix, so that FIELD- alone becomes FIELD, and when the
  // length limit fell right after a hyphen.
  cutTrailingHyphens(name);
}

bool hasLetter(const Name& name) {
  for (int32_t i = 0; i < name.length; ++i) {
    if (isLetter(name.bytes[i])) return true;
  }
  return false;
}

// Puts suffix at the end, the name cut so that both fit.
void withSuffix(Name* name, const char* suffix) {
  const int32_t length = static_cast<int32_t>(std::strlen(suffix));
  if (name->length + length > maxCobolWordLength) name->length = maxCobolWordLength - length;
  cutTrailingHyphens(name);
  // A cut that left no letter (only digits and hyphens) is no COBOL word: it takes FIELD- before
  // it, as a name without a letter does.
  if (!hasLetter(*name)) {
    // wordOf clears name before it reads its text, so the text has to be a copy.
    const Name cut = *name;
    wordOf(cut.bytes, cut.length, "FIELD-", name);
    if (name->length + length > maxCobolWordLength) name->length = maxCobolWordLength - length;
    cutTrailingHyphens(name);
  }
  appendName(name, suffix);
}

// The names written so far: the 01 item's first.
struct WrittenNames {
  // Room for as many fields as a record can have, and the record's own name. FILLER is written any
  // number of times and is never kept here.
  Name list[maxFieldCount + 1];
  int32_t count = 0;
};
WrittenNames writtenNames;

bool isWritten(const Name& name) {
  for (int32_t i = 0; i < writtenNames.count; ++i) {
    const Name& other = writtenNames.list[i];
    if (other.length == name.length &&
        std::memcmp(other.bytes, name.bytes, static_cast<std::size_t>(name.length)) == 0)
      return true;
  }
  return false;
}

// The name made unique with -2, -3, ... and kept.
void keepUnique(Name* name) {
  // A name that is still free is kept as it is. The third column called AMOUNT finds AMOUNT and
  // AMOUNT-2 taken and becomes AMOUNT-3.
  if (isWritten(*name)) {
    const Name base = *name;
    for (int32_t n = 2;; ++n) {
      char suffix[16] = "-";
      int32_t digits = 0;
      char reversed[12];
      for (int32_t v = n; v > 0; v /= 10) reversed[digits++] = static_cast<char>('0' + v % 10);
      for (int32_t i = 0; i < digits; ++i) suffix[1 + i] = reversed[digits - 1 - i];
      suffix[1 + digits] = '\0';
      *name = base;
      // Each try starts from the base name, so suffixes never add up to -2-3. A long name is cut
      // to make room for the number, which could give a name already in use, so the result is
      // looked up again.
      withSuffix(name, suffix);
      if (!isWritten(*name)) break;
    }
  }
  if (writtenNames.count <= maxFieldCount) writtenNames.list[writtenNames.count++] = *name;
}

void recordNameOf(const char* path, int32_t length, Name* name) {
  int32_t begin = length;
  while (begin > 0 && path[begin - 1] != '/' && path[begin - 1] != '\\') --begin;
  wordOf(path + begin, length - begin, "", name);
  if (name->length > 0 && isDigit(name->bytes[0]))
    wordOf(path + begin, length - begin, "KOLVO-", name);
  if (name->length == 0) appendName(name, "KOLVO-RECORD");
  if (isReserved(name->bytes, name->length)) withSuffix(name, "-RECORD");
  keepUnique(name);
}

// The COBOL word of a name that is not empty, before it is made unique: FIELD- before one
// without a letter, -FIELD after a reserved word.
void cobolWordOf(const char* text, int32_t length, Name* name) {
  wordOf(text, length, "", name);
  if (!hasLetter(*name)) wordOf(text, length, "FIELD-", name);
  if (isReserved(name->bytes, name->length)) withSuffix(name, "-FIELD");
}

// FIELD-n, the name of a column at position (from 1) whose name has no letter or digit.
void positionalNameOf(int32_t position, Name* name) {
  char digits[16];
  int32_t count = 0;
  for (int32_t v = position; v > 0; v /= 10) digits[count++] = static_cast<char>('0' + v % 10);
  char number[16];
  for (int32_t i = 0; i < count; ++i) number[i] = digits[count - 1 - i];
  wordOf(number, count, "FIELD-", name);
  if (isReserved(name->bytes, name->length)) withSuffix(name, "-FIELD");
}

// The first wordOf only finds out whether a letter or digit is there at all; the name itself is
// then made by one of the two rules and kept as used.
void itemNameOf(const WrittenColumn& column, int32_t position, Name* name) {
  wordOf(column.name, column.nameLength, "", name);
  if (name->length == 0)
    positionalNameOf(position, name);
  else
    cobolWordOf(column.name, column.nameLength, name);
  keepUnique(name);
}

// The same name but for the case of ASCII letters and - against _.
bool sameName(const char* a, int32_t aLength, const char* b, int32_t bLength) {
  if (aLength != bLength) return false;
  // Lengths are equal by now, as neither folding changes a length. Other bytes, those of UTF-8
  // characters among them, have to be identical.
  for (int32_t i = 0; i < aLength; ++i) {
    char x = upper(a[i]);
    char y = upper(b[i]);
    if (x == '_') x = '-';
    if (y == '_') y = '-';
    if (x != y) return false;
  }
  return true;
}

// The copybook's text as it is written: the next free column of the line, from 1.
struct Writer {
  char* out = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  bool full = false;
  int32_t column = 1;
};

constexpr int32_t itemColumn = 12;       // the 05 items, in area B
// The arithmetic behind it: an item starts in column 12, "05  " takes four, a name of 30 bytes
// ends in column 45 and the space is in column 46.
constexpr int32_t clauseColumn = 47;     // the clauses after a name of 30 bytes and a space
constexpr int32_t wrappedColumn = 20;    // a clause that goes on the next line
constexpr int32_t continuedColumn = 12;  // the quote of a continued literal, in area B

void put(Writer* w, const char* bytes, std::size_t length) {
  // used never exceeds capacity, so the subtraction cannot wrap. A piece that does not fit is left
  // out whole.
  if (w->full || length > w->capacity - w->used) {
    w->full = true;
    return;
  }
  std::memcpy(w->out + w->used, bytes, length);
  w->used += length;
  w->column += static_cast<int32_t>(length);
}
void put(Writer* w, const char* text) {
  put(w, text, std::strlen(text));
}
void endLine(Writer* w) {
  put(w, "\n");
  w->column = 1;
}
// The test of full is needed for the loop to end: a full writer no longer moves its column.
void padTo(Writer* w, int32_t column) {
  while (w->column < column && !w->full) put(w, " ");
}
// A word of a clause after a space, or on the next line when it (and the bytes after it on the
// line, the period of the last word) would go beyond column 72.
void clause(Writer* w, const char* text, std::size_t length, int32_t after = 0) {
  // The sum is the last column that would be used. From column 60 a word of 12 bytes ends in
  // column 72 and stays; with a period after it, it would reach 73 and goes to the next line.
  if (w->column + 1 + static_cast<int32_t>(length) + after - 1 > fixedTextEnd) {
    endLine(w);
    padTo(w, wrappedColumn);
  } else {
    put(w, " ");
  }
  put(w, text, length);
}
void clause(Writer* w, const char* text) {
  clause(w, text, std::strlen(text));
}
// For values of 0 and above. digits takes the text and a zero byte, and each caller gives it 24
// bytes, enough for any 64-bit value.
void number(Writer* w, int64_t value, char* digits) {
  int count = 0;
  char reversed[24];
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  digits[count] = '\0';
  (void)w;
}
// PIC X(n); after is the bytes that follow it on its line.
void textPicture(Writer* w, int32_t length, int32_t after) {
  char digits[24];
  number(w, length, digits);
  char picture[32] = "X(";
  std::strcat(picture, digits);
  std::strcat(picture, ")");
  clause(w, "PIC");
  clause(w, picture, std::strlen(picture), after);
}
void startItem(Writer* w, const Name& name) {
  padTo(w, itemColumn);
  put(w, "05  ");
  put(w, name.bytes, static_cast<std::size_t>(name.length));
  // Stops one column short because clause puts a space before its word, so the first clause lands
  // in clauseColumn. A longer name is simply followed by that one space.
  if (w->column < clauseColumn - 1) padTo(w, clauseColumn - 1);
}

// The quoted literal of bytes (each quote doubled) and the item's period, continued as fixed form
// continues a literal: up to column 72 exactly, then on a line with - in column 7 after a quote.
void quotedLiteral(Writer* w, const char* bytes, int32_t length) {
  // The bytes a character takes once written, 2 for a quote. encoded is the sum of these for what
  // is still to be written, so a pair is counted whole and never split between two lines.
  auto unit = [&](int32_t i) { return bytes[i] == '"' ? 2 : 1; };
  int32_t encoded = 0;
  for (int32_t i = 0; i < length; ++i) encoded += unit(i);
  // The whole literal on this line.
  if (w->column + 1 + encoded + 2 + 1 - 1 <= fixedTextEnd) {
    put(w, " \"");
    for (int32_t i = 0; i < length; ++i) put(w, bytes[i] == '"' ? "\"\"" : &bytes[i], unit(i));
    put(w, "\".");
    return;
  }
  int32_t i = 0;
  bool first = true;
  for (;;) {
    // Content runs from the column after the quote; at least 8 columns of it on the first line.
    int32_t quoteColumn = first ? w->column + 1 : continuedColumn;
    if (first && fixedTextEnd - quoteColumn < 8) {
      endLine(w);
      padTo(w, wrappedColumn - 1);
      quoteColumn = wrappedColumn;
    }
    // The content columns from after the quote to column 72. On a continued line this is 72 - 12 =
    // 60, which must also hold the closing quote and the period if the rest is to fit.
    const int32_t room = fixedTextEnd - quoteColumn;
    if (!first && encoded + 2 <= room) {
      padTo(w, quoteColumn);
      put(w, "\"");
      for (; i < length; ++i) put(w, bytes[i] == '"' ? "\"\"" : &bytes[i], unit(i));
      put(w, "\".");
      return;
    }
    // Units up to the room and short of the end, so that the last line holds a byte or more.
    const int32_t limit = room < encoded - 1 ? room : encoded - 1;
    int32_t taken = 0;
    int32_t end = i;
    while (end < length && taken + unit(end) <= limit) taken += unit(end++);
    // The line's content ends at column 72: the quote as far right as that asks.
    padTo(w, fixedTextEnd - taken);
    put(w, "\"");
    for (; i < end; ++i) put(w, bytes[i] == '"' ? "\"\"" : &bytes[i], unit(i));
    encoded -= taken;
    endLine(w);
    // Fills columns 1 to 7 of the next line, with the - in the indicator column; the loop then
    // pads from column 8 to the quote.
    put(w, "      -");
    first = false;
  }
}

const Name fillerName{"FILLER", 6};

// One FILLER item whose VALUE is the bytes as a quoted literal.
void literalItem(Writer* w, const char* bytes, int32_t length) {
  startItem(w, fillerName);
  // length is the number of bytes the item holds, not of those written: a doubled quote is one
  // byte of the item.
  textPicture(w, length, 0);
  clause(w, "VALUE");
  quotedLiteral(w, bytes, length);
  endLine(w);
}

// Bytes that are no printable text: hexadecimal literals, 16 bytes an item.
void hexItems(Writer* w, const char* bytes, int32_t length) {
  // Sixteen bytes make a word of 36 columns with the X, the quotes and the period. From column 20
  // it ends in column 55, so a hexadecimal literal never has to be continued.
  constexpr int32_t chunk = 16;
  for (int32_t at = 0; at < length; at += chunk) {
    const int32_t count = length - at < chunk ? length - at : chunk;
    startItem(w, fillerName);
    textPicture(w, count, 0);
    clause(w, "VALUE");
    // A full chunk uses all 36 places and leaves none for a zero byte, so the word is passed on
    // with its length.
    char hex[2 * chunk + 4] = "X\"";
    static const char digits[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < count; ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[at + i]);
      hex[2 + 2 * i] = digits[b >> 4];
      hex[3 + 2 * i] = digits[b & 15];
    }
    hex[2 + 2 * count] = '"';
    hex[3 + 2 * count] = '.';
    clause(w, hex, static_cast<std::size_t>(4 + 2 * count));
    endLine(w);
  }
}

// The printable ASCII character that a FILLER byte of the output is in its encoding (a space is
// 0x40 in EBCDIC), else 0: a literal of it gives the receiver the same byte.
char fillerCharacter(Encoding encoding, char byte) {
  const uint32_t c = characterOfByte(encoding, static_cast<uint8_t>(byte));
  return c >= ' ' && c <= '~' ? static_cast<char>(c) : '\0';
}

// The separator as the output holds it: its characters as a literal when every one is printable
// ASCII, else its bytes in hexadecimal.
void separatorItems(Writer* w, const char* separator, int32_t length, Encoding encoding) {
  char text[maxSeparatorLength];
  // A separator too long for the text buffer goes out in hexadecimal without a look at its
  // characters. One unprintable byte puts the whole separator in hexadecimal; it is not split into
  // runs as a FILLER is.
  bool printable = length <= maxSeparatorLength;
  for (int32_t i = 0; i < length && printable; ++i) {
    text[i] = fillerCharacter(encoding, separator[i]);
    printable = text[i] != '\0';
  }
  if (printable)
    literalItem(w, text, length);
  else
    hexItems(w, separator, length);
}

// A FILLER column's bytes: all spaces or all zero digits as one item of SPACES or ZEROS, else
// each run of printable ASCII characters as literals of at most 160 bytes (the longest literal
// COBOL takes) and each run of other bytes in hexadecimal.
void fillerItems(Writer* w, const char* bytes, int32_t length, Encoding encoding) {
  // Each string holds the character to look for and, after it, the word to write: a space with
  // SPACES, a 0 with ZEROS.
  for (const char* figurative : {" SPACES", "0ZEROS"}) {
    int32_t same = 0;
    while (same < length && fillerCharacter(encoding, bytes[same]) == figurative[0]) ++same;
    if (same < length) continue;
    startItem(w, fillerName);
    textPicture(w, length, 0);
    clause(w, "VALUE");
    clause(w, figurative + 1, std::strlen(figurative + 1), 1);
    put(w, ".");
    endLine(w);
    return;
  }
  constexpr int32_t longestLiteral = 160;
  char text[longestLiteral];
  int32_t at = 0;
  while (at < length) {
    // The first byte sets the kind of the run and the loop extends it while the kind stays the
    // same. Printable runs stop at 160 bytes, so 400 of them give items of 160, 160 and 80; other
    // runs are divided by hexItems.
    const bool printable = fillerCharacter(encoding, bytes[at]) != '\0';
    int32_t end = at + 1;
    while (end < length && (fillerCharacter(encoding, bytes[end]) != '\0') == printable &&
           (!printable || end - at < longestLiteral))
      ++end;
    if (printable) {
      for (int32_t i = at; i < end; ++i) text[i - at] = fillerCharacter(encoding, bytes[i]);
      literalItem(w, text, end - at);
    } else {
      hexItems(w, bytes + at, end - at);
    }
    at = end;
  }
}

}  // namespace

bool headerNameMatches(const char* copybookName, int32_t copybookLength, const char* headerName,
                       int32_t headerLength, bool asWritten, int32_t position) {
  // The plain comparison comes first: Cust_Name in the header matches CUST-NAME in the copybook,
  // whether or not asWritten is set.
  if (sameName(copybookName, copybookLength, headerName, headerLength)) return true;
  if (!asWritten) return false;
  // The item --write-copybook made of this header name, so that a copybook written from a run
  // with --header takes the same header record back.
  Name word;
  wordOf(headerName, headerLength, "", &word);
  if (word.length == 0) {
    // A name without a letter or digit (an empty one too) is FIELD-n at its position.
    if (position < 0) return false;
    // position counts from 0 here and from 1 in the written names, so the first column without a
    // usable name is FIELD-1. Below 0 the position is unknown and such a name cannot match.
    positionalNameOf(position + 1, &word);
  } else {
    cobolWordOf(headerName, headerLength, &word);
  }
  return sameName(copybookName, copybookLength, word.bytes, word.length);
}

int64_t writeCopybook(const char* outputName, int32_t outputNameLength,
                      const WrittenColumn* columns, int32_t columnCount, const char* separator,
                      int32_t separatorLength, char* out, std::size_t capacity,
                      Encoding outputEncoding) {
  Writer w;
  w.out = out;
  w.capacity = capacity;
  // The names of an earlier copybook must go before the record's name is made, or this one's names
  // would get numbers for no reason.
  writtenNames.count = 0;
  Name record;
  recordNameOf(outputName, outputNameLength, &record);
  int64_t size = 0;
  int32_t fieldCount = 0;
  // The totals are counted before anything is written, because the comment line at the top states
  // them. Separators stand between fields only: three fields and a separator of one byte add 2.
  for (int32_t i = 0; i < columnCount; ++i) {
    size += columns[i].length;
    if (!columns[i].isFiller) ++fieldCount;
  }
  if (fieldCount > 1) size += int64_t{separatorLength} * (fieldCount - 1);
  char digits[24];
  put(&w, "      * ");
  put(&w, record.bytes, static_cast<std::size_t>(record.length));
  put(&w, ": ");
  number(&w, size, digits);
  put(&w, digits);
  put(&w, size == 1 ? " byte, " : " bytes, ");
  number(&w, fieldCount, digits);
  put(&w, digits);
  put(&w, fieldCount == 1 ? " field." : " fields.");
  endLine(&w);
  padTo(&w, 8);
  put(&w, "01  ");
  put(&w, record.bytes, static_cast<std::size_t>(record.length));
  put(&w, ".");
  endLine(&w);
  int32_t position = 0;  // of the column among those that are no FILLER, from 1
  for (int32_t i = 0; i < columnCount; ++i) {
    const WrittenColumn& column = columns[i];
    if (column.isFiller) {
      fillerItems(&w, column.fillerBytes, column.length, outputEncoding);
      continue;
    }
    // The separator belongs before each field but the first. A FILLER gets none of its own, and
    // fillers between two fields are written before the separator.
    if (position > 0 && separatorLength > 0)
      separatorItems(&w, separator, separatorLength, outputEncoding);
    // Counted for fields alone, so fillers do not shift the numbers in names like FIELD-3.
    ++position;
    Name name;
    itemNameOf(column, position, &name);
    startItem(&w, name);
    if (column.pictureLength == 0) {
      // The period directly follows the picture unless JUSTIFIED RIGHT comes after it; then RIGHT
      // is the word that reserves the column for the period.
      textPicture(&w, column.length, column.rightAligned ? 0 : 1);
      if (column.rightAligned) {
        clause(&w, "JUSTIFIED");
        clause(&w, "RIGHT", 5, 1);
      }
    } else {
      clause(&w, "PIC");
      // The picture's words in upper case, each a clause word, the period after the last.
      char word[256];
      int32_t length = 0;
      int32_t at = 0;
      for (;;) {
        while (at < column.pictureLength && isBlank(column.picture[at])) ++at;
        if (at == column.pictureLength) break;
        // A word is written only when the next one has been found, so the last is still in hand
        // after the loop and can be given room for the period. "S9(5) SIGN LEADING" becomes three
        // clause words, which may wrap separately.
        if (length > 0) clause(&w, word, static_cast<std::size_t>(length));
        length = 0;
        while (at < column.pictureLength && !isBlank(column.picture[at])) {
          if (length < static_cast<int32_t>(sizeof word))
            word[length++] = upper(column.picture[at]);
          ++at;
        }
      }
      if (length > 0) clause(&w, word, static_cast<std::size_t>(length), 1);
    }
    put(&w, ".");
    endLine(&w);
  }
  // The result is a length, and no zero byte is put after the text. With -1 the buffer was too
  // small, and out holds only the part written before the first piece that did not fit.
  return w.full ? -1 : static_cast<int64_t>(w.used);
}

}  // namespace kolvo
