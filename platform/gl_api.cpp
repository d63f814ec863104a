// platform/gl_api.cpp: loading the OpenGL entry points from the one list, and the debug error check.
#include "platform/gl_api.h"

#include <cstdio>
#include <SDL2/SDL.h>

// Fills a table of OpenGL function pointers and reports pending errors through it. Loading expands
// the function list into one lookup per entry, so an entry added to the list is loaded and checked
// without further code here. The error check reads this global table, whichever table was loaded.
GlApi g_gl;

bool gl_api_load(GlApi& gl, std::string& why)
{
// The entry's name serves as both the table field and the text looked up; the first failure clears
// what was already filled.
#define GL_FN(ret, name, params)                                                      \
    gl.name = reinterpret_cast<decltype(gl.name)>(SDL_GL_GetProcAddress(#name));      \
    if (!gl.name) {                                                                   \
        why = "OpenGL function " #name " is missing";                                 \
        gl = GlApi{};                                                                 \
        return false;                                                                 \
    }
#include "platform/gl_functions.inc"
#undef GL_FN
    GLint major = 0, minor = 0;
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    // A non-null address does not prove that the driver supports a function, so the version or
    // extension decides: 4.4 passes alone, 3.3 needs the extension.
    if (major > 4 || (major == 4 && minor >= 4) || SDL_GL_ExtensionSupported("GL_ARB_clear_texture"))
        gl.glClearTexImage = reinterpret_cast<decltype(gl.glClearTexImage)>(SDL_GL_GetProcAddress("glClearTexImage"));
    return true;
}

static const char* gl_error_name(GLenum e)
{
    switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "unknown OpenGL error";
    }
}

bool gl_check_errors(const char* what, const char* file, int line)
{
    // Before loading there is nothing to ask, which counts as no error.
    if (!g_gl.glGetError) return true;
    bool clean = true;
    // A lost context can report errors forever; a bounded loop keeps the check from hanging.
    for (int i = 0; i < 16; ++i) {
        const GLenum e = g_gl.glGetError();
        if (e == GL_NO_ERROR) break;
        std::fprintf(stderr, "OpenGL error %s (0x%04x) after %s at %s:%d\n", gl_error_name(e), e, what, file, line);
        clean = false;
    }
    return clean;
}
