// The per-kind limit on log lines that input from the network can cause (runtime/core/log.h).
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include "runtime/core/host.h"
#include "runtime/core/log.h"

namespace {
std::mutex g_limit_mu;  // guards every LogLimit's counters and the list
LogLimit* g_limits = nullptr;
std::atomic<LogLimitClock> g_limit_clock{nullptr};

unsigned long long limit_now_ms() {
    const LogLimitClock c = g_limit_clock.load(std::memory_order_acquire);
    return c ? c() : host_clock_us() / 1000u;
}
}  // namespace

void log_limit_set_clock(LogLimitClock clock) { g_limit_clock.store(clock, std::memory_order_release); }

bool LogLimit::admit(unsigned* left_out) {
    // Read before the lock is taken, so a thread may arrive with a time older than refill_ms_; the
    // comparison before the refill keeps the unsigned subtraction from wrapping.
    const unsigned long long now = limit_now_ms();
    std::lock_guard<std::mutex> lock(g_limit_mu);
    if (!listed_) {
        // A limit links itself in on first use and nothing unlinks it when destroyed, so it must
        // outlive its place in the list; a static does.
        listed_ = true;
        next_ = g_limits;
        g_limits = this;
        credit_ = LOG_LIMIT_BURST;
        refill_ms_ = now;
    }
    // One line earned per period gone by, never more than a burst saved up.
    if (now > refill_ms_) {
        const unsigned long long periods = (now - refill_ms_) / LOG_LIMIT_PERIOD_MS;
        if (credit_ + periods >= LOG_LIMIT_BURST) {
            credit_ = LOG_LIMIT_BURST;
            refill_ms_ = now;
        } else {
            credit_ += (unsigned)periods;
            // Moves on by whole periods, so the fraction is kept: with no credit and 2500 ms gone,
            // two lines are earned and 500 ms count towards the third.
            refill_ms_ += periods * LOG_LIMIT_PERIOD_MS;
        }
    }
    if (credit_ == 0) {
        ++left_out_;
        ++suppressed_total_;
        return false;
    }
    --credit_;
    *left_out = left_out_;
    left_out_ = 0;
    return true;
}

void LogLimit::printf(const char* fmt, ...) {
    unsigned left_out = 0;
    if (!admit(&left_out)) return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (left_out == 0)
        log_printf("%s", line);
    else
        log_printf("%s (%u more like it left out)", line, left_out);
}

void log_limits_reset() {
    std::lock_guard<std::mutex> lock(g_limit_mu);
    // Credit and refill time are left alone: with listed_ cleared, the next admit sets both
    // afresh.
    for (LogLimit* l = g_limits; l;) {
        LogLimit* next = l->next_;
        l->listed_ = false;
        l->next_ = nullptr;
        l->left_out_ = 0;
        l->suppressed_total_ = 0;
        l = next;
    }
    g_limits = nullptr;
}
