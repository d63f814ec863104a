// io/ds_text_form.h: every container as a hexadecimal text and back.
//
// A writer fills a byte stream with a header word (kind × 100 + version 2), the counts and the
// value records (little-endian), and answers the stream as hexadecimal digits. Readers accept
// version 2 and version 1, and on request the legacy record layout; the map reader also accepts
// the older character-separated text.
//
// Readers trust nothing in the text: every count, queue position, grid size and array row count
// is checked against the bytes that remain, and a record cut short, a count that cannot fit,
// head > tail, tail > capacity, a negative size or arrays nested past DS_TEXT_DEPTH_MAX make the
// read fail. A failed read returns false and leaves the container as it was (a map empty), so
// nothing allocated ever exceeds what the text can describe. A stored pointer never reads back as
// an address: it reads as undefined, like an unknown kind, with one debug line.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/value.h"

struct BinaryStream;
struct DsStack;
struct DsQueue;
struct DsList;
struct DsMap;
struct DsPriorityQueue;
struct DsGrid;

/// Value-record layouts for value_read_stream.
enum DsRecordLayout : int32_t {
    DS_LAYOUT_CURRENT = 0,
    DS_LAYOUT_LEGACY = 1,
    DS_LAYOUT_VERSION1 = 2,
};

/// Deepest nesting of value arrays a record may hold, written or read. A deeper array is written
/// as undefined (with a debug line); a text holding one fails to read.
inline constexpr int32_t DS_TEXT_DEPTH_MAX = 64;

/// Appends one value record in the current layout. Kinds without a record form (objects,
/// accessors, iterators …) are written as their kind word alone, with one debug line.
void value_write_stream(BinaryStream& stream, const ScriptValue* value);
/// Reads one record of the layout into `value` (released first). False when the record runs past
/// the stream's end or is malformed (the value is then undefined).
bool value_read_stream(ScriptValue* value, BinaryStream& stream, int32_t layout);

std::string ds_stack_write_text(const DsStack* stack);
std::string ds_queue_write_text(const DsQueue* queue);
std::string ds_list_write_text(const DsList* list);
std::string ds_map_write_text(DsMap* map);
std::string ds_priority_write_text(const DsPriorityQueue* pq);
std::string ds_grid_write_text(const DsGrid* grid);

bool ds_stack_read_text(DsStack* stack, const char* text, bool legacy);
bool ds_queue_read_text(DsQueue* queue, const char* text, bool legacy);
bool ds_list_read_text(DsList* list, const char* text, bool legacy);
/// Clears the map first, whatever follows; the legacy flag is not used by maps.
bool ds_map_read_text(DsMap* map, const char* text);
bool ds_priority_read_text(DsPriorityQueue* pq, const char* text, bool legacy);
bool ds_grid_read_text(DsGrid* grid, const char* text, bool legacy);
