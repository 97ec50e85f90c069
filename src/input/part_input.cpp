// A helper thread's reading of its part of the input.
#include "input/part_input.h"

#include <cstring>

#include "input/record_parser.h"

namespace kolvo {

PartInput partInputs[maxHelpers];

bool refill(PartInput& part, Window* w) {
  std::memmove(part.block, part.block + w->first, static_cast<std::size_t>(w->held));
  w->first = 0;
  while (w->held < readBlockSize) {
    // Each read ends at the next multiple of readBlockSize, as the pass's reads do.
    const uint64_t from = w->at + static_cast<uint64_t>(w->held);
    const uint32_t room = static_cast<uint32_t>(readBlockSize - from % readBlockSize);
    uint32_t delivered = 0;
    if (!readFile(part.file, part.block + w->held, room, &delivered)) return false;
    if (delivered == 0) return true;
    w->held += static_cast<int32_t>(delivered);
  }
  return true;
}

namespace {

// The offset of the first line end among length bytes, or length. The helpers pass over whole
// lines of records the sweep leaves, which may be most of an input: one library search per line
// end byte, each much faster than a test of every byte.
int32_t findLineEnd(const unsigned char* bytes, int32_t length) {
  const std::size_t size = static_cast<std::size_t>(length);
  int32_t first = length;
  const unsigned char ends[3] = {'\r', '\n', settings.eolChar};
  for (int i = 0; i < (settings.eolChar != 0 ? 3 : 2); ++i) {
    const void* at =
        std::memchr(bytes, ends[i], first == length ? size : static_cast<std::size_t>(first));
    if (at != nullptr) first = static_cast<int32_t>(static_cast<const unsigned char*>(at) - bytes);
  }
  return first;
}

}  // namespace

bool holdsLineEnd(const PartInput& part, const Window& w) {
  const int32_t length = sweptLength(w);
  return findLineEnd(bytesOf(part, w), length) < length;
}

bool findFirstRecordStart(PartInput& part, Window* w) {
  // The first record start: after the first line end at or after begin - 1. Reading begins at
  // the start of the read block that holds that byte.
  const uint64_t from = part.begin - 1;
  *w = Window{};
  w->at = readBlockStart(from);
  if (!seekFile(part.file, w->at)) return false;
  for (;;) {
    if (!refill(part, w) || w->held == 0) return false;
    if (w->at + static_cast<uint64_t>(w->held) > from) break;
    take(w, w->held);
  }
  take(w, static_cast<int32_t>(from - w->at));
  return passLineEnd(part, w);
}

namespace {

// Moves on to the byte after the next line end. False when there is none before the end of the
// file, a failed read, the part's end or a cancel: then the window may stand anywhere.
bool passThroughLineEnd(PartInput& part, Window* w) {
  for (;;) {
    const int32_t i = findLineEnd(bytesOf(part, *w), w->held);
    if (i < w->held) {
      take(w, i + 1);
      return true;
    }
    take(w, w->held);
    if (w->at >= part.next || part.cancelled.load(std::memory_order_relaxed) || !refill(part, w) ||
        w->held == 0)
      return false;
  }
}

// Whether the window begins with the comment prefix, topped up first when it holds fewer bytes:
// the record parser skips that line up to its line end, counting it as a line.
bool startsCommentLine(PartInput& part, Window* w) {
  const Settings& s = settings;
  // A line whose first byte ends a line is an empty line, whatever the prefix.
  if (s.commentLength == 0 || isLineEnd(s.commentPrefix[0])) return false;
  if (w->held < s.commentLength && !refill(part, w)) return false;
  return w->held >= s.commentLength && std::memcmp(bytesOf(part, *w), s.commentPrefix,
                                                   static_cast<std::size_t>(s.commentLength)) == 0;
}

// Moves on past the line end after the comment prefix the window begins with, as the record
// parser skips the line. False when no line end comes before the end of the file, a failed read,
// the part's end or a cancel: the window then stands anywhere, and the pass must take that line
// itself.
bool passCommentLine(PartInput& part, Window* w) {
  // The prefix's bytes are matched, not read for line ends.
  take(w, settings.commentLength);
  return passThroughLineEnd(part, w);
}

}  // namespace

bool passLineEnd(PartInput& part, Window* w) {
  return passThroughLineEnd(part, w) && w->at < part.next;
}

AfterSweep stepAfterSweep(PartInput& part, Window* w, bool* fresh, int32_t* commentLines) {
  // A comment line at a record start: the record parser skips it and counts it as a line, and so
  // does the segment, which goes on after it. Without its line end in the part, the line and all
  // after it are the pass's.
  if (startsCommentLine(part, w)) {
    if (!passCommentLine(part, w)) return AfterSweep::PartEnd;
    ++*commentLines;
    *fresh = false;
    return AfterSweep::GoOn;
  }
  if (*fresh || holdsLineEnd(part, *w)) return AfterSweep::SegmentEnd;
  if (!refill(part, w)) return AfterSweep::PartEnd;
  *fresh = true;
  return AfterSweep::GoOn;
}

namespace {

// Under --csv: moves past the record whose first byte the window begins with, reading its quotes
// as the record parser reads them, so that a quoted field that spans lines is passed whole and
// the helper goes on at the next record's start, not inside that field. matched bytes of a comment
// prefix that did not match whole begin the record as data. False as passLineEnd is, and at a
// field so long that the record parser may cut it (the pass takes that line itself). The sweep's
// settings hold here: the delimiter, the quote and the escape byte are three bytes, none a line
// end.
bool passQuotedRecord(PartInput& part, Window* w, int32_t matched) {
  const Settings& s = settings;
  bool inQuotes = false;
  bool quotePending = false;
  bool escapePending = false;
  int32_t fieldLength = matched;  // at least the bytes the record parser holds for the field
  take(w, matched);
  for (;;) {
    const unsigned char* bytes = bytesOf(part, *w);
    for (int32_t i = 0; i < w->held; ++i) {
      const unsigned char b = bytes[i];
      const bool breaks = inQuotes && !quotePending && (b == '\r' || b == '\n');
      if (isLineEnd(b) && !breaks) {
        take(w, i + 1);
        return w->at < part.next;
      }
      if (fieldLength >= maxFieldLength) return false;
      if (quotePending) {
        // Under --csv a doubled quote is one quote of data: no quote is pending after it.
        quotePending = false;
        if (b == s.delimiter) {
          inQuotes = false;
          fieldLength = 0;
        } else {
          fieldLength += b == s.quoteChar ? 1 : 2;
        }
      } else if (inQuotes) {
        if (b == s.quoteChar)
          quotePending = true;
        else
          ++fieldLength;
      } else if (escapePending) {
        escapePending = false;
        ++fieldLength;
      } else if (s.escapeChar != 0 && b == s.escapeChar) {
        escapePending = true;
      } else if (fieldLength == 0 && b == s.quoteChar) {
        inQuotes = true;
      } else if (b == s.delimiter) {
        fieldLength = 0;
      } else {
        ++fieldLength;
      }
    }
    take(w, w->held);
    if (w->at >= part.next || part.cancelled.load(std::memory_order_relaxed) || !refill(part, w) ||
        w->held == 0)
      return false;
  }
}

// How many bytes of the comment prefix the window begins with, topped up first when it holds
// fewer.
int32_t matchedPrefix(PartInput& part, Window* w) {
  const Settings& s = settings;
  if (w->held < s.commentLength && !refill(part, w)) return 0;
  int32_t k = 0;
  while (k < s.commentLength && k < w->held && bytesOf(part, *w)[k] == s.commentPrefix[k]) ++k;
  return k;
}

}  // namespace

bool passRecord(PartInput& part, Window* w) {
  const Settings& s = settings;
  for (;;) {
    if (w->held < maxCommentLength && !refill(part, w)) return false;
    if (w->held == 0) return false;
    const unsigned char* bytes = bytesOf(part, *w);
    if (isLineEnd(bytes[0])) {
      take(w, 1);
      if (w->at >= part.next) return false;
      continue;
    }
    const bool comment =
        s.commentLength > 0 && w->held >= s.commentLength &&
        std::memcmp(bytes, s.commentPrefix, static_cast<std::size_t>(s.commentLength)) == 0;
    if (s.csv && !comment) return passQuotedRecord(part, w, matchedPrefix(part, w));
    if (!passLineEnd(part, w)) return false;
    if (!comment) return true;
  }
}

}  // namespace kolvo
