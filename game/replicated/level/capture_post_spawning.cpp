// Where a capturable post puts the units of its team: its table of up to ten spawn points with
// their weights (kept and saved inside the post), the weighted draw among them, the post's own
// place and facing when it has none to offer, and the search for the nearest post of a team.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawn_point.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace cpost;
// The slot table inside the post: ten {id, weight} pairs, then the count of free slots.
constexpr u32 FREE_AT = SLOT_COUNT * SLOT_SIZE;
static_assert(slots + FREE_AT == free_slots.offset);
constexpr u32 VEC3 = 12, MAT3 = 36;
// The simulation part's position and orientation queries, the game object's active query.
constexpr VOff VT_SIM_POSITION = 0x14_vb, VT_SIM_ORIENTATION = 0x18_vb, VT_OBJECT_ACTIVE = 0x3C_vb;
LogLimit slot_count_log("capture post spawn slot count");

u32 slot_at(u32 table, u32 i) { return table + SLOT_SIZE * (i < SLOT_COUNT ? i : 0u); }
u32 slot_id(u32 table, u32 i) { return rd32(slot_at(table, i)); }
u32 slot_weight(u32 table, u32 i) { return rd32(slot_at(table, i) + 4); }
u32 free_count(u32 table) { return rd32(table + FREE_AT); }

void copy_words(u32 to, u32 from, u32 bytes) {
    for (u32 i = 0; i < bytes; i += 4) wr32(to + i, rd32(from + i));
}

u32 total_weight(u32 table) {
    u32 sum = 0;
    for (u32 i = 0; i < SLOT_COUNT; ++i)
        if (slot_id(table, i) != OBJECT_ID_NONE) sum += slot_weight(table, i);
    return sum;
}

// The count comes from a file: more than the ten slots is refused before any pair is read.
bool load_slots(CpuContext& ctx, u32 table, u32 s) {
    GuestFrame frame(ctx, 4);
    const u32 word = frame.at(0);
    const u32 n = stream_word_in(ctx, s, word, 0);
    if (n > SLOT_COUNT) {
        slot_count_log.printf("capture post: %u spawn slots stored, the table has %u; the rest of the post is not read\n", n,
                              SLOT_COUNT);
        return false;
    }
    for (u32 i = 0; i < n; ++i) {
        const u32 id = stream_word_in(ctx, s, word, 0);
        const u32 weight = stream_word_in(ctx, s, word, 0);
        wr32(slot_at(table, i), id);
        wr32(slot_at(table, i) + 4, weight);
    }
    wr32(table + FREE_AT, SLOT_COUNT - n);
    return true;
}

bool face_post(u32 post) { return (get(post, flags) & FACE_POST) != 0; }

void post_orientation(CpuContext& ctx, u32 out, u32 post) {
    if (!face_post(post)) {
        copy_words(out, entry::sim_default_rotation, MAT3);
        return;
    }
    upright_facing(ctx, gcall_virtual(ctx, rsim_sim_part(post), VT_SIM_ORIENTATION), out);
}

u32 post_place(CpuContext& ctx, u32 post, u32 pos_out, u32 rot_out) {
    copy_words(pos_out, gcall_virtual(ctx, rsim_sim_part(post), VT_SIM_POSITION), VEC3);
    gcall<entry::capture_post_logic_spawn_orientation>(ctx, rot_out, post);
    return face_post(post) ? 1u : 0u;
}

// The slot the draw falls on, or SLOT_COUNT when none.
u32 weighted_slot(CpuContext& ctx, u32 table) {
    u32 total = gcall<entry::spawn_slots_total_weight>(ctx, table);
    if (total == 0) total = 1;
    u32 pick = guest_remu(game_rng_draw(entry::rng_main), total) + 1;
    for (u32 i = 0; i < SLOT_COUNT; ++i) {
        if (slot_id(table, i) == OBJECT_ID_NONE) continue;
        pick -= slot_weight(table, i);
        if (static_cast<i32>(pick) <= 0) return i;
    }
    return SLOT_COUNT;
}

bool point_active(CpuContext& ctx, u32 point) { return gcall_virtual(ctx, point, VT_OBJECT_ACTIVE) != 0; }

