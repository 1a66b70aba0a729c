// Test support for code that asks the disc index whether a file exists: a disc tree served from
// memory to the index walk the device's start-up runs (disc_index_build over the disc's root), so
// that path_build_and_test and the other index lookups answer from an index built for real.
//
// Import doubles stand in for the system's folder calls only (sceIoDopen, sceIoDread,
// sceIoDclose, and the console print of a hash collision). The index's hash and sort words hold
// the image's addresses of the layer's own path hash and index sort, which the start-up binds; the
// allocation and free slots hold image code addresses that are not known: test addresses there
// hand over to an arena outside the game heap (so a test's count of live heap blocks does not see
// the index), or, for an arena of 0, to the real game heap (the test must use it).
// tests/platform/served_disc_index.h builds on this with the game heap.
#pragma once
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "runtime/core/guest_memory.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/image_table.h"

namespace memory_disc {
constexpr u32 ALLOC_FN = 0x08910500u, FREE_FN = 0x08910600u;
constexpr const char* ROOT = "DISC0:/";
constexpr const char* GAME_DIR = "DISC0:/PSP_GAME/USRDIR/";
constexpr u32 MODE_DIR = 0x11FF, MODE_FILE = 0x21FF;
// A stand-in for the image's sector path format (start sector, byte size).
constexpr const char* LBN_FORMAT = "DISC0:/LBN%X_%X";

inline u32 g_arena = 0, g_arena_next = 0, g_arena_end = 0;  // g_arena 0: the game heap
inline std::vector<std::string> g_paths;  // every file's whole device path
inline std::map<std::string, u32> g_sizes;  // by whole path; files not listed are empty
struct Listing {
    std::string dir;
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    size_t next = 0;
};
// A file's start sector: its place in the list, from 1.
inline u32 sector_of(const std::string& path) {
    return (u32)(std::find(g_paths.begin(), g_paths.end(), path) - g_paths.begin()) + 1;
}
inline std::map<u32, Listing> g_listings;
inline u32 g_next_dfd = 0x100;

inline std::string text_at(u32 at) {
    std::string s;
    for (u32 i = 0; i < 512 && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}

// The entries of folder `dir` (a path ending in '/'): its files and its sub-folders, in the order
// the paths were given.
inline Listing listing_of(const std::string& dir) {
    Listing l;
    l.dir = dir;
    for (const std::string& p : g_paths) {
        if (p.size() <= dir.size() || p.compare(0, dir.size(), dir) != 0) continue;
        const std::string rest = p.substr(dir.size());
        const size_t slash = rest.find('/');
        const std::pair<std::string, bool> e =
            slash == std::string::npos ? std::make_pair(rest, false) : std::make_pair(rest.substr(0, slash), true);
        if (std::find(l.entries.begin(), l.entries.end(), e) == l.entries.end()) l.entries.push_back(e);
    }
    return l;
}

inline void io_dopen(CpuContext& c) {
    const std::string dir = text_at(c.a0());
    const bool known = dir == ROOT || std::any_of(g_paths.begin(), g_paths.end(), [&](const std::string& p) {
                           return p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0;
                       });
    if (!known) return void(c.v0() = 0x80010002u);
    g_listings[g_next_dfd] = listing_of(dir);
    c.v0() = g_next_dfd++;
}
inline void io_dread(CpuContext& c) {
    const auto it = g_listings.find(c.a0());
    if (it == g_listings.end()) return void(c.v0() = 0x80010009u);
    Listing& l = it->second;
    if (l.next >= l.entries.size()) return void(c.v0() = 0);
    const auto& [name, folder] = l.entries[l.next++];
    guest_fill(c.a1(), 0, DIRENT_SIZE);
    wr32(c.a1(), folder ? MODE_DIR : MODE_FILE);
    if (!folder) {
        const std::string path = l.dir + name;
        wr32(c.a1() + IOSTAT_FIRST_PRIVATE, sector_of(path));
        wr32(c.a1() + IOSTAT_SIZE_LOW, g_sizes.count(path) ? g_sizes[path] : 0u);
    }
    for (u32 i = 0; i < name.size(); ++i) wr8(c.a1() + DIRENT_NAME + i, (u8)name[i]);
    c.v0() = 1;
}
inline void io_dclose(CpuContext& c) { c.v0() = g_listings.erase(c.a0()) != 0 ? 0u : 0x80010009u; }

inline void alloc_fn(CpuContext& c, u32) {
    if (g_arena == 0) return void(c.v0() = gcall<entry::cxx_operator_new_array>(c, c.a0()));
    const u32 n = (c.a0() + 15u) & ~15u;
    if (g_arena_next + n > g_arena_end) return void(c.v0() = 0);
    c.v0() = g_arena_next;
    g_arena_next += n;
}
inline void free_fn(CpuContext& c, u32) {
    if (g_arena == 0) {
        gcall<entry::cxx_operator_delete_array>(c, c.a0());
        return;
    }
    c.v0() = 0;
}

// The folder calls, the slots and the image texts the walk, the path builder and the device's
// look-ups format with (stand-ins: the image's own texts are not known). The index goes into
// [arena, arena_end), or onto the game heap when `arena` is 0. `register_fn` is the fixture's
// register_double. Call once per test, before build().
template <typename Register>
inline void install(Register register_fn, u32 arena, u32 arena_end) {
    g_arena = g_arena_next = arena;
    g_arena_end = arena_end;
    g_paths.clear();
    g_listings.clear();
    import_double("sceIoDopen", io_dopen);
    import_double("sceIoDread", io_dread);
    import_double("sceIoDclose", io_dclose);
    import_double("sceKernelPrintf", [](CpuContext& c) { c.v0() = 0; });
    register_fn(ALLOC_FN, alloc_fn);
    register_fn(FREE_FN, free_fn);
    entry::disc_index_alloc_slot.set(ALLOC_FN);
    entry::disc_index_free_slot.set(FREE_FN);
    // The image's sort and hash words hold the layer's own routines, which the start-up binds.
    image_table_put(entry::disc_index_sort_slot.addr, {guest_entry_address(entry::disc_index_sort)});
    image_table_put(entry::disc_index_hash_slot.addr, {guest_entry_address(entry::hash_string)});
    image_text_put(entry::disc_root_dir, std::string(ROOT));
    image_text_put(entry::disc_fmt_subdir, std::string("%s%s/"));
    image_text_put(entry::disc_fmt_file, std::string("%s%s"));
    image_text_put(entry::disc_fmt_collision, std::string("collision %s %s\n"));
    image_text_put(entry::disc_fmt_lbn, std::string(LBN_FORMAT));
    image_text_put(entry::path_prefix, std::string(GAME_DIR));
    image_text_put(entry::path_prefix_alt, std::string("MS0:/"));
    image_text_put(entry::path_format, std::string("%s%s"));
    image_text_put(entry::device_fmt_missing, std::string("not indexed: %s %08x\n"));
    image_text_put(entry::device_fmt_getstat, std::string("getstat %08x %s\n"));
}

// A disc holding the game files `names` (upper case, as the path builder makes them), of the
// byte sizes `sizes` gives (by name; others are empty), indexed by the walk the start-up runs.
// Each call is a fresh disc and a fresh index (on the game heap, the index built before stays
// there). Returns the index's header.
inline u32 build(CpuContext& ctx, const std::vector<std::string>& names, const std::map<std::string, u32>& sizes = {}) {
    g_paths.clear();
    g_sizes.clear();
    for (const std::string& n : names) g_paths.push_back(GAME_DIR + n);
    for (const auto& [n, size] : sizes) g_sizes[GAME_DIR + n] = size;
    g_arena_next = g_arena;
    return gcall<entry::disc_index_build>(ctx, entry::disc_root_dir, 0u, 1u);
}
// The sector path the file layer opens the indexed game file `name` by (a file the index holds
// is opened by it, not by its name).
inline std::string lbn_path(const std::string& name) {
    const std::string path = GAME_DIR + name;
    char b[96];
    std::snprintf(b, sizeof b, LBN_FORMAT, sector_of(path), g_sizes.count(path) ? g_sizes[path] : 0u);
    return b;
}
}  // namespace memory_disc
