// Builds texture animations in guest memory through the game's own routines, the way the "TXAN"
// loader does: a scope from the registry, an entry by name, a counted curve array and the keys.
// Needs a heap (mem_alloc) in the fixture.
#pragma once
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"

namespace texanim_builder {
struct Key {
    float u, v, time;
    u32 set = 0, clear = 0;
};
struct Curve {
    float length;
    u32 mode;
    std::vector<Key> keys;
};
constexpr u32 WRAP = 0x1, BLEND = 0x2, RANDOM = 0x4, PING_PONG = 0x8;
// Offsets of an entry's fields that tests look at.
constexpr u32 CURVE_COUNT = 12, CURVES = 16, TIME = 20, CURVE_INDEX = 28, RATE = 32;

// The scope registered under `key` (made when new) with the parent of `parent_key`.
inline u32 scope(CpuContext& ctx, u32 key, u32 parent_key = 0) {
    return gcall<entry::anim_ctrl_scope_open>(ctx, key, parent_key);
}

// The name hash of `name`, put as text at `text`.
inline u32 name_hash(CpuContext& ctx, u32 text, const std::string& name) {
    for (u32 i = 0; i <= name.size(); ++i) wr8(text + i, i < name.size() ? (u8)name[i] : 0);
    return gcall<entry::hash_path>(ctx, text);
}

// A new entry `name` in `scope` with `curves`; `text` is scratch room for the name (64 bytes)
// and the answer word. Returns the entry, or 0 when the name was known already.
inline u32 add(CpuContext& ctx, u32 scope, u32 text, const std::string& name, const std::vector<Curve>& curves) {
    name_hash(ctx, text, name);
    const u32 out = text + 60;
    if (gcall<entry::anim_item_find_or_create>(ctx, scope, text, out) == 0) return 0;
    const u32 e = rd32(out);
    wr32(e + CURVE_COUNT, (u32)curves.size());
    gcall<entry::array_alloc_16>(ctx, e + CURVES, (u32)curves.size());
    for (u32 i = 0; i < curves.size(); ++i) {
        const u32 c = rd32(e + CURVES) + 16 * i;
        gcall<entry::texanim_curve_init>(ctx, c);
        wrf(c + 8, curves[i].length);
        wr32(c + 12, curves[i].mode);
        wr32(c, (u32)curves[i].keys.size());
        gcall<entry::anim_subpart_array_alloc>(ctx, c + 4, (u32)curves[i].keys.size());
        for (u32 k = 0; k < curves[i].keys.size(); ++k) {
            const u32 p = rd32(c + 4) + 20 * k;
            const Key& key = curves[i].keys[k];
            wrf(p, key.u);
            wrf(p + 4, key.v);
            wrf(p + 8, key.time);
            wr32(p + 12, key.set);
            wr32(p + 16, key.clear);
        }
    }
    return e;
}
}  // namespace texanim_builder
