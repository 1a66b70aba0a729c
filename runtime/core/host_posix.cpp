// Host platform layer over POSIX (and SDL2 for the fatal message box).
#include <SDL.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <strings.h>
#include <sys/mman.h>
#if defined(__linux__)
#include <linux/falloc.h>
#endif
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include "runtime/core/host.h"

namespace {
std::atomic<int> g_log_fd{-1};
// The log file's size limit and what has gone into the file so far (under g_log_mu).
std::mutex g_log_mu;
u64 g_log_limit = HOST_LOG_LIMIT_DEFAULT;
u64 g_log_written = 0;
bool g_log_full = false;
char g_log_note[200];  // the closing line for the current limit
u64 g_log_note_len = 0;  // 0: not made yet
char g_base_dir[512] = "";

// Backslash paths from the runtime's own path building become host paths here.
std::string host_path(const char* path) {
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}
}  // namespace

void* host_alloc(std::size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void host_rezero(void* block, std::size_t size) {
    // Private anonymous pages read as zero after MADV_DONTNEED; clear by hand if that fails.
    if (madvise(block, size, MADV_DONTNEED) != 0) std::memset(block, 0, size);
}

namespace {
// The shared-memory object behind each block of host_alloc_repeated (the runtime makes one), and
// the copy of it made for the child of a fork under way.
struct RepeatedBlock {
    u8* base;
    std::size_t block, tail;
    unsigned copies;
    int fd;
    int child_fd;
};
constexpr unsigned MAX_REPEATED = 4;
RepeatedBlock g_repeated[MAX_REPEATED];
std::atomic<unsigned> g_repeated_count{0};
std::mutex g_repeated_mu;

// An unnamed shared-memory object of `size` bytes; -1 on failure (errno says why).
int shared_object(std::size_t size) {
#if defined(__linux__)
    const int fd = memfd_create("ondrel-guest-memory", MFD_CLOEXEC);
#else
    char name[64];
    std::snprintf(name, sizeof name, "/ondrel-guest-%ld-%u", (long)getpid(), g_repeated_count.load());
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) shm_unlink(name);
#endif
    if (fd < 0) return -1;
    if (ftruncate(fd, (off_t)size) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Maps every view of b onto the object fd; false on failure.
bool map_views(const RepeatedBlock& b, int fd) {
    for (unsigned i = 0; i <= b.copies; ++i) {
        const std::size_t len = i < b.copies ? b.block : b.tail;
        if (len == 0) break;
        void* at = b.base + b.block * i;
        if (mmap(at, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != at) return false;
    }
    return true;
}

// A new object holding the block's bytes as they are now (only the pages ever written are
// copied); -1 on failure.
int copy_of(const RepeatedBlock& b) {
    const int fd = shared_object(b.block);
    if (fd < 0) return -1;
    off_t at = 0;
    const off_t end = (off_t)b.block;
    while (at < end) {
        off_t data = end;
#if defined(SEEK_DATA)
        data = lseek(b.fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // no written page after `at`
        if (data < 0) data = at;                // no answer: copy the rest whole
        off_t hole = lseek(b.fd, data, SEEK_HOLE);
        if (hole < 0) hole = end;
#else
        data = at;
        const off_t hole = end;
#endif
        while (data < hole) {
            const ssize_t n = pwrite(fd, b.base + data, (std::size_t)(hole - data), data);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                ::close(fd);
                return -1;
            }
            data += n;
        }
        at = hole;
    }
    return fd;
}

// A forked child gets guest memory of its own, as it would with private memory: the parent
// copies each block just before the fork, the child puts the copy under its views and the
// parent drops it. (A child that cannot get its copy stops at once rather than share the
// parent's memory.)
void fork_prepare() {
    const unsigned n = g_repeated_count.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i) g_repeated[i].child_fd = copy_of(g_repeated[i]);
}
void fork_parent() {
    const unsigned n = g_repeated_count.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i) {
        if (g_repeated[i].child_fd >= 0) ::close(g_repeated[i].child_fd);
        g_repeated[i].child_fd = -1;
    }
}
void fork_child() {
    const unsigned n = g_repeated_count.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i) {
        RepeatedBlock& b = g_repeated[i];
        if (b.child_fd < 0 || !map_views(b, b.child_fd)) {
            static const char msg[] = "Ondrel runtime: guest memory could not be copied for a child process\n";
            ssize_t r = ::write(2, msg, sizeof msg - 1);
            (void)r;
            _exit(1);
        }
        ::close(b.fd);
        b.fd = b.child_fd;
        b.child_fd = -1;
    }
}
}  // namespace

