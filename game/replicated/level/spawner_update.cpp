// A spawner's work per frame: slots of dead or vanished units are freed, a cycle whose limit is
// reached ends once no unit is left, and once the period is over with room in the slots one unit
// is made at a point picked by the choice mode, from a definition drawn by weight, through a
// spawn record nobody's live unit holds (else a fresh record).
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/players/records/auto_player.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner.h"
#include "game/replicated/level/spawner_point.h"

using namespace spawner;

namespace {
u32 point_find(u32 id) { return id_table_find(entry::spawner_point_table, id, true, Flavour::game); }
bool active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, VT_ACTIVE_TEST) != 0; }
u32 point_id_at(u32 o, u32 i) { return rd32(get(o, point_ids) + 4 * i); }
u32 unit_find(u32 id) { return id_table_find(entry::entity_id_table, id, true, UNIT_FLAVOUR); }

u32 live_count(u32 o) {
    const u32 a = get(o, slots);
    if (a == 0) return 0;
    u32 n = 0;
    for (u32 i = 0; i < get(o, slot_count); ++i)
        if (rd32(a + 4 * i) != FREE_SLOT) ++n;
    return n;
}

// One step of the game's generator as a fraction of `total`.
float draw(float scale, float total) { return u32_to_f32(game_rng_draw(entry::rng_main)) * scale * total; }

// The first index whose running sum of the `n` weights at `weights` reaches `r`, else 0.
u32 weighted_index(u32 weights, u32 n, float r) {
    float sum = 0.0f;
    for (u32 i = 0; i < n; ++i) {
        sum += rdf(weights + 4 * i);
        if (sum >= r) return i;
    }
    return 0;
}
float weight_total(u32 weights, u32 n) {
    float total = 0.0f;
    for (u32 i = 0; i < n; ++i) total += rdf(weights + 4 * i);
    return total;
}

u32 pick_definition(u32 o) {
    const u32 m = get(o, definition_count), w = get(o, definition_weights);
    const float r = draw(entry::spawner_definition_scale.get(), m != 0 ? weight_total(w, m) : 0.0f);
    return weighted_index(w, m, r);
}

u32 pick_weighted(CpuContext& ctx, u32 o) {
    const u32 n = get(o, point_count);
    if (n == 0) return OBJECT_ID_NONE;
    const u32 w = get(o, point_weights);
    u32 s = weighted_index(w, n, draw(entry::spawner_point_scale.get(), weight_total(w, n)));
    for (u32 tries = 0; tries < n; ++tries) {
        const u32 p = point_find(point_id_at(o, s));
        if (++s == n) s = 0;
        if (p != 0 && active(ctx, p)) return get(p, oroot::id);
    }
    return OBJECT_ID_NONE;
}

// The cursor comes back in the spawner's replicated record too: one past the points starts the
// round at the first point rather than reading past the array.
u32 pick_round_robin(CpuContext& ctx, u32 o) {
    const u32 n = get(o, point_count);
    u32 c = get(o, cursor);
    if (c >= n) c = 0;
    for (u32 tries = 0; tries < n; ++tries) {
        const u32 p = point_find(point_id_at(o, c));
        if (++c == n) c = 0;
        set(o, cursor, c);
        if (p != 0 && active(ctx, p)) return get(p, oroot::id);
    }
    return OBJECT_ID_NONE;
}

// The point closest to (or, farthest, the point farthest from) any unit of a controller that
// shares a team bit with the spawner. The controllers' walk holds its table's counter while it
// lasts.
u32 pick_by_distance(CpuContext& ctx, u32 o, bool farthest) {
    float best = farthest ? 0.0f : entry::spawner_nearest_start.get();
    u32 chosen = OBJECT_ID_NONE;
    const u32 team = gcall<entry::object_team_get>(ctx, o, 0u);
    IdLiveWalk walk(ctx, entry::player_table_e, true, Flavour::game);
    while (const u32 k = walk.next()) {
        if ((gcall<entry::object_team_get>(ctx, k, 0u) & team) == 0) continue;
        const u32 unit = unit_find(get(k, prb::controlled));
        if (unit == 0) continue;
        for (u32 i = 0; i < get(o, point_count); ++i) {
            const u32 p = point_find(point_id_at(o, i));
            if (p == 0 || !active(ctx, p)) continue;
            const Vec3 unit_at = vec3_at(gcall_virtual(ctx, unit_body(unit), VT_UNIT_POSITION));
            const Vec3 d = unit_at - vec3_at(p + spawner_point::position);
            const float q = dot3(d, d);
            if (farthest ? q > best : q < best) {
                best = q;
                chosen = get(p, oroot::id);
            }
        }
    }
    return chosen;
}

