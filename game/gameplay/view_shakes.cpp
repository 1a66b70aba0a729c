// View shakes: a shake definition read into a descriptor, the admission of a new shake (a free
// slot, then the player it belongs to or its distance from the views), the slots' fill, the frame
// step that follows the causing object and reshapes the strength along the two envelope curves,
// the seven envelope curves, and stopping, rescaling and clearing the slots.
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/gameplay/view_shakes.h"
#include "game/libc/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"

using namespace vshake;

namespace {
constexpr u32 DEFINITION_CATEGORY = 0xAE79C325u;
// Property name hashes of a shake definition.
constexpr u32 P_AMPLITUDE = 0x4BD19C83u, P_FREQUENCY = 0xFBD3855Cu, P_AMP_CURVE = 0x05AA00EFu;
constexpr u32 P_AMP_OFFSET = 0xC6041277u, P_DURATION = 0x89444D94u, P_RANGE = 0x0674393Du;
constexpr u32 P_SECOND = 0xDCC23456u, P_SECOND_CURVE = 0xDBE334FEu, P_EXTRA_FIRST = 0x9F45651Cu;
constexpr u32 FLAG_HASHES[4] = {0x8DC7BCFAu, 0x62356B95u, 0x19469866u, 0x6DAC7A5Eu};
constexpr u32 EXTRAS = 5;
constexpr u32 CURVES = 7;

// What the shakes read of the player objects and of the objects that cause them.
constexpr VOff VT_PLAYER_ID = 56_vb;   // entity: () -> its player object's id, or 999
constexpr VOff VT_POSITION = 28_vb;    // placed object: () -> its position (three floats)
constexpr Field<float, 56> ENTRY_X;    // an entry of the global entry tree
constexpr Field<float, 60> ENTRY_Y;
constexpr Field<float, 64> ENTRY_Z;

u32 find_player(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, id, 1u); }

// The object's current position, from its transform or from the global entry tree.
bool object_position(CpuContext& ctx, u32 id, Vec3& out) {
    if (const u32 obj = gcall<entry::id_table_find_placed>(ctx, u32{entry::placed_objects_by_id}, id, 1u)) {
        out = vec3_at(gcall_virtual(ctx, obj, VT_POSITION));
        return true;
    }
    if (const u32 e = gcall<entry::keyed_tree_search_entries>(ctx, entry::handler_registry.get(), id)) {
        out = Vec3{get(e, ENTRY_X), get(e, ENTRY_Y), get(e, ENTRY_Z)};
        return true;
    }
    return false;
}

u32 linked_id(CpuContext& ctx, u32 id) {
    if (id == NO_OBJECT) return NO_OBJECT;
    const u32 entity = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
    return entity != 0 ? gcall_virtual(ctx, entity, VT_PLAYER_ID) : NO_OBJECT;
}

bool alloc(CpuContext& ctx, u32 obj, u32 link, u32 pos, u32 flags, float duration, float range, u32 out) {
    u32 i = 0;
    while (i < SLOTS && get(slot_at(i), slot::in_use) != 0) ++i;
    if (i == SLOTS) return false;
    wr32(out, i);
    if (obj == NO_OBJECT && pos == 0) return true;
    if (duration <= 0.0f) return true;  // a duration that is no number takes the tests below
    const bool player = find_player(ctx, link) != 0;
    if ((flags & FLAG_LINKED_ONLY) != 0 && !player) return false;
    if ((flags & FLAG_LINKED_FULL) != 0 && player) return true;
    Vec3 p{};
    if (pos != 0) {
        p = vec3_at(pos);
    } else if (!object_position(ctx, obj, p)) {
        return false;  // nowhere to measure from
    }
    const u32 views = entry::view_count.get();
    if ((i32)views <= 0) return false;
    for (u32 v = 0; v < views; ++v) {
        render_view_select(v);
        const u32 rec = render_ctx_current();
        const Vec3 d = Vec3{get(rec, rctx::pos_x), get(rec, rctx::pos_y), get(rec, rctx::pos_z)} - p;
        if (std::sqrt(dot3(d, d)) < range) return true;
    }
    return false;
}

