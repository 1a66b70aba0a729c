// Host platform layer: the only place that talks to the operating system's kernel services.
// This build implements it over POSIX (host_posix.cpp); callers never see platform details.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

// Memory and process
void* host_alloc(std::size_t size);                  // zero-filled, never returned; null on failure
// Makes a block from host_alloc all zero again. The pages are handed back to the system, which
// supplies fresh zero pages on the next touch, so this costs little however large the block is.
void host_rezero(void* block, std::size_t size);
// One zero-filled block of `block` bytes (a multiple of the page size) seen `copies` times back
// to back, followed by `tail` bytes (at most `block`) that show the block's start once more:
// every view reaches the same pages, so a byte written through one is read through all, and the
// memory used is one block's. The views lie in one reservation of copies * block + tail bytes of
// address space. A forked child gets a copy of its own (taken at the fork), as with private
// memory. Null on failure, with the failing step and the system's reason in `why`. Never given
// back.
void* host_alloc_repeated(std::size_t block, unsigned copies, std::size_t tail, char* why, std::size_t why_cap);
// Makes such a block all zero again (every view), handing its pages back to the system.
void host_rezero_repeated(void* base, std::size_t block);
void host_log_write(const void* bytes, std::size_t length);
void host_log_set_file(int fd);                      // the open log file (-1: none); its count starts at 0
// The log file never grows past `bytes` (0: no limit): once the next line would not leave room
// for it, one last line saying so is written and nothing more (until host_log_set_file).
void host_log_set_limit(u64 bytes);
constexpr u64 HOST_LOG_LIMIT_DEFAULT = 64ull << 20;  // until the settings give another
// Writes the text to stderr, shows it in a message box "Ondrel runtime" when
// host_fatal_box_wanted(), then exits with status 1.
[[noreturn]] void host_fatal_box(const char* text);
// Whether a fatal error may open a message box: only with a display and someone to close the
// box (stdin is a terminal, or a desktop session is running), so an unattended run never hangs.
bool host_fatal_box_wanted();
// Whether the environment names a display or a video driver for SDL: DISPLAY, WAYLAND_DISPLAY or
// SDL_VIDEODRIVER set to a non-empty value.
bool host_display_named();
[[noreturn]] void host_exit(int code);
int host_cpu_count();
// The processor the calling thread runs on at this moment, or -1 when the system does not say.
int host_current_cpu();

// Clocks and sleeping
u64 host_clock_us();   // monotonic microseconds
u64 host_wall_us();    // microseconds since 1970-01-01 00:00 UTC
// Fills out from the operating system's cryptographic generator; false on failure.
bool host_secure_random(void* out, std::size_t n);
void host_sleep_us(u64 us);  // rounded up to whole milliseconds; 0 yields

// Counting semaphores (initial count 0)
struct HostSem;
HostSem* host_sem_create();
void host_sem_wait(HostSem* s);
void host_sem_post(HostSem* s);
// Frees a semaphore no thread waits on any more.
void host_sem_destroy(HostSem* s);

// Threads: 16 MB stack. host_thread_start's threads are never joined; a joinable thread's
// handle is given back by host_thread_join, which waits until its function has returned.
using HostThreadFn = void (*)(void* arg);
bool host_thread_start(HostThreadFn fn, void* arg);
struct HostThread;
HostThread* host_thread_start_joinable(HostThreadFn fn, void* arg);  // null on failure
void host_thread_join(HostThread* t);

// Files. Mode bits:
enum : u32 { HOST_READ = 1, HOST_WRITE = 2, HOST_CREATE = 4, HOST_TRUNC = 8, HOST_APPEND = 0x10 };
// HOST_CREATE | HOST_TRUNC always leaves an empty file, even when the handle is read-only (the
// Windows CREATE_ALWAYS behaviour); HOST_TRUNC without HOST_CREATE fails unless HOST_WRITE is set.
using HostFile = int;  // -1 = failure
HostFile host_file_open(const char* path, u32 mode);
i64 host_file_read(HostFile h, void* buf, u64 len);         // bytes read, -1 on failure
i64 host_file_write(HostFile h, const void* buf, u64 len);  // bytes written, -1 on failure
i64 host_file_seek(HostFile h, i64 offset, int origin);     // 0 set, 1 cur, 2 end; -1 on failure
void host_file_close(HostFile h);
int host_stat(const char* path, u64* size, int* is_dir);    // 0 or -1
int host_mkdir(const char* path);                           // 0, or -1 (also when it exists)
int host_rename(const char* from, const char* to);          // 0, or -1; never replaces a file
// Moves a finished file over `to` in one step (replacing it), its data flushed first; 0 or -1.
int host_replace_file(const char* from, const char* to);
int host_remove(const char* path);                          // 0, or -1
// Whether a folder's permission bits let anyone write in it. Root creates files past the bits, so
// a folder made read-only by its mode (chmod a-w) is told apart by this, not by a try.
bool host_dir_has_write_bits(const char* path);

// Directories: entries sorted case-insensitively, "." and ".." skipped.
struct HostDir;
HostDir* host_dir_open(const char* path);
int host_dir_next(HostDir* d, char* name, std::size_t cap, u64* size, int* is_dir);
void host_dir_close(HostDir* d);

// Paths
const char* host_base_dir();           // ends in a separator, or empty (current directory)
void host_set_base_dir(const char* dir);
char host_path_sep();                  // '/' here
// Folder of the running program, ending in a separator (empty when unknown).
void host_program_dir(char* out, std::size_t cap);