u32 pick_spawn(CpuContext& ctx, u32 post, u32 pos_out, u32 rot_out, bool use_slots) {
    const u32 table = post + slots;
    if (!use_slots || gcall<entry::spawn_slots_is_empty>(ctx, table) != 0) return post_place(ctx, post, pos_out, rot_out);
    const u32 chosen = weighted_slot(ctx, table);
    if (chosen == SLOT_COUNT) return post_place(ctx, post, pos_out, rot_out);
    const u32 point = id_table_find(entry::spawn_place_table, slot_id(table, chosen), true, Flavour::game);
    if (point == 0) return post_place(ctx, post, pos_out, rot_out);
    // The point is asked again at each use: its answer may change in between.
    if (point_active(ctx, point)) copy_words(pos_out, point + spoint::position, VEC3);
    else copy_words(pos_out, gcall_virtual(ctx, rsim_sim_part(post), VT_SIM_POSITION), VEC3);
    if (point_active(ctx, point)) gcall<entry::spawn_point_orientation>(ctx, rot_out, point);
    else gcall<entry::capture_post_logic_spawn_orientation>(ctx, rot_out, post);
    if (point_active(ctx, point)) return get(point, spoint::use_orientation);
    return face_post(post) ? 1u : 0u;
}

u32 find_nearest(CpuContext& ctx, u32 pos, u32 team) {
    float best_d = entry::capture_search_limit.get();
    u32 best = 0;
    const float p[3] = {rdf(pos), rdf(pos + 4), rdf(pos + 8)};
    const u32 table = entry::objective_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase)) {
        const u32 post = get(it.node, idnode::item);
        if (get(post, rsim::team) != team) continue;
        if (gcall_virtual(ctx, rsim_object_part(post), VT_OBJECT_ACTIVE) == 0) continue;
        const u32 q = gcall_virtual(ctx, rsim_sim_part(post), VT_SIM_POSITION);
        const float dx = rdf(q) - p[0], dy = rdf(q + 4) - p[1], dz = rdf(q + 8) - p[2];
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best_d) {
            best = post;
            best_d = d;
        }
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
    return best;
}
}  // namespace

// a0 slot table: every slot empty.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_slots_reset) {
    const u32 table = ctx.a0();
    for (u32 i = 0; i < SLOT_COUNT; ++i) {
        wr32(slot_at(table, i), OBJECT_ID_NONE);
        wr32(slot_at(table, i) + 4, 0);
    }
    wr32(table + FREE_AT, SLOT_COUNT);
}
// a0 slot table; v0 1 when no slot is used.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_slots_is_empty) { ctx.v0() = free_count(ctx.a0()) == SLOT_COUNT ? 1u : 0u; }
// a0 slot table, a1 index; v0 that slot's address (the first slot for an index past the ten).
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_slots_at) { ctx.v0() = slot_at(ctx.a0(), ctx.a1()); }
// a0 slot table; v0 the weights of the used slots added up.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_slots_total_weight) { ctx.v0() = total_weight(ctx.a0()); }
// a0 slot table, a1 stream: the used count, then each used slot's id and weight in slot order.
GUEST_ENTRY_RULE(spawn_slots_save, calls stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_slots_save) {
    const u32 table = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SLOT_COUNT - free_count(table));
    for (u32 i = 0; i < SLOT_COUNT; ++i) {
        if (slot_id(table, i) == OBJECT_ID_NONE) continue;
        gcall<entry::stream_write_u32>(ctx, s, slot_id(table, i));
        gcall<entry::stream_write_u32>(ctx, s, slot_weight(table, i));
    }
}
// a0 slot table, a1 stream: the pairs fill the first slots; the later ones keep what they hold.
// v0 0 when the stored count is more than the table holds (nothing read past the count, one log
// line), else 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(spawn_slots_load) { ctx.v0() = load_slots(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 post, a1 position out (three floats), a2 orientation out (nine), a3 whether to use the
// slots; v0 whether the unit takes the facing.
GUEST_FUNCTION(capture_post_logic_pick_spawn, 0x08A9BB68) {
    ctx.v0() = pick_spawn(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3() != 0);
}
// a0 orientation out, a1 post: the post's heading stood upright, or the default facing.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_logic_spawn_orientation) { post_orientation(ctx, ctx.a0(), ctx.a1()); }
// a0 position, a1 team; v0 the nearest active post that team owns within the search limit, or 0.
GUEST_FUNCTION(capture_post_find_nearest, 0x08A9C374) { ctx.v0() = find_nearest(ctx, ctx.a0(), ctx.a1()); }

// v0 1 in the game types 1 to 4.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_game_type_is_1_to_4) {
    const i32 t = entry::session_game_type.get();
    ctx.v0() = t >= 1 && t <= 4 ? 1u : 0u;
}
// a0 x; v0 x.
GUEST_FUNCTION_ENTRY_UNKNOWN(return_first_argument) { ctx.v0() = ctx.a0(); }
