// The runtime log (one line per call, written whole) and the fatal-error sink.
#pragma once
#include <cstddef>

#define ONDREL_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Formats one line (at most 1022 characters) and writes it with its line feed.
void log_printf(const char* fmt, ...) ONDREL_PRINTF(1, 2);

// Outside text (guest memory, files, datagrams, the settings file) made fit for one log line or
// the terminal: every byte below 0x20, DEL and every byte from 0x80 up is written as the four
// characters \xNN, so nothing read from outside can move the cursor, recolour or retitle a
// terminal, forge a second log line or smuggle in look-alike characters. Reads at most `max`
// bytes of `text` (less at a NUL); the result is cut, never in the middle of an escape, to fit
// the buffer. Use it inside a log call: log_printf("x '%s'", LogText(name).c_str()).
class LogText {
public:
    static constexpr std::size_t CAPACITY = 1024;
    explicit LogText(const char* text, std::size_t max = CAPACITY);
    const char* c_str() const { return buf_; }

private:
    char buf_[CAPACITY];
};

// The mark of a message given once per run, kept in a static where a bool would keep it for the
// whole process: it reads true once set (`said = true`) until the next run begins
// (log_once_reset: a machine reset, or a test's start), when every mark reads false again.
unsigned log_once_run();
void log_once_reset();
class LogOnce {
public:
    explicit operator bool() const { return run_ == log_once_run(); }
    LogOnce& operator=(bool said) {
        run_ = said ? log_once_run() : 0u;
        return *this;
    }

private:
    unsigned run_ = 0;
};

// Writes "FATAL: <message>" to the log, shows it to the user, then quits with status 1.
[[noreturn]] void runtime_fatal(const char* fmt, ...) ONDREL_PRINTF(1, 2);

// Where finished log lines go (text and line feed, one call per line). Default: host_log_write.
using LogSink = void (*)(const char* line, std::size_t length);
void log_set_sink(LogSink sink);  // null restores the default

// Where fatal messages go after they are logged. Default: host_fatal_box. A replacement must
// not return (tests throw from it).
using FatalSink = void (*)(const char* message);
void fatal_set_sink(FatalSink sink);  // null restores the default
