// Console output, the banner and the single-key prompt.
#pragma once

#include "kolvo/records.h"

namespace kolvo {

// Formatted text to standard output. Knows "%s", "%d", "%c", "%02d" and "%%" only; the
// arguments are never scanned for placeholders. One call is one print: on a console its text is
// visible when it returns.
void print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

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
