// skeleton/skeleton_binary.h: reading the binary skeleton form into a SkeletonDefinition.
//
// Uses the text reader's record (skeleton/skeleton_json.h): scale, factory, error text and
// linked meshes. Every primitive is read within the buffer, every count is bounded by the
// bytes left before anything is allocated for it, and every index is checked against its list.
#pragma once
#include <cstddef>
#include <cstdint>

struct SkeletonDefinition;
struct SkeletonReader;

/// Null on failure, with reader->error set.
SkeletonDefinition* skeleton_binary_read(SkeletonReader* reader, const unsigned char* data, size_t length);
SkeletonDefinition* skeleton_binary_read_file(SkeletonReader* reader, const char* path);
