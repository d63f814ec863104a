// io/object_type_ops.h: the table of operations that generic container storage uses to hold
// script objects by reference: make one, pass one through, make one to read into, the size of a
// reference, delete one, and a no-op. The table is data: storage code calls through its pointers
// and never names these routines.
//
// The objects these routines make are bare records (not yet registered with the collector); the
// storage that makes them owns them until it hands them on or deletes them through the table.
#pragma once
#include <cstdint>

struct ScriptObject;

struct ObjectTypeOps {
    /// A new object of `capacity` slots whose new slots start undefined.
    ScriptObject* (*make)(int32_t capacity);
    /// Answers the object it is given (references are copied as they stand).
    ScriptObject* (*pass)(ScriptObject* object);
    /// With size_only set, answers the record size and makes nothing; otherwise stores into *out
    /// a new object sized for the instance variables, whose new slots start unset, and answers 0.
    int64_t (*make_for_read)(ScriptObject** out, bool size_only);
    /// The stored size of one reference when asked, else 0.
    int32_t (*reference_size)(bool asked);
    /// Deletes the object through its virtual destructor (null is ignored); answers 0.
    int32_t (*destroy)(ScriptObject* object);
    /// Does nothing; answers 0.
    int32_t (*none)();
};

extern const ObjectTypeOps g_object_type_ops;
