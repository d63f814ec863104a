// vm/stdlib/language_builtins.h: the language-support built-ins that byte code calls for constructs without an instruction of their own.
//
// Literals, `new`, `instanceof`, `typeof`, function values made from scripts, the try and throw
// machinery, property iteration (for-in) and the values null, self, other and the global
// object. Their names, in registration order, are in docs/format.md ("Language-support
// built-ins"); compiled code calls them by those names.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The texts of the TypeErrors and ReferenceErrors these built-ins throw (the tests quote them).
extern const char* const LANGUAGE_MSG_NEW_NOT_FUNCTION;
extern const char* const LANGUAGE_MSG_NEW_NO_CONSTRUCT;
extern const char* const LANGUAGE_MSG_NEW_UNSET;
extern const char* const LANGUAGE_MSG_NEW_NOT_OBJECT;
extern const char* const LANGUAGE_MSG_INSTANCEOF_VALUE_UNSET;
extern const char* const LANGUAGE_MSG_INSTANCEOF_CONSTRUCTOR_UNSET;
extern const char* const LANGUAGE_MSG_INSTANCEOF_NOT_OBJECT;
extern const char* const LANGUAGE_MSG_INSTANCEOF_NOT_FUNCTION;
extern const char* const LANGUAGE_MSG_INSTANCEOF_NO_TEST;
extern const char* const LANGUAGE_MSG_INSTANCEOF_BAD_PROTOTYPE;
extern const char* const LANGUAGE_MSG_FOR_IN_NOT_OBJECT;

/// Registers the 26 language-support built-ins in their fixed order (the end of the
/// operating-system family's registration).
void language_builtins_register();

#define LANGUAGE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// Writes the text of argument 0 to the debug log as it is.
LANGUAGE_BUILTIN(builtin_debug_print);
/// Reports the text of argument 0 as a fatal runtime error.
LANGUAGE_BUILTIN(builtin_fatal_error);
/// The typeof text of argument 0: the six standard texts, and "unknown" for the kinds that have
/// no standard counterpart (value arrays, pointers, accessor references, iterators...).
LANGUAGE_BUILTIN(builtin_typeof);
/// `new`: argument 0 the constructor, the others its arguments.
LANGUAGE_BUILTIN(builtin_new);
/// Releases what argument 0 holds; argument 0 and the result are left undefined.
LANGUAGE_BUILTIN(builtin_value_free);
/// Argument 0 a script id (100000 + index): a function value running that script, capturing the
/// running code's locals as its scope. An id that names no script leaves the result as it was.
LANGUAGE_BUILTIN(builtin_function_make);
/// instanceof: argument 0 the constructor, argument 1 the value; a bool.
LANGUAGE_BUILTIN(builtin_instance_of);
LANGUAGE_BUILTIN(builtin_self_object);
LANGUAGE_BUILTIN(builtin_null);
LANGUAGE_BUILTIN(builtin_other_object);
LANGUAGE_BUILTIN(builtin_global_object);
/// A new value array holding the arguments in order.
LANGUAGE_BUILTIN(builtin_value_array_literal);
/// A new array object holding the arguments in order.
LANGUAGE_BUILTIN(builtin_array_literal);
/// Arguments in (name, value) pairs: a new plain object with those properties (attribute word
/// 7); a later pair replaces an earlier one of the same name, and a last name without a value
/// is bound to undefined.
LANGUAGE_BUILTIN(builtin_object_literal);
/// (setter, getter): a new accessor object. Only a function object becomes a getter or setter;
/// any other argument, or a missing one, leaves its slot empty.
LANGUAGE_BUILTIN(builtin_accessor_literal);
/// for-in: an iterator over argument 0's enumerable properties, prototype chain included
/// (undefined for undefined, null or unset).
LANGUAGE_BUILTIN(builtin_property_iterator_new);
/// The next property name of the iterator in argument 0; undefined at the end.
LANGUAGE_BUILTIN(builtin_property_iterator_next);
/// Frees the iterator in argument 0 (undefined: nothing). The argument is not cleared.
LANGUAGE_BUILTIN(builtin_property_iterator_free);

#undef LANGUAGE_BUILTIN