void* host_alloc_repeated(std::size_t block, unsigned copies, std::size_t tail, char* why, std::size_t why_cap) {
    const auto fail = [&](const char* step) -> void* {
        if (why_cap) std::snprintf(why, why_cap, "%s: %s", step, std::strerror(errno));
        return nullptr;
    };
    const long page = sysconf(_SC_PAGESIZE);
    if (copies == 0 || tail > block || page <= 0 || block % (std::size_t)page != 0) {
        errno = EINVAL;
        return fail("bad block layout");
    }
    std::lock_guard<std::mutex> lock(g_repeated_mu);
    const unsigned count = g_repeated_count.load();
    if (count == MAX_REPEATED) {
        errno = ENOMEM;
        return fail("too many repeated blocks");
    }
    const std::size_t span = block * copies + tail;
    void* res = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (res == MAP_FAILED) return fail("reserving the address space");
    const int fd = shared_object(block);
    if (fd < 0) {
        const int e = errno;
        munmap(res, span);
        errno = e;
        return fail("making the shared memory object");
    }
    const RepeatedBlock b{static_cast<u8*>(res), block, tail, copies, fd, -1};
    if (!map_views(b, fd)) {
        const int e = errno;
        munmap(res, span);
        ::close(fd);
        errno = e;
        return fail("mapping a view of the block");
    }
    static const bool hooked = pthread_atfork(fork_prepare, fork_parent, fork_child) == 0;
    if (!hooked) {
        munmap(res, span);
        ::close(fd);
        errno = ENOMEM;
        return fail("registering the fork handlers");
    }
    g_repeated[count] = b;
    g_repeated_count.store(count + 1, std::memory_order_release);
    return b.base;
}

void host_rezero_repeated(void* base, std::size_t block) {
    int fd = -1;
    const unsigned n = g_repeated_count.load(std::memory_order_acquire);
    for (unsigned i = 0; i < n; ++i)
        if (g_repeated[i].base == base) fd = g_repeated[i].fd;
#if defined(__linux__)
    // Punching the whole object out frees its pages; every view then reads fresh zero pages.
    if (fd >= 0 && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, (off_t)block) == 0) return;
#endif
    std::memset(base, 0, block);  // through the first view: every other one shows the same bytes
}

void host_log_set_file(int fd) {
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_log_fd.store(fd, std::memory_order_release);
    g_log_written = 0;
    g_log_full = false;
}

void host_log_set_limit(u64 bytes) {
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_log_limit = bytes;
    g_log_note_len = 0;
}

void host_log_write(const void* bytes, std::size_t length) {
    if (g_log_fd.load(std::memory_order_acquire) < 0) return;
    std::lock_guard<std::mutex> lock(g_log_mu);
    const int fd = g_log_fd.load(std::memory_order_relaxed);
    if (fd < 0 || g_log_full) return;
    if (g_log_limit != 0) {
        if (g_log_note_len == 0) {
            const int n = std::snprintf(g_log_note, sizeof g_log_note,
                                        "log: the log file reached its size limit of %llu bytes ([log] max_size_mb in "
                                        "ondrel.ini); nothing more is written to it\n",
                                        (unsigned long long)g_log_limit);
            g_log_note_len = n > 0 && (std::size_t)n < sizeof g_log_note ? (u64)n : 0;
        }
        // Every line leaves room for the closing one, so the file ends with it at the limit.
        if (g_log_written + length + g_log_note_len > g_log_limit) {
            g_log_full = true;
            if (g_log_written + g_log_note_len <= g_log_limit) {
                ssize_t r = ::write(fd, g_log_note, g_log_note_len);
                if (r > 0) g_log_written += (u64)r;
            }
            return;
        }
    }
    ssize_t r = ::write(fd, bytes, length);
    if (r > 0) g_log_written += (u64)r;
}

