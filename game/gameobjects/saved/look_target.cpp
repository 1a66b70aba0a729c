// The look target (type 35): a networked object that counts in how many local render views its
// position is being looked at, within a distance range, a screen or view-angle window, a facing
// cone and optionally a clear line of sight. Message 109 configures it; until then it asks for a
// configuration with message 112. Once configured it counts again every period, one view per
// view owner, and reports a changed count with message 136.
#include <cmath>

#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"

namespace {
namespace ltgt {
constexpr Field<float, 8> max_distance;
constexpr Field<float, 12> min_distance;
constexpr Field<float, 16> outer;
constexpr Field<float, 20> inner;
constexpr Field<float, 24> cone;
constexpr Field<u32, 28> mode;
constexpr Field<u32, 32> slot;
constexpr u32 position = 36;  // three floats
constexpr u32 facing = 48;    // three floats
constexpr Field<u32, 60> bits;
constexpr Field<u32, 64> count;
constexpr Field<float, 68> timer;
constexpr u32 ROOT_AT = 72;
constexpr u32 size = 108;
static_assert(fields_fit(size, max_distance, min_distance, outer, inner, cone, mode, slot, bits, count, timer));
constexpr u32 SCREEN = 1u << 0, SIGHT = 1u << 1, SIGHT_INVERTED = 1u << 2, SCALED = 1u << 3, CONFIGURED = 1u << 4;
constexpr u32 CONFIG_BITS = 0xFu;
constexpr u32 MODE_EVERY_OWNER = 1u, MODE_ONE_OWNER = 4u, SLOT_ID_BASE = 1000u;
constexpr u16 TYPE_ID = 35;
constexpr u32 NOT_YET_UPDATED = 1u << 0;  // in the flag word +4
constexpr u16 KIND_ASK = 112, KIND_CONFIG = 109, KIND_COUNT = 136;
constexpr u32 CONFIG_BYTES = 60, COUNT_BYTES = 8;
constexpr u32 REPLICATED_SUB_AT = 20;
constexpr VOff VT_ROOT_UPDATES = 0x38_vb;
}  // namespace ltgt

// The count message's payload: the count before and after.
namespace lcount {
constexpr Field<u32, 0> old_count;
constexpr Field<u32, 4> new_count;
static_assert(fields_fit(ltgt::COUNT_BYTES, old_count, new_count));
}  // namespace lcount

// The configuration message's payload.
namespace lcfg {
constexpr u32 FLOATS = 5;     // distances, bounds, cone: to +8 .. +24
constexpr Field<u32, 20> mode;
constexpr Field<u32, 24> slot;
constexpr u32 position = 28;
constexpr u32 facing = 40;
constexpr Field<u32, 52> state;
constexpr Field<u32, 56> bits;
}  // namespace lcfg

u32 root(u32 obj) { return obj + ltgt::ROOT_AT; }

void send(CpuContext& ctx, u32 obj, u16 kind, u32 bytes, u32 old = 0, u32 now = 0) {
    object_message_send(ctx, kind, bytes, 0u, root(obj), get(root(obj), oroot::id), [&](u32, u32 p) {
        if (bytes == 0) return;
        set(p, lcount::old_count, old);
        set(p, lcount::new_count, now);
    });
}

void view_select(u32 k) {
    entry::view_select_bit.set(static_cast<u8>(guest_sll(1u, k)));
    entry::view_dirty.set(1);
    entry::view_current.set(render_ctx_record(k));
    entry::view_index.set(k);
}

// What view `v` (current) makes of the target: outside its range, window or cone (the owner is
// passed over and the view stays for the next one), or in them, where the sight test (when asked
// for) decides whether it counts; either way that view is used up.
enum class Look { outside, not_counted, counted };

Look looks(CpuContext& ctx, u32 obj, u32 v) {
    const Vec3 p = vec3_at(obj + ltgt::position);
    const Vec3 d{p.x - get(v, rctx::pos_x), p.y - get(v, rctx::pos_y), p.z - get(v, rctx::pos_z)};
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    float dist = 0.0f;
    Vec3 dir = d;
    if (dd != 0.0f) {
        dist = std::sqrt(std::fabs(dd));
        dir = Vec3{d.x / dist, d.y / dist, d.z / dist};
    }
    float maxd = get(obj, ltgt::max_distance), mind = get(obj, ltgt::min_distance);
    const float k1 = entry::look_target_k1.get();
    const u32 bits = get(obj, ltgt::bits);
    if ((bits & ltgt::SCALED) != 0) {
        const float s = k1 / (2.0f * get(v, rctx::half_angle_h) * entry::look_target_k2.get());
        maxd *= s;
        mind *= s;
    }
    if (!(mind <= dist && dist <= maxd)) return Look::outside;
    if ((bits & ltgt::SCREEN) != 0) {
        GuestFrame frame(ctx, 12);
        vec3_put(frame.base(), p);
        gcall<entry::render_ctx_project_point>(ctx, frame.base(), 0u);
        const Vec3 s = vec3_at(frame.base());
        if (!(s.z > 0.0f)) return Look::outside;
        const float k3 = entry::look_target_k3.get();
        const float a = std::fabs(s.x - k3), b = std::fabs(s.y - k3);
        const float o = (k1 - get(obj, ltgt::outer)) * k3, i = k3 * get(obj, ltgt::inner);
        if (!(a <= o && b <= o)) return Look::outside;
        if (a < i && b < i) return Look::outside;
    } else {
        const float c = dir.x * rdf(v + rctx::rot(0, 2)) + dir.y * rdf(v + rctx::rot(1, 2)) + dir.z * rdf(v + rctx::rot(2, 2));
        if (!(get(obj, ltgt::outer) <= c && c <= get(obj, ltgt::inner))) return Look::outside;
    }
    const float cone = get(obj, ltgt::cone);
    if (cone < k1) {
        const Vec3 f = vec3_at(obj + ltgt::facing);
        const float e = -dir.x * f.x + -dir.y * f.y + -dir.z * f.z;
        if (e < cone) return Look::outside;
    }
    u32 clear = 1;
    if ((bits & ltgt::SIGHT) != 0) {
        GuestFrame frame(ctx, query::size + 12);
        const u32 q = frame.base(), dir_at = frame.at(query::size);
        vec3_put(dir_at, dir);
        gcall<entry::query_init_a>(ctx, q, v + rctx::pos_x.offset, dir_at, query::NO_OBJECT, dist);
        const u32 r = gcall<entry::raycast_world>(ctx, q);
        if (get(r, qresult::world_hit) != 0) clear = 0;
    }
    return clear != ((bits & ltgt::SIGHT_INVERTED) != 0 ? 1u : 0u) ? Look::counted : Look::not_counted;
}

void evaluate(CpuContext& ctx, u32 obj) {
    const u32 old = get(obj, ltgt::count);
    set(obj, ltgt::count, 0u);
    const u32 remembered = entry::view_index.get();
    const u32 table = entry::net_replicated_objects;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, true, Flavour::shared);
    LoopBound bound("look target owner walk", 1u << 20);
    u32 k = 0;
    const bool every = (get(obj, ltgt::mode) & ltgt::MODE_EVERY_OWNER) != 0;
    while (it.node != 0) {
        bound.step();
        const u32 member = get(it.node, idnode::item);
        id_table_iter_step(it, true, Flavour::shared);
        if (k >= entry::view_count.get() || member == 0) {
            ++k;
            continue;
        }
        if (!every && get(object_root_of(member, Flavour::shared), oroot::id) != get(obj, ltgt::slot) + ltgt::SLOT_ID_BASE) {
            ++k;
            continue;
        }
        if (k != entry::view_index.get()) view_select(k);
        // Outside the view's range, window or cone, the next owner gets the same view; once the
        // sight test has run, the view is used up whether it counted or not.
        const Look seen = looks(ctx, obj, entry::view_current.get());
        if (seen == Look::outside) continue;
        if (seen == Look::counted) set(obj, ltgt::count, get(obj, ltgt::count) + 1);
        ++k;
    }
    if (remembered < entry::view_count.get() && remembered != entry::view_index.get()) view_select(remembered);
    const u32 now = get(obj, ltgt::count);
    if (now != old) send(ctx, obj, ltgt::KIND_COUNT, ltgt::COUNT_BYTES, old, now);
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

void update(CpuContext& ctx, u32 obj) {
    const float dt = entry::game_delta.get();
    if ((get(obj, ltgt::bits) & ltgt::CONFIGURED) == 0) {
        set(obj, ltgt::timer, get(obj, ltgt::timer) - dt);
        if (get(obj, ltgt::timer) <= 0.0f) {
            set(obj, ltgt::timer, entry::look_target_k1.get());
            send(ctx, obj, ltgt::KIND_ASK, 0u);
        }
        return;
    }
    if (gcall_virtual(ctx, root(obj), ltgt::VT_ROOT_UPDATES) == 0) return;
    const u32 mode = get(obj, ltgt::mode);
    if ((mode & ltgt::MODE_EVERY_OWNER) == 0 && mode != ltgt::MODE_ONE_OWNER) return;
    set(obj, ltgt::timer, get(obj, ltgt::timer) - dt);
    if (get(obj, ltgt::timer) > 0.0f) return;
    set(obj, ltgt::timer, get(obj, ltgt::timer) + entry::look_target_period.get());
    evaluate(ctx, obj);
}

void construct(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::replicated_base_ctor>(ctx, root(obj), OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, obj, entry::look_target_vtt_sub, id);
    set(obj, oroot::vtable, u32{entry::look_target_vtable});
    set(root(obj), oroot::vtable, u32{entry::look_target_vbase_vtable});
    for (u32 i = 0; i < 4; ++i) wrf(ltgt::max_distance.at(obj) + 4 * i, 0.0f);  // distances and bounds
    set(obj, ltgt::mode, 0u);
    set(obj, ltgt::slot, 0u);
    const float k0 = entry::look_target_k0.get();
    set(obj, ltgt::cone, k0);
    vec3_put(obj + ltgt::position, vec3_at(entry::vec3_zero));
    vec3_put(obj + ltgt::facing, Vec3{0.0f, 0.0f, k0});
    set(obj, ltgt::bits, 0u);
    set(obj, ltgt::count, 0u);
    set(obj, ltgt::timer, k0);
    set(root(obj), oroot::flags, (get(root(obj), oroot::flags) & ~oroot::TYPE_MASK) | ltgt::TYPE_ID);
    if (gcall_virtual(ctx, root(obj), ltgt::VT_ROOT_UPDATES) != 0) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, switchable::flags, get(obj, switchable::flags) | ltgt::NOT_YET_UPDATED);
    const u32 m = object_message_take(ctx, static_cast<u32>(ltgt::KIND_ASK), 0u, 0u, 0u);
    if (m != 0) gcall<entry::object_send_message>(ctx, root(obj), m, id);
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, u32{entry::look_target_vtable});
    set(root(obj), oroot::vtable, u32{entry::look_target_vbase_vtable});
    gcall<entry::object_virtual_dtor>(ctx, obj, entry::look_target_vtt_sub);
    set(root(obj), oroot::vtable, entry::replicated_object_vtable);
    wr32(root(obj) + ltgt::REPLICATED_SUB_AT, entry::replicated_sub_base_vtable);
    gcall<entry::object_base_dtor>(ctx, root(obj));
}
}  // namespace

