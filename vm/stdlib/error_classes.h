// vm/stdlib/error_classes.h: throwing the standard error classes (TypeError, ReferenceError) from native code.
//
// Not built yet: the error constructors and prototypes of the global object. Until they exist
// the thrown value is a text naming the class and the message ("TypeError: message"): a try
// block catches it like any thrown value, and an uncaught one is reported with that text.
// Callers treat these calls as throws: they consume their operands and return at once.
#pragma once

/// Throws a TypeError with a fixed message.
void script_throw_type_error(const char* message);
/// Throws a ReferenceError with a fixed message.
void script_throw_reference_error(const char* message);
