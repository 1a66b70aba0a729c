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

// ---- Lines a remote machine can cause --------------------------------------------------------
// Whatever a datagram, a server's answer or any other input from the network makes the runtime
// or the game log goes through one LogLimit per kind of line, kept at its call site:
//
//     static LogLimit cut_short("net: bundle cut short");
//     cut_short.printf("net: bundle of %u bytes cut short at byte %u; the rest is dropped", n, at);
//
// The first LOG_LIMIT_BURST lines of a kind are written as they come. After that a kind earns one
// line a second (at most LOG_LIMIT_BURST saved up while it is quiet); a line with nothing earned
// is only counted, and the next line written says how many of its kind were left out before it.
// A peer sending bad datagrams as fast as it can thus costs a few lines a second, not a disc.
constexpr unsigned LOG_LIMIT_BURST = 5;
constexpr unsigned long long LOG_LIMIT_PERIOD_MS = 1000;

class LogLimit {
public:
    constexpr explicit LogLimit(const char* kind) : kind_(kind) {}
    // Writes the line as log_printf does when the kind may log now; else only counts it.
    void printf(const char* fmt, ...) ONDREL_PRINTF(2, 3);
    // Decides for one line: true when it is to be written; `left_out` is then the number of lines
    // of this kind not written since the last one (0 when none). False: the line is counted.
    bool admit(unsigned* left_out);
    const char* kind() const { return kind_; }
    unsigned long long suppressed_total() const { return suppressed_total_; }  // ever left out

private:
    friend void log_limits_reset();
    const char* kind_;
    LogLimit* next_ = nullptr;  // every limit that has logged, for log_limits_reset
    bool listed_ = false;
    unsigned credit_ = 0;  // lines that may be written now
    unsigned left_out_ = 0;
    unsigned long long suppressed_total_ = 0;
    unsigned long long refill_ms_ = 0;
};

// The clock of the limits, in milliseconds (default: the host's monotonic clock); null restores
// the default. Tests drive it by hand.
using LogLimitClock = unsigned long long (*)();
void log_limit_set_clock(LogLimitClock clock);
// Every limit starts over (as if nothing had been logged yet). Test fixtures call it with the
// log sinks, so one test's flood does not silence the next one's lines.
void log_limits_reset();