void init_common(u32 s, u32 d) {
    const float p = entry::view_shake_sign_p.get();
    set(s, slot::amplitude, get(d, desc::amplitude));
    set(s, slot::base_amplitude, get(d, desc::amplitude));
    set(s, slot::frequency, get(d, desc::frequency));
    set(s, slot::definition, get(d, desc::definition));
    set(s, slot::elapsed, 0.0f);
    set(s, slot::scale, p);
    set(s, slot::in_use, u8{1});
    set(s, slot::amp_curve, get(d, desc::amp_curve));
    set(s, slot::duration, get(d, desc::duration));
    set(s, slot::second_curve, get(d, desc::second_curve));
    set(s, slot::range_sq, get(d, desc::range) * get(d, desc::range));
    set(s, slot::flags, get(d, desc::flags));
    set(s, slot::second_value, get(d, desc::second_value));
    set(s, slot::second_base, get(d, desc::second_value));
    set(s, slot::amp_offset, get(d, desc::amp_offset));
    set(s, slot::sign_x, p);
    // The negative sign is read only where a bit picks it.
    set(s, slot::sign_y, (game_rng_step(entry::rng_main) & 2u) != 0 ? p : entry::view_shake_sign_n.get());
    set(s, slot::sign_z, (game_rng_step(entry::rng_main) & 2u) != 0 ? p : entry::view_shake_sign_n.get());
    const bool extras = get(d, desc::extra_ref) != 0;
    for (u32 i = 0; i < EXTRAS; ++i) wrf(s + slot::EXTRA + 4 * i, extras ? rdf(d + desc::EXTRA + 4 * i) : 0.0f);
}

void clear_position(u32 s) {
    set(s, slot::pos_x, 0.0f);
    set(s, slot::pos_y, 0.0f);
    set(s, slot::pos_z, 0.0f);
}

// Curve kinds 1 to 7 pick the seven curves in this order.
float curve_value(CpuContext& ctx, u32 kind, float t) {
    const auto pow = [&](float e) { return gcall_f<entry::libc_powf>(ctx, t, e); };
    switch (kind) {
    case 1: return t;
    case 2: return entry::shake_curve_c1.get() - t;
    case 3: return pow(entry::shake_curve_e1.get());
    case 4: return entry::shake_curve_c2.get() - pow(entry::shake_curve_e1.get());
    case 5: return pow(entry::shake_curve_e2.get());
    case 6: return entry::shake_curve_c3.get() - pow(entry::shake_curve_e2.get());
    default: return vq::sin_q(entry::shake_curve_w.get() * t * vq::TURNS_PER_RADIAN);
    }
}

// The evaluation reaches curve kind k through word k - 1 of the image's table of the seven curve
// routines: which routine a kind runs is the table's to say, and where the image keeps it is the
// image's (reading it stops, naming the table, until its place is known).
float curve_call(CpuContext& ctx, u32 kind, float t) {
    return gcall_addr_f(ctx, rd32(entry::shake_curve_table + 4 * (kind - 1)), t);
}

float curve_eval(CpuContext& ctx, u32 s, u32 kind, float offset) {
    const float u = entry::view_shake_curve_top.get();
    if ((i32)kind < 1 || (i32)kind > (i32)CURVES) return u;
    const float duration = get(s, slot::duration);
    float t = u;
    if (duration > 0.0f) {
        t = get(s, slot::elapsed) / duration;
        if (!(t >= 0.0f)) t = 0.0f;  // a NaN too
        if (t > u) t = u;
    }
    return curve_call(ctx, kind, t) + offset;
}

void update(CpuContext& ctx, u32 s, bool first) {
    if (get(s, slot::in_use) == 0) return;
    if (get(s, slot::unattached) == 0) {
        const u32 id = get(s, slot::object);
        Vec3 p{};
        if (id == NO_OBJECT) {
            // keeps its last position
        } else if (object_position(ctx, id, p)) {
            set(s, slot::pos_x, p.x);
            set(s, slot::pos_y, p.y);
            set(s, slot::pos_z, p.z);
        } else {
            const Vec3 last{get(s, slot::pos_x), get(s, slot::pos_y), get(s, slot::pos_z)};
            if (dot3(last, last) != 0.0f) {
                set(s, slot::object, NO_OBJECT);
            } else {
                set(s, slot::in_use, u8{0});
            }
        }
        const float amp = gcall_f<entry::view_shake_curve_eval>(ctx, s, get(s, slot::amp_curve), get(s, slot::amp_offset));
        set(s, slot::amplitude, get(s, slot::base_amplitude) * amp);
        const float second = gcall_f<entry::view_shake_curve_eval>(ctx, s, get(s, slot::second_curve), 0.0f);
        set(s, slot::second_value, get(s, slot::second_base) * second);
    }
    if (get(s, slot::amplitude) < 0.0f) set(s, slot::amplitude, 0.0f);
    if (!first) set(s, slot::elapsed, get(s, slot::elapsed) + entry::game_delta.get());
    const float duration = get(s, slot::duration);
    if (get(s, slot::elapsed) > duration && duration > 0.0f) set(s, slot::in_use, u8{0});
}

