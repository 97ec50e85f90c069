// The columns of a held layout taken by the header record's names (--columns-by-name): the map
// from each input field to the layout column it fills, built from the header record, and the
// reorder stage that holds a record's fields and writes them in the layout's order.
//
// The record parser hands a record's fields to the sink in the input's order, with reorderSink as
// the output: the sink's piece-by-piece branch gives them to holdMappedField, so the hot paths
// keep no test of their own. The measuring pass measures each field against the column it maps to
// at once; the writing pass copies each field taken into a fixed record buffer and, at the end of
// the record, writes the columns in the layout's order (writeMappedRecord). The sweep and the
// helpers of both passes take no record then (sweepCanMeasure). Where the header names the
// layout's columns in its order and nothing else (the identity), the sweep and the writing helpers
// take their share as in any held run: the records they take, of exactly the layout's fields,
// within a block, are written as they stand. Every record they leave still goes through the
// reorder stage, so that a field past the header's is left out rather than refused. The measuring
// helpers, which start before the header is read, stay off.
#pragma once

#include <cstdint>

#include "kolvo/platform.h"
#include "kolvo/records.h"

namespace kolvo {

// Stand-in for the output while the parser reads a record under --columns-by-name.
constexpr FileHandle reorderSink = -4;

// Bytes of one record's fields taken into the layout's columns that the writing pass holds: a
// record that gives the columns more stops the measuring pass (a held layout's widths may add up
// to more, 1,024 columns of up to 65,538 bytes).
constexpr int32_t mappedRecordSize = int32_t{1} << 20;

// The map, from the header record of the measuring pass.
struct ColumnMap {
  int32_t headerFieldCount = 0;          // fields of the header record: every record's count
  int16_t columnOfField[maxFieldCount];  // the layout column of each input field; -1: left out
  int16_t fieldOfColumn[maxFieldCount];  // the input field of each layout column; -1: none
  int32_t leftOutCount = 0;              // input fields whose names the layout does not hold
  bool identity = false;  // the header names the layout's columns in order, and nothing else
};
extern ColumnMap columnMap;

// Whether the sweep must leave every record to the record parser's reorder stage: under
// --columns-by-name unless the map is the identity. Before the header record is read, the map is
// no identity (forgetColumnMap).
inline bool reordersColumns() {
  return settings.columnsByName && !columnMap.identity;
}

// A header record's name as the layouts hold names, in UTF-8: where the input's encoding is
// another, *bytes and *length are pointed at the name decoded from it (valid until the next name);
// false, and the name left as read, where it is UTF-8 already or cannot be decoded. Prepared by
// forgetColumnMap.
bool decodeHeaderName(const unsigned char** bytes, int32_t* length);

// At the start of the measuring pass: no map yet, so that nothing takes the records for the
// identity before the header record says so.
void forgetColumnMap();

// A field of the header record in the measuring pass under --columns-by-name: the layout column
// of its name, if any. The first layout name it holds a second time is kept for checkMappedNames.
void mapColumnName(int32_t position, const unsigned char* bytes, int32_t length);

// At the end of the header record: false, with the message printed and the pass stopped, when a
// layout name is missing from it or held twice.
bool checkMappedNames();

// Before the fields of a record (not the header) reach the reorder stage. outputFile is noFile in
// the measuring pass, else the writing pass's output.
void startMappedRecord(FileHandle outputFile);

// A field of the record at its input position: measured against its column, or held for
// writeMappedRecord; a field the layout does not take is left out.
void holdMappedField(int32_t position, const unsigned char* bytes, int32_t length);

// The writing pass, at the end of a record whose field count was accepted: writes every column
// of the layout in its order, a column whose field the record lacks empty, filled by its column.
void writeMappedRecord(FileHandle outputFile);

// After the measurement report: the line that names the input columns left out, when any are.
void printColumnsLeftOut();

}  // namespace kolvo
