// net/service_builtin.h: the signature shared by the online-service built-ins. Each one assumes
// the service is ready: the registration wraps it in the not-ready test (net/service_builtins.cpp).
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

#define SERVICE_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)

/// Registers the online-service family: starts the service, then the 84 built-ins in order.
void builtins_register_service();
