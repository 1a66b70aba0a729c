// Turning the views by the running shakes, once per frame after the slots have aged: each view's
// rotation is copied out, every shake that may reach the view turns the copy by three small
// oscillating angles whose size falls off with the view's distance from the shake, and the copy
// goes back to the render context as the view's rotation.
#include "game/entities/controllable/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/gameplay/view_shakes.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/players/entries.h"

using namespace vshake;

namespace {
// What the application asks of the entities that player objects control.
constexpr VOff VT_ALLOWS_SHAKE = 552_vb;  // entity: () -> bit 0 set when its player's view may shake
constexpr u32 PART_READY = 1;

// The working copy of one view: nine rotation floats by rows, then the position.
constexpr u32 ROT_BYTES = 36, POS_BYTES = 12;

bool in_use(u32 s) { return get(s, slot::in_use) != 0; }
bool has(u32 s, u32 flag) { return (get(s, slot::flags) & flag) != 0; }

u32 entity_of_player(CpuContext& ctx, u32 player) {
    const u32 id = get(player, player_object::entity_id);
    if (id == NO_OBJECT) return 0;
    return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
}

bool view_filter(CpuContext& ctx, u32 s, i32 view) {
    if (!in_use(s)) return false;
    bool r = true;
    if (has(s, FLAG_LINKED_ONLY)) r = view == get(s, slot::linked_view);
    if (has(s, FLAG_ENTITY_ASKS)) {
        if (const u32 player = gcall<entry::registry_walk_find>(ctx, (u32)view))
            if (const u32 entity = entity_of_player(ctx, player)) r = r && (gcall_virtual(ctx, entity, VT_ALLOWS_SHAKE) & 1u) != 0;
    }
    return r;
}

bool targets_view(u32 s, i32 view) { return has(s, FLAG_LINKED_FULL) && view == get(s, slot::linked_view); }

// The strength at position `p`: full on the linked player's own view, else falling off linearly
// in the squared distance out to the edge of the range (inclusive).
bool distance_factor(u32 s, const Vec3& p, float& factor) {
    if (targets_view(s, (i32)entry::view_index.get())) {
        factor = entry::view_shake_full_factor.get();
        return true;
    }
    const float dx = p.x - get(s, slot::pos_x), dy = p.y - get(s, slot::pos_y), dz = p.z - get(s, slot::pos_z);
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float r2 = get(s, slot::range_sq);
    if (r2 >= d2 && r2 > 0.0f) {
        factor = entry::view_shake_full_factor.get() - d2 / r2;
        return true;
    }
    return false;
}

// Flag 8 holds a shake back while its linked player's entity has a view part in any state but
// ready; whatever cannot be found lets it act.
bool mode_gate(CpuContext& ctx, u32 s) {
    if (!has(s, FLAG_PART_STATE)) return true;
    const u32 player = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, get(s, slot::linked), 1u);
    if (player == 0) return true;
    const u32 entity = entity_of_player(ctx, player);
    if (entity == 0) return true;
    return gcall<entry::part72_state>(ctx, entity) == PART_READY;
}

float vsin(float radians) { return vq::sin_q(radians * vq::TURNS_PER_RADIAN); }
float vcos(float radians) { return vq::cos_q(radians * vq::TURNS_PER_RADIAN); }

// W becomes W x Q, Q the shake's turn: about the second axis by b, the first by a, the third by c.
void rotate(CpuContext& ctx, u32 s, u32 w, float factor) {
    if (!in_use(s) || gcall<entry::view_shake_mode_gate>(ctx, s) == 0) return;
    const float u = get(s, slot::elapsed) * get(s, slot::frequency);
    const float amp = get(s, slot::scale) * (get(s, slot::amplitude) * factor);
    const float a = get(s, slot::sign_x) * (vsin(u) * amp);
    const float b = entry::view_shake_k3.get() * (get(s, slot::sign_y) * (amp * vsin(entry::view_shake_k2.get() * u)));
    const float c = entry::view_shake_k4.get() * (get(s, slot::sign_z) * (amp * vsin(entry::view_shake_k1.get() * u)));
    const float ca = vcos(a), sa = vsin(a), cb = vcos(b), sb = vsin(b), cc = vcos(c), sc = vsin(c);
    const float q[3][3] = {{cb * cc + sa * sb * sc, sa * sb * cc - cb * sc, ca * sb},
                           {ca * sc, ca * cc, -sa},
                           {sa * cb * sc - sb * cc, sb * sc + sa * cb * cc, ca * cb}};
    float old[3][3];
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) old[i][j] = rdf(w + 4 * (3 * i + j));
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            wrf(w + 4 * (3 * i + j), old[i][0] * q[0][j] + old[i][1] * q[1][j] + old[i][2] * q[2][j]);
}

void apply_all(CpuContext& ctx) {
    if ((i32)entry::view_count.get() <= 0) return;
    GuestFrame frame(ctx, ROT_BYTES + POS_BYTES + 4);
    const u32 rot = frame.at(0), pos = frame.at(ROT_BYTES), factor = frame.at(ROT_BYTES + POS_BYTES);
    // The count is read again after each view: the views' own code may change it.
    for (i32 i = 0; i < (i32)entry::view_count.get(); ++i) {
        render_view_select((u32)i);
        const u32 r = render_ctx_current();
        for (u32 k = 0; k < 9; ++k) wrf(rot + 4 * k, rdf(r + rctx::ROTATION + 4 * k));
        const Vec3 p{get(r, rctx::pos_x), get(r, rctx::pos_y), get(r, rctx::pos_z)};
        vec3_put(pos, p);
        const i32 current = (i32)entry::view_index.get();
        for (u32 k = 0; k < SLOTS; ++k) {
            const u32 s = slot_at(k);
            if (!in_use(s) || gcall<entry::view_shake_view_filter>(ctx, s, (u32)current) == 0) continue;
            wrf(factor, 0.0f);
            if (gcall<entry::view_shake_distance_factor>(ctx, s, pos, factor) != 0) gcall<entry::view_shake_rotate>(ctx, s, rot, rdf(factor));
        }
        gcall<entry::render_ctx_set_view_params>(ctx, rot);
    }
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_apply_all_views) { apply_all(ctx); }

// a0 slot, a1 view index; v0 = 1 when the shake may act on that view.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_view_filter) { ctx.v0() = view_filter(ctx, ctx.a0(), (i32)ctx.a1()) ? 1u : 0u; }

// a0 slot, a1 view position (three floats), a2 the factor's word; v0 = 1 when the shake reaches
// the current view, with the factor written (left alone otherwise).
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_distance_factor) {
    float factor = 0.0f;
    const bool reached = distance_factor(ctx.a0(), vec3_at(ctx.a1()), factor);
    if (reached) wrf(ctx.a2(), factor);
    ctx.v0() = reached ? 1u : 0u;
}

// a0 slot; v0 = 0 when the part-state flag holds the shake back.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_mode_gate) { ctx.v0() = mode_gate(ctx, ctx.a0()) ? 1u : 0u; }

// a0 slot, a1 rotation (nine floats by rows), f12 factor: the rotation turned in place.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_rotate) { rotate(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 slot, a1 view index; v0 = 1 when the shake is at full strength on its linked player's view.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_targets_view) { ctx.v0() = targets_view(ctx.a0(), (i32)ctx.a1()) ? 1u : 0u; }