// A record to use again: switched off, once taken by a spawner, its unit gone.
u32 reusable_record(CpuContext& ctx) {
    IdLiveWalk walk(ctx, entry::spawner_table, true, Flavour::game);
    while (const u32 r = walk.next()) {
        if (active(ctx, r) || get(r, aplayer::reserved_by) == OBJECT_ID_NONE) continue;
        const u32 unit = get(r, prb::controlled);
        if (unit == OBJECT_ID_NONE || unit_find(unit) == 0) return r;
    }
    return 0;
}

// The row-major rotation of the quaternion (x, y, z, w) at `q`, stored at `out`.
void rotation_from_quaternion(u32 q, u32 out) {
    const float x = rdf(q), y = rdf(q + 4), z = rdf(q + 8), w = rdf(q + 12);
    const float m[9] = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w),        2.0f * (x * z + y * w),
                        2.0f * (x * y + z * w),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),
                        2.0f * (x * z - y * w),        2.0f * (y * z + x * w),        1.0f - 2.0f * (x * x + y * y)};
    for (u32 i = 0; i < 9; ++i) wrf(out + 4 * i, m[i]);
}

void spawn_one(CpuContext& ctx, u32 o) {
    if (get(o, definition_count) == 0) return;
    u32 id;
    switch (get(o, choice)) {
    case CHOICE_NEAREST: id = gcall<entry::spawner_pick_nearest_point>(ctx, o); break;
    case CHOICE_FARTHEST: id = gcall<entry::spawner_pick_farthest_point>(ctx, o); break;
    case CHOICE_WEIGHTED: id = gcall<entry::spawner_pick_weighted_point>(ctx, o); break;
    case CHOICE_ROUND_ROBIN: id = gcall<entry::spawner_pick_round_robin>(ctx, o); break;
    default: return;
    }
    const u32 p = point_find(id);
    if (p == 0) return;
    const u32 i = gcall<entry::spawner_pick_definition>(ctx, o);
    u32 r = reusable_record(ctx);
    if (r == 0) {
        const u32 made = gcall<entry::type800d_find_or_create>(ctx, OBJECT_ID_NONE);
        if (made == 0) return;
        r = id_table_find(entry::spawner_table, get(made, oroot::id), true, Flavour::game);
        if (r == 0) return;
    }
    set(r, aplayer::reserved_by, get(o, oroot::id));
    gcall<entry::object_set_state_bit>(ctx, r, 1u);
    gcall<entry::object_team_set>(ctx, r, gcall<entry::object_team_get>(ctx, o, 1u));
    GuestFrame frame(ctx, 48);
    const u32 matrix = frame.at(0), at = frame.at(36);
    rotation_from_quaternion(p + spawner_point::quaternion, matrix);
    vec3_put(at, vec3_at(gcall<entry::spawner_point_position>(ctx, p)));
    const u32 u = gcall<entry::auto_player_configure_and_spawn>(
        ctx, r, at, matrix, rd32(get(o, definition_a) + 4 * i), rd32(get(o, definition_b) + 4 * i), rd32(get(o, definition_c) + 4 * i),
        get(p, spawner_point::second_id), get(p, spawner_point::first_id), get(o, handed_a), get(o, handed_b), get(o, handed_value));
    if (u == 0) return;
    // With every slot taken the unit goes unrecorded: the spawner never learns of its loss.
    const u32 a = get(o, slots);
    for (u32 k = 0; a != 0 && k < get(o, slot_count); ++k) {
        if (rd32(a + 4 * k) != FREE_SLOT) continue;
        wr32(a + 4 * k, get(r, oroot::id));
        set(r, aplayer::reserved_by, get(o, oroot::id));
        break;
    }
    set(o, spawned, get(o, spawned) + 1);
    if (get(o, alert) == 0) return;
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{MSG_ALERT}, 0u, 0u, 0u)) {
        gcall_virtual(ctx, u, VT_UNIT_MESSAGE, m);
        gcall<entry::netmsg_release>(ctx, m);
    }
}

