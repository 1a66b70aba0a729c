// Test support for tests without a disc tree: the disc index made by the game's own walk
// (disc_index_build over the disc's root, as the device's start-up makes it) over folders whose
// listings the system's folder calls serve from memory. Afterwards the game's existence and size
// questions (path_build_and_test, file_size_by_name) are answered from the index as in a real run.
// Import doubles stand in for the system's folder calls only. The index's slots are code words of
// the image: the hash and sort slots hand over to the game's own routines, the allocation slot
// takes its blocks from the real game heap (so the test must use it), and the free slot gives
// them back. Every hash the index computes is counted in `g_hashes` (one per file test).
// Needs no test framework.
#pragma once
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/support/stub_table.h"

namespace served_disc_index {
constexpr u32 HASH_FN = 0x08910400u, ALLOC_FN = 0x08910500u, FREE_FN = 0x08910600u, SORT_FN = 0x08910700u;
constexpr const char* ROOT = "DISC0:/";
constexpr const char* USRDIR = "DISC0:/PSP_GAME/USRDIR/";
constexpr u32 MODE_FILE = 0x2000u, MODE_FOLDER = 0x1000u;

struct Listed {
    std::string name;
    bool folder;
    u32 size;
};
inline std::map<std::string, std::vector<Listed>> g_folders;  // by the folder path the walk builds
inline std::map<u32, std::pair<std::string, u32>> g_open;      // descriptor -> folder, next entry
inline u32 g_next_fd = 40;
inline u32 g_hashes = 0;

inline std::string guest_text(u32 at) {
    std::string s;
    for (u32 i = 0; i < 512 && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}
inline void dopen(CpuContext& c) {
    const std::string path = guest_text(c.a0());
    if (!g_folders.count(path)) return void(c.v0() = 0x80010002u);
    g_open[g_next_fd] = {path, 0};
    c.v0() = g_next_fd++;
}
inline void dread(CpuContext& c) {
    const auto it = g_open.find(c.a0());
    if (it == g_open.end()) return void(c.v0() = 0x80010002u);
    const std::vector<Listed>& list = g_folders[it->second.first];
    if (it->second.second >= list.size()) return void(c.v0() = 0);
    const Listed& e = list[it->second.second++];
    const u32 ent = c.a1();
    guest_fill(ent, 0, DIRENT_SIZE);
    wr32(ent, e.folder ? MODE_FOLDER : MODE_FILE);
    wr32(ent + IOSTAT_SIZE_LOW, e.size);
    wr32(ent + IOSTAT_FIRST_PRIVATE, 0x100u + it->second.second);  // the file's first sector
    for (u32 i = 0; i <= e.name.size(); ++i) wr8(ent + DIRENT_NAME + i, i < e.name.size() ? (u8)e.name[i] : 0);
    c.v0() = 1;
}
inline void dclose(CpuContext& c) { c.v0() = g_open.erase(c.a0()) != 0 ? 0u : 0x80010002u; }

inline std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 32);
    return s;
}

// Builds the index over `files` (name relative to the game's folder, as the game names them,
// and byte size): the folders on the way are listed as the disc holds them. Call after
// use_real_heap; `register_fn` is the fixture's register_double.
template <typename Register>
inline u32 build(CpuContext& ctx, Register register_fn, const std::vector<std::pair<std::string, u32>>& files) {
    g_folders.clear();
    g_open.clear();
    g_hashes = 0;
    std::set<std::pair<std::string, std::string>> folders_listed;
    auto add_folder = [&](const std::string& parent, const std::string& name) {
        g_folders[parent + name + "/"];
        if (folders_listed.insert({parent, name}).second) g_folders[parent].push_back({name, true, 0});
    };
    g_folders[ROOT];
    add_folder(ROOT, "PSP_GAME");
    add_folder("DISC0:/PSP_GAME/", "USRDIR");
    for (const auto& [name, size] : files) {
        std::string parent = USRDIR, rest = upper(name);
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1)) {
            add_folder(parent, rest.substr(0, slash));
            parent += rest.substr(0, slash) + "/";
        }
        g_folders[parent].push_back({rest, false, size});
    }

    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    for (const char* n : {"sceIoDopen", "sceIoDread", "sceIoDclose"})
        if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, "IoFileMgrForUser", n);
    if (hle_stub_index_by_nid(psp_nid("sceKernelPrintf")) < 0) add_stub(rows, "SysMemUserForUser", "sceKernelPrintf");
    install_stubs(rows);
    hle_register_name("sceIoDopen", dopen);
    hle_register_name("sceIoDread", dread);
    hle_register_name("sceIoDclose", dclose);
    hle_register_name("sceKernelPrintf", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();

    format_tables::put();
    const std::pair<u32, const char*> texts[] = {
        {entry::disc_root_dir, ROOT},
        {entry::disc_fmt_subdir, "%s%s/"},
        {entry::disc_fmt_file, "%s%s"},
        {entry::disc_fmt_collision, "same hash: %s %s\n"},
        {entry::disc_fmt_lbn, "disc0:/sce_lbn0x%x_size0x%x"},
        {entry::path_prefix, USRDIR},
        {entry::path_prefix_alt, "MS0:/"},
        {entry::path_format, "%s%s"},
        {entry::device_fmt_missing, "not indexed: %s %08x\n"},
        {entry::device_fmt_getstat, "getstat %08x %s\n"},
    };
    for (const auto& [addr, text] : texts)
        for (u32 i = 0;; ++i) {
            wr8(addr + i, (u8)text[i]);
            if (text[i] == 0) break;
        }
    register_fn(HASH_FN, [](CpuContext& c, u32) {
        ++g_hashes;
        hash_string(c, 0);
    });
    register_fn(ALLOC_FN, [](CpuContext& c, u32) { c.v0() = gcall<entry::cxx_operator_new_array>(c, c.a0()); });
    register_fn(FREE_FN, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete_array>(c, c.a0()); });
    register_fn(SORT_FN, [](CpuContext& c, u32) { disc_index_sort(c, 0); });
    entry::disc_index_hash_slot.set(HASH_FN);
    entry::disc_index_alloc_slot.set(ALLOC_FN);
    entry::disc_index_free_slot.set(FREE_FN);
    entry::disc_index_sort_slot.set(SORT_FN);
    const u32 hdr = gcall<entry::disc_index_build>(ctx, entry::disc_root_dir, 0u, 1u);
    g_hashes = 0;
    return hdr;
}

// The sector path the device opens an indexed file by (as the index's entry gives it), or ""
// when the index does not hold the file. A test that serves file bytes by device path (see
// memory_file.h) serves an indexed file under this path.
inline std::string sector_path(CpuContext& ctx, const std::string& name) {
    const std::string path = USRDIR + upper(name);
    GuestFrame frame(ctx, 512);
    const u32 text = frame.at(0), out = frame.at(256);
    for (u32 i = 0; i <= path.size(); ++i) wr8(text + i, i < path.size() ? (u8)path[i] : 0);
    return gcall<entry::disc_index_lbn_path>(ctx, text, out) != 0 ? guest_text(out) : std::string();
}
}  // namespace served_disc_index
