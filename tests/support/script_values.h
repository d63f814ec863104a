#pragma once

#include <cstdint>
#include <string>

#include "runtime/value.h"

// Fresh values for test arguments. Each starts released, so the caller owns what it is given
// (a text holds one reference) and releases it, or hands it to code that does.
namespace script_values {

ScriptValue real(double d);
ScriptValue text(const std::string& bytes);
ScriptValue int32(int32_t i);
ScriptValue int64(int64_t i);
ScriptValue boolean(bool b);
ScriptValue undefined();
ScriptValue null();

}  // namespace script_values
