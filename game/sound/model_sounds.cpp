// Model sounds: each scope keeps a keyed table from a model key to the sound that model makes
// once when it is refreshed; the play is a one-shot channel at the model's position with a
// slightly random volume, which the channel code releases by itself when it ends.
#include "game/engine/keyed_tree.h"
#include "game/math/game_rng.h"
#include "game/sound/cues/cues.h"
#include "game/sound/cues/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// The table's nodes: key, the 12-byte record, then the two child links.
constexpr u32 NODE_SIZE = 24;
constexpr u32 NODE_LEFT = 16;
constexpr u32 NODE_RECORD = 4;
namespace msound {
constexpr Field<u32, 0> model_key;
constexpr Field<u32, 4> word;
constexpr Field<u32, 8> sound_key;
constexpr u32 size = 12;
static_assert(fields_fit(size, model_key, word, sound_key));
}  // namespace msound

constexpr i32 NO_CHANNEL = -1;
constexpr u32 ONE_SHOT = 0x1000;  // the channel gives itself back when it ends

u32 find(u32 table, u32 key) {
    const u32 node = tree_find(table, key, NODE_LEFT, true);
    return node != 0 ? node + NODE_RECORD : 0u;
}
u32 sound_key_of(u32 table, u32 key) {
    const u32 rec = find(table, key);
    return rec != 0 ? get(rec, msound::sound_key) : 0u;
}
}  // namespace

// a0 = table, a1 = a 12-byte record (model key, word, sound key). A key the table or one of its
// parents already holds is kept as it is; while the table is walked nothing is added.
// What the registers hold at the later labels is not described.
GUEST_REGION(model_sound_insert, 0x08906A10, 0x08906A74, 0x08906A7C, 0x08906B2C) {
    using L = model_sound_insert_label;
    switch (const L at = GUEST_LABEL(model_sound_insert)) {
    case L::at_08906A10: {
        const u32 table = ctx.a0(), rec = ctx.a1();
        const u32 key = get(rec, msound::model_key);
        if (find(table, key) != 0 || tree_busy(table)) return;
        const u32 node = tree_add(ctx, table, key, NODE_SIZE, NODE_LEFT);
        if (node == 0) return;
        for (u32 off = 0; off < msound::size; off += 4) wr32(node + NODE_RECORD + off, rd32(rec + off));
        break;
    }
    case L::at_08906A74:
    case L::at_08906A7C:
    case L::at_08906B2C: label_fatal(ctx, at);
    }
}

// a0 = table, a1 = model key; v0 = its record (here or in a parent's table) or 0.
GUEST_FUNCTION(model_sound_find, 0x08906BEC) { ctx.v0() = find(ctx.a0(), ctx.a1()); }

// a0 = table, a1 = model key; v0 = the sound key to play, 0 for none.
GUEST_FUNCTION(model_sound_key, 0x08906B80) { ctx.v0() = sound_key_of(ctx.a0(), ctx.a1()); }

// a0 = table, a1 = model key, a2 = position (three floats): the model's sound, once, when it has
// one. The later label's register state is not described.
GUEST_REGION(model_sound_play_for_key, 0x08906BAC, 0x08906BD0) {
    using L = model_sound_play_for_key_label;
    switch (const L at = GUEST_LABEL(model_sound_play_for_key)) {
    case L::at_08906BAC:
        if (const u32 s = sound_key_of(ctx.a0(), ctx.a1())) gcall<entry::sound_play_oneshot_at>(ctx, s, ctx.a2());
        break;
    case L::at_08906BD0: label_fatal(ctx, at);
    }
}

// a0 = sound key, a1 = position (three floats): plays it once there. Without a free channel
// nothing happens and the random generator keeps its state.
GUEST_FUNCTION(sound_play_oneshot_at, 0x08906C08) {
    const float d = entry::oneshot_distance.get();
    const i32 ch = static_cast<i32>(gcall<entry::sound_channel_play>(ctx, ctx.a0(), ctx.a1(), d, d));
    if (ch == NO_CHANNEL) return;
    const float u = u32_to_f32(game_rng_draw(entry::rng_main));
    const float lo = entry::oneshot_volume_low.get(), hi = entry::oneshot_volume_high.get();
    gcall<entry::sound_channel_set_volume>(ctx, static_cast<u32>(ch), lo + (hi - lo) * (u * entry::oneshot_random_scale.get()));
    gcall<entry::sound_channel_start>(ctx, static_cast<u32>(ch), 0u);
    if (ch < 0 || ch >= schan::COUNT) return;  // not a channel of the table: nothing to mark
    const u32 rec = entry::sound_channel_table.get() + schan::size * static_cast<u32>(ch);
    set(rec, schan::flags, get(rec, schan::flags) | ONE_SHOT);
}
