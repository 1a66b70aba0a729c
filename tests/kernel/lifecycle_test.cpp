// The kernel's shutdown and second boot in one process: every guest thread ends wherever it
// stands, its host thread is joined, and a new boot starts from an empty kernel.
#include <gtest/gtest.h>
#include <atomic>
#include <filesystem>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"
#include "runtime/net/net.h"
#include "runtime/shell/settings.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace kernel_lifecycle_test {

// All of this file is local to it.
namespace {

class KernelLifecycle : public KernelFixture {};

// Entries of a /proc/self folder: host threads ("task") or open descriptors ("fd").
int proc_entries(const char* folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
int host_thread_count() { return proc_entries("/proc/self/task"); }

namespace parked {
u32 g_main_id = 0;
u32 g_sema = 0;
void waits_on_sema(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelWaitSema", {g_sema, 1, 0}); }
void sleeps(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelSleepThread"); }
void delays_long(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelDelayThread", {0xFFFFFFFFu}); }
void exits_deleted(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelExitDeleteThread", {0}); }
void returns(CpuContext&, u32) {}
void waits_for_main(CpuContext& ctx, u32) { sys_call(ctx, "sceKernelWaitThreadEnd", {g_main_id, 0}); }
void kernel_body(CpuContext& ctx) { sys_call(ctx, "sceKernelSleepThread"); }

// One thread at each kind of wait point, one never started, one exited and deleted, one ended
// by returning, and a kernel thread; the main thread then keeps the baton.
void main_fn(CpuContext& ctx, u32) {
    g_main_id = sys_call(ctx, "sceKernelGetThreadId");
    g_sema = sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1});
    for (u32 i = 1; i <= 6; ++i) sys_call(ctx, "sceKernelStartThread", {create_thread(ctx, test_entry(i), 0x30), 0, 0});
    create_thread(ctx, test_entry(7), 0x30);  // never started
    kernel_thread_create("kernel sleeper", kernel_body, 0x30, 0);
    settle(ctx);
}

void second_main(CpuContext& ctx, u32) { g_main_id = sys_call(ctx, "sceKernelGetThreadId"); }
}  // namespace parked

TEST_F(KernelLifecycle, ShutdownEndsThreadsAtEveryWaitPointAndTheKernelBootsAgain) {
    const int host_threads_before = host_thread_count();
    const u32 free_before = block_total_free();
    register_double(test_entry(1), parked::waits_on_sema);
    register_double(test_entry(2), parked::sleeps);
    register_double(test_entry(3), parked::delays_long);
    register_double(test_entry(4), parked::exits_deleted);
    register_double(test_entry(5), parked::returns);
    register_double(test_entry(6), parked::waits_for_main);
    register_double(test_entry(7), parked::returns);
    run_main(parked::main_fn);
    const u32 first_main_id = parked::g_main_id;
    ASSERT_EQ(thread_count(), 9u);  // the main thread, seven test threads, the kernel thread
    EXPECT_EQ(host_thread_count(), host_threads_before + 9);

    kernel_shutdown();
    EXPECT_EQ(host_thread_count(), host_threads_before);  // every host thread joined
    EXPECT_EQ(thread_count(), 0u);
    EXPECT_EQ(kernel_current_thread(), nullptr);
    EXPECT_EQ(kobj_lookup(parked::g_sema, KOBJ_SEMA), nullptr);
    EXPECT_EQ(kobj_lookup(first_main_id, KOBJ_THREAD), nullptr);
    EXPECT_EQ(block_total_free(), free_before);  // every stack went back

    // A second boot hands out the same first ids: nothing of the first one is left.
    kernel_init();
    run_main(parked::second_main);
    EXPECT_EQ(parked::g_main_id, first_main_id);
    EXPECT_EQ(thread_count(), 1u);
    EXPECT_EQ(host_thread_count(), host_threads_before + 1);
}

// The machine reset closes what the guest left open and forgets the registrations and memory.
namespace reset {
constexpr u32 DATA = 0x08A00000u;
const char* const kNetImports[] = {"sceNetInetInit", "sceNetInetSocket", "sceNetInetBind", "sceNetAdhocInit",
                                   "sceNetAdhocctlInit"};
void main_fn(CpuContext& ctx, u32) {
    sys_call(ctx, "sceNetInetInit");
    for (int i = 0; i < 3; ++i) {
        const u32 s = sys_call(ctx, "sceNetInetSocket", {2, 2, 17});
        wr32(DATA, 0x00000210u);  // an IPv4 address record: any address, port 0
        wr32(DATA + 4, 0);
        sys_call(ctx, "sceNetInetBind", {s, DATA, 16});
    }
    sys_call(ctx, "sceNetAdhocInit");                    // the data and beacon sockets
    sys_call(ctx, "sceNetAdhocctlInit", {0x2000, 0x30, 0});  // and the callback thread
    wr32(DATA + 0x100, 0x12345678u);
}
}  // namespace reset

TEST_F(KernelLifecycle, MachineResetClosesSocketsAndClearsRegistrationsAndMemory) {
    // The beacon socket on a port the system picks; the settings are put back at the end.
    RuntimeSettings any_port = settings();
    any_port.adhoc_port = 0;
    const SettingsRestore restore = settings_set_for_test(any_port, key_bindings());
    install_more_stubs("sceNet", reset::kNetImports);
    net_register();
    hle_resolve_stubs();
    const int fds_before = proc_entries("/proc/self/fd");
    run_main(reset::main_fn);
    EXPECT_GE(proc_entries("/proc/self/fd"), fds_before + 5);
    EXPECT_EQ(thread_count(), 2u);  // the main thread and "SceNetCallbacks"

    hle_shutdown_modules();
    EXPECT_EQ(proc_entries("/proc/self/fd"), fds_before);
    EXPECT_EQ(thread_count(), 0u);
    EXPECT_EQ(hle_stub_count(), 0u);
    EXPECT_EQ(hle_registered_name(psp_nid("sceNetInetSocket")), nullptr);
    EXPECT_EQ(rd32(reset::DATA + 0x100), 0u);

    // A second start of the ad hoc library opens its sockets and its callback thread again.
    kernel_init();
    kernel_register();
    install_more_stubs("sceNet", reset::kNetImports);
    net_register();
    hle_resolve_stubs();
    run_main(reset::main_fn);
    EXPECT_EQ(thread_count(), 2u);
    EXPECT_GE(proc_entries("/proc/self/fd"), fds_before + 5);
}

// A main thread that never parks on its own: it ends at its next system call or, when every
// thread waits, in the kernel's idle loop.
namespace running {
std::atomic<bool> g_running{false};
void spins_on_system_calls(CpuContext& ctx, u32) {
    g_running.store(true);
    for (;;) sys_call(ctx, "sceKernelGetSystemTimeLow");
}
void delays_for_ever(CpuContext& ctx, u32) {
    g_running.store(true);
    for (;;) sys_call(ctx, "sceKernelDelayThread", {0xFFFFFFFFu});
}
void sleeps_for_ever(CpuContext& ctx, u32) {
    g_running.store(true);
    sys_call(ctx, "sceKernelSleepThread");
}
}  // namespace running

class KernelLifecycleRunning : public KernelFixture, public ::testing::WithParamInterface<GuestFn> {};

TEST_P(KernelLifecycleRunning, ARunningOrIdleMainEndsAtShutdown) {
    const int host_threads_before = host_thread_count();
    running::g_running.store(false);
    const u32 main_entry = runtime_game_entries().user_main;
    register_double(main_entry, GetParam());
    start_user_main_thread(main_entry);
    for (int i = 0; i < 60000 && !running::g_running.load(); ++i) host_sleep_us(1000);
    ASSERT_TRUE(running::g_running.load());
    kernel_shutdown();
    EXPECT_EQ(thread_count(), 0u);
    EXPECT_EQ(host_thread_count(), host_threads_before);
}

INSTANTIATE_TEST_SUITE_P(Kernel, KernelLifecycleRunning,
                         ::testing::Values(GuestFn{running::spins_on_system_calls}, GuestFn{running::delays_for_ever},
                                           GuestFn{running::sleeps_for_ever}));

}  // namespace
}  // namespace kernel_lifecycle_test
