#include "runtime/graphics/gl_loader.h"
#include <SDL.h>
#include <atomic>
#include "runtime/core/log.h"
#include "runtime/shell/window.h"

GlFunctions gl{};

namespace {
SDL_Window* g_gl_window = nullptr;
SDL_GLContext g_gl_context = nullptr;
std::atomic<bool> g_force_failure{false};

const char* const kGlNames[] = {
#define ONDREL_GL_NAME(type, name) #name,
    ONDREL_GL_FUNCTIONS(ONDREL_GL_NAME)
#undef ONDREL_GL_NAME
};
}  // namespace

int gl_function_count() { return (int)(sizeof(kGlNames) / sizeof(kGlNames[0])); }

void gl_force_context_failure(bool on) { g_force_failure.store(on, std::memory_order_relaxed); }

i32 gl_create_context() {
    SDL_Window* win = window_sdl_handle();
    // A window made without OpenGL support cannot carry a context.
    if (!win || !(SDL_GetWindowFlags(win) & SDL_WINDOW_OPENGL)) return 0;
    if (g_force_failure.load(std::memory_order_relaxed)) {
        log_printf("gl: OpenGL 3.3 core context not available");
        return 0;
    }
    // The window thread set the 3.3 core attributes before it made the window; they are
    // process-wide in SDL, so they are stated again here in case something changed them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        log_printf("gl: OpenGL 3.3 core context not available");
        return 0;
    }
    if (SDL_GL_MakeCurrent(win, ctx) != 0) {
        log_printf("gl: wglCreateContext failed");
        SDL_GL_DeleteContext(ctx);
        return 0;
    }
    g_gl_window = win;
    g_gl_context = ctx;
    // Buffer swaps do not wait for the monitor.
    SDL_GL_SetSwapInterval(0);
    gl_active.store(1, std::memory_order_release);
    return 1;
}

void gl_destroy_context() {
    if (g_gl_context) {
        gl_active.store(0, std::memory_order_release);
        SDL_GL_MakeCurrent(g_gl_window, nullptr);
        SDL_GL_DeleteContext(g_gl_context);
        g_gl_context = nullptr;
        g_gl_window = nullptr;
        gl = GlFunctions{};
    }
    // The renderer's thread ends after this call, and it is ours, not one SDL started: SDL would
    // never free the per-thread data it made for it (the current context among them).
    SDL_TLSCleanup();
}

void* gl_get_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

bool gl_load_functions() {
    void* found[sizeof(kGlNames) / sizeof(kGlNames[0])];
    bool ok = true;
    for (int i = 0; i < gl_function_count(); ++i) {
        found[i] = gl_get_proc(kGlNames[i]);
        if (!found[i]) {
            log_printf("gpu: missing %s", kGlNames[i]);
            ok = false;
        }
    }
    if (!ok) return false;
    int i = 0;
#define ONDREL_GL_SET(type, name) gl.name = reinterpret_cast<type>(found[i++]);
    ONDREL_GL_FUNCTIONS(ONDREL_GL_SET)
#undef ONDREL_GL_SET
    return true;
}

void gl_swap_buffers() {
    if (g_gl_window) SDL_GL_SwapWindow(g_gl_window);
}