bool host_fatal_box_wanted() {
    // A display to show the box on.
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    const bool headless = (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ||
                          (drv && (std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0));
    if (headless) return false;
    // And someone who can close it: a terminal user (who sees stderr and can interrupt a box on
    // a display nobody watches) or a desktop session (where the box itself is seen). A run from
    // a script or a service under a virtual display has neither, and gets no box.
    if (isatty(0)) return true;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && (std::strcmp(type, "x11") == 0 || std::strcmp(type, "wayland") == 0)) return true;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

bool host_display_named() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

void host_fatal_box(const char* text) {
    // The message reaches stderr (and, through runtime_fatal, the log) before any box, so a box
    // that nobody sees never hides it. The process quits with status 1 in every case.
    std::fprintf(stderr, "Ondrel runtime: %s\n", text);
    std::fflush(stderr);
    if (host_fatal_box_wanted()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Ondrel runtime", text, nullptr);
    host_exit(1);
}

#ifdef ONDREL_COVERAGE
// The coverage runtime writes its profile at exit(), which _exit skips.
extern "C" int __llvm_profile_write_file(void);
#endif
void host_exit(int code) {
    std::fflush(stderr);
#ifdef ONDREL_COVERAGE
    __llvm_profile_write_file();
#endif
    _exit(code);
}

int host_cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

int host_current_cpu() { return sched_getcpu(); }

u64 host_clock_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000000u + (u64)ts.tv_nsec / 1000u;
}

u64 host_wall_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (u64)ts.tv_sec * 1000000u + (u64)ts.tv_nsec / 1000u;
}

