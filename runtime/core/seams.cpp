// Seams between the runtime core and modules that are not built yet. Each one does nothing
// (or reports "nothing there"); when a module provides the function, its seam is removed here.
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

// Start-up
void audio_open() {}

// Kernel
void kernel_init() {}
void start_user_main(u32 entry) {
    log_printf("starting main thread at %08X", entry);
    // No guest-thread kernel in this build: nothing runs the main thread.
    runtime_fatal("no guest-thread kernel in this build");
}
void kernel_reschedule(CpuContext&) {}
bool kernel_thread_call(CpuContext&, u32) { return false; }
const char* kernel_current_thread_name() { return "-"; }
bool kernel_thread_info(const CpuContext&, const char**, u32*) { return false; }

// Registrars of modules not built yet.
void kernel_register() {}
void io_register() {}
void io_init() {}
void display_register() {}
void ge_register() {}
void audio_register() {}
void atrac_register() {}
void mpeg_register() {}
void utility_register() {}
void net_register() {}
void sas_register() {}
