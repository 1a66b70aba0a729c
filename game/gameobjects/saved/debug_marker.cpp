// The debug marker (type 70): a networked model with a title and eight text lines. Message 108
// carries its whole look in one block; while the console flag is on, the marker draws its model
// and, each frame it is in view, puts its texts into the screen label list, a fixed array that
// the debug text pass draws and empties (the level end empties it too).
#include <algorithm>
#include <cmath>

#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameobjects/saved/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace dmark {
constexpr u32 state = 84;  // the block message 108 carries, copied whole
constexpr u32 STATE_BYTES = 452;
constexpr Field<u32, 84> model_key;
constexpr Field<u32, 88> model_word;
constexpr u32 position = 92;  // three floats
constexpr u32 rotation = 104;  // nine floats
constexpr Field<float, 140> radius;
constexpr Field<float, 144> display_time;
constexpr u32 colour = 148;  // three floats: red, green, blue
constexpr Field<u32, 160> flags;
constexpr u32 title = 164;
constexpr u32 lines = 205;
constexpr u32 TEXT_BYTES = 41, LINE_COUNT = 8;
constexpr u32 model = 536;
constexpr Field<float, 688> timer;
constexpr Field<u32, 692> bits;
constexpr u32 ROOT_AT = 696;
constexpr u32 size = 732;
static_assert(fields_fit(size, model_key, model_word, radius, display_time, flags, timer, bits));
static_assert(lines + LINE_COUNT * TEXT_BYTES + 3 == model);
[[maybe_unused]] constexpr u32 RANGE = 0x01, HIDDEN = 0x02, TITLE_ALWAYS = 0x04, VIEW_RAY = 0x08, OCCLUSION = 0x10,
                                STATE_BIT = 0x20, INSTANCE = 0x40;
constexpr u32 HAS_STATE = 1u << 0, WAS_SHOWN = 1u << 1;
constexpr u32 STATE_BIT_SHIFT = 5;
constexpr u16 TYPE_ID = 70, KIND_STATE = 108;
constexpr u32 NOT_YET_UPDATED = 1u << 0;  // in the flag word +4
constexpr VOff VT_ROOT_UPDATES = 0x38_vb;
constexpr u32 OCCLUSION_LIMIT = 10;
}  // namespace dmark

// One entry of the screen label list.
namespace slabel {
constexpr Field<float, 0> x;
constexpr Field<float, 4> y;
constexpr Field<float, 12> line;
constexpr Field<u32, 16> colour;
constexpr Field<u32, 20> text;
constexpr u32 size = 24;
constexpr u32 CAPACITY = 128;
static_assert(fields_fit(size, x, y, line, colour, text));
}  // namespace slabel

u32 root(u32 obj) { return obj + dmark::ROOT_AT; }
u32 label_at(u32 i) { return entry::screen_labels + slabel::size * i; }

void label_add(u32 point, u32 colour, u32 text, float line) {
    const u32 n = entry::screen_label_count.get();
    if (n >= slabel::CAPACITY) return;
    const u32 l = label_at(n);
    set(l, slabel::x, rdf(point));
    set(l, slabel::y, rdf(point + 4));
    set(l, slabel::line, line);
    set(l, slabel::colour, colour);
    set(l, slabel::text, text);
    entry::screen_label_count.set(n + 1);
}

// Takes the labels whose text lies in [from, from + bytes) off the list; the others keep their
// order. Used before the marker's memory goes back, so the text pass never reads freed texts.
void labels_forget(u32 from, u32 bytes) {
    const u32 n = std::min(entry::screen_label_count.get(), slabel::CAPACITY);
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 t = get(label_at(i), slabel::text);
        if (t >= from && t - from < bytes) continue;
        if (kept != i)
            for (u32 w = 0; w < slabel::size; w += 4) wr32(label_at(kept) + w, rd32(label_at(i) + w));
        ++kept;
    }
    entry::screen_label_count.set(kept);
}

