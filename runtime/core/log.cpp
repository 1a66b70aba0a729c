/*
 * Formats each log line on the caller's stack and passes it, newline included, in one call to the
 * installed sink or else to the host. A fatal message is logged the same way first, then goes to
 * the fatal sink and last to the host's fatal box. The sinks and the run counter are atomics, so
 * they may change while other threads log.
 */
#include "runtime/core/log.h"
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "runtime/core/host.h"

namespace {
std::atomic<LogSink> g_log_sink{nullptr};
std::atomic<FatalSink> g_fatal_sink{nullptr};

void log_vformat(const char* fmt, va_list ap) {
    char buf[1024];
    int n = std::vsnprintf(buf, 1023, fmt, ap);
    if (n < 0) n = 0;
    // vsnprintf returns the uncut length: a 3000-character message gives n = 3000, and without the
    // clamp the newline would land outside buf.
    if (n > 1022) n = 1022;
    // Every line gets its newline here: one that the format itself ends with is dropped, so
    // such a line is not followed by an empty one.
    const std::size_t len = std::strlen(fmt);
    if (n > 0 && len > 0 && fmt[len - 1] == '\n' && buf[n - 1] == '\n') --n;
    buf[n] = '\n';
    LogSink s = g_log_sink.load(std::memory_order_acquire);
    if (s)
        s(buf, (std::size_t)n + 1);
    else
        host_log_write(buf, (std::size_t)n + 1);
}
}  // namespace

LogText::LogText(const char* text, std::size_t max) {
    static const char HEX[] = "0123456789ABCDEF";
    std::size_t o = 0;
    for (std::size_t i = 0; text && i < max && text[i]; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x20 && c < 0x7F) {
            if (o + 1 >= CAPACITY) break;
            buf_[o++] = (char)c;
        } else {
            // An escape takes four bytes and the terminator one more, so 1019 is the last offset
            // where one fits.
            if (o + 4 >= CAPACITY) break;
            buf_[o++] = '\\';
            buf_[o++] = 'x';
            buf_[o++] = HEX[c >> 4];
            buf_[o++] = HEX[c & 15];
        }
    }
    buf_[o] = 0;
}

namespace {
// Starts at 1 because an unset LogOnce holds 0 and must read false.
std::atomic<unsigned> g_log_once_run{1};
}
unsigned log_once_run() { return g_log_once_run.load(std::memory_order_relaxed); }
void log_once_reset() { g_log_once_run.fetch_add(1, std::memory_order_relaxed); }

void log_set_sink(LogSink sink) { g_log_sink.store(sink, std::memory_order_release); }
void fatal_set_sink(FatalSink sink) { g_fatal_sink.store(sink, std::memory_order_release); }

void log_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_vformat(fmt, ap);
    va_end(ap);
}

void runtime_fatal(const char* fmt, ...) {
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    log_printf("FATAL: %s", msg);
    FatalSink s = g_fatal_sink.load(std::memory_order_acquire);
    if (s) s(msg);
    host_fatal_box(msg);
}
