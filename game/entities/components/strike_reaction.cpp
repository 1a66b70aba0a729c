// The struck soldier's reaction (component 0x74f66094): on entry it picks its clip by where the
// attacker stands (ahead, one of two clips at random; behind; to either side) and plays it. The
// struck soldier's strike starts it through a local start message naming the attacker.
//
// The later labels of the entry sit after calls and inside its steps; nothing says which
// registers carry the component or the soldier there, so entering at one of them is fatal.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/clip_table.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/math/geometry.h"
#include "game/resources/entries.h"

namespace vs = controllable::vslot;

namespace {
constexpr u32 ID = 0x74F66094u, ID_GUARD = 0xE5E03916u;
constexpr u32 LAYER_KEY = 0xC052BFB6u, FEEDBACK_EFFECT = 0xE4E2524Fu;
constexpr u32 STRIKE_BITS = 0x600000, ENTERED = 0x40;
constexpr u32 COL_FRONT = 19, COL_BEHIND = 21, COL_LEFT = 22, COL_RIGHT = 23, COL_GUARD = 45;
constexpr VOff CLIP_BLEND_TIME = 84_vb;
// The strike base's words.
constexpr Field<u32, 160> word160;
constexpr Field<u8, 164> byte164;
constexpr Field<u32, 292> guard_state;  // of the guard component
[[maybe_unused]] constexpr u32 size = 168;

void construct(CpuContext& ctx, u32 comp, u32 host) {
    gcall<entry::component_base_init>(ctx, comp, host, ID);
    set(comp, acomp::vtable, entry::soldier_action_vtable);
    set(comp, acomp::layer_key, LAYER_KEY);
    set(comp, byte164, u8{1});
    set(comp, acomp::clip_argument, 1u);
    set(comp, word160, 0u);
    set(comp, acomp::flags, get(comp, acomp::flags) | STRIKE_BITS);
    set(comp, acomp::vtable, entry::strike_reaction_vtable);
}
void destroy(CpuContext& ctx, u32 comp) {
    set(comp, acomp::vtable, entry::soldier_action_vtable);
    gcall<entry::component_base_destroy>(ctx, comp);
}

// The soldier runs its guard component in the state whose clip the reaction swaps in.
bool guarding(u32 comp) {
    const u32 e = acomp::live_entity(comp);
    const u32 holder = e == 0 ? 0u : get(e, controllable::components);
    const u32 cur = holder == 0 ? 0u : get(holder, compholder::current);
    return cur != 0 && get(cur, acomp::id) == ID_GUARD && (get(cur, guard_state) & 0x6u) == 0x2u;
}

Vec3 flat_unit(Vec3 v) {
    v.y = 0.0f;
    const float len = std::sqrt(dot3(v, v));
    return len != 0.0f ? v * (1.0f / len) : v;
}

u32 enter(CpuContext& ctx, u32 comp, u32 payload) {
    set(comp, acomp::clip_start, 0.0f);
    set(comp, acomp::flags, get(comp, acomp::flags) | ENTERED);
    set(comp, acomp::blend_time, gcall_virtual_f(ctx, comp, CLIP_BLEND_TIME));
    const u32 e = acomp::live_entity(comp);
    if (e == 0) return 0;
    const u32 table = gcall_virtual(ctx, e, cliptable::TABLE);
    if (table == 0) return 0;
    u32 column = COL_FRONT + ((game_rng_step(entry::rng_main) >> 1) & 1u);
    const Vec3 p = vec3_at(gcall_virtual(ctx, e, vs::position));
    const u32 m = gcall_virtual(ctx, e, vs::rotation);
    const float k = entry::reaction_aim_ahead.get();
    const Vec3 forward{rdf(m + 8), rdf(m + 20), rdf(m + 32)};
    Vec3 aim = p + forward * k;
    if (payload != 0) {
        const u32 attacker_id = rd32(payload + 12);
        if (attacker_id != OBJECT_ID_NONE)
            if (const u32 a = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, attacker_id, 1u))
                aim = vec3_at(gcall_virtual(ctx, a, vs::position));
    }
    const Vec3 f = flat_unit(Vec3{forward.x, 0.0f, forward.z} * k);
    const Vec3 d = flat_unit(Vec3{aim.x - p.x, 0.0f, aim.z - p.z});
    const float facing = dot3(d, f);
    if (facing >= entry::reaction_front_cos.get()) {
        // ahead: the drawn one of the two front clips
    } else if (facing <= entry::reaction_back_cos.get()) {
        column = COL_BEHIND;
    } else {
        const u32 look = gcall_virtual(ctx, e, vs::look_matrix);
        const Vec3 r = flat_unit(Vec3{rdf(look), 0.0f, rdf(look + 24)} * k);
        column = dot3(d, r) < 0.0f ? COL_LEFT : COL_RIGHT;
    }
    const u32 row = gcall_virtual(ctx, e, cliptable::ROW);
    set(comp, acomp::clip, cliptable::pick(table, row, column));
    if ((get(e, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0)
        gcall<entry::def_read_common_params>(ctx, FEEDBACK_EFFECT, OBJECT_ID_NONE);
    if (guarding(comp)) set(comp, acomp::clip, cliptable::pick(table, row, COL_GUARD));
    gcall<entry::combat_action_item_effect>(ctx, comp);
    return gcall<entry::soldier_action_enter>(ctx, comp, 0u);
}
}  // namespace

// a0 component, a1 holder.
GUEST_FUNCTION(strike_reaction_init, 0x08A404A4) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(strike_react_destroy, 0x08A404F4) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(strike_react_delete, 0x08A4051C) {
    const u32 comp = ctx.a0();
    destroy(ctx, comp);
    gcall<entry::cxx_operator_delete>(ctx, comp);
}

// a0 component: v0 1 while the soldier's guard component is in its swapping state.
GUEST_REGION(strike_react_guard_state, 0x08A40554, 0x08A405B0) {
    using L = strike_react_guard_state_label;
    switch (GUEST_LABEL(strike_react_guard_state)) {
    case L::at_08A40554:
        ctx.v0() = guarding(ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08A405B0:  // the return: the answer stands in v0
        break;
    }
}

GUEST_FUNCTION(strike_react_next, 0x08A405D4) { ctx.v0() = gcall<entry::component_next>(ctx, ctx.a0()); }

// a0 component, a1 start payload or 0: v0 the clip start's answer, 0 without a soldier or table.
GUEST_REGION(strike_react_enter, 0x08A405F0, 0x08A406D8, 0x08A40944, 0x08A40C54, 0x08A40C58, 0x08A40CFC) {
    using L = strike_react_enter_label;
    switch (const L at = GUEST_LABEL(strike_react_enter)) {
    case L::at_08A405F0:
        ctx.v0() = enter(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A406D8:
    case L::at_08A40944:
    case L::at_08A40C54:
    case L::at_08A40C58:
    case L::at_08A40CFC:
        label_fatal(ctx, at);
    }
}

GUEST_FUNCTION(strike_react_release, 0x08A40F90) {
    ctx.v0() = gcall<entry::component_release>(ctx, ctx.a0(), ctx.a1());
}
GUEST_FUNCTION(strike_react_finish, 0x08A40FAC) { gcall<entry::component_finish>(ctx, ctx.a0()); }

// The file's statics: three colours scaled by the image's factor.
GUEST_STATIC_INIT(strike_react_colour_init, 0x08A40FC8, 0x08A41088, -) {
    if (!construct) return;
    store_scaled_colours(entry::reaction_colours, entry::reaction_colour_scale);
}