void set_transform(CpuContext& ctx, u32 obj, u32 position, u32 rotation) {
    for (u32 i = 0; i < 3; ++i) wr32(obj + dmark::position + 4 * i, rd32(position + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(obj + dmark::rotation + 4 * i, rd32(rotation + 4 * i));
    gcall<entry::modelcomp_set_transform>(ctx, obj + dmark::model, position, rotation);
}

void apply_state(CpuContext& ctx, u32 obj, u32 state) {
    gcall<entry::vfpu_block_copy>(ctx, obj + dmark::state, state, dmark::STATE_BYTES);
    // The texts come from the network: each buffer ends in a terminator whatever was sent.
    wr8(obj + dmark::title + dmark::TEXT_BYTES - 1, 0);
    for (u32 k = 0; k < dmark::LINE_COUNT; ++k) wr8(obj + dmark::lines + dmark::TEXT_BYTES * (k + 1) - 1, 0);
    const u32 f = get(obj, dmark::flags);
    if ((f & dmark::INSTANCE) != 0)
        gcall<entry::modelcomp_create_instance>(ctx, obj + dmark::model, get(obj, dmark::model_key), get(obj, dmark::model_word),
                                                entry::real_time.get());
    else gcall<entry::modelcomp_set_key>(ctx, obj + dmark::model, get(obj, dmark::model_key));
    gcall<entry::debug_marker_set_transform>(ctx, obj, obj + dmark::position, obj + dmark::rotation);
    gcall<entry::object_set_state_bit>(ctx, root(obj), (f >> dmark::STATE_BIT_SHIFT) & 1u);
    set(obj, dmark::bits, get(obj, dmark::bits) | dmark::HAS_STATE);
}

void construct(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, root(obj), OBJECT_ID_NONE);
    gcall<entry::placed_object_ctor>(ctx, obj, u32{entry::debug_marker_vtt_sub});
    set(obj, sroot::vtable, u32{entry::debug_marker_vtable});
    set(root(obj), oroot::vtable, u32{entry::debug_marker_vbase_vtable});
    gcall<entry::modelcomp_construct>(ctx, obj + dmark::model);
    set(root(obj), oroot::flags, (get(root(obj), oroot::flags) & ~oroot::TYPE_MASK) | dmark::TYPE_ID);
    set(obj, dmark::bits, 0u);
    entry::screen_label_count.set(0);
    gcall<entry::debug_marker_table_insert>(ctx, entry::debug_marker_table, obj);
    if (gcall_virtual(ctx, root(obj), dmark::VT_ROOT_UPDATES) != 0) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, sroot::flags, get(obj, sroot::flags) | dmark::NOT_YET_UPDATED);
}

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, sroot::vtable, u32{entry::debug_marker_vtable});
    set(root(obj), oroot::vtable, u32{entry::debug_marker_vbase_vtable});
    labels_forget(obj + dmark::state, dmark::STATE_BYTES);
    gcall<entry::debug_marker_table_remove>(ctx, entry::debug_marker_table, obj);
    entry::debug_marker_count.set(entry::debug_marker_count.get() - 1);
    gcall<entry::modelcomp_destroy>(ctx, obj + dmark::model);
    gcall<entry::placed_object_dtor>(ctx, obj, u32{entry::debug_marker_vtt_sub});
    replicated_base_teardown(ctx, root(obj));
}

Vec3 view_position(u32 v) { return Vec3{get(v, rctx::pos_x), get(v, rctx::pos_y), get(v, rctx::pos_z)}; }

// The view-ray test: does the view's depth axis meet the marker's sphere close enough?
bool view_ray_hits(CpuContext& ctx, u32 obj, u32 v) {
    Vec3 axis{rdf(v + rctx::rot(0, 2)), rdf(v + rctx::rot(1, 2)), rdf(v + rctx::rot(2, 2))};
    const float len2 = dot3(axis, axis);
    if (len2 != 0.0f) {
        const float len = std::sqrt(len2);
        axis = Vec3{axis.x / len, axis.y / len, axis.z / len};
    }
    GuestFrame frame(ctx, 32);
    const u32 origin = frame.base(), dir = frame.at(12), dist = frame.at(24);
    vec3_put(origin, view_position(v));
    vec3_put(dir, axis);
    wrf(dist, 0.0f);
    if (gcall<entry::ray_sphere_intersect>(ctx, origin, dir, obj + dmark::position, dist, 0u, get(obj, dmark::radius)) == 0)
        return false;
    return rdf(dist) < entry::debug_marker_ray_limit.get();
}