void prune_dead(CpuContext& ctx, u32 o) {
    if (get(o, slots) == 0 || get(o, slot_count) == 0) return;
    spawner_for_each_slot(ctx, o, [&](u32 record, u32 unit) {
        // Lost at 0 or below; a health that is not a number is neither, so the unit keeps its slot.
        if (unit != 0 && !(get(unit_body(unit), UNIT_HEALTH) <= 0.0f)) return;
        gcall<entry::spawner_fire_unit_lost>(ctx, o);
        gcall<entry::spawner_release_record>(ctx, o, record);
    });
}

bool check_cycle_end(CpuContext& ctx, u32 o) {
    if (get(o, spawned) != (u32)get(o, limit) || live_count(o) != 0) return false;
    gcall<entry::spawner_fire_cycle_end>(ctx, o);
    set(o, spawned, 0u);
    set(o, timer, get(o, period));
    gcall<entry::object_set_state_bit>(ctx, o, 0u);
    return true;
}

bool any_point_active(CpuContext& ctx, u32 o) {
    for (u32 i = 0; i < get(o, point_count); ++i) {
        const u32 p = point_find(point_id_at(o, i));
        if (p != 0 && active(ctx, p)) return true;
    }
    return false;
}

void update(CpuContext& ctx, u32 o) {
    if (!active(ctx, o) || get(o, suspended) != 0) return;
    gcall<entry::spawner_prune_dead>(ctx, o);
    if (gcall<entry::spawner_check_cycle_end>(ctx, o) != 0) return;
    set(o, timer, get(o, timer) + entry::game_delta.get());
    if (get(o, definition_count) == 0 || gcall<entry::spawner_any_point_active>(ctx, o) == 0) return;
    if ((i32)get(o, spawned) >= get(o, limit) && get(o, limit) != NO_LIMIT) {
        set(o, timer, 0.0f);
        return;
    }
    if (get(o, timer) < get(o, period)) return;
    const auto live = gcall<entry::spawner_live_count>(ctx, o);
    if (live >= get(o, slot_count)) return;
    gcall<entry::spawner_spawn_one>(ctx, o);
    set(o, timer, 0.0f);
}
}  // namespace

// a0 spawner, each frame.
GUEST_REGION(spawner_update, 0x08AD4A9C, 0x08AD4ACC, 0x08AD4AD0) {
    using L = spawner_update_label;
    switch (const L at = GUEST_LABEL(spawner_update)) {
    case L::at_08AD4A9C:
        update(ctx, ctx.a0());
        break;
    case L::at_08AD4ACC:  // between the steps: which register holds the spawner is not known
    case L::at_08AD4AD0:
        label_fatal(ctx, at);
    }
}

// a0 spawner: each slot whose record stands but whose unit is gone or dead is freed and reported.
GUEST_REGION(spawner_prune_dead, 0x08AD51A4, 0x08AD51F0) {
    using L = spawner_prune_dead_label;
    switch (const L at = GUEST_LABEL(spawner_prune_dead)) {
    case L::at_08AD51A4:
        prune_dead(ctx, ctx.a0());
        break;
    case L::at_08AD51F0:
        label_fatal(ctx, at);
    }
}

