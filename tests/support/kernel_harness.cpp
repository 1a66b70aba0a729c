/*
 * Boots the guest-thread kernel inside the test process and runs one test function as the game's
 * main thread while the host test thread waits. The order is fixed: kernel_boot installs and
 * resolves the import rows, kernel_run_main puts harness_main at the game's main entry and polls a
 * flag, and kernel_end shuts the machine down. Host and guest side share three globals: the
 * function to run, the place for a fatal text and the finished flag. Guest code reaches the kernel
 * through sys_call, which goes by the import table.
 */
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"

namespace {
// Holds names only: lookups turn a function's name into its NID, so the spelling must be exact.
struct KernelImport {
    const char* module;
    const char* name;
};

// The kernel's system functions as an import table would list them.
const KernelImport kImports[] = {
    {"SysMemUserForUser", "sceKernelAllocPartitionMemory"},
    {"SysMemUserForUser", "sceKernelFreePartitionMemory"},
    {"SysMemUserForUser", "sceKernelGetBlockHeadAddr"},
    {"SysMemUserForUser", "sceKernelMaxFreeMemSize"},
    {"SysMemUserForUser", "sceKernelTotalFreeMemSize"},
    {"SysMemUserForUser", "sceKernelPrintf"},
    {"SysMemUserForUser", "sceKernelSetCompiledSdkVersion"},
    {"SysMemUserForUser", "sceKernelSetCompilerVersion"},
    {"ThreadManForUser", "sceKernelCreateThread"},
    {"ThreadManForUser", "sceKernelStartThread"},
    {"ThreadManForUser", "sceKernelExitThread"},
    {"ThreadManForUser", "sceKernelExitDeleteThread"},
    {"ThreadManForUser", "sceKernelDeleteThread"},
    {"ThreadManForUser", "sceKernelGetThreadId"},
    {"ThreadManForUser", "sceKernelGetThreadCurrentPriority"},
    {"ThreadManForUser", "sceKernelChangeThreadPriority"},
    {"ThreadManForUser", "sceKernelRotateThreadReadyQueue"},
    {"ThreadManForUser", "sceKernelWaitThreadEnd"},
    {"ThreadManForUser", "sceKernelDelayThread"},
    {"ThreadManForUser", "sceKernelDelayThreadCB"},
    {"ThreadManForUser", "sceKernelSleepThread"},
    {"ThreadManForUser", "sceKernelSleepThreadCB"},
    {"ThreadManForUser", "sceKernelGetSystemTimeLow"},
    {"ThreadManForUser", "sceKernelGetSystemTime"},
    {"ThreadManForUser", "sceKernelGetSystemTimeWide"},
    {"ThreadManForUser", "sceKernelCreateSema"},
    {"ThreadManForUser", "sceKernelDeleteSema"},
    {"ThreadManForUser", "sceKernelSignalSema"},
    {"ThreadManForUser", "sceKernelWaitSema"},
    {"ThreadManForUser", "sceKernelWaitSemaCB"},
    {"ThreadManForUser", "sceKernelPollSema"},
    {"ThreadManForUser", "sceKernelCreateEventFlag"},
    {"ThreadManForUser", "sceKernelDeleteEventFlag"},
    {"ThreadManForUser", "sceKernelSetEventFlag"},
    {"ThreadManForUser", "sceKernelClearEventFlag"},
    {"ThreadManForUser", "sceKernelWaitEventFlag"},
    {"ThreadManForUser", "sceKernelWaitEventFlagCB"},
    {"ThreadManForUser", "sceKernelPollEventFlag"},
    {"ThreadManForUser", "sceKernelCreateCallback"},
    {"ThreadManForUser", "sceKernelDeleteCallback"},
    {"ThreadManForUser", "sceKernelCreateFpl"},
    {"ThreadManForUser", "sceKernelTryAllocateFpl"},
    {"ThreadManForUser", "sceKernelFreeFpl"},
    {"ModuleMgrForUser", "sceKernelLoadModule"},
    {"ModuleMgrForUser", "sceKernelStartModule"},
    {"ModuleMgrForUser", "sceKernelStopModule"},
    {"ModuleMgrForUser", "sceKernelUnloadModule"},
    {"ModuleMgrForUser", "sceKernelGetModuleId"},
    {"ModuleMgrForUser", "sceKernelGetModuleIdByAddress"},
    {"ModuleMgrForUser", "sceKernelStopUnloadSelfModuleWithStatus"},
    {"LoadExecForUser", "sceKernelExitGame"},
    {"LoadExecForUser", "sceKernelRegisterExitCallback"},
    {"Kernel_Library", "sceKernelCpuSuspendIntr"},
    {"Kernel_Library", "sceKernelCpuResumeIntr"},
};
constexpr u32 kImportCount = sizeof kImports / sizeof kImports[0];

// The entry signature has no room for the test's function, so it travels through this global, set
// before the thread starts.
GuestFn g_test_main = nullptr;
// Stored with release and read with acquire: once the host thread sees true, it also sees the
// fatal text and whatever else the main wrote before.
std::atomic<bool> g_main_done{false};
FatalText* g_fatal_out = nullptr;

// Runs on the guest thread. The catch lets a main cut short by a fatal error still reach the flag;
// without it the host thread would wait out its limit.
void harness_main(CpuContext& ctx, u32 entry) {
    try {
        g_test_main(ctx, entry);
    } catch (const FatalError& e) {
        if (g_fatal_out) g_fatal_out->set(e.what());
    }
    g_main_done.store(true, std::memory_order_release);
    // Keep the baton: no guest thread runs again while the test inspects the results. The
    // fixture's end shuts the kernel down, which ends this thread too.
    kernel_hold();
}
}  // namespace

