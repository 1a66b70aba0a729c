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

// Writes "FATAL: <message>" to the log, shows it to the user, then quits with status 1.
[[noreturn]] void runtime_fatal(const char* fmt, ...) ONDREL_PRINTF(1, 2);

// Where finished log lines go (text and line feed, one call per line). Default: host_log_write.
using LogSink = void (*)(const char* line, std::size_t length);
void log_set_sink(LogSink sink);  // null restores the default

// Where fatal messages go after they are logged. Default: host_fatal_box. A replacement must
// not return (tests throw from it).
using FatalSink = void (*)(const char* message);
void fatal_set_sink(FatalSink sink);  // null restores the default
