// vm/stdlib/error_classes.h: throwing the standard error classes (TypeError, ReferenceError) from native code.
//
// Not built yet: the error constructors and prototypes of the global object. Until they
// exist a thrown error is reported as an interpreter error naming its class and message;
// callers already treat these calls as throws (they consume their operands and return).
#pragma once

/// Throws a TypeError with a fixed message.
void script_throw_type_error(const char* message);
/// Throws a ReferenceError with a fixed message.
void script_throw_reference_error(const char* message);
