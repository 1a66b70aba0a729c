// The file-system module: device paths, open files, listings and the disc index.
#include "runtime/io/io.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <strings.h>
#include "runtime/core/text.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/modules.h"

namespace {
struct OpenFile {
    i32 in_use;
    HostFile handle;
    i64 base;    // where the guest-visible file begins in the host file, in bytes
    i64 limit;   // size limit, -1: none
    i64 pos;     // the guest's position, relative to base
    i32 sector_mapped;
    char path[IO_GUEST_PATH_MAX];
};

struct DirHandle {
    HostDir* listing;  // null when free
    char path[IO_GUEST_PATH_MAX];
};

OpenFile g_files[IO_MAX_FILES];
DirHandle g_dirs[IO_MAX_DIRS];
constexpr const char* INITIAL_CWD = "disc0:/PSP_GAME/USRDIR";
char g_cwd[IO_GUEST_PATH_MAX] = "disc0:/PSP_GAME/USRDIR";

DiscFileEntry* g_index = nullptr;
u32 g_index_count = 0;
u32 g_index_cap = 0;
u32 g_next_sector = DISC_FIRST_SECTOR;
// Lookup table over the index by path key: open addressing with linear probing, a power-of-two
// number of slots kept at least twice the entry count; a slot holds an entry's position + 1
// (0: empty).
std::vector<u32> g_path_slots;

// Open flags of sceIoOpen.
enum : u32 {
    PSP_O_RDONLY = 0x1,
    PSP_O_WRONLY = 0x2,
    PSP_O_APPEND = 0x100,
    PSP_O_CREAT = 0x200,
    PSP_O_TRUNC = 0x400,
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Case-insensitive (A-Z only) prefix test.
bool starts_with_ci(const char* s, const char* prefix) { return strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

const char* find_ci(const char* s, const char* needle) {
    for (; *s; ++s)
        if (starts_with_ci(s, needle)) return s;
    return nullptr;
}

// Disc path comparison: A-Z without regard to case, '\' equal to '/'.
char fold_path_char(char c) { return c == '\\' ? '/' : lower(c); }

u32 path_key(const char* p) {
    u32 h = 0x811C9DC5u;
    for (; *p; ++p) h = (h ^ (u8)fold_path_char(*p)) * 0x01000193u;
    return h;
}

bool disc_path_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (fold_path_char(*a) != fold_path_char(*b)) return false;
    return *a == *b;
}

// Copies at most cap - 1 characters and terminates.

// ---- path mapping -----------------------------------------------------------------------------
const char* const DEVICES[] = {"disc0:", "umd0:", "umd1:", "ms0:", "fatms0:", "host0:", "flash0:"};

// The device text (length n) compared with a name over the device's length.
bool device_is(const char* dev, std::size_t n, const char* name, bool over_device_length) {
    std::size_t k = std::strlen(name);
    if (!over_device_length && n != k) return false;
    return n <= k && strncasecmp(dev, name, n) == 0;
}

// A path below a device root: no ".." component and no drive or device form (':').
bool stays_in_root(const char* rest) {
    if (std::strchr(rest, ':')) return false;
    const char* p = rest;
    while (*p) {
        const char* e = p;
        while (*e && *e != '/' && *e != '\\') ++e;
        if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *e ? e + 1 : e;
    }
    return true;
}

// Disc names are looked up without regard to case: each component of `host` after `start`
// that does not exist as written is replaced by the first entry of its folder that matches it.
void resolve_case(char* host, std::size_t start) {
    if (host_stat(host, nullptr, nullptr) == 0) return;
    std::size_t pos = start;
    while (host[pos]) {
        std::size_t end = pos;
        while (host[end] && host[end] != '\\' && host[end] != '/') ++end;
        const char saved = host[end];
        host[end] = 0;
        if (end > pos && host_stat(host, nullptr, nullptr) != 0) {
            char parent[IO_HOST_PATH_MAX];
            if (pos == 0) {
                std::strcpy(parent, ".");
            } else {
                std::memcpy(parent, host, pos);
                parent[pos] = 0;
            }
            bool found = false;
            if (HostDir* d = host_dir_open(parent)) {
                char name[256];
                while (host_dir_next(d, name, sizeof name, nullptr, nullptr)) {
                    if (strcasecmp(name, host + pos) == 0) {
                        std::memcpy(host + pos, name, end - pos);
                        found = true;
                        break;
                    }
                }
                host_dir_close(d);
            }
            if (!found) {
                host[end] = saved;
                return;
            }
        }
        host[end] = saved;
        if (!saved) break;
        pos = end + 1;
    }
}

// map_guest_path, also telling whether the path lies in the read-only disc view of the base
// folder (every device without a folder of its own).
int map_path(const char* path, char* host_out, char* norm_out, std::size_t norm_cap, bool* disc_view) {
    char full[IO_HOST_PATH_MAX];
    bool has_device = false;
    for (const char* d : DEVICES)
        if (starts_with_ci(path, d)) has_device = true;
    // A path that had to be cut (on reading or here) names something else: refuse it.
    const int full_len = has_device ? std::snprintf(full, sizeof full, "%s", path)
                                    : std::snprintf(full, sizeof full, "%s/%s", g_cwd, path);
    if (full_len < 0 || (std::size_t)full_len >= sizeof full - 1) return -1;

    const char* colon = std::strchr(full, ':');
    if (!colon) return -1;
    const std::size_t dlen = (std::size_t)(colon - full);
    const char* rest = colon + 1;
    while (*rest == '/' || *rest == '\\') ++rest;
    if (!stays_in_root(rest)) return -1;

    const char* prefix = "";
    if (device_is(full, dlen, "ms0", true) || device_is(full, dlen, "fatms0", true))
        prefix = "ms0";
    else if (device_is(full, dlen, "host0", false))
        prefix = "host0";
    else if (device_is(full, dlen, "flash0", false))
        prefix = "flash0";
    const bool disc = prefix[0] == 0;
    if (disc_view) *disc_view = disc;

    if (norm_out && norm_cap) {
        if (!disc)
            norm_out[0] = 0;
        else
            std::snprintf(norm_out, norm_cap, "/%s", rest);
    }

    // The whole host form must fit before anything is copied: a cut could end in ".." or name a
    // different file than the guest asked for.
    const char* base = host_base_dir();
    const int n = std::snprintf(host_out, IO_HOST_PATH_MAX - 1, "%s%s%s", base, prefix, disc ? "" : "/");
    if (n < 0 || (std::size_t)n + std::strlen(rest) > IO_HOST_PATH_MAX - 2) {
        host_out[0] = 0;
        return -1;
    }
    std::size_t len = (std::size_t)n;
    const std::size_t root = len;
    for (const char* p = rest; *p; ++p) host_out[len++] = (*p == '/') ? '\\' : *p;
    host_out[len] = 0;
    while (len > root && host_out[len - 1] == '\\') host_out[--len] = 0;
    if (disc) resolve_case(host_out, std::strlen(base));
    return 0;
}

// ---- disc index -------------------------------------------------------------------------------
u64 sectors_of(u64 size) { return (size + DISC_SECTOR_SIZE - 1) / DISC_SECTOR_SIZE; }

// Entries are placed in index order and never removed, so of several entries with equal paths
// (names that differ only in case, on a host that tells them apart) the first one in the index
// comes first on its probe sequence and is the one a lookup finds.
void path_slot_place(std::vector<u32>& slots, u32 index) {
    const u32 mask = (u32)slots.size() - 1;
    u32 at = g_index[index].key & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = index + 1;
}

void path_slots_add(u32 index) {
    if ((u64)g_path_slots.size() < 2u * (u64)(index + 1)) {
        std::vector<u32> grown(g_path_slots.empty() ? 1024 : g_path_slots.size() * 2, 0u);
        for (u32 i = 0; i < index; ++i) path_slot_place(grown, i);
        g_path_slots.swap(grown);
    }
    path_slot_place(g_path_slots, index);
}

void path_slots_clear() { std::vector<u32>().swap(g_path_slots); }

void index_append(const char* guest_path, u64 size) {
    if (g_index_count == g_index_cap) {
        const u32 cap = g_index_cap ? g_index_cap * 2 : 512;
        auto* grown = static_cast<DiscFileEntry*>(std::realloc(g_index, (std::size_t)cap * sizeof(DiscFileEntry)));
        if (!grown) runtime_fatal("io: out of memory for the disc index");
        g_index = grown;
        g_index_cap = cap;
    }
    DiscFileEntry& e = g_index[g_index_count++];
    copy_cut(e.path, sizeof e.path, guest_path);
    e.first_sector = g_next_sector;
    e.size = size;
    e.key = path_key(e.path);
    g_next_sector += (u32)sectors_of(size) + 1;
    path_slots_add(g_index_count - 1);
}

// First sector of the disc file with this normalized path, 0 when none.
u32 disc_sector_of(const char* norm) {
    if (g_path_slots.empty()) return 0;
    const u32 key = path_key(norm);
    const u32 mask = (u32)g_path_slots.size() - 1;
    for (u32 at = key & mask; g_path_slots[at] != 0; at = (at + 1) & mask) {
        const DiscFileEntry& e = g_index[g_path_slots[at] - 1];
        if (e.key == key && disc_path_equal(e.path, norm)) return e.first_sector;
    }
    return 0;
}

// The disc file whose sectors (and spare sector) hold sector s.
const DiscFileEntry* disc_file_at_sector(u32 s) {
    // Files lie in ascending, disjoint sector ranges in index order.
    u32 lo = 0, hi = g_index_count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (g_index[mid].first_sector <= s)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return nullptr;
    const DiscFileEntry& e = g_index[lo - 1];
    return (u64)s <= (u64)e.first_sector + sectors_of(e.size) ? &e : nullptr;
}

// ---- open files -------------------------------------------------------------------------------
// The open file of a descriptor, or null after failing the call with IO_ERR_BAD_FD.
OpenFile* file_arg(CpuContext& ctx, u32 fd) {
    if (fd < IO_MAX_FILES && g_files[fd].in_use) return &g_files[fd];
    ctx.v0() = IO_ERR_BAD_FD;
    return nullptr;
}

// The listing of a directory descriptor, or null after failing the call with IO_ERR_BAD_FD.
DirHandle* dir_arg(CpuContext& ctx, u32 fd) {
    const u32 i = fd - IO_DIR_FD_BASE;
    if (i < IO_MAX_DIRS && g_dirs[i].listing) return &g_dirs[i];
    ctx.v0() = IO_ERR_BAD_FD;
    return nullptr;
}

// Fills descriptor fd for an opened host file.
u32 take_fd(u32 fd, HostFile h, i64 base, i64 limit, i32 sector_mapped, const char* path) {
    OpenFile& f = g_files[fd];
    f.in_use = 1;
    f.handle = h;
    f.base = base;
    f.limit = limit;
    f.pos = 0;
    f.sector_mapped = sector_mapped;
    copy_cut(f.path, sizeof f.path, path);
    return fd;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // not validated
}

const char* skip_0x(const char* p) { return (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? p + 2 : p; }

u32 open_sector_path(u32 fd, const char* path, const char* lbn) {
    const char* p = skip_0x(lbn + 7);
    u32 sector = 0;
    for (; *p && *p != '_'; ++p) sector = (sector << 4) | (u32)hex_digit(*p);
    u64 limit = 0;
    if (*p == '_') {
        if (const char* sz = find_ci(p, "size")) {
            for (const char* q = skip_0x(sz + 4); *q; ++q) limit = (limit << 4) | (u64)hex_digit(*q);
        }
    }
    const DiscFileEntry* e = disc_file_at_sector(sector);
    if (!e) {
        log_printf("io: sce_lbn sector %X not mapped", sector);
        return IO_ERR_NO_FILE;
    }
    char guest[IO_HOST_PATH_MAX], host[IO_HOST_PATH_MAX];
    std::snprintf(guest, sizeof guest, "disc0:%s", e->path);
    if (map_path(guest, host, nullptr, 0, nullptr) != 0) return IO_ERR_NO_FILE;
    const HostFile h = host_file_open(host, HOST_READ);
    if (h < 0) return IO_ERR_NO_FILE;
    const i64 base = (i64)(sector - e->first_sector) * DISC_SECTOR_SIZE;
    host_file_seek(h, base, 0);
    return take_fd(fd, h, base, (i64)limit, 1, path);
}

u32 open_file(const char* path, u32 flags) {
    u32 fd = IO_FIRST_FD;
    while (fd < IO_MAX_FILES && g_files[fd].in_use) ++fd;
    if (fd >= IO_MAX_FILES) return IO_ERR_NO_DESCRIPTOR;
    if (const char* lbn = find_ci(path, "sce_lbn")) return open_sector_path(fd, path, lbn);

    char host[IO_HOST_PATH_MAX];
    bool disc = false;
    if (map_path(path, host, nullptr, 0, &disc) != 0) return IO_ERR_NO_FILE;
    // The disc is read-only.
    if (disc && (flags & (PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC | PSP_O_APPEND))) return IO_ERR_NO_FILE;
    u32 mode = 0;
    if (flags & PSP_O_RDONLY) mode |= HOST_READ;
    if (flags & PSP_O_WRONLY) mode |= HOST_WRITE;
    if (flags & PSP_O_CREAT) mode |= HOST_CREATE;
    if (flags & PSP_O_TRUNC) mode |= HOST_TRUNC;
    if (flags & PSP_O_APPEND) mode |= HOST_APPEND;
    const HostFile h = host_file_open(host, mode);
    if (h < 0) return IO_ERR_NO_FILE;
    return take_fd(fd, h, 0, -1, 0, path);
}

// Wrapping 64-bit sums: positions come from the guest and may be anything.
i64 add_wrap(i64 a, i64 b) { return (i64)((u64)a + (u64)b); }

i64 seek_file(OpenFile& f, i64 offset, int origin) {
    if (f.sector_mapped) {
        i64 v = origin == 0 ? offset : origin == 1 ? add_wrap(f.pos, offset) : add_wrap(f.limit, offset);
        host_file_seek(f.handle, add_wrap(f.base, v), 0);
        f.pos = v;
        return v;
    }
    f.pos = host_file_seek(f.handle, offset, origin);
    return f.pos;
}

void read_guest_path(u32 addr, char* out) { guest_read_cstr(addr, out, IO_HOST_PATH_MAX); }

// ---- file status ------------------------------------------------------------------------------
void put_date(u32 at) {
    wr16(at + 0, 2009);
    wr16(at + 2, 1);
    wr16(at + 4, 1);
}

void fill_stat(u32 at, bool is_dir, u64 size, u32 sector) {
    guest_fill(at, 0, IOSTAT_BYTES);
    wr32(at + IOSTAT_MODE, is_dir ? 0x11FFu : 0x21FFu);
    wr32(at + IOSTAT_ATTR, is_dir ? 0x10u : 0x20u);
    wr32(at + IOSTAT_SIZE, (u32)size);
    wr32(at + IOSTAT_SIZE + 4, (u32)(size >> 32));
    put_date(at + IOSTAT_CTIME);
    put_date(at + IOSTAT_ATIME);
    put_date(at + IOSTAT_MTIME);
    wr32(at + IOSTAT_PRIVATE, sector);
}

void set_result64(CpuContext& ctx, i64 v) {
    ctx.v0() = (u32)(u64)v;
    ctx.v1() = (u32)((u64)v >> 32);
}
}  // namespace

// ---- interface --------------------------------------------------------------------------------
int map_guest_path(const char* path, char* host_out, char* norm_out, std::size_t norm_cap) {
    return map_path(path, host_out, norm_out, norm_cap, nullptr);
}

void index_disc_dir(const char* host_dir, const char* guest_dir) {
    HostDir* d = host_dir_open(host_dir);
    if (!d) return;
    struct Item {
        char name[128];
        u64 size;
        int is_dir;
    };
    constexpr u32 MAX_ITEMS = 256;
    std::unique_ptr<Item[]> items(new Item[MAX_ITEMS]);
    u32 n = 0;
    Item it;
    while (n < MAX_ITEMS && host_dir_next(d, it.name, sizeof it.name, &it.size, &it.is_dir)) {
        if (it.name[0] == '.') continue;
        items[n++] = it;
    }
    host_dir_close(d);
    for (u32 i = 1; i < n; ++i) {
        Item key = items[i];
        u32 j = i;
        for (; j > 0 && std::strcmp(items[j - 1].name, key.name) > 0; --j) items[j] = items[j - 1];
        items[j] = key;
    }
    for (u32 i = 0; i < n; ++i) {
        char host[IO_HOST_PATH_MAX], guest[IO_GUEST_PATH_MAX];
        if (std::snprintf(host, sizeof host, "%s%c%s", host_dir, host_path_sep(), items[i].name) < 0) continue;
        if (std::snprintf(guest, sizeof guest, "%s/%s", guest_dir, items[i].name) < 0) continue;
        if (items[i].is_dir) {
            index_disc_dir(host, guest);
            continue;
        }
        // The listing reports links as they are; a link is never walked into, and a linked
        // file counts with the size that reading it gives.
        u64 size = 0;
        int is_dir = 0;
        if (host_stat(host, &size, &is_dir) != 0 || is_dir) continue;
        index_append(guest, size);
    }
}

u32 disc_index_count() { return g_index_count; }
const DiscFileEntry* disc_index_entry(u32 i) { return i < g_index_count ? &g_index[i] : nullptr; }

void io_init() {
    g_index_count = 0;
    path_slots_clear();
    g_next_sector = DISC_FIRST_SECTOR;
    const char* base = host_base_dir();
    char root[IO_HOST_PATH_MAX];
    std::snprintf(root, sizeof root, "%sPSP_GAME", base);
    resolve_case(root, std::strlen(base));
    index_disc_dir(root, "/PSP_GAME");
    log_printf("io: %d disc files indexed", (int)g_index_count);

    const char sep = host_path_sep();
    char path[IO_HOST_PATH_MAX];
    std::snprintf(path, sizeof path, "%sms0", base);
    host_mkdir(path);
    std::snprintf(path, sizeof path, "%sms0%cPSP", base, sep);
    host_mkdir(path);
    std::snprintf(path, sizeof path, "%sms0%cPSP%cSAVEDATA", base, sep, sep);
    host_mkdir(path);
}

void io_reset() {
    for (OpenFile& f : g_files) {
        if (f.in_use) host_file_close(f.handle);
        f = OpenFile{};
    }
    for (DirHandle& d : g_dirs) {
        if (d.listing) host_dir_close(d.listing);
        d = DirHandle{};
    }
    std::free(g_index);
    g_index = nullptr;
    g_index_count = g_index_cap = 0;
    path_slots_clear();
    g_next_sector = DISC_FIRST_SECTOR;
    copy_cut(g_cwd, sizeof g_cwd, INITIAL_CWD);
}

// ---- handlers ---------------------------------------------------------------------------------
void sceIoOpen(CpuContext& ctx) {
    char path[IO_HOST_PATH_MAX];
    read_guest_path(ctx.a0(), path);
    const u32 r = open_file(path, ctx.a1());
    log_printf("sceIoOpen('%s', %X) -> %X", LogText(path).c_str(), ctx.a1(), r);
    ctx.v0() = r;
}

void sceIoOpenAsync(CpuContext& ctx) { sceIoOpen(ctx); }

void sceIoClose(CpuContext& ctx) {
    OpenFile* f = file_arg(ctx, ctx.a0());
    if (!f) return;
    host_file_close(f->handle);
    *f = OpenFile{};
    ctx.v0() = 0;
}

void sceIoRead(CpuContext& ctx) {
    OpenFile* f = file_arg(ctx, ctx.a0());
    if (!f) return;
    const u32 dst = ctx.a1();
    u64 n = ctx.a2();
    if (f->limit >= 0) {
        const __int128 room = (__int128)f->limit - (__int128)f->pos;
        if (room <= 0)
            n = 0;
        else if ((__int128)n > room)
            n = (u64)room;
    }
    n = guest_clip_len(dst, n);
    const i64 got = n ? host_file_read(f->handle, gptr(dst), n) : 0;
    if (got > 0) f->pos = add_wrap(f->pos, got);
    ctx.v0() = got > 0 ? (u32)got : 0;
}

void sceIoWrite(CpuContext& ctx) {
    const u32 fd = ctx.a0(), src = ctx.a1(), len = ctx.a2();
    if (fd == 1 || fd == 2) {
        char text[512];
        const u32 n = guest_read_bytes(src, text, len < 511 ? len : 511);
        text[n] = 0;
        if (len != 0) {
            std::size_t k = std::strlen(text);
            while (k > 0 && (text[k - 1] == '\r' || text[k - 1] == '\n')) text[--k] = 0;
        }
        log_printf("[guest] %s", LogText(text).c_str());
        ctx.v0() = len;
        return;
    }
    OpenFile* f = file_arg(ctx, fd);
    if (!f) return;
    const u32 n = guest_clip_len(src, len);
    const i64 put = n ? host_file_write(f->handle, gptr(src), n) : 0;
    if (put > 0) f->pos = add_wrap(f->pos, put);
    ctx.v0() = put < 0 ? 0xFFFFFFFFu : (u32)put;
}

void sceIoLseek(CpuContext& ctx) {
    OpenFile* f = file_arg(ctx, ctx.a0());
    if (!f) {
        ctx.v1() = 0xFFFFFFFFu;
        return;
    }
    const i64 offset = (i64)(((u64)ctx.a3() << 32) | ctx.a2());
    set_result64(ctx, seek_file(*f, offset, (int)(i32)ctx.t0()));
}

void sceIoLseek32(CpuContext& ctx) {
    OpenFile* f = file_arg(ctx, ctx.a0());
    if (!f) return;
    ctx.v0() = (u32)(u64)seek_file(*f, (i64)(i32)ctx.a1(), (int)(i32)ctx.a2());
}

void sceIoGetstat(CpuContext& ctx) {
    char path[IO_HOST_PATH_MAX], host[IO_HOST_PATH_MAX], norm[IO_GUEST_PATH_MAX];
    read_guest_path(ctx.a0(), path);
    u64 size = 0;
    int is_dir = 0;
    if (map_path(path, host, norm, sizeof norm, nullptr) != 0 || host_stat(host, &size, &is_dir) != 0) {
        ctx.v0() = IO_ERR_NO_FILE;
        return;
    }
    const u32 sector = norm[0] ? disc_sector_of(norm) : 0;
    fill_stat(ctx.a1(), is_dir != 0, size, sector);
    ctx.v0() = 0;
}

void sceIoDopen(CpuContext& ctx) {
    char path[IO_HOST_PATH_MAX], host[IO_HOST_PATH_MAX], norm[IO_GUEST_PATH_MAX];
    read_guest_path(ctx.a0(), path);
    if (map_path(path, host, norm, sizeof norm, nullptr) != 0) {
        ctx.v0() = IO_ERR_NO_FILE;
        return;
    }
    HostDir* listing = host_dir_open(host);
    if (!listing) {
        ctx.v0() = IO_ERR_NO_FILE;
        return;
    }
    u32 i = 0;
    while (i < IO_MAX_DIRS && g_dirs[i].listing) ++i;
    if (i >= IO_MAX_DIRS) {
        host_dir_close(listing);
        ctx.v0() = IO_ERR_NO_DESCRIPTOR;
        return;
    }
    std::size_t k = std::strlen(norm);
    while (k > 0 && norm[k - 1] == '/') norm[--k] = 0;
    g_dirs[i].listing = listing;
    copy_cut(g_dirs[i].path, sizeof g_dirs[i].path, norm);
    ctx.v0() = IO_DIR_FD_BASE + i;
}

void sceIoDread(CpuContext& ctx) {
    DirHandle* d = dir_arg(ctx, ctx.a0());
    if (!d) return;
    char name[IO_GUEST_PATH_MAX];
    u64 size = 0;
    int is_dir = 0;
    if (!host_dir_next(d->listing, name, sizeof name, &size, &is_dir)) {
        ctx.v0() = 0;
        return;
    }
    u32 sector = 0;
    if (d->path[0]) {
        char child[IO_HOST_PATH_MAX];
        std::snprintf(child, sizeof child, "%s/%s", d->path, name);
        sector = disc_sector_of(child);
    }
    const u32 out = ctx.a1();
    fill_stat(out, is_dir != 0, size, sector);
    guest_write_bytes(out + IODIRENT_NAME, name, (u32)std::strlen(name) + 1);
    ctx.v0() = 1;
}

void sceIoDclose(CpuContext& ctx) {
    DirHandle* d = dir_arg(ctx, ctx.a0());
    if (!d) return;
    host_dir_close(d->listing);
    *d = DirHandle{};
    ctx.v0() = 0;
}

void sceIoMkdir(CpuContext& ctx) {
    char path[IO_HOST_PATH_MAX], host[IO_HOST_PATH_MAX];
    read_guest_path(ctx.a0(), path);
    bool disc = false;
    if (map_path(path, host, nullptr, 0, &disc) != 0) {
        ctx.v0() = IO_ERR_NO_FILE;
        return;
    }
    ctx.v0() = (disc || host_mkdir(host) != 0) ? IO_ERR_MKDIR : 0;
}

void sceIoRename(CpuContext& ctx) {
    char from[IO_HOST_PATH_MAX], to[IO_HOST_PATH_MAX];
    char host_from[IO_HOST_PATH_MAX], host_to[IO_HOST_PATH_MAX];
    read_guest_path(ctx.a0(), from);
    read_guest_path(ctx.a1(), to);
    bool disc_from = false, disc_to = false;
    if (map_path(from, host_from, nullptr, 0, &disc_from) != 0 || map_path(to, host_to, nullptr, 0, &disc_to) != 0 ||
        disc_from || disc_to || host_rename(host_from, host_to) != 0) {
        ctx.v0() = IO_ERR_NO_FILE;
        return;
    }
    ctx.v0() = 0;
}

void sceIoChdir(CpuContext& ctx) {
    guest_read_cstr(ctx.a0(), g_cwd, sizeof g_cwd);
    ctx.v0() = 0;
}

void sceIoDevctl(CpuContext& ctx) {
    const u32 cmd = ctx.a1(), in = ctx.a2(), out = ctx.t0(), out_len = ctx.t1();
    if (out != 0 && out_len > 0 && out_len <= 4095) guest_fill(out, 0, out_len);
    switch (cmd) {
        case 0x01F20001:
            if (out) {
                wr32(out, 0xFFFFFFFFu);
                wr32(out + 4, 0x10);
            }
            break;
        case 0x01F20002:
        case 0x01F20003:
            if (out) wr32(out, 0);
            break;
        case 0x02025801:
            if (out) wr32(out, 4);
            break;
        case 0x02025806:
        case 0x02425823:
            if (out) wr32(out, 1);
            break;
        case 0x02425818:
            // Memory-stick capacity: {clusters, free clusters, sectors, sector size, sectors per cluster}.
            if (in != 0) {
                const u32 rec = rd32(in);
                if (rec != 0) {
                    const u32 words[5] = {0x10000, 0x8000, 0x8000, 512, 64};
                    for (u32 i = 0; i < 5; ++i) wr32(rec + 4 * i, words[i]);
                }
            }
            break;
        default: break;
    }
    ctx.v0() = 0;
}

void sceKernelStdin(CpuContext& ctx) { ctx.v0() = 0; }
void sceKernelStdout(CpuContext& ctx) { ctx.v0() = 1; }
void sceKernelStderr(CpuContext& ctx) { ctx.v0() = 2; }

void io_register() {
    hle_register_name("sceIoOpen", sceIoOpen);
    hle_register_name("sceIoOpenAsync", sceIoOpenAsync);
    hle_register_name("sceIoClose", sceIoClose);
    hle_register_name("sceIoRead", sceIoRead);
    hle_register_name("sceIoWrite", sceIoWrite);
    hle_register_name("sceIoLseek", sceIoLseek);
    hle_register_name("sceIoLseek32", sceIoLseek32);
    hle_register_name("sceIoGetstat", sceIoGetstat);
    hle_register_name("sceIoDopen", sceIoDopen);
    hle_register_name("sceIoDread", sceIoDread);
    hle_register_name("sceIoDclose", sceIoDclose);
    hle_register_name("sceIoMkdir", sceIoMkdir);
    hle_register_name("sceIoRename", sceIoRename);
    hle_register_name("sceIoChdir", sceIoChdir);
    hle_register_name("sceIoDevctl", sceIoDevctl);
    hle_register_name("sceKernelStdin", sceKernelStdin);
    hle_register_name("sceKernelStdout", sceKernelStdout);
    hle_register_name("sceKernelStderr", sceKernelStderr);
}
