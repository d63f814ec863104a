// net/service_library.cpp: opening the online-service library and fetching its interfaces.
#include "net/service_library.h"

#include <dlfcn.h>

#include <cstdlib>

#include "io/path_text.h"
#include "io/sandbox.h"
#include "runtime/log.h"

// Locates the online-service library, opens it and fills two global tables: its entry points, and
// the interfaces its root hands out. The load has to succeed before the interfaces are fetched,
// and service_start calls the library's init between the two. Unloading clears both tables, after
// which service_op answers null.
ServiceLibrary g_service_library;
ServiceInterfaces g_service_interfaces;

namespace {

// A null text is replaced by an empty one, since printing null through "%s" is undefined.
void warning_hook(int32_t severity, const char* text)
{
    g_log_debug->print("Online service warning (%d): %s\n", severity, text ? text : "");
}

template <typename F>
bool look_up(void* handle, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (!out) g_log_debug->print("Online service: entry point %s missing\n", name);
    return out != nullptr;
}

}  // namespace

std::string service_library_path()
{
    const char* named = std::getenv(SERVICE_LIBRARY_ENV);
    if (named && *named) {
        // A relative path does not fall back to the executable's folder. The empty result makes
        // service_library_load fail with "no library path".
        if (named[0] != '/') {
            g_log_debug->print("Online service: %s is not an absolute path, ignored\n", SERVICE_LIBRARY_ENV);
            return {};
        }
        return named;
    }
    const std::string exe = executable_path_get();
    if (exe.empty()) return {};
    std::string folder = path_directory_part(exe);
    // The slash is added only when it is lacking, so /opt/game and /opt/game/ lead to the same
    // file.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + SERVICE_LIBRARY_FILE_NAME;
}

bool service_library_load(const std::string& path, std::string& why)
{
    // Drops an earlier library first, so a load that fails leaves both tables empty, not pointing
    // at the old one.
    service_library_unload();
    if (path.empty() || path[0] != '/') {
        why = "no library path";
        return false;
    }
    // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails the load and
    // not some later call. RTLD_LOCAL keeps its symbols from being used to resolve those of
    // libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        why = "library " + path + " could not be loaded: " + (error ? error : "");
        return false;
    }
    // Filled as a local copy, so the global table receives a full set of entry points or none.
    ServiceLibrary l;
    l.handle = handle;
    bool ok = true;
    // Every lookup runs so that each missing entry point is logged.
    ok &= look_up(handle, SERVICE_ENTRY_INIT, l.init);
    ok &= look_up(handle, SERVICE_ENTRY_RUN_CALLBACKS, l.run_callbacks);
    ok &= look_up(handle, SERVICE_ENTRY_SHUTDOWN, l.shutdown);
    ok &= look_up(handle, SERVICE_ENTRY_USER_HANDLE, l.user_handle);
    ok &= look_up(handle, SERVICE_ENTRY_PIPE_HANDLE, l.pipe_handle);
    ok &= look_up(handle, SERVICE_ENTRY_ROOT, l.root);
    ok &= look_up(handle, SERVICE_ENTRY_REGISTER_LISTENER, l.register_listener);
    ok &= look_up(handle, SERVICE_ENTRY_UNREGISTER_LISTENER, l.unregister_listener);
    ok &= look_up(handle, SERVICE_ENTRY_REGISTER_CALL, l.register_call);
    ok &= look_up(handle, SERVICE_ENTRY_UNREGISTER_CALL, l.unregister_call);
    ok &= look_up(handle, SERVICE_ENTRY_RELEASE_THREAD, l.release_thread);
    ok &= look_up(handle, SERVICE_ENTRY_RESTART_NEEDED, l.restart_needed);
    if (!ok) {
        dlclose(handle);
        why = "entry points missing from " + path;
        return false;
    }
    g_service_library = l;
    return true;
}

// The pointers in both tables lead into the closed library and would dangle if they were kept. A
// second call finds no handle and does nothing more.
void service_library_unload()
{
    if (g_service_library.handle) dlclose(g_service_library.handle);
    g_service_library = ServiceLibrary{};
    g_service_interfaces = ServiceInterfaces{};
}

// Needs the entry points of a loaded library. If the sixth interface is unavailable, places 0 to 4
// are filled, the rest stay null and the answer is 5.
int32_t service_interfaces_fetch()
{
    g_service_interfaces = ServiceInterfaces{};
    ServiceRoot* root = g_service_library.root ? g_service_library.root() : nullptr;
    if (!root || !root->get || !root->get_utility) {
        g_log_debug->print("Online service: no root accessor\n");
        return 0;
    }
    static const char* const versions[SERVICE_INTERFACE_COUNT] = SERVICE_INTERFACE_VERSIONS;
    const int32_t user = g_service_library.user_handle();
    const int32_t pipe = g_service_library.pipe_handle();
    int32_t got = 0;
    for (; got < SERVICE_INTERFACE_COUNT; ++got) {
        ServiceInterface* i = got == SERVICE_IF_UTILITY ? root->get_utility(root, pipe, versions[got])
                                                        : root->get(root, user, pipe, versions[got]);
        if (!i) {
            g_log_debug->print("Online service: interface %s unavailable\n", versions[got]);
            break;
        }
        g_service_interfaces.at[got] = i;
    }
    // Reached after an early stop too, so warnings are logged even when some interfaces are
    // missing.
    if (root->set_warning_hook) root->set_warning_hook(root, warning_hook);
    return got;
}