bool in_range(CpuContext& ctx, u32 obj, u32 v, u32 f) {
    if ((f & dmark::VIEW_RAY) != 0) return view_ray_hits(ctx, obj, v);
    if ((f & dmark::RANGE) != 0) {
        const Vec3 d = vec3_at(obj + dmark::position) - view_position(v);
        const float r = get(obj, dmark::radius);
        return r * r > dot3(d, d);
    }
    return true;
}

bool unoccluded(CpuContext& ctx, u32 obj, u32 v) {
    if (gcall<entry::zoneset_locate_point>(ctx, entry::zone_set, obj + dmark::position, 0u) == 0) return false;
    const Vec3 p = vec3_at(obj + dmark::position), eye = view_position(v);
    Vec3 d{p.x - eye.x, p.y - eye.y - entry::debug_marker_offset.get(), p.z - eye.z};
    float len = 0.0f;
    if (d.x != 0.0f || d.y != 0.0f || d.z != 0.0f) {
        len = std::sqrt(dot3(d, d));
        d = Vec3{d.x / len, d.y / len, d.z / len};
    }
    GuestFrame frame(ctx, query::size + 12);
    const u32 q = frame.base(), dir = frame.at(query::size);
    vec3_put(dir, d);
    gcall<entry::query_init_c>(ctx, q, v + rctx::pos_x.offset, dir, query::NO_OBJECT, 1u, dmark::OCCLUSION_LIMIT, len);
    const u32 r = gcall<entry::raycast_world>(ctx, q);
    return get(r, qresult::world_hit) == 0;
}

// One colour component as a byte-sized integer (not masked: a large value spills over).
i32 component(float c) {
    const float v = c * entry::debug_marker_colour_a.get() * entry::debug_marker_colour_b.get();
    const float bias = entry::debug_marker_offset.get();
    return f32_to_i32(v > 0.0f ? v + bias : v - bias);
}

u32 label_colour(u32 obj) {
    const u32 alpha = entry::debug_marker_colour_b.get() > 0.0f ? 0xFFu : 0xFEu;
    // Unsigned sums wrap as the guest's adds do.
    return guest_sll(alpha, 24) + guest_sll(static_cast<u32>(component(rdf(obj + dmark::colour))), 16) +
           guest_sll(static_cast<u32>(component(rdf(obj + dmark::colour + 4))), 8) +
           static_cast<u32>(component(rdf(obj + dmark::colour + 8)));
}

void update(CpuContext& ctx, u32 obj) {
    const u32 v = entry::view_current.get();
    const u32 f = get(obj, dmark::flags);
    const bool range = in_range(ctx, obj, v, f);
    const bool clear = (f & dmark::OCCLUSION) == 0 || unoccluded(ctx, obj, v);
    const bool shown = range && clear;
    const u32 bits = get(obj, dmark::bits);
    if (shown && (bits & dmark::WAS_SHOWN) == 0) set(obj, dmark::timer, 0.0f);
    if (entry::debug_marker_flag.get() != 0) {
        const float limit = get(obj, dmark::display_time);
        const bool within = limit <= 0.0f || limit > get(obj, dmark::timer);
        bool title = false, lines = false, go = true;
        if ((f & dmark::TITLE_ALWAYS) != 0) title = true;
        else if (!shown) go = false;
        else title = within;
        if (go && shown) {
            set(obj, dmark::timer, get(obj, dmark::timer) + entry::game_delta.get());
            lines = within;
            if (!within && !title) go = false;
        }
        if (go) {
            GuestFrame frame(ctx, 12);
            const u32 p = frame.base();
            const Vec3 at = vec3_at(obj + dmark::position);
            vec3_put(p, Vec3{at.x, at.y - entry::debug_marker_offset.get(), at.z});
            gcall<entry::render_ctx_project_point>(ctx, p, 1u);
            const u32 colour = label_colour(obj);
            const bool in_front = rdf(p + 8) >= 0.0f;
            if (title && in_front)
                gcall<entry::screen_label_add>(ctx, p, colour, obj + dmark::title, entry::debug_marker_title_line.get());
            if (lines && in_front)
                for (u32 k = 0; k < dmark::LINE_COUNT; ++k)
                    gcall<entry::screen_label_add>(ctx, p, colour, obj + dmark::lines + dmark::TEXT_BYTES * k, u32_to_f32(k));
        }
    }
    set(obj, dmark::bits, (get(obj, dmark::bits) & ~dmark::WAS_SHOWN) | (shown ? dmark::WAS_SHOWN : 0u));
}
}  // namespace

