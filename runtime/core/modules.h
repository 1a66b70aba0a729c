// The points where the runtime core meets the emulated system modules and the shell.
// Each module defines its own functions here; runtime/core/seams.cpp holds the ones that no
// module provides yet (delete a seam there when its module lands).
#pragma once
#include "runtime/core/cpu_context.h"
#include "runtime/core/types.h"

// Start-up (runtime_main)
void load_settings();      // settings file, server console, window thread
void audio_open();         // host audio device
void audio_close();        // closes it again: no device, every buffer free, SDL audio given back
int settings_fps_unlock(); // the fps_unlock setting (0: off)
bool settings_run_image_code();  // [image] run_image_code: call_addr runs the image's code where nothing is registered

// Kernel
void kernel_init();                        // kernel clock, user partition, main module object (ends a kernel booted before)
[[noreturn]] void start_user_main(u32 entry);  // start the main thread and sleep forever
void kernel_reschedule(CpuContext& ctx);   // the scheduling pass hle_dispatch makes once a registered handler returns
bool kernel_thread_call(CpuContext& ctx, u32 addr);  // runs kernel thread i at 0x08000100+4i
const char* kernel_current_thread_name();  // "-" when no guest thread runs
// Name and uid of ctx's owner, else of the current thread; false when there is none.
bool kernel_thread_info(const CpuContext& ctx, const char** name, u32* uid);

// Registrars, in the master registration order of hle_init_modules.
void kernel_register();   // SysMemUserForUser, ThreadManForUser, Kernel_Library, ModuleMgr, LoadExec
void io_register();       // IoFileMgrForUser, StdioForUser
void io_init();           // disc index and memory-stick folders
void display_register();  // sceDisplay (7), sceCtrl (4)
void ge_register();       // sceGe (14), renderer bring-up
void audio_register();    // sceAudio (3), SAS placeholders (5 + 22)
void atrac_register();    // sceAtrac3plus (6)
void mpeg_register();     // sceMpeg, scePsmf (25)
void utility_register();  // the 56 rows of utilities, power, UMD, RTC, cache, placeholders
void net_register();      // network (53)
void sas_register();      // SAS (27)

// Network: the emulated access point connects (network-configuration dialog's action).
void apctl_connect(i32 action);
// The certificates the secure channel trusts as roots (DER bytes), from the files named by the
// trusted_roots setting; none unless that setting names some. `trusted_root` gives null past
// the count.
u32 trusted_root_count();
const u8* trusted_root(u32 index, u32* length);
// Replaces the set: reads each file of the comma-separated list (relative to base_dir unless
// absolute), DER or PEM; returns the number of certificates taken. A file that cannot be read
// or holds no certificate is logged and skipped.
u32 trusted_roots_load(const char* list, const char* base_dir);
// Empties the set, or adds one certificate (false when its length is 0 or above the limit).
void trusted_roots_clear();
bool trusted_roots_add(const u8* der, u32 length);