void init_attached(CpuContext& ctx, u32 s, u32 d, u32 obj, u32 link) {
    gcall<entry::view_shake_slot_init>(ctx, s, d);
    set(s, slot::object, obj);
    set(s, slot::linked, link);
    i32 view = -1;
    if (link != NO_OBJECT) {
        if (const u32 player = find_player(ctx, link)) view = get(player, player_object::view);
    }
    set(s, slot::linked_view, view);
    clear_position(s);
    set(s, slot::unattached, u8{0});
    gcall<entry::view_shake_slot_update>(ctx, s, 1u);
}

void init_global(CpuContext& ctx, u32 s, u32 d) {
    gcall<entry::view_shake_slot_init>(ctx, s, d);
    set(s, slot::range_sq, 0.0f);
    set(s, slot::object, NO_OBJECT);
    set(s, slot::linked, NO_OBJECT);
    set(s, slot::linked_view, -1);
    clear_position(s);
    set(s, slot::unattached, u8{1});
}

void start_attached(CpuContext& ctx, u32 d, u32 obj) {
    const u32 link = gcall<entry::view_shake_linked_id>(ctx, obj);
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    if (gcall<entry::view_shake_slot_alloc>(ctx, obj, link, 0u, get(d, desc::flags), get(d, desc::duration), get(d, desc::range), out) == 0) return;
    gcall<entry::view_shake_slot_init_attached>(ctx, slot_at(rd32(out)), d, obj, link);
}

void start_global(CpuContext& ctx, u32 d) {
    GuestFrame frame(ctx, 4);
    const u32 out = frame.at(0);
    if (gcall<entry::view_shake_slot_alloc>(ctx, NO_OBJECT, NO_OBJECT, 0u, get(d, desc::flags), get(d, desc::duration), 0.0f, out) == 0) return;
    gcall<entry::view_shake_slot_init_global>(ctx, slot_at(rd32(out)), d);
}

void read_and_start(CpuContext& ctx, u32 hash, u32 obj) {
    if (hash == 0) return;
    GuestFrame frame(ctx, 4 + desc::size);
    const u32 found = frame.at(0), d = frame.at(4);
    if (gcall<entry::registry_find_typed>(ctx, DEFINITION_CATEGORY, hash, found) == 0) return;
    const u32 def = rd32(found);
    if (def == 0) return;
    set(d, desc::definition, rd32(def));
    set(d, desc::amplitude, param_float(ctx, def, P_AMPLITUDE, 0.0f));
    set(d, desc::frequency, param_float(ctx, def, P_FREQUENCY, 0.0f));
    set(d, desc::duration, param_float(ctx, def, P_DURATION, 0.0f));
    set(d, desc::second_value, param_float(ctx, def, P_SECOND, 0.0f));
    set(d, desc::amp_curve, param_int(ctx, def, P_AMP_CURVE, 0u));
    set(d, desc::amp_offset, param_float(ctx, def, P_AMP_OFFSET, 0.0f));
    set(d, desc::second_curve, param_int(ctx, def, P_SECOND_CURVE, 0u));
    u32 flags = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (param_bool(ctx, def, FLAG_HASHES[i], 0u) != 0) flags |= 1u << i;
    }
    set(d, desc::flags, flags);
    set(d, desc::extra_ref, d + desc::EXTRA);
    for (u32 i = 0; i < EXTRAS; ++i) {
        wrf(d + desc::EXTRA + 4 * i, param_float(ctx, def, P_EXTRA_FIRST + i, entry::view_shake_extra_default.get()));
    }
    set(d, desc::range, 0.0f);
    if (obj == NO_OBJECT) {
        gcall<entry::view_shake_start_global>(ctx, d);
        return;
    }
    set(d, desc::range, param_float(ctx, def, P_RANGE, 0.0f));
    gcall<entry::view_shake_start_attached>(ctx, d, obj);
}

