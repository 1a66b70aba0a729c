// Where others look at a soldier companion: the raised point over its head (the model's own
// point when its drawn object has one), the point to aim at and the body point (the soldier's
// own answer when it stands in the soldier table, else the position moved by the body's height),
// and the search for the nearest object standing for an entity.
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/logic/rules/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

using namespace soldier_companion;

namespace {
constexpr u32 NO_ID = OBJECT_ID_NONE;
constexpr VOff SIM_POSITION = 20_vb;   // on a simulation part: () -> three floats
constexpr VOff SOLDIER_AIM = 120_vb;   // on the soldier: (out, point, flag, pose, five floats)
constexpr u32 PART_BACK = 12, ID_PART_BACK = 16;
constexpr Field<u32, 16> body_shape;   // of the body: its shape record, 0: none
constexpr Field<float, 12> shape_low;  // of the shape record
constexpr Field<float, 16> shape_high;
constexpr Field<u32, 28> entity_key;   // of an object in the global table

u32 sim(u32 c) { return c + SIM_AT; }
u32 own_id(u32 c) { return get(c + OBJECT_AT, oroot::id); }
u32 part_at(u32 o, u32 back) { return o + rd32(rd32(o) - back); }

void copy3(u32 to, u32 from) {
    for (u32 k = 0; k < 3; ++k) wr32(to + 4 * k, rd32(from + 4 * k));
}

// The position moved down by the body's clamped height times `scale`, or up by `fallback`
// without a shape record.
void height_point(CpuContext& ctx, u32 c, u32 out, float scale, float limit, float fallback) {
    copy3(out, gcall_virtual(ctx, sim(c), SIM_POSITION));
    const u32 body = get(sim(c), simo::handle);
    const u32 shape = body != 0 ? get(body, body_shape) : 0u;
    if (shape == 0) {
        wrf(out + 4, rdf(out + 4) + fallback);
        return;
    }
    const float drop = (get(shape, shape_high) - get(shape, shape_low)) * scale;
    wrf(out + 4, rdf(out + 4) - (drop < limit ? drop : limit));
}
}  // namespace

// a0 companion, a1 out point, a2 passed to the model: the position raised by the image's
// height, replaced by the drawn object's head point when it has one.
GUEST_FUNCTION(soldier_companion_head_point, 0x08A44150) {
    const u32 c = ctx.a0(), out = ctx.a1(), rotation = ctx.a2();
    const u32 p = gcall_virtual(ctx, sim(c), SIM_POSITION);
    wrf(out, rdf(p));
    wrf(out + 4, rdf(p + 4) + entry::soldier_head_raise.get());
    wrf(out + 8, rdf(p + 8));
    const u32 id = own_id(c);
    if (id == NO_ID) return;
    const u32 o = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
    if (o == 0) return;
    const u32 key = gcall<entry::hash_path>(ctx, u32{entry::soldier_head_point_name});
    gcall<entry::modelcomp_query_bone>(ctx, part_at(o, PART_BACK) + mobj::model, key, out, rotation, 1u, 0xFFFFFFFFu);
}

// a0 companion, a1 out point: the soldier's own aim answer, else the position lowered by the
// body's height.
GUEST_FUNCTION(soldier_companion_aim_point, 0x08A44D38) {
    const u32 c = ctx.a0(), out = ctx.a1();
    const u32 id = own_id(c);
    if (const u32 s = id == NO_ID ? 0u : lod_entity_find(id)) {
        gcall_virtual(ctx, s, SOLDIER_AIM, out, 0u, 0u, u32{entry::vec3_zero}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    height_point(ctx, c, out, entry::soldier_aim_drop_scale.get(), entry::soldier_aim_drop_limit.get(),
                 entry::soldier_aim_raise.get());
}

// a0 companion, a1 out point: the position moved by the body's height, with the body's factors.
GUEST_FUNCTION(soldier_companion_body_point, 0x08A44E80) {
    height_point(ctx, ctx.a0(), ctx.a1(), entry::soldier_body_drop_scale.get(), entry::soldier_body_drop_limit.get(),
                 entry::soldier_body_raise.get());
}

// a0 companion: +280 the id of the nearest entity standing behind an object of the global
// table (the first met on a tie), 999 when none is nearer than the image's start distance.
GUEST_FUNCTION(soldier_companion_find_nearest, 0x08A42FC8) {
    const u32 c = ctx.a0();
    const u32 table = entry::global_id_table;
    const u32 here = gcall_virtual(ctx, sim(c), SIM_POSITION);
    float best = entry::soldier_nearest_start.get();
    u32 kept = NO_ID;
    HeldTable(ctx, table).each(Flavour::shared, [&](u32 x) {
        const u32 y = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, get(x, entity_key), 1u);
        if (y == 0) return;
        const u32 there = gcall_virtual(ctx, part_at(y, PART_BACK), SIM_POSITION);
        float q = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            const float d = rdf(there + 4 * k) - rdf(here + 4 * k);
            q += d * d;
        }
        if (q < best) {
            best = q;
            kept = rd32(part_at(y, ID_PART_BACK) + 4);
        }
    });
    set(c, nearest_id, kept);
}
