// Which vehicle a companion on foot could take: a vehicle bound to the zone it stands in, else the
// nearest usable vehicle head whose box meets the companion's and that lies in front of it. The
// vehicle's own entry question gives the answer written beside the choice.
#include <cmath>
#include "game/entities/companion/companion.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/held_table.h"
#include "game/entities/companion/vehicle_companion.h"
#include "game/entities/companion/vehicle_companion_parts.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/level/entries.h"
#include "game/simulation/entries.h"

using namespace vehicle_parts;
namespace vc = vehicle_companion;

namespace {
constexpr u32 NONE = 999;
constexpr u32 MAX_CANDIDATES = 8;
constexpr Field<u32, 252> walker_flags;  // of the companion on foot
constexpr u32 NO_VEHICLES = 1u << 7;

constexpr VOff VT_ROOT_LIVE = 60_vb;
constexpr VOff VT_SIM_ROTATION = 24_vb;
constexpr VOff VT_ENTRY_CHECK = 260_vb;
constexpr VOff VT_BUSY = 268_vb;

struct Vec {
    float x, y, z;
};
Vec at(u32 p) { return {rdf(p), rdf(p + 4), rdf(p + 8)}; }
Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Each component divided by the length (a product with its reciprocal can round differently).
Vec unit(Vec a) {
    const float d = dot(a, a);
    if (d == 0.0f) return a;
    const float n = std::sqrt(std::fabs(d));
    return {a.x / n, a.y / n, a.z / n};
}
Vec position(CpuContext& ctx, u32 c) { return at(gcall_virtual(ctx, companion::sim_part(c), companion::VT_SIM_POSITION)); }

// The box of a companion's body made larger by a margin; each axis keeps its low then high bound.
struct Box {
    float v[6];
};
Box box_of(CpuContext& ctx, u32 c, float margin) {
    const u32 b = gcall<entry::simbody_get_sub328>(ctx, companion::body_of(c));
    Box out{};
    for (u32 i = 0; i < 6; ++i) out.v[i] = rdf(b + 4 * i) + ((i & 1) != 0 ? margin : -margin);
    return out;
}
// An unordered comparison does not keep the boxes apart.
bool meet(const Box& a, const Box& x) {
    for (u32 axis = 0; axis < 3; ++axis) {
        const float amin = a.v[2 * axis], amax = a.v[2 * axis + 1], xmin = x.v[2 * axis], xmax = x.v[2 * axis + 1];
        if (amax < xmin || xmax < amin) return false;
    }
    return true;
}

bool in_view(CpuContext& ctx, u32 x, u32 a) {
    const u32 m = gcall_virtual(ctx, companion::sim_part(a), VT_SIM_ROTATION);
    const float h = entry::view_cone_reach.get();
    const Vec u = unit({rdf(m + 8) * h, rdf(m + 20) * h, rdf(m + 32) * h});
    // A's position is read before X's.
    const Vec a_at = position(ctx, a);
    const Vec x_at = position(ctx, x);
    const Vec d = unit(sub(x_at, a_at));
    return dot(u, d) > entry::view_cone_cos.get();
}

u32 entry_answer(CpuContext& ctx, u32 v, u32 a) { return gcall_virtual(ctx, v, VT_ENTRY_CHECK, vc::own_id(a), 1u); }

bool usable(CpuContext& ctx, u32 x, u32 a, const Box& mine, float margin) {
    if (companion::body_of(x) == 0) return false;
    const Box theirs = box_of(ctx, x, margin);
    if (get(x, vc::ring_head) != vc::own_id(x) || !(hp(x) > 0.0f) || !meet(mine, theirs)) return false;
    if (!in_view(ctx, x, a)) return false;
    if (gcall_virtual(ctx, companion::object_part(x), VT_ROOT_LIVE) == 0) return false;
    if (gcall_virtual(ctx, x, VT_BUSY) != 0) return false;
    return gcall<entry::table_y_references_id>(ctx, vc::own_id(x)) == 0;
}

u32 pick(CpuContext& ctx, u32 a, u32 out) {
    if (a == 0 || (get(a, walker_flags) & NO_VEHICLES) != 0) return NONE;
    if (const u32 z = gcall<entry::zone_vehicle_lookup>(ctx, a); z != NONE) {
        const u32 v = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, z, 1u);
        wr32(out, v != 0 && gcall_virtual(ctx, v, VT_BUSY) == 0 ? entry_answer(ctx, v, a) : 0u);
        return z;
    }
    if (companion::body_of(a) == 0) return NONE;
    const float margin = entry::pick_box_margin.get();
    const Box mine = box_of(ctx, a, margin);
    u32 found[MAX_CANDIDATES];
    u32 n = 0;
    {
        const HeldTable held(ctx, entry::vehicle_table);
        held.each(Flavour::id_vbase, [&](u32 x) {
            if (n < MAX_CANDIDATES && usable(ctx, x, a, mine, margin)) found[n++] = x;
        });
    }
    if (n == 0) {
        wr32(out, 0);
        return NONE;
    }
    u32 best = found[0];
    float best_value = entry::pick_nearest_start.get();
    for (u32 i = 0; i < n; ++i) {
        const Vec a_at = position(ctx, a);
        const Vec found_at = position(ctx, found[i]);
        const Vec d = sub(a_at, found_at);
        if (const float value = dot(d, d); value < best_value) {
            best_value = value;
            best = found[i];
        }
    }
    wr32(out, entry_answer(ctx, best, a));
    return vc::own_id(best);
}
}  // namespace

// a0 companion (0 allowed), a1 out word; v0 the chosen vehicle's id or 999. The first label is
// the shared exit answering a1; the loop's advance keeps its walk in registers nothing describes.
GUEST_REGION(companion_pick_vehicle, 0x08A7E60C, 0x08A7E6C0, 0x08A7E83C) {
    using L = companion_pick_vehicle_label;
    switch (const L at = GUEST_LABEL(companion_pick_vehicle)) {
    case L::at_08A7E60C:
        ctx.v0() = pick(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A7E6C0:
        ctx.v0() = ctx.a1();
        break;
    case L::at_08A7E83C:
        label_fatal(ctx, at);
    }
}

// a0 vehicle companion, a1 companion; v0 1 when the vehicle lies in the companion's view cone.
GUEST_FUNCTION(companion_vehicle_in_view, 0x08A7EC00) { ctx.v0() = in_view(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }
