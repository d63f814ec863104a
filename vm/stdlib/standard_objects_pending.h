// vm/stdlib/standard_objects_pending.h: set-ups of the standard objects that are not built yet.
//
// Each is called by stdlib_setup at its place in the order. Not built yet: the Object
// constructor and the Object prototype's members, and the Array, String, Math, Number, Date,
// RegExp and JSON objects. The Object set-up already makes the bare Object prototype, so every
// prototype chain is final from the start; the others do nothing yet. When an object is built,
// its set-up moves out of this file into the object's own.
#pragma once

/// Makes the Object prototype and gives the Function prototype its prototype.
void object_setup();
void array_object_setup();
void string_object_setup();
void math_object_setup();
void number_object_setup();
void date_object_setup();
void regexp_object_setup();
void json_object_setup();
