// printf-style formatting into a std::string that holds the whole text, however long: the reasons
// the image's rules and the give-way step write may name many routines, and none is ever cut.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include "runtime/core/log.h"

inline std::string format_text(const char* fmt, ...) ONDREL_PRINTF(1, 2);
inline std::string format_text(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize((std::size_t)n + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize((std::size_t)n);
    }
    va_end(again);
    return out;
}
