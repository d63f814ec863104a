// platform/native_library.cpp: shared libraries through dlopen and calls through libffi.
#include "platform/native_library.h"

#include <dlfcn.h>
#include <ffi.h>

void* native_library_open(const char* path)
{
    if (!path || !*path) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void native_library_close(void* library)
{
    if (library) dlclose(library);
}

void* native_library_symbol(void* library, const char* name)
{
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

bool native_function_call(void* entry, int count, const uint8_t* kinds, const NativeArgument* arguments,
                          bool result_is_text, double* real_result, const char** text_result)
{
    if (!entry || count < 0 || count > NATIVE_CALL_MAX_ARGUMENTS) return false;
    ffi_type* types[NATIVE_CALL_MAX_ARGUMENTS];
    void* values[NATIVE_CALL_MAX_ARGUMENTS];
    double reals[NATIVE_CALL_MAX_ARGUMENTS];
    const char* texts[NATIVE_CALL_MAX_ARGUMENTS];
    for (int i = 0; i < count; ++i) {
        if (kinds[i] == 1) {
            texts[i] = arguments[i].text ? arguments[i].text : "";
            types[i] = &ffi_type_pointer;
            values[i] = &texts[i];
        } else {
            reals[i] = arguments[i].real;
            types[i] = &ffi_type_double;
            values[i] = &reals[i];
        }
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(count), result_is_text ? &ffi_type_pointer : &ffi_type_double,
                     types) != FFI_OK)
        return false;
    // The result slot must hold at least a full register.
    union {
        double real;
        const char* text;
        ffi_arg raw;
    } result{};
    ffi_call(&cif, reinterpret_cast<void (*)()>(entry), &result, values);
    if (result_is_text) {
        if (text_result) *text_result = result.text;
    } else if (real_result) {
        *real_result = result.real;
    }
    return true;
}
