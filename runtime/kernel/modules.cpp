// Kernel start, the master registration of the kernel's system functions, and the module,
// exit and interrupt functions.
#include <cstdint>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/kernel_internal.h"

namespace {
u32 g_main_module_id = 0;
}

u32 kernel_main_module_id() { return g_main_module_id; }

void kernel_objects_reset() {
    partition_reset(USER_PARTITION_START, dedicated_mode() ? PARTITION_END_DEDICATED : PARTITION_END);
    kobj_reset();
    sync_reset();
    g_main_module_id = 0;
}

void kernel_init() {
    // A kernel booted before ends first, as a reset ends it.
    if (thread_count() != 0) kernel_shutdown();
    kernel_clock_start();
    kernel_objects_reset();
    g_main_module_id = kobj_alloc(KOBJ_MODULE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(1)));
}

void kernel_register() {
    sysmem_register_functions();
    threadman_register_functions();
    sync_register_functions();
    modules_register_functions();
}

// ---- ModuleMgrForUser, LoadExecForUser, Kernel_Library -------------------------------------
// All the game's code is already translated into this one program, so loading or starting a
// module only pretends to; the exit calls quit the process; and interrupt masking has nothing to
// guard against, as a guest thread can only lose the CPU inside a system call.
namespace {
void sceKernelLoadModule(CpuContext& ctx) {
    char path[256];
    kernel_read_name(ctx.a0(), path, sizeof path);
    log_printf("LoadModule('%s') -> faked", LogText(path).c_str());
    ctx.v0() = kobj_alloc(KOBJ_MODULE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(1)));
}

void sceKernelStartModule(CpuContext& ctx) {
    if (ctx.a3() != 0) wr32(ctx.a3(), 0);
    ctx.v0() = 0;
}

void sceKernelStopModule(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelUnloadModule(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelGetModuleId(CpuContext& ctx) { ctx.v0() = g_main_module_id; }
void sceKernelGetModuleIdByAddress(CpuContext& ctx) { ctx.v0() = g_main_module_id; }

void sceKernelStopUnloadSelfModuleWithStatus(CpuContext&) {
    log_printf("StopUnloadSelfModule");
    host_exit(0);
}

void sceKernelExitGame(CpuContext&) {
    log_printf("sceKernelExitGame");
    host_exit(0);
}

void sceKernelRegisterExitCallback(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelCpuSuspendIntr(CpuContext& ctx) { ctx.v0() = 1; }
void sceKernelCpuResumeIntr(CpuContext& ctx) { ctx.v0() = 0; }
}  // namespace

void modules_register_functions() {
    // Kernel_Library, then ModuleMgrForUser, then LoadExecForUser.
    hle_register_name("sceKernelCpuSuspendIntr", sceKernelCpuSuspendIntr);
    hle_register_name("sceKernelCpuResumeIntr", sceKernelCpuResumeIntr);
    hle_register_name("sceKernelLoadModule", sceKernelLoadModule);
    hle_register_name("sceKernelStartModule", sceKernelStartModule);
    hle_register_name("sceKernelStopModule", sceKernelStopModule);
    hle_register_name("sceKernelUnloadModule", sceKernelUnloadModule);
    hle_register_name("sceKernelGetModuleId", sceKernelGetModuleId);
    hle_register_name("sceKernelGetModuleIdByAddress", sceKernelGetModuleIdByAddress);
    hle_register_name("sceKernelStopUnloadSelfModuleWithStatus", sceKernelStopUnloadSelfModuleWithStatus);
    hle_register_name("sceKernelExitGame", sceKernelExitGame);
    hle_register_name("sceKernelRegisterExitCallback", sceKernelRegisterExitCallback);
}
