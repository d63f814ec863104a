// vm/stdlib/error_classes.h: the seven standard error classes, error objects, and throwing them from native code.
//
// Error objects are plain objects whose class-name text is the Error class name (whatever their
// class) and whose prototype is their class's prototype; they carry own `message`, `name` and
// call-stack properties with the attribute word 0, and a `prototype` object whose `constructor`
// is the error itself. Each class's prototype has its own `name`, `message`, `toString` and
// `constructor`; the six narrower prototypes inherit from the Error prototype.
//
// The throw helpers make an error object of their class with the given message and throw it:
// the caller returns at once and leaves its own result as it was; control resumes at the nearest
// try handler. Without the standard library (a game that does not enable the object model) there
// are no error classes: the thrown value is then the text "<class name>: <message>".
#pragma once
#include <cstdint>

#include "runtime/function_object.h"

struct ScriptObject;
struct ScriptValue;

/// The prototypes of the seven classes (null until the classes are set up, and after shut-down).
extern ScriptObject* g_error_prototype;
extern ScriptObject* g_eval_error_prototype;
extern ScriptObject* g_range_error_prototype;
extern ScriptObject* g_reference_error_prototype;
extern ScriptObject* g_syntax_error_prototype;
extern ScriptObject* g_type_error_prototype;
extern ScriptObject* g_uri_error_prototype;

/// The class-name text the seven prototypes share (different from the error objects' one).
extern const char* const ERROR_PROTOTYPE_CLASS_NAME;
/// What toString puts between the name and the message.
extern const char* const ERROR_TO_STRING_SEPARATOR;
/// The one TypeError message of natives whose self or argument is of the wrong kind.
extern const char* const SHARED_TYPE_ERROR_MESSAGE;

/// Makes the seven classes (Error first, then EvalError, RangeError, ReferenceError,
/// SyntaxError, TypeError, URIError) and binds their constructors on the global object with the
/// attribute word 0.
void error_classes_setup();
/// Makes one class: its prototype (stored in `prototype_out` before anything else; its own
/// prototype is `parent`), the prototype's `toString`, then the constructor, which it answers.
FunctionObject* error_class_make(const char* name, NativeFunction constructor, ScriptObject** prototype_out,
                                 ScriptObject* parent);

/// `out` becomes a new error object of the class named `name` with prototype `prototype`; its
/// message is argument 0 as a text (arg_string), or empty without arguments.
void error_object_new(const char* name, ScriptObject* prototype, ScriptValue* out, ScriptObject* other,
                      ScriptObject* self, int32_t argc, const ScriptValue* args);

/// The constructors (built-in signature; also their construct hooks): called as a function or
/// through `new` they give the same new error object in the result.
void error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void eval_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args);
void range_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
void reference_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                 const ScriptValue* args);
void syntax_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);
void type_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args);
void uri_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);
/// Error.prototype.toString (every class's prototype has it): the name, the separator and the
/// message, leaving out the separator when either is empty. Only error objects are accepted
/// as self (not the prototypes): anything else throws the shared TypeError.
void error_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args);

/// Throw an error of the class with a fixed message.
void script_throw_range_error(const char* message);
void script_throw_reference_error(const char* message);
void script_throw_syntax_error(const char* message);
void script_throw_type_error(const char* message);
