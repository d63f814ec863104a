// platform/gl_api.h: the table of OpenGL 3.3 core entry points, loaded once a context is current.
#pragma once
#include <string>
#include <GL/glcorearb.h>

/// One pointer per entry point listed in platform/gl_functions.inc. Null until `gl_api_load`.
struct GlApi {
#define GL_FN(ret, name, params) ret (APIENTRY* name) params = nullptr;
#include "platform/gl_functions.inc"
#undef GL_FN
    /// Optional: fills a whole texture level outside the drawing pipeline (OpenGL 4.4, or the
    /// ARB_clear_texture extension). Null where the driver offers neither.
    void(APIENTRY* glClearTexImage)(GLuint, GLint, GLenum, GLenum, const void*) = nullptr;
};

/// The entry points of the current context. All contexts the program makes come from the same
/// driver, so one table serves them all; it is (re)filled whenever a context is created.
extern GlApi g_gl;

/// Fills `gl` through SDL_GL_GetProcAddress; needs a current context. False, with `why` naming
/// the first missing function, when the driver lacks one (the table is then left cleared). The
/// optional entry points are filled only where the context's version or extensions offer them.
[[nodiscard]] bool gl_api_load(GlApi& gl, std::string& why);

/// Debug builds: logs every pending OpenGL error with the call site and returns false when there
/// was one. Release builds do not call it (see GL_CHECK), since glGetError stalls the pipeline.
bool gl_check_errors(const char* what, const char* file, int line);

#ifndef NDEBUG
#define GL_CHECK(what) gl_check_errors(what, __FILE__, __LINE__)
#else
inline bool gl_check_skipped() { return true; }
#define GL_CHECK(what) gl_check_skipped()
#endif
