// Test support for tests without a disc tree: the disc index made by the game's own walk
// (disc_index_build over the disc's root, as the device's start-up makes it) over a disc that
// tests/platform/memory_disc.h serves from memory, with the index on the real game heap (so the
// test must use it). Afterwards the game's existence and size questions (path_build_and_test,
// file_size_by_name) are answered from the index as in a real run.
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/format_tables.h"
#include "tests/platform/memory_disc.h"

namespace served_disc_index {
constexpr const char* ROOT = memory_disc::ROOT;
constexpr const char* USRDIR = memory_disc::GAME_DIR;

inline std::string upper(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 32);
    return s;
}

// Builds the index over `files` (name relative to the game's folder, as the game names them,
// and byte size; the disc holds them in upper case, the folders on the way listed as on a disc),
// with the formatter's tables in place. Call after use_real_heap; `register_fn` is the fixture's
// register_double. Returns the index's header.
template <typename Register>
inline u32 build(CpuContext& ctx, Register register_fn, const std::vector<std::pair<std::string, u32>>& files) {
    memory_disc::install(register_fn, 0u, 0u);
    format_tables::put();
    std::vector<std::string> names;
    std::map<std::string, u32> sizes;
    for (const auto& [name, size] : files) {
        names.push_back(upper(name));
        sizes[upper(name)] = size;
    }
    return memory_disc::build(ctx, names, sizes);
}

// The sector path the device opens an indexed file by (as the index's entry gives it), or ""
// when the index does not hold the file. A test that serves file bytes by device path (see
// memory_file.h) serves an indexed file under this path.
inline std::string sector_path(CpuContext& ctx, const std::string& name) {
    const std::string path = USRDIR + upper(name);
    GuestFrame frame(ctx, 512);
    const u32 text = frame.at(0), out = frame.at(256);
    for (u32 i = 0; i <= path.size(); ++i) wr8(text + i, i < path.size() ? (u8)path[i] : 0);
    return gcall<entry::disc_index_lbn_path>(ctx, text, out) != 0 ? memory_disc::text_at(out) : std::string();
}
}  // namespace served_disc_index
