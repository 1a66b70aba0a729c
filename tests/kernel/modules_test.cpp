// Start of the main thread, the module functions, interrupts and the exit functions.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/modules.h"
#include "runtime/core/log.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/kernel_harness.h"

namespace kernel_modules_test {

// All of this file is local to it.
namespace {

class KernelModules : public KernelFixture {};

namespace {
constexpr u32 DATA = 0x08A00000;
}

namespace mainthread {
// Filled in on the guest main thread by main_fn and checked by the test body once run_main has
// returned.
CpuContext g_start;
std::string g_arg;
u32 g_total_free, g_max_free, g_blocks_stack_base, g_stack_size, g_prio, g_uid, g_fcr31;
std::string g_name;
void main_fn(CpuContext& ctx, u32) {
    // Copied before the first system call, so the snapshot holds the registers as the thread
    // received them.
    g_start = ctx;
    g_fcr31 = fcr_read(ctx, 31);
    // a1 holds a guest address, which gptr turns into a host pointer. The string ends at its first
    // zero byte, so a0's length is checked separately.
    g_arg = std::string(reinterpret_cast<const char*>(gptr(ctx.a1())));
    g_total_free = 0;
    g_total_free = sys_call(ctx, "sceKernelTotalFreeMemSize");
    g_max_free = sys_call(ctx, "sceKernelMaxFreeMemSize");
    GuestThread* t = kernel_current_thread();
    g_blocks_stack_base = t->stack_base;
    g_stack_size = t->stack_size;
    g_prio = t->priority;
    g_uid = sys_call(ctx, "sceKernelGetThreadId");
    g_name = kernel_current_thread_name();
}
}  // namespace mainthread

TEST_F(KernelModules, MainThreadStartsLikeTheGames) {
    run_main(mainthread::main_fn);
    using namespace mainthread;
    // 0x0A000000, the end of the user partition. The argument string then starts at 0x09FFFF90 and
    // the stack pointer at 0x09FFFF50.
    const u32 top = 0x09FC0000u + 0x40000u;
    EXPECT_EQ(g_blocks_stack_base, 0x09FC0000u);
    EXPECT_EQ(g_stack_size, 0x40000u);
    // The empty partition's 0x01210000 bytes less the 0x40000 of stack. The largest block is the
    // same size because the stack sits at the very top and leaves one gap.
    EXPECT_EQ(g_total_free, 0x011D0000u);
    EXPECT_EQ(g_max_free, 0x011D0000u);
    // The path's 32 characters plus the terminating zero.
    EXPECT_EQ(g_start.r[R_A0], 33u);
    EXPECT_EQ(g_start.r[R_A1], top - 112u);
    EXPECT_EQ(g_arg, "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_EQ(g_start.r[R_SP], top - 112u - 64u);
    EXPECT_EQ(g_start.r[R_GP], 0u);
    EXPECT_EQ(g_start.r[R_RA], 0x08000000u);
    EXPECT_EQ(g_fcr31, 0u);
    EXPECT_EQ(g_start.vfpu_ctrl[VFPU_SPFX], 0xE4u);
    EXPECT_EQ(g_start.vfpu_ctrl[VFPU_TPFX], 0xE4u);
    EXPECT_EQ(g_start.vfpu_ctrl[VFPU_DPFX], 0u);
    EXPECT_EQ(g_prio, 0x20u);
    // An id is 2 * slot + 0x01000001, so slot 2 gives 0x01000005.
    EXPECT_EQ(g_uid, 0x01000005u);  // right after the main module
    EXPECT_EQ(g_name, "user_main");
    EXPECT_TRUE(log_contains("starting main thread at 08B7F5B4"));
    // The first two calls of a system function are logged with the calling thread's name.
    EXPECT_TRUE(log_contains("[user_main] sceKernelTotalFreeMemSize("));
}

namespace modfuncs {
u32 id1, id2, mod, mod_addr, r_start, status_word, r_stop, r_unload, r_exitcb, tok, r_resume;
void main_fn(CpuContext& ctx, u32) {
    const char path[] = "disc0:/PSP_GAME/USRDIR/module/libfont.prx";
    guest_write_bytes(DATA, path, sizeof path);
    id1 = sys_call(ctx, "sceKernelLoadModule", {DATA, 0, 0});
    // A null path is accepted too: it is logged as an empty name and still yields a module id.
    id2 = sys_call(ctx, "sceKernelLoadModule", {0, 0, 0});
    mod = sys_call(ctx, "sceKernelGetModuleId");
    mod_addr = sys_call(ctx, "sceKernelGetModuleIdByAddress", {0x08810000});
    // Preset to a value other than the expected 0, so reading 0 afterwards proves that StartModule
    // wrote the status word.
    wr32(DATA + 0x100, 0xFFFFFFFF);
    r_start = sys_call(ctx, "sceKernelStartModule", {id1, 0, 0, DATA + 0x100, 0});
    status_word = rd32(DATA + 0x100);
    r_stop = sys_call(ctx, "sceKernelStopModule", {id1, 0, 0, 0, 0});
    r_unload = sys_call(ctx, "sceKernelUnloadModule", {id1});
    r_exitcb = sys_call(ctx, "sceKernelRegisterExitCallback", {0x01000007});
    tok = sys_call(ctx, "sceKernelCpuSuspendIntr");
    r_resume = sys_call(ctx, "sceKernelCpuResumeIntr", {tok});
}
}  // namespace modfuncs

TEST_F(KernelModules, FakedModuleFunctions) {
    run_main(modfuncs::main_fn);
    using namespace modfuncs;
    EXPECT_NE(id1, id2);
    // This lookup runs after the guest unloaded id1: the faked unload reports success but leaves
    // the object in place.
    EXPECT_NE(kobj_lookup(id1, KOBJ_MODULE), nullptr);
    EXPECT_NE(kobj_lookup(id2, KOBJ_MODULE), nullptr);
    EXPECT_EQ(mod, 0x01000003u);
    EXPECT_EQ(mod_addr, 0x01000003u);
    EXPECT_TRUE(log_contains("LoadModule('disc0:/PSP_GAME/USRDIR/module/libfont.prx') -> faked"));
    EXPECT_TRUE(log_contains("LoadModule('') -> faked"));
    EXPECT_EQ(r_start, 0u);
    EXPECT_EQ(status_word, 0u);
    EXPECT_EQ(r_stop, 0u);
    EXPECT_EQ(r_unload, 0u);
    EXPECT_EQ(r_exitcb, 0u);
    EXPECT_EQ(tok, 1u);
    EXPECT_EQ(r_resume, 0u);
}

// ---- Registration order --------------------------------------------------------------------------
// The registry is observed through resolution: with only k free rows left, kernel_register
// stops (fatal) after its first k rows, and exactly the stubs of those rows resolve.
TEST_F(KernelModules, KernelRegistersItsRowsModuleByModule) {
    const u32 n = hle_stub_count();
    // Copied because each round below resets the HLE state and installs the stub table again from
    // this vector.
    std::vector<StubEntry> stubs(hle_stub(0), hle_stub(0) + n);
    std::vector<std::string> modules;  // module of each registered row, in order
    std::vector<bool> resolved(n, false);
    u32 rows = 0;
    // Round k exposes the first k rows. The loop ends at the first k that holds them all, which is
    // the row count. Round n + 1 could only fail the assertion, since at most n stubs can resolve.
    for (u32 k = 1; k <= n + 1; ++k) {
        hle_reset();
        hle_set_stubs(stubs.data(), n);
        // Fillers occupy all but k rows. Their null handler keeps them from being counted as
        // resolved stubs below.
        for (u32 i = 0; i < HLE_MAX_REGISTRATIONS - k; ++i) hle_register(0, "filler", nullptr);
        bool full = false;
        try {
            kernel_register();
        } catch (const FatalError&) {
            full = true;
        }
        // Runs after a fatal stop as well, so the rows registered before it become visible.
        hle_resolve_stubs();
        u32 count = 0;
        for (u32 i = 0; i < n; ++i) {
            if (!hle_stub_handler(i)) continue;
            ++count;
            // Earlier rounds already marked the stubs of rows 1 to k - 1, so the one newly
            // resolved here belongs to row k.
            if (!resolved[i]) {
                resolved[i] = true;
                modules.push_back(stubs[i].module);
            }
        }
        ASSERT_EQ(count, k) << "each row adds one imported function of its own";
        if (!full) {
            rows = k;
            break;
        }
    }
    EXPECT_EQ(rows, 54u);
    const std::vector<std::string> order = {"SysMemUserForUser", "ThreadManForUser", "Kernel_Library",
                                            "ModuleMgrForUser", "LoadExecForUser"};
    // Runs of the same module collapse to one entry: A, A, B gives A, B. A module whose rows were
    // split would appear twice and fail the comparison.
    std::vector<std::string> seq;
    for (const std::string& m : modules)
        if (seq.empty() || seq.back() != m) seq.push_back(m);
    EXPECT_EQ(seq, order);
}

// ---- Exit --------------------------------------------------------------------------------------
namespace exiting {
// EXPECT_EXIT matches its pattern against the child's stderr, so the log has to be sent there.
void stderr_sink(const char* line, std::size_t n) { std::fwrite(line, 1, n, stderr); }
void exit_game(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelExitGame"); }
// The first argument is 1, yet the process is still expected to exit with code 0.
void stop_unload(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelStopUnloadSelfModuleWithStatus", {1, 0, 0, 0, 0}); }
}  // namespace exiting

// Each exit call quits with status 0, and the final log line says which call it was.
TEST_F(KernelModules, ExitFunctionsEndTheProcessWithCodeZero) {
    struct ExitCase {
        GuestFn main;
        // A regular expression: the leading newline and the closing $ require the text to be the
        // whole final line.
        const char* last_line;
    };
    const ExitCase cases[] = {
        {exiting::exit_game, "\nsceKernelExitGame\n$"},
        {exiting::stop_unload, "\nStopUnloadSelfModule\n$"},
    };
    // The threadsafe style starts the test binary afresh for each child instead of continuing from
    // a bare fork, which matters because guest threads run on host threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const ExitCase& c : cases) {
        // The block runs only in the child, so the parent's log sink stays unchanged and the loop
        // can go on to the next case.
        EXPECT_EXIT(
            {
                log_set_sink(exiting::stderr_sink);
                run_main(c.main);
            },
            ::testing::ExitedWithCode(0), c.last_line);
    }
}

}  // namespace

}  // namespace kernel_modules_test