// Calls `fn` for every slot, free or not, of the object and the definition (or any definition).
template <typename F>
void for_matching(u32 obj, u32 hash, F fn) {
    for (u32 i = 0; i < SLOTS; ++i) {
        const u32 s = slot_at(i);
        if (get(s, slot::object) != obj) continue;
        if (hash != ANY_DEFINITION && get(s, slot::definition) != hash) continue;
        fn(s);
    }
}

void clear_all() {
    for (u32 i = 0; i < SLOTS; ++i) set(slot_at(i), slot::in_use, u8{0});
}

void curve_fn(CpuContext& ctx, u32 kind) { ctx.setf(0, curve_value(ctx, kind, ctx.getf(12))); }
}  // namespace

// a0 definition hash, a1 object id (999: a shake of no object). A refused start is silent.
GUEST_FUNCTION(def_read_common_params, 0x089D92E4) { read_and_start(ctx, ctx.a0(), ctx.a1()); }
// a0 descriptor, a1 object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_start_attached) { start_attached(ctx, ctx.a0(), ctx.a1()); }
// a0 descriptor.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_start_global) { start_global(ctx, ctx.a0()); }
// a0 object, a1 linked player, a2 position or 0, a3 flags, f12 duration, f13 range, t0 out slot
// index (written whenever a slot is free); v0 = 1 when the shake may start.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_slot_alloc) {
    ctx.v0() = alloc(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13), ctx.t0()) ? 1u : 0u;
}
// a0 slot, a1 descriptor.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_slot_init) { init_common(ctx.a0(), ctx.a1()); }
// a0 slot, a1 descriptor, a2 object, a3 linked player.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_slot_init_attached) { init_attached(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_slot_init_global) { init_global(ctx, ctx.a0(), ctx.a1()); }
// a0 slot, a1 byte: the call made at start (the elapsed time stays).
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_slot_update) { update(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_update_all) {
    for (u32 i = 0; i < SLOTS; ++i) {
        if (get(slot_at(i), slot::in_use) != 0) gcall<entry::view_shake_slot_update>(ctx, slot_at(i), 0u);
    }
}
// a0 slot, a1 curve kind, f12 offset; f0 the curve's value.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_curve_eval) { ctx.setf(0, curve_eval(ctx, ctx.a0(), ctx.a1(), ctx.getf(12))); }
// f12 t; f0 the curve's value.
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_linear) { curve_fn(ctx, 1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_linear_inv) { curve_fn(ctx, 2); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_pow_a) { curve_fn(ctx, 3); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_pow_a_inv) { curve_fn(ctx, 4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_pow_b) { curve_fn(ctx, 5); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_pow_b_inv) { curve_fn(ctx, 6); }
GUEST_FUNCTION_ENTRY_UNKNOWN(shake_curve_sine) { curve_fn(ctx, 7); }
// a0 object id; v0 the id of the player object controlling it, or 999.
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_linked_id) { ctx.v0() = linked_id(ctx, ctx.a0()); }
// a0 object id, a1 definition hash (0xFFFFFFFF: any): frees the object's shakes.
GUEST_FUNCTION(slot8_release_by_id, 0x089D9690) {
    for_matching(ctx.a0(), ctx.a1(), [](u32 s) { set(s, slot::in_use, u8{0}); });
}
// a0 object id, a1 definition hash (0xFFFFFFFF: any), f12 scale; a negative or NaN scale is ignored.
GUEST_FUNCTION(record116_set_value, 0x089D96E0) {
    const float v = ctx.getf(12);
    if (!(v >= 0.0f)) return;
    for_matching(ctx.a0(), ctx.a1(), [v](u32 s) { set(s, slot::scale, v); });
}
GUEST_FUNCTION_ENTRY_UNKNOWN(view_shake_clear_all) { clear_all(); }

// The file's statics: the three scaled colours nothing here reads, and all slots free.
GUEST_STATIC_INIT(view_shake_statics) {
    if (!construct) return;
    store_scaled_colours(entry::view_shake_file_colours, entry::view_shake_file_colour_scale);
    clear_all();
}