void host_sleep_us(u64 us) {
    if (us == 0) {
        sched_yield();
        return;
    }
    u64 ms = (us + 999) / 1000;
    timespec ts{(time_t)(ms / 1000), (long)((ms % 1000) * 1000000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct HostSem {
    sem_t s;
};

HostSem* host_sem_create() {
    auto* s = new (std::nothrow) HostSem;
    if (!s) return nullptr;
    sem_init(&s->s, 0, 0);
    return s;
}

void host_sem_wait(HostSem* s) {
    while (sem_wait(&s->s) != 0 && errno == EINTR) {
    }
}

void host_sem_post(HostSem* s) { sem_post(&s->s); }

void host_sem_destroy(HostSem* s) {
    if (!s) return;
    sem_destroy(&s->s);
    delete s;
}

namespace {
struct ThreadStart {
    HostThreadFn fn;
    void* arg;
};
void* host_thread_trampoline(void* p) {
    ThreadStart st = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    st.fn(st.arg);
    return nullptr;
}

bool start_thread(HostThreadFn fn, void* arg, bool detached, pthread_t* out) {
    auto* st = new ThreadStart{fn, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 0x1000000);
    pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    int rc = pthread_create(out, &attr, host_thread_trampoline, st);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete st;
        return false;
    }
    return true;
}
}  // namespace

struct HostThread {
    pthread_t t;
};

bool host_thread_start(HostThreadFn fn, void* arg) {
    pthread_t t;
    return start_thread(fn, arg, true, &t);
}

HostThread* host_thread_start_joinable(HostThreadFn fn, void* arg) {
    auto* h = new (std::nothrow) HostThread;
    if (!h) return nullptr;
    if (!start_thread(fn, arg, false, &h->t)) {
        delete h;
        return nullptr;
    }
    return h;
}

void host_thread_join(HostThread* h) {
    if (!h) return;
    pthread_join(h->t, nullptr);
    delete h;
}

HostFile host_file_open(const char* path, u32 mode) {
    int flags = 0;
    bool rd = mode & HOST_READ, wrt = mode & HOST_WRITE;
    if (rd && wrt)
        flags = O_RDWR;
    else if (wrt)
        flags = O_WRONLY;
    else
        flags = O_RDONLY;
    // Truncate alone needs write access; create+truncate leaves an empty file without it too.
    if ((mode & HOST_TRUNC) && !wrt && !(mode & HOST_CREATE)) return -1;
    if (mode & HOST_CREATE) flags |= O_CREAT;
    if ((mode & HOST_TRUNC) && wrt) flags |= O_TRUNC;
    flags |= O_CLOEXEC;
    std::string p = host_path(path);
    int fd = ::open(p.c_str(), flags, 0644);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if ((mode & HOST_TRUNC) && !wrt) {
        // Create+truncate without write access: empty the file all the same.
        if (::truncate(p.c_str(), 0) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (mode & HOST_APPEND) lseek(fd, 0, SEEK_END);
    return fd;
}

i64 host_file_read(HostFile h, void* buf, u64 len) {
    u64 done = 0;
    while (done < len) {
        ssize_t r = ::read(h, static_cast<char*>(buf) + done, len - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? (i64)done : -1;
        }
        if (r == 0) break;
        done += (u64)r;
    }
    return (i64)done;
}

i64 host_file_write(HostFile h, const void* buf, u64 len) {
    u64 done = 0;
    while (done < len) {
        ssize_t r = ::write(h, static_cast<const char*>(buf) + done, len - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? (i64)done : -1;
        }
        if (r == 0) break;
        done += (u64)r;
    }
    return (i64)done;
}

i64 host_file_seek(HostFile h, i64 offset, int origin) {
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    off_t r = lseek(h, (off_t)offset, whence);
    return r < 0 ? -1 : (i64)r;
}

void host_file_close(HostFile h) {
    if (h >= 0) ::close(h);
}

int host_stat(const char* path, u64* size, int* is_dir) {
    struct stat st;
    if (::stat(host_path(path).c_str(), &st) != 0) return -1;
    if (size) *size = (u64)st.st_size;
    if (is_dir) *is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
    return 0;
}

bool host_dir_has_write_bits(const char* path) {
    struct stat st;
    if (::stat(host_path(path).c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

int host_mkdir(const char* path) { return ::mkdir(host_path(path).c_str(), 0755) == 0 ? 0 : -1; }

int host_rename(const char* from, const char* to) {
    std::string a = host_path(from), b = host_path(to);
    // Never replace an existing file or folder.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: link + unlink refuses an existing target too.
    struct stat st;
    if (::lstat(b.c_str(), &st) == 0) return -1;
    if (::lstat(a.c_str(), &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
    if (::link(a.c_str(), b.c_str()) != 0) return -1;
    ::unlink(a.c_str());
    return 0;
}

int host_replace_file(const char* from, const char* to) {
    std::string a = host_path(from), b = host_path(to);
    int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int synced = ::fsync(fd);
    ::close(fd);
    if (synced != 0) return -1;
    return ::rename(a.c_str(), b.c_str()) == 0 ? 0 : -1;
}

int host_remove(const char* path) { return ::unlink(host_path(path).c_str()) == 0 ? 0 : -1; }

struct HostDir {
    std::string path;
    std::vector<std::string> names;
    std::size_t next = 0;
};

HostDir* host_dir_open(const char* path) {
    std::string p = host_path(path);
    DIR* d = ::opendir(p.c_str());
    if (!d) return nullptr;
    auto* hd = new HostDir;
    hd->path = p;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        hd->names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(hd->names.begin(), hd->names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return hd;
}

int host_dir_next(HostDir* d, char* name, std::size_t cap, u64* size, int* is_dir) {
    if (!d || d->next >= d->names.size()) return 0;
    const std::string& n = d->names[d->next++];
    if (cap) {
        std::size_t k = std::min(n.size(), cap - 1);
        std::memcpy(name, n.data(), k);
        name[k] = 0;
    }
    struct stat st;
    std::string full = d->path + "/" + n;
    bool ok = ::lstat(full.c_str(), &st) == 0;
    if (size) *size = ok ? (u64)st.st_size : 0;
    if (is_dir) *is_dir = ok && S_ISDIR(st.st_mode) ? 1 : 0;
    return 1;
}

void host_dir_close(HostDir* d) { delete d; }

const char* host_base_dir() { return g_base_dir; }

void host_set_base_dir(const char* dir) {
    std::snprintf(g_base_dir, sizeof g_base_dir, "%s", dir ? dir : "");
}

char host_path_sep() { return '/'; }

void host_program_dir(char* out, std::size_t cap) {
    if (!cap) return;
    out[0] = 0;
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    buf[n] = 0;
    char* slash = std::strrchr(buf, '/');
    if (!slash) return;
    slash[1] = 0;
    std::snprintf(out, cap, "%s", buf);
}

bool host_secure_random(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        n -= (std::size_t)got;
    }
    return true;
}
