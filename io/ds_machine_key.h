// io/ds_machine_key.h: machine-bound map records: a map's JSON text, base64-encoded, behind an
// 80-character key that only this machine builds.
//
// The record (a file's whole content, or a buffer's bytes from its position on) is the key's 80
// characters followed by the base64 text of the JSON text and one zero byte. The key binds the
// record to the machine; it is not a secret and protects nothing past byte 80 (docs/format.md,
// "Machine-bound map records").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t DS_MACHINE_KEY_LENGTH = 80;
/// The JSON text saved for a map that gives none (a missing map, a cycle).
inline constexpr const char* DS_MACHINE_DEFAULT_JSON = "{}";

/// The 80 characters of this machine's key.
std::string ds_machine_key();
/// True when the 80 bytes equal the machine key.
bool ds_machine_key_matches(const uint8_t* header);
/// The whole record of the map (the default JSON text when the map gives none).
std::string ds_machine_record(int64_t map_id);
/// Reads a record of `size` bytes: the not-found real (DS_NOT_FOUND) when it is shorter than the
/// key or the key does not match, -1 when the text is not JSON, else the id of a new map.
double ds_machine_record_load(const uint8_t* bytes, size_t size);
