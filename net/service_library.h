// net/service_library.h: opening the online-service library, its entry points and the twenty
// interfaces it hands out, and typed access to their operations.
#pragma once
#include <cstdint>
#include <string>

#include "net/service_contract.h"

/// The loaded library's entry points (all twelve present once loaded).
struct ServiceLibrary {
    void* handle = nullptr;
    ServiceInitFn init = nullptr;
    ServiceRunCallbacksFn run_callbacks = nullptr;
    ServiceShutdownFn shutdown = nullptr;
    ServiceUserHandleFn user_handle = nullptr;
    ServicePipeHandleFn pipe_handle = nullptr;
    ServiceRootFn root = nullptr;
    ServiceRegisterListenerFn register_listener = nullptr;
    ServiceUnregisterListenerFn unregister_listener = nullptr;
    ServiceRegisterCallFn register_call = nullptr;
    ServiceUnregisterCallFn unregister_call = nullptr;
    ServiceReleaseThreadFn release_thread = nullptr;
    ServiceRestartNeededFn restart_needed = nullptr;
};
extern ServiceLibrary g_service_library;

/// The interfaces obtained at start-up, by ServiceInterfaceIndex; null when unavailable.
struct ServiceInterfaces {
    ServiceInterface* at[SERVICE_INTERFACE_COUNT] = {};
};
extern ServiceInterfaces g_service_interfaces;

/// Where the library is looked for: the absolute path in SERVICE_LIBRARY_ENV when set, else
/// SERVICE_LIBRARY_FILE_NAME in the executable's folder. Empty when the variable holds a path
/// that is not absolute (never the current or the save folder).
std::string service_library_path();
/// Opens the library and looks up the twelve entry points; on failure logs each missing entry
/// point by name, puts the reason in `why` (the loader's error text for a library that could not
/// be loaded), closes it and answers false.
bool service_library_load(const std::string& path, std::string& why);
/// Closes the library and forgets its entry points and interfaces.
void service_library_unload();
/// Asks the root for the interfaces in order, stopping at the first unavailable one; answers
/// how many were obtained. Installs the warning hook.
int32_t service_interfaces_fetch();

/// Operation `n` of interface `which` as the function type F, or null when the interface is
/// missing or does not offer it: callers then answer as if the call failed.
template <typename F>
F service_op(int32_t which, int32_t n)
{
    ServiceInterface* i = which >= 0 && which < SERVICE_INTERFACE_COUNT ? g_service_interfaces.at[which] : nullptr;
    if (!i || !i->ops || n < 0 || n >= i->op_count) return nullptr;
    return reinterpret_cast<F>(i->ops[n]);
}
/// The interface pointer itself (the operations' first argument).
inline ServiceInterface* service_interface(int32_t which) { return g_service_interfaces.at[which]; }
