// Test support: the guest-thread kernel booted in this process with a test main thread.
//
// Each test boots the kernel in SetUp and resets the machine at its end (hle_shutdown_modules:
// every guest thread ended and joined, sockets and files closed), so kernel tests may share a
// process. The test's own host thread is not a guest
// thread: it starts the main thread and waits until the test main function returns. The main
// thread then keeps the baton until the test ends, so nothing runs any more while the test looks
// at the results.
#pragma once
#include <functional>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <string>
#include "runtime/core/cpu_context.h"
#include "tests/support/guest_fixture.h"

// A system call from guest code: a0..a3, t0..t3 from `args`, then the kernel's import stub of
// that name (with its logging and scheduling pass). Returns v0.
u32 sys_call(CpuContext& ctx, const char* name, std::initializer_list<u32> args = {});

// From guest code: lets every other ready thread run until none is ready (the caller drops to
// the least urgent priority for that time), then goes on at priority `prio`. Unlike a delay,
// this does not depend on how fast the machine is.
void settle(CpuContext& ctx, u32 prio = 0x20);

// From guest code: sceKernelCreateThread with the name at guest address `name` (0: none) and
// attributes 0. Returns v0 (the id or an error).
u32 create_thread(CpuContext& ctx, u32 entry, u32 prio, u32 stack = 0x1000, u32 name = 0);

// The fatal error text a test main ended with ("" when it returned normally). Comparing it marks
// it as looked at; a fatal error that no test looked at fails the test when it ends, so a main
// cut short by a fatal error can never pass unnoticed.
class FatalText {
public:
    void set(std::string text) { text_ = std::move(text); seen_ = false; }
    const std::string& str() const { seen_ = true; return text_; }
    bool unseen_fatal() const { return !seen_ && !text_.empty(); }
    friend bool operator==(const FatalText& f, const std::string& s) { return f.str() == s; }
    friend bool operator==(const FatalText& f, const char* s) { return f.str() == s; }
    friend std::ostream& operator<<(std::ostream& os, const FatalText& f) { return os << '"' << f.text_ << '"'; }

private:
    std::string text_;
    mutable bool seen_ = false;
};

class KernelFixture : public GuestFixture {
protected:
    // Fresh memory, an import table with the kernel's system functions, kernel_init,
    // kernel_register and stub resolution.
    void SetUp() override;
    void TearDown() override;

    // Runs `main` as the game's main thread "user_main" (started the way the game's is) and
    // waits until it returns. A fatal error inside `main` is caught and kept in fatal_message;
    // the test fails at its end unless it compared fatal_message.
    // A main thread that does not finish within the limit fails the test and ends the process.
    // The main keeps the CPU until kernel_shutdown (the test's end does that): a second main
    // needs a shutdown and a new boot (kernel_init, kernel_register) first.
    void run_main(GuestFn main, int limit_seconds = 90);

    FatalText fatal_message;
};

// The same kernel, main thread and end for a fixture that reaches GuestFixture through other
// test support (a started render device's, say) and so cannot derive from KernelFixture.
// kernel_boot(true) goes after that fixture's GuestFixture::use_real_heap, which has booted the
// kernel's partition with the test stack taken out: it adds the kernel's functions to the import
// rows already installed (they serve the names they share with earlier doubles). kernel_end goes
// first in its TearDown. (KernelFixture boots with kernel_boot(false): its rows only, a fresh
// kernel.)
void kernel_boot(bool keep_imports);
void kernel_run_main(GuestFn main, FatalText& fatal, const std::function<void(u32, GuestFn)>& register_double,
                     int limit_seconds = 90);
void kernel_end(const FatalText& fatal);

// Guest addresses for test thread entries.
constexpr u32 TEST_ENTRY_BASE = 0x08900000u;
constexpr u32 test_entry(u32 i) { return TEST_ENTRY_BASE + 0x100u * i; }
