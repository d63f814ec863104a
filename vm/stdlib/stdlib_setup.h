// vm/stdlib/stdlib_setup.h: building the standard objects (set-up order, the prototypes every chain ends in).
#pragma once

struct ScriptObject;

/// The Object prototype and the Function prototype (made by their set-ups; null until then and
/// again after shut-down).
extern ScriptObject* g_object_prototype;
extern ScriptObject* g_function_prototype;

/// Builds every standard object, once per loaded data file, when the header enables the object
/// model; the global object exists already. In order: Function, the global object, Object,
/// Array, String, Math, Boolean, the error classes, Number, Date, RegExp, JSON. Every native is
/// made with the Function prototype, so Function comes first; the global object and the
/// built-ins object come before Object and so have no prototype. The property engine's error
/// throwers are installed first, and argument objects learn the Object prototype and the
/// standard hooks once Object exists.
void stdlib_setup();
