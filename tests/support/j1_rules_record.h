// The match rules record that the event definitions' load reads from the name registry, put there
// through the real registry loader, with the image's words that load uses to name each game
// type's limit property: the formatter's tables, the limit name format and the six game types'
// names (stand-in texts of the image). The helpers read the limits the load leaves.
#pragma once
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/events/entries.h"
#include "game/flow/level/entries.h"
#include "game/session/host/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"

namespace j1_rules {
constexpr u32 RULES_TYPE = 0x72ADFECFu, RULES_ENTRY = 0x5582BC23u, SHARED_KEY = 0x7CE6983Du;
constexpr u32 GAME_TYPE_COUNT = 6;
constexpr u32 TEXTS_SIZE = 0x100;  // what `texts` must leave free

// The three property name formats, and the game types' names from `texts` on.
inline void image_put(u32 texts) {
    format_tables::put();
    image_text_put(entry::score_limit_name_format, std::string("limit_%s"));
    image_text_put(entry::entity_points_name_format, std::string("points_%s"));
    image_text_put(entry::side_points_name_format, std::string("side_points_%s"));
    for (u32 g = 0; g < GAME_TYPE_COUNT; ++g) {
        image_text_put(texts + 16 * g, "type" + std::to_string(g));
        image_table_put(entry::game_type_name_table + 4 * g, {texts + 16 * g});
    }
}

// The hash of game type g's limit property name, as the load makes it.
inline u32 limit_key(CpuContext& ctx, u32 texts, u32 g) {
    const std::string name = "limit_type" + std::to_string(g);
    const u32 scratch = texts + 0x80;
    for (u32 i = 0; i <= name.size(); ++i) wr8(scratch + i, i < name.size() ? (u8)name[i] : u8{0});
    return gcall<entry::hash_path>(ctx, scratch);
}

// Puts the image's words and loads a registry whose rules record gives game type g the limit
// `per_type[g]` and the shared limit `shared`.
inline void load(CpuContext& ctx, u32 texts, const u16 (&per_type)[GAME_TYPE_COUNT], u16 shared) {
    image_put(texts);
    flow_registry::RegistryFile f;
    f.start(1).type(RULES_TYPE, 1).entry(RULES_ENTRY, GAME_TYPE_COUNT + 1);
    for (u32 g = 0; g < GAME_TYPE_COUNT; ++g) f.int_prop(limit_key(ctx, texts, g), per_type[g]);
    f.int_prop(SHARED_KEY, shared);
    flow_registry::load(ctx, f);
}

// The six per-type limits, then the shared one.
inline std::vector<u32> limits() {
    std::vector<u32> v;
    for (u32 g = 0; g < GAME_TYPE_COUNT; ++g) v.push_back(rd16(entry::game_type_limits + 2 * g));
    v.push_back(rd16(entry::game_type_limit_shared.addr));
    return v;
}
// Every limit at `v`, as an earlier session may have left them.
inline void limits_fill(u16 v) {
    for (u32 g = 0; g < GAME_TYPE_COUNT; ++g) wr16(entry::game_type_limits + 2 * g, v);
    wr16(entry::game_type_limit_shared.addr, v);
}
}  // namespace j1_rules
