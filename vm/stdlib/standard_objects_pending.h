// vm/stdlib/standard_objects_pending.h: set-ups of the standard objects that are not built yet.
//
// Each is called by stdlib_setup at its place in the order. Not built yet: the Function
// constructor and the Function prototype's members, the Object constructor and the Object
// prototype's members, and the Array, String, Boolean and Date
// objects. The Function and Object set-ups already make the bare Function and Object prototypes,
// so every prototype chain is final from the start; the others do nothing yet. When an object is
// built, its set-up moves out of this file into the object's own.
#pragma once

/// Makes the Function prototype (a function object with no function to run).
void function_object_setup();
/// Makes the Object prototype and gives the Function prototype its prototype.
void object_setup();
void array_object_setup();
void string_object_setup();
void boolean_object_setup();
void date_object_setup();