// Arguments fill the registers in order: {0, 0x7F} puts 0 in a0 and 0x7F in a1. Those past the
// eighth are dropped, and registers without an argument keep their old contents.
u32 sys_call(CpuContext& ctx, const char* name, std::initializer_list<u32> args) {
    static const unsigned regs[] = {R_A0, R_A1, R_A2, R_A3, R_T0, R_T1, R_T2, R_T3};
    unsigned i = 0;
    for (u32 a : args)
        if (i < 8) ctx.r[regs[i++]] = a;
    const int stub = hle_stub_index_by_nid(psp_nid(name));
    // A name without an import row ends the whole process, as there is no stub to dispatch to.
    if (stub < 0) {
        std::fprintf(stderr, "sys_call: no import stub for %s\n", name);
        std::abort();
    }
    hle_dispatch(ctx, (u32)stub);
    return ctx.r[R_V0];
}

// Id 0 names the calling thread. The second call is reached only when the scheduler picks this
// thread again at 0x7F. The old priority is not remembered, so a caller that ran at another level
// than the default must pass its own.
void settle(CpuContext& ctx, u32 prio) {
    sys_call(ctx, "sceKernelChangeThreadPriority", {0, 0x7F});
    sys_call(ctx, "sceKernelChangeThreadPriority", {0, prio});
}

// Only creates the thread; it runs once sceKernelStartThread is called with the returned id.
u32 create_thread(CpuContext& ctx, u32 entry, u32 prio, u32 stack, u32 name) {
    return sys_call(ctx, "sceKernelCreateThread", {name, entry, prio, stack, 0, 0});
}

void kernel_boot(bool keep_imports) {
    std::vector<StubEntry> stubs;
    if (keep_imports)
        for (u32 i = 0; i < hle_stub_count(); ++i) stubs.push_back(*hle_stub(i));
    // With kept imports, a kernel name that already has a row is skipped, so no name gets a second
    // one. The lookup reads the table still installed, hence it comes before install_stubs.
    for (u32 i = 0; i < kImportCount; ++i)
        if (!keep_imports || hle_stub_index_by_nid(psp_nid(kImports[i].name)) < 0)
            add_stub(stubs, kImports[i].module, kImports[i].name);
    install_stubs(stubs);
    if (!keep_imports) kernel_init();
    kernel_register();
    hle_resolve_stubs();
}

void kernel_end(const FatalText& fatal) {
    // The machine is reset: every guest thread ends and is joined, sockets and files close, and
    // the next test boots a kernel of its own.
    hle_shutdown_modules();
    // Cleared only after the shutdown has joined the guest threads, because harness_main reads
    // both globals.
    g_test_main = nullptr;
    g_fatal_out = nullptr;
    if (fatal.unseen_fatal()) ADD_FAILURE() << "the test main ended with a fatal error: " << fatal;
}

void KernelFixture::SetUp() {
    GuestFixture::SetUp();
    kernel_boot(false);
    kernel_booted_ = true;
}

// The kernel ends first, so no guest thread is left when the base fixture is taken down.
void KernelFixture::TearDown() {
    kernel_end(fatal_message);
    GuestFixture::TearDown();
}

void KernelFixture::run_main(GuestFn main, int limit_seconds) {
    kernel_run_main(main, fatal_message, [this](u32 at, GuestFn fn) { register_double(at, fn); }, limit_seconds);
}

void kernel_run_main(GuestFn main, FatalText& fatal, const std::function<void(u32, GuestFn)>& register_double,
                     int limit_seconds) {
    // An earlier main still holds the CPU, parked until the kernel shuts down: a second one
    // would never be scheduled.
    if (kernel_current_thread()) {
        ADD_FAILURE() << "a guest main still holds the CPU: shut the kernel down before the next main";
        return;
    }
    // kernel_end leaves the flag as it was; a true from an earlier test would end the wait below
    // at once.
    g_main_done.store(false, std::memory_order_release);
    g_test_main = main;
    g_fatal_out = &fatal;
    // The test's main stands in for the whole game program, started where the game's is.
    const u32 main_entry = runtime_game_entries().user_main;
    register_double(main_entry, harness_main);
    start_user_main_thread(main_entry);
    // Widened before the multiplication: 90 seconds give 90,000,000 microseconds, but a 32-bit
    // product would wrap from 4295 seconds on.
    const u64 limit = host_clock_us() + (u64)limit_seconds * 1000000u;
    while (!g_main_done.load(std::memory_order_acquire)) {
        if (host_clock_us() > limit) {
            ADD_FAILURE() << "the guest main thread did not finish";
            std::fflush(stdout);
            std::fflush(stderr);
            host_exit(1);  // guest threads are still running: end here
        }
        host_sleep_us(2000);
    }
}
