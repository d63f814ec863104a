// platform/native_library.cpp: shared libraries through dlopen and calls through libffi.
#include "platform/native_library.h"

#include <dlfcn.h>
#include <ffi.h>

// Loads shared libraries and calls their functions with signatures known only at run time. A
// library is opened, an entry looked up and a shape prepared from the argument kinds; that shape
// then drives each call. The caller owns the shape until it frees it, and must not call an entry
// once its library is unloaded.
void* native_library_open(const char* path)
{
    if (!path || !*path) return nullptr;
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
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

const char* native_library_error()
{
    // dlerror clears the error as it returns it, so a second call in a row gives an empty text.
    const char* e = dlerror();
    return e ? e : "";
}

struct NativeCallShape {
    ffi_cif cif;
    int count = 0;
    uint8_t kinds[NATIVE_CALL_MAX_ARGUMENTS] = {};
    bool result_is_text = false;
    // The prepared cif keeps a pointer to this array, so both live in one heap object that must
    // not be copied by value.
    ffi_type* types[NATIVE_CALL_MAX_ARGUMENTS] = {};
};

NativeCallShape* native_call_shape_new(int count, const uint8_t* kinds, bool result_is_text)
{
    if (count < 0 || count > NATIVE_CALL_MAX_ARGUMENTS) return nullptr;
    auto* shape = new NativeCallShape;
    shape->count = count;
    shape->result_is_text = result_is_text;
    for (int i = 0; i < count; ++i) {
        shape->kinds[i] = kinds[i] == 1 ? 1 : 0;
        shape->types[i] = shape->kinds[i] ? &ffi_type_pointer : &ffi_type_double;
    }
    if (ffi_prep_cif(&shape->cif, FFI_DEFAULT_ABI, unsigned(count),
                     result_is_text ? &ffi_type_pointer : &ffi_type_double, shape->types) != FFI_OK) {
        delete shape;
        return nullptr;
    }
    return shape;
}

void native_call_shape_free(NativeCallShape* shape) { delete shape; }

void native_call_shape_call(const NativeCallShape* shape, void* entry, const NativeArgument* arguments,
                            double* real_result, const char** text_result)
{
    // libffi takes the address of each argument's value, so these local copies must last until
    // ffi_call returns.
    void* values[NATIVE_CALL_MAX_ARGUMENTS];
    double reals[NATIVE_CALL_MAX_ARGUMENTS];
    const char* pointers[NATIVE_CALL_MAX_ARGUMENTS];
    for (int i = 0; i < shape->count; ++i) {
        if (shape->kinds[i]) {
            pointers[i] = arguments[i].text;
            values[i] = &pointers[i];
        } else {
            reals[i] = arguments[i].real;
            values[i] = &reals[i];
        }
    }
    // The result slot must hold at least a full register.
    union {
        double real;
        const char* text;
        ffi_arg raw;
    } result{};
    ffi_call(const_cast<ffi_cif*>(&shape->cif), reinterpret_cast<void (*)()>(entry), &result, values);
    if (shape->result_is_text) {
        if (text_result) *text_result = result.text;
    } else if (real_result) {
        *real_result = result.real;
    }
}
