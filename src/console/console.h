// Console output, the banner and the single-key prompt.
#pragma once

#include <cstddef>

#include "kolvo/records.h"

namespace kolvo {

// Formatted text to standard output. Knows "%s", "%d", "%c", "%02d" and "%%" only; the
// arguments are never scanned for placeholders. "%s" is for the paths, arguments and values that
// messages quote: its control bytes (0x00-0x1F, 0x7F) are shown as escapes (visibleText), so that
// no name can move the cursor, clear the screen or rewrite a question; bytes from 0x80 on are
// printed as they are. One call is one print: on a console its text is visible when it returns.
void print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Prints the program's own text as it stands, line ends and all (the usage text, a composed
// message whose quoted parts are already visible): never text taken from the arguments or the
// input as such. One print, as print is.
void printText(const char* text);

// Writes bytes as messages show them into out, which has room for capacity bytes and a zero
// byte: control bytes as \r, \n, \t or \xHH (0x1B as \x1B, 0x7F as \x7F), every other byte as it
// is. Stops before an escape that would not fit. Returns the length written.
std::size_t visibleText(const char* bytes, std::size_t length, char* out, std::size_t capacity);

// The program's title; the banner starts with it.
extern const char bannerTitle[];
extern const char bannerAddress[];
extern const char bannerNotice[];

// Prints the banner's first line: the title, the address and the spaces between them.
void printBannerTitleLine();

// Prints the two banner lines and an empty line.
void printBanner();

// Waits for y, n (or a, when allowAll) from the console and echoes the key as typed. The caller
// has printed the question. With no console to read keys from, answers No at once.
PromptAnswer askKey(bool allowAll);

}  // namespace kolvo