// a0 object id; v0 the new look target. The level loader's routine 41 and the creation message's
// handler both come here.
GUEST_FUNCTION_ENTRY_UNKNOWN(type35_create) {
    const u32 id = ctx.a0();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, ltgt::size);
    construct(ctx, obj, id);
    ctx.v0() = obj;
}
// a0 object, a1 object id.
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_ctor) { construct(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_update) { update(ctx, ctx.a0()); }
// a0 object, a1 message; v0 1 for 109. A 109 whose payload is shorter than the configuration is
// taken as one without a payload: the object keeps its parameters and only draws a new delay.
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (get(m, netmsg::kind) != ltgt::KIND_CONFIG) {
        ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, root(obj), m);
        return;
    }
    if (netmsg::payload_holds(m, ltgt::CONFIG_BYTES)) {
        const u32 c = get(m, netmsg::payload);
        gcall<entry::object_set_state_bit>(ctx, root(obj), get(c, lcfg::state) != 0 ? 1u : 0u);
        for (u32 i = 0; i < lcfg::FLOATS; ++i) wr32(ltgt::max_distance.at(obj) + 4 * i, rd32(c + 4 * i));
        set(obj, ltgt::mode, get(c, lcfg::mode));
        set(obj, ltgt::slot, get(c, lcfg::slot));
        vec3_put(obj + ltgt::position, vec3_at(c + lcfg::position));
        vec3_put(obj + ltgt::facing, vec3_at(c + lcfg::facing));
        set(obj, ltgt::bits, (get(obj, ltgt::bits) & ~ltgt::CONFIG_BITS) | (get(c, lcfg::bits) & ltgt::CONFIG_BITS));
    }
    const float r = u32_to_f32(game_rng_draw(entry::rng_second));
    set(obj, ltgt::timer, r * entry::look_target_rand_b.get() * entry::look_target_rand_a.get());
    set(obj, ltgt::bits, get(obj, ltgt::bits) | ltgt::CONFIGURED);
    ctx.v0() = 1;
}

// The entries the virtual base's table reaches the destructors (slots +0/+4, word 12), the
// handler (slot +12, word 20) and the update (slot +16, word 24) through.
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_dtor_complete_vbase) { vbase_forward<entry::look_target_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_dtor_delete_vbase) { vbase_forward<entry::look_target_dtor_delete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_handle_message_vbase) { vbase_forward<entry::look_target_handle_message>(ctx, 20); }
GUEST_FUNCTION_ENTRY_UNKNOWN(look_target_update_vbase) { vbase_forward<entry::look_target_update>(ctx, 24); }

GUEST_IMAGE_SLOT(look_target_vbase_vtable, 0x00, look_target_dtor_complete_vbase)
GUEST_IMAGE_SLOT(look_target_vbase_vtable, 0x04, look_target_dtor_delete_vbase)
GUEST_IMAGE_SLOT(look_target_vbase_vtable, 0x0C, look_target_handle_message_vbase)
GUEST_IMAGE_SLOT(look_target_vbase_vtable, 0x10, look_target_update_vbase)
