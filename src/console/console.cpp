// Console output with a small formatter of its own, the banner and the single-key prompt.
#include "console/console.h"

#include <cstdarg>
#include <cstring>

#include "console/progress.h"
#include "kolvo/platform.h"

namespace kolvo {

// The build gives the version, the project's own (CMakeLists.txt).
const char bannerTitle[] = "Kolvo " KOLVO_VERSION;
const char bannerAddress[] = "https://kolvo.example.org";
const char bannerNotice[] = "MIT licence - see LICENSE; no warranty";

namespace {

// Every byte that print writes goes through here, so that the progress indicator knows the
// column where it would stand.
void writeText(const char* bytes, std::size_t length) {
  consoleWrite(bytes, length);
  noteConsoleText(bytes, length);
}

// Writes value in decimal, at least minDigits digits with leading zeros.
void writeDecimal(int value, int minDigits) {
  char digits[16];
  int count = 0;
  // Work in unsigned so that INT_MIN needs no special case.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < minDigits) digits[count++] = '0';
  char text[18];
  int length = 0;
  if (value < 0) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  writeText(text, static_cast<std::size_t>(length));
}

// The escape of a control byte, or nullptr for a byte that is shown as it is.
const char* escapeOf(unsigned char byte, char (&escaped)[5]) {
  static const char hex[] = "0123456789ABCDEF";
  if (byte >= 0x20 && byte != 0x7F) return nullptr;
  if (byte == '\r') return "\\r";
  if (byte == '\n') return "\\n";
  if (byte == '\t') return "\\t";
  escaped[0] = '\\';
  escaped[1] = 'x';
  escaped[2] = hex[byte >> 4];
  escaped[3] = hex[byte & 15];
  escaped[4] = '\0';
  return escaped;
}

// A quoted text: runs of bytes shown as they are, each control byte as its escape.
void writeVisible(const char* text) {
  const char* run = text;
  for (const char* p = text; *p != '\0'; ++p) {
    char escaped[5];
    const char* escape = escapeOf(static_cast<unsigned char>(*p), escaped);
    if (escape == nullptr) continue;
    writeText(run, static_cast<std::size_t>(p - run));
    writeText(escape, std::strlen(escape));
    run = p + 1;
  }
  writeText(run, std::strlen(run));
}

}  // namespace

std::size_t visibleText(const char* bytes, std::size_t length, char* out, std::size_t capacity) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    char escaped[5];
    const char* escape = escapeOf(static_cast<unsigned char>(bytes[i]), escaped);
    const std::size_t size = escape == nullptr ? 1 : std::strlen(escape);
    if (size > capacity - used) break;
    if (escape == nullptr)
      out[used] = bytes[i];
    else
      std::memcpy(out + used, escape, size);
    used += size;
  }
  out[used] = '\0';
  return used;
}

void printText(const char* text) {
  eraseProgress();
  writeText(text, std::strlen(text));
  consoleEndPrint();
}

void print(const char* format, ...) {
  // The indicator goes before anything is printed, so that the text stands as if it never was.
  eraseProgress();
  va_list args;
  va_start(args, format);
  const char* literal = format;
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      ++p;
      continue;
    }
    writeText(literal, static_cast<std::size_t>(p - literal));
    ++p;
    if (*p == 's') {
      writeVisible(va_arg(args, const char*));
    } else if (*p == 'd') {
      writeDecimal(va_arg(args, int), 1);
    } else if (*p == 'c') {
      char byte = static_cast<char>(va_arg(args, int));
      writeText(&byte, 1);
    } else if (p[0] == '0' && p[1] == '2' && p[2] == 'd') {
      writeDecimal(va_arg(args, int), 2);
      p += 2;
    } else if (*p == '%') {
      writeText("%", 1);
    } else {
      // Formats are the program's own; an unknown conversion is printed as it stands.
      writeText("%", 1);
      continue;
    }
    ++p;
    literal = p;
  }
  writeText(literal, static_cast<std::size_t>(p - literal));
  va_end(args);
  consoleEndPrint();
}

void printBannerTitleLine() {
  const std::size_t noticeLength = std::strlen(bannerNotice);
  const std::size_t lineOne = std::strlen(bannerAddress) + std::strlen(bannerTitle);
  print("%s", bannerTitle);
  for (std::size_t i = lineOne; i < noticeLength; ++i) writeText(" ", 1);
  print("%s\n", bannerAddress);
}

void printBanner() {
  printBannerTitleLine();
  print("%s\n\n", bannerNotice);
}

PromptAnswer askKey(bool allowAll) {
  for (;;) {
    int code = readKeyCode();
    if (code < 0) {
      // No console to answer from: never wait, and never take the answer that changes files.
      print("(no console: answered No)\n");
      return PromptAnswer::No;
    }
    if (code == 0) {
      // A key without a character: its second code is judged in its place.
      code = readKeyCode();
      if (code < 0) continue;
    }
    if (code == 'y' || code == 'Y') {
      print("%c\n", code);
      return PromptAnswer::Yes;
    }
    if (code == 'n' || code == 'N') {
      print("%c\n", code);
      return PromptAnswer::No;
    }
    if (allowAll && (code == 'a' || code == 'A')) {
      print("%c\n", code);
      return PromptAnswer::All;
    }
  }
}

}  // namespace kolvo
