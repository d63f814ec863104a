// vm/stdlib/standard_objects_pending.h: set-ups of the standard objects that are not built yet.
//
// Each is called by stdlib_setup at its place in the order. Not built yet: the Date object. The
// Object and Function set-ups make their prototypes first, so every prototype chain is final from
// the start; the set-up here does nothing yet. When an object is built, its set-up moves out of
// this file into the object's own.
#pragma once

void date_object_setup();