// v0 a new, empty debug marker (the creation message's handler then gives it the message).
GUEST_FUNCTION_ENTRY_UNKNOWN(type70_create) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, dmark::size);
    construct(ctx, obj);
    ctx.v0() = obj;
}
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_ctor) { construct(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_dtor_complete) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 object, a1 message; v0 1 for 108. A 108 without a whole state block changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    if (get(m, netmsg::kind) != dmark::KIND_STATE) {
        ctx.v0() = gcall<entry::replicated_dispatch_message>(ctx, root(obj), m);
        return;
    }
    if (netmsg::payload_holds(m, dmark::STATE_BYTES)) gcall<entry::debug_marker_apply_state>(ctx, obj, get(m, netmsg::payload));
    ctx.v0() = 1;
}
// a0 object, a1 state block (452 bytes).
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 position (three floats), a2 rotation (nine floats).
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_set_transform) { set_transform(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
// a0 object: the model is drawn once a state has come, while it is not hidden and the flag is on.
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_draw) {
    const u32 obj = ctx.a0();
    if ((get(obj, dmark::bits) & dmark::HAS_STATE) == 0 || (get(obj, dmark::flags) & dmark::HIDDEN) != 0) return;
    if (entry::debug_marker_flag.get() == 0) return;
    gcall<entry::modelcomp_update>(ctx, obj + dmark::model, 0u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_update) { update(ctx, ctx.a0()); }

// The console flag that shows the markers, registered once.
GUEST_ENTRY_RULE(objects_b_register_console, calls console_has console_add_bool)
GUEST_FUNCTION_ENTRY_UNKNOWN(objects_b_register_console) {
    if (gcall<entry::console_has>(ctx, entry::debug_marker_flag_name) != 0) return;
    gcall<entry::console_add_bool>(ctx, entry::debug_marker_flag_name, entry::debug_marker_flag.addr, 1u, 0u);
}

// a0 screen point (x, y used), a1 colour, a2 text, f12 line offset. A full list drops the label.
GUEST_FUNCTION_ENTRY_UNKNOWN(screen_label_add) { label_add(ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }
// Empties the screen label list.
GUEST_FUNCTION(saved_objects_reset, 0x0888DCE8) { entry::screen_label_count.set(0); }

// The entries the virtual base's table reaches the destructors (slots +0/+4, word 12), the
// handler (slot +12, word 20) and the update (slot +16, word 24) through.
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_dtor_complete_vbase) { vbase_forward<entry::debug_marker_dtor_complete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_dtor_delete_vbase) { vbase_forward<entry::debug_marker_dtor_delete>(ctx, 12); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_handle_message_vbase) { vbase_forward<entry::debug_marker_handle_message>(ctx, 20); }
GUEST_FUNCTION_ENTRY_UNKNOWN(debug_marker_update_vbase) { vbase_forward<entry::debug_marker_update>(ctx, 24); }

GUEST_IMAGE_SLOT(debug_marker_vbase_vtable, 0x00, debug_marker_dtor_complete_vbase)
GUEST_IMAGE_SLOT(debug_marker_vbase_vtable, 0x04, debug_marker_dtor_delete_vbase)
GUEST_IMAGE_SLOT(debug_marker_vbase_vtable, 0x0C, debug_marker_handle_message_vbase)
GUEST_IMAGE_SLOT(debug_marker_vbase_vtable, 0x10, debug_marker_update_vbase)