// a0 spawner; v0 1 when this call closed the cycle (and switched the spawner off).
GUEST_REGION(spawner_check_cycle_end, 0x08AD5B6C, 0x08AD5B8C) {
    using L = spawner_check_cycle_end_label;
    switch (const L at = GUEST_LABEL(spawner_check_cycle_end)) {
    case L::at_08AD5B6C:
        ctx.v0() = check_cycle_end(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08AD5B8C:
        label_fatal(ctx, at);
    }
}

// a0 spawner; v0 1 when one of its points is found and in use.
GUEST_FUNCTION(spawner_any_point_active, 0x08AD5AD4) { ctx.v0() = any_point_active(ctx, ctx.a0()) ? 1u : 0u; }
// a0 spawner; v0 the slots in use.
GUEST_FUNCTION(spawner_live_count, 0x08AD6504) { ctx.v0() = live_count(ctx.a0()); }

// a0 spawner. Its further labels lie inside the point lookup, the record walk and the slot store:
// the registers there are not known.
GUEST_REGION(spawner_spawn_one, 0x08AD4B84, 0x08AD4BF0, 0x08AD4C28, 0x08AD4C3C, 0x08AD4D9C, 0x08AD4DB8, 0x08AD4E0C, 0x08AD4E2C, 0x08AD4E34, 0x08AD5078) {
    using L = spawner_spawn_one_label;
    switch (const L at = GUEST_LABEL(spawner_spawn_one)) {
    case L::at_08AD4B84:
        spawn_one(ctx, ctx.a0());
        break;
    case L::at_08AD4BF0:
    case L::at_08AD4C28:
    case L::at_08AD4C3C:
    case L::at_08AD4D9C:
    case L::at_08AD4DB8:
    case L::at_08AD4E0C:
    case L::at_08AD4E2C:
    case L::at_08AD4E34:
    case L::at_08AD5078:
        label_fatal(ctx, at);
    }
}

// The point choices: a0 spawner; v0 a point id, 999 when none serves.
GUEST_REGION(spawner_pick_nearest_point, 0x08AD5374, 0x08AD5484, 0x08AD54E0, 0x08AD5500, 0x08AD5508, 0x08AD55E4) {
    using L = spawner_pick_nearest_point_label;
    switch (const L at = GUEST_LABEL(spawner_pick_nearest_point)) {
    case L::at_08AD5374:
        ctx.v0() = pick_by_distance(ctx, ctx.a0(), false);
        break;
    case L::at_08AD5484:
    case L::at_08AD54E0:
    case L::at_08AD5500:
    case L::at_08AD5508:
    case L::at_08AD55E4:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(spawner_pick_farthest_point, 0x08AD5684, 0x08AD572C, 0x08AD574C, 0x08AD57F0) {
    using L = spawner_pick_farthest_point_label;
    switch (const L at = GUEST_LABEL(spawner_pick_farthest_point)) {
    case L::at_08AD5684:
        ctx.v0() = pick_by_distance(ctx, ctx.a0(), true);
        break;
    case L::at_08AD572C:
    case L::at_08AD574C:
    case L::at_08AD57F0:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(spawner_pick_weighted_point, 0x08AD596C, 0x08AD5A40) {
    using L = spawner_pick_weighted_point_label;
    switch (const L at = GUEST_LABEL(spawner_pick_weighted_point)) {
    case L::at_08AD596C:
        ctx.v0() = pick_weighted(ctx, ctx.a0());
        break;
    case L::at_08AD5A40:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(spawner_pick_round_robin, 0x08AD5890, 0x08AD5930) {
    using L = spawner_pick_round_robin_label;
    switch (const L at = GUEST_LABEL(spawner_pick_round_robin)) {
    case L::at_08AD5890:
        ctx.v0() = pick_round_robin(ctx, ctx.a0());
        break;
    case L::at_08AD5930:
        label_fatal(ctx, at);
    }
}
// a0 spawner; v0 the index of a definition drawn by weight (0 when none is reached).
GUEST_FUNCTION(spawner_pick_definition, 0x08AD52B0) { ctx.v0() = pick_definition(ctx.a0()); }

// a0 spawner, a1 spawn record: the first free slot takes it (nothing when none is free).
GUEST_FUNCTION(spawner_attach_record, 0x08AD6448) {
    const u32 o = ctx.a0(), r = ctx.a1(), a = get(o, slots);
    for (u32 i = 0; a != 0 && i < get(o, slot_count); ++i) {
        if (rd32(a + 4 * i) != FREE_SLOT) continue;
        wr32(a + 4 * i, get(r, oroot::id));
        set(r, aplayer::reserved_by, get(o, oroot::id));
        return;
    }
}

// a0 spawner, a1 spawn record: its slot is freed and the record switched off.
GUEST_REGION(spawner_release_record, 0x08AD649C, 0x08AD64E0) {
    using L = spawner_release_record_label;
    switch (const L at = GUEST_LABEL(spawner_release_record)) {
    case L::at_08AD649C: {
        const u32 o = ctx.a0(), r = ctx.a1(), a = get(o, slots), id = get(r, oroot::id);
        for (u32 i = 0; a != 0 && i < get(o, slot_count); ++i) {
            if (rd32(a + 4 * i) != id) continue;
            wr32(a + 4 * i, FREE_SLOT);
            gcall<entry::object_set_state_bit>(ctx, r, 0u);
            break;
        }
        break;
    }
    case L::at_08AD64E0:
        label_fatal(ctx, at);
    }
}

// a0 spawner: its links under the lost-unit and cycle-end keys fire.
GUEST_FUNCTION(spawner_fire_unit_lost, 0x08AD6690) { gcall<entry::object_fire_links>(ctx, ctx.a0(), LINK_UNIT_LOST); }
GUEST_FUNCTION(spawner_fire_cycle_end, 0x08AD6674) { gcall<entry::object_fire_links>(ctx, ctx.a0(), LINK_CYCLE_END); }
