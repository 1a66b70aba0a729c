// OpenGL 3.3 core context on the game window and the table of OpenGL entry points, looked up by
// name at run time (no OpenGL library is linked). Everything here is used on the GPU thread only.
#pragma once
#include <GL/glcorearb.h>
#include "runtime/core/types.h"

// The entry points the renderer needs, in lookup order. X(type, name).
#define ONDREL_GL_FUNCTIONS(X)                                             \
    X(PFNGLVIEWPORTPROC, glViewport)                                       \
    X(PFNGLCLEARPROC, glClear)                                             \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                   \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                                   \
    X(PFNGLENABLEPROC, glEnable)                                           \
    X(PFNGLDISABLEPROC, glDisable)                                         \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                     \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                     \
    X(PFNGLCOLORMASKPROC, glColorMask)                                     \
    X(PFNGLSCISSORPROC, glScissor)                                         \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                 \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                           \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                 \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                   \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                             \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                             \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                 \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                   \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                   \
    X(PFNGLGETERRORPROC, glGetError)                                       \
    X(PFNGLGETSTRINGPROC, glGetString)                                     \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                         \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                   \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                         \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)               \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                       \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                 \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                       \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)         \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)           \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                         \
    X(PFNGLCREATESHADERPROC, glCreateShader)                               \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                               \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                             \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                 \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                       \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                             \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                               \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                 \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                     \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                   \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                   \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                     \
    X(PFNGLUNIFORM3IPROC, glUniform3i)                                     \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                     \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                     \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                     \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                         \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                         \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                   \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                   \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                             \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                     \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)

struct GlFunctions {
#define ONDREL_GL_FIELD(type, name) type name;
    ONDREL_GL_FUNCTIONS(ONDREL_GL_FIELD)
#undef ONDREL_GL_FIELD
};
// The table (all null until gl_load_functions succeeded).
extern GlFunctions gl;

// Number of entry points in the table.
int gl_function_count();

// Makes the 3.3 core context on the main window current on the calling thread (1), or logs why
// not and returns 0. Sets the shell's gl_active flag once the context is current.
i32 gl_create_context();
// Releases the context from the calling thread (the one that made it) and deletes it with the
// objects it holds; clears gl_active and the entry-point table (nothing to do without a context).
// Then frees SDL's data for the calling thread, which ends after this call.
void gl_destroy_context();
// One entry point by name, or null.
void* gl_get_proc(const char* name);
// Looks up the whole table; every missing name is logged ("gpu: missing %s"). True when none is
// missing.
bool gl_load_functions();
// Shows the back buffer in the window.
void gl_swap_buffers();

// Test switch: makes the next context creation fail as a driver without 3.3 core support would.
void gl_force_context_failure(bool on);
