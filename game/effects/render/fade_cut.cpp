// Fade cut: a network message covers the screen with a colour, the target object jumps to a new
// place and orientation while the screen is covered, then the cover lifts again. A small mode
// machine (idle, covering, cut, uncovering) runs once per frame; a requested mode takes over at
// the next frame and restarts the timer. The same file sets an object's transform by id from a
// position and a quaternion, and copies one object's transform onto another.
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/render/shapes.h"

namespace {
constexpr i32 MODE_IDLE = 0, MODE_COVER = 1, MODE_CUT = 2, MODE_UNCOVER = 3, NO_REQUEST = 4;
constexpr u16 FADECUT_MESSAGE = 149;
constexpr u32 NO_TARGET = OBJECT_ID_NONE;
constexpr VOff VT_MODEL_SET_TRANSFORM = 0x28_vb;
constexpr VOff VT_SIM_SET_TRANSFORM = 0x34_vb;

namespace payload {
constexpr Field<u32, 0> flags;
constexpr Field<float, 4> pos;
constexpr Field<float, 16> quat;
constexpr Field<float, 32> duration;
constexpr Field<float, 36> extra;
constexpr Field<u32, 40> colour;
constexpr u32 size = 44;
constexpr u32 HAS_TRANSFORM = 1;
static_assert(fields_fit(size, flags, pos, quat, duration, extra, colour));
}  // namespace payload

// Objects whose place and orientation can be copied: position +60, quaternion +72.
namespace posed {
constexpr u32 position = 60;
constexpr u32 quaternion = 72;
}  // namespace posed

bool request(i32 mode) {
    if (mode == entry::fadecut_mode.get()) return false;
    entry::fadecut_requested.set(mode);
    return true;
}

bool is_zero(float v) { return v == 0.0f; }  // +0 and -0 alike

u32 find_object(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::shared); }

void set_transform_plain(CpuContext& ctx, u32 id, u32 pos, u32 q) {
    const u32 obj = find_object(entry::fx_model_objects, id);
    if (obj == 0) return;
    GuestFrame frame(ctx, 48);
    const u32 m = frame.at(0);
    quat_matrix_put(m, quat_at(q));
    gcall_virtual(ctx, obj, VT_MODEL_SET_TRANSFORM, pos, m);
}

void set_transform_hooked(CpuContext& ctx, u32 id, u32 pos, u32 q) {
    if (const u32 hook = entry::fx_level_hook_word.get()) {
        if (gcall_addr(ctx, hook, id, pos, q) != 0) return;
    }
    if (id == NO_TARGET) return;
    const u32 obj = find_object(entry::object_list, id);
    if (obj == 0) return;
    GuestFrame frame(ctx, 48);
    const u32 m = frame.at(0);
    quat_matrix_put(m, quat_at(q));
    gcall_virtual(ctx, obj, VT_SIM_SET_TRANSFORM, pos, m, 1u);
}

void apply_transform(CpuContext& ctx) {
    const u32 id = (u32)entry::fadecut_target.get();
    if (entry::net_host_handler.get() != 0) set_transform_hooked(ctx, id, entry::fadecut_position, entry::fadecut_quat);
    else set_transform_plain(ctx, id, entry::fadecut_position, entry::fadecut_quat);
    request(entry::fadecut_duration.get() > 0.0f ? MODE_UNCOVER : MODE_IDLE);
}

void receive(u32 p) {
    if (entry::fadecut_mode.get() != MODE_IDLE) return;
    const u32 colour = get(p, payload::colour);
    entry::fadecut_cover.set(colour);
    if (colour != 0) {
        entry::fadecut_duration.set(get(p, payload::duration));
        entry::fadecut_extra.set(get(p, payload::extra));
    } else {
        entry::fadecut_duration.set(0.0f);
        entry::fadecut_extra.set(0.0f);
    }
    if ((get(p, payload::flags) & payload::HAS_TRANSFORM) != 0) {
        for (u32 i = 0; i < 12; i += 4) wr32(entry::fadecut_position + i, rd32(payload::pos.at(p) + i));
        for (u32 i = 0; i < 16; i += 4) wr32(entry::fadecut_quat + i, rd32(payload::quat.at(p) + i));
    }
    request(is_zero(entry::fadecut_duration.get()) ? MODE_CUT : MODE_COVER);
}

bool finite_run(u32 at, u32 count) {
    for (u32 i = 0; i < count; ++i)
        if (!std::isfinite(rdf(at + 4 * i))) return false;
    return true;
}

// A message comes from a peer: it must carry a whole payload, and the values that the cut would
// take must be finite numbers.
bool payload_acceptable(u32 msg, u32 p) {
    if (get(msg, netmsg::size) < payload::size) return false;
    const bool colour = get(p, payload::colour) != 0;
    if (colour && !std::isfinite(get(p, payload::duration))) return false;
    if ((get(p, payload::flags) & payload::HAS_TRANSFORM) != 0)
        return finite_run(payload::pos.at(p), 3) && finite_run(payload::quat.at(p), 4);
    return true;
}

i32 to_byte(float v) {
    const float x = v * entry::fadecut_to_byte.get();
    const float half = entry::fadecut_round_half.get();
    return f32_to_i32(x > 0.0f ? x + half : x - half);
}

void write_colour(float alpha) {
    const u32 cover = entry::fadecut_cover.get();
    const float c = entry::fadecut_channel_scale.get();
    const i32 a = to_byte(alpha);
    const i32 r = to_byte(u32_to_f32((cover >> 16) & 0xFFu) * c);
    const i32 g = to_byte(u32_to_f32((cover >> 8) & 0xFFu) * c);
    const i32 b = to_byte(u32_to_f32(cover & 0xFFu) * c);
    // The four terms are added without masking, as the game does.
    const i32 sum = guest_add_i32(guest_add_i32(guest_mul_i32(a, 1 << 24), guest_mul_i32(r, 1 << 16)),
                                  guest_add_i32(guest_mul_i32(g, 1 << 8), b));
    entry::fadecut_colour.set((u32)sum);
}

void update(CpuContext& ctx) {
    const i32 wanted = entry::fadecut_requested.get();
    if (wanted == NO_REQUEST) {
        entry::fadecut_timer.set(entry::fadecut_timer.get() + entry::game_delta.get());
    } else {
        entry::fadecut_mode.set(wanted);
        entry::fadecut_requested.set(NO_REQUEST);
        entry::fadecut_timer.set(0.0f);
    }
    const float timer = entry::fadecut_timer.get(), duration = entry::fadecut_duration.get();
    const float full = entry::fadecut_full.get();
    float alpha = 0.0f;
    switch (entry::fadecut_mode.get()) {
    case MODE_IDLE:
        break;
    case MODE_COVER:
        if (timer < duration) {
            alpha = timer / duration;
        } else {
            request(MODE_CUT);
            alpha = full;
        }
        break;
    case MODE_CUT:
        apply_transform(ctx);
        // This request replaces the one the transform step made.
        request(is_zero(entry::fadecut_duration.get()) ? MODE_IDLE : MODE_UNCOVER);
        alpha = full;
        break;
    case MODE_UNCOVER:
        if (timer < duration) {
            alpha = full - timer / duration;
        } else {
            request(MODE_IDLE);
            alpha = 0.0f;
        }
        break;
    default:
        return;  // an unknown mode leaves the output colour as it is
    }
    write_colour(alpha);
}
}  // namespace

GUEST_FUNCTION(fadecut_init, 0x0892E290) {
    entry::fadecut_requested.set(NO_REQUEST);
    entry::fadecut_colour.set(0xFF000000u);
    entry::fadecut_target.set((i32)NO_TARGET);
    entry::fadecut_mode.set(MODE_IDLE);
    entry::fadecut_timer.set(0.0f);
}

GUEST_FUNCTION(fadecut_shutdown, 0x0892E2C8) {}

// a0 = network message; v0 = 1 when it is a fade-cut message. A message whose payload is short
// or carries non-finite values is taken as handled and dropped.
GUEST_REGION(fadecut_on_message, 0x0892E650, 0x0892E668) {
    switch (GUEST_LABEL(fadecut_on_message)) {
    // An inner label: what the registers hold there is not known, so entering it is fatal.
    case fadecut_on_message_label::at_0892E668:
        region_label_fatal(ctx, entry::fadecut_on_message, entry);
    case fadecut_on_message_label::at_0892E650: {
        const u32 msg = ctx.a0();
        if (get(msg, netmsg::kind) != FADECUT_MESSAGE) {
            ctx.v0() = 0;
            break;
        }
        if (const u32 p = get(msg, netmsg::payload)) {
            if (payload_acceptable(msg, p)) receive(p);
            else log_printf("fadecut_on_message: payload refused (short or not finite)");
        }
        ctx.v0() = 1;
        break;
    }
    }
}

// a0 = payload; ignored unless the cut is idle.
GUEST_REGION(fadecut_receive, 0x0892E154, 0x0892E18C) {
    switch (GUEST_LABEL(fadecut_receive)) {
    // An inner label: what the registers hold there is not known, so entering it is fatal.
    case fadecut_receive_label::at_0892E18C:
        region_label_fatal(ctx, entry::fadecut_receive, entry);
    case fadecut_receive_label::at_0892E154:
        receive(ctx.a0());
        break;
    }
}

GUEST_REGION(fadecut_update, 0x0892E3A8, 0x0892E3D4, 0x0892E464, 0x0892E468, 0x0892E498, 0x0892E49C, 0x0892E4C8, 0x0892E4F8, 0x0892E52C, 0x0892E560) {
    switch (GUEST_LABEL(fadecut_update)) {
    // Where the branches on the mode and the colour rounding meet again: the values the frame step has
    // computed by then are in registers not known here, so entering one is fatal (running the whole
    // step again would advance the cut twice).
    case fadecut_update_label::at_0892E3D4:
    case fadecut_update_label::at_0892E464:
    case fadecut_update_label::at_0892E468:
    case fadecut_update_label::at_0892E498:
    case fadecut_update_label::at_0892E49C:
    case fadecut_update_label::at_0892E4C8:
    case fadecut_update_label::at_0892E4F8:
    case fadecut_update_label::at_0892E52C:
    case fadecut_update_label::at_0892E560:
        region_label_fatal(ctx, entry::fadecut_update, entry);
    case fadecut_update_label::at_0892E3A8:
        update(ctx);
        break;
    }
}

GUEST_REGION(fadecut_apply_transform, 0x0892E220, 0x0892E250) {
    switch (GUEST_LABEL(fadecut_apply_transform)) {
    // An inner label: what the registers hold there is not known, so entering it is fatal.
    case fadecut_apply_transform_label::at_0892E250:
        region_label_fatal(ctx, entry::fadecut_apply_transform, entry);
    case fadecut_apply_transform_label::at_0892E220:
        apply_transform(ctx);
        break;
    }
}

// a0 = mode; v0 = 1 when it was requested, 0 when it is already the current mode.
GUEST_FUNCTION(fadecut_request, 0x0892DE84) { ctx.v0() = request((i32)ctx.a0()) ? 1u : 0u; }

// a0 = selector, a1 = id: only selector 0 sets the target.
GUEST_FUNCTION(fadecut_set_target, 0x0892E2D0) {
    if (ctx.a0() == 0) entry::fadecut_target.set((i32)ctx.a1());
}

// a0 = id, a1 = position (three floats), a2 = quaternion (x, y, z, w).
GUEST_REGION(object_set_transform_by_id, 0x0892DEA8, 0x0892DF24) {
    switch (GUEST_LABEL(object_set_transform_by_id)) {
    // An inner label: what the registers hold there is not known, so entering it is fatal.
    case object_set_transform_by_id_label::at_0892DF24:
        region_label_fatal(ctx, entry::object_set_transform_by_id, entry);
    case object_set_transform_by_id_label::at_0892DEA8:
        set_transform_plain(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    }
}

GUEST_REGION(object_set_transform_by_id_hooked, 0x0892DFD8, 0x0892E008, 0x0892E074) {
    switch (GUEST_LABEL(object_set_transform_by_id_hooked)) {
    // Inner labels: what the registers hold there is not known, so entering one is fatal.
    case object_set_transform_by_id_hooked_label::at_0892E008:
    case object_set_transform_by_id_hooked_label::at_0892E074:
        region_label_fatal(ctx, entry::object_set_transform_by_id_hooked, entry);
    case object_set_transform_by_id_hooked_label::at_0892DFD8:
        set_transform_hooked(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    }
}

// a0 = target id, a1 = source id: the source's place and orientation go onto the target.
GUEST_REGION(object_copy_transform, 0x0892E2E4, 0x0892E350) {
    switch (GUEST_LABEL(object_copy_transform)) {
    // An inner label: what the registers hold there is not known, so entering it is fatal.
    case object_copy_transform_label::at_0892E350:
        region_label_fatal(ctx, entry::object_copy_transform, entry);
    case object_copy_transform_label::at_0892E2E4: {
        const u32 target = ctx.a0(), source = ctx.a1();
        if (source == NO_TARGET) break;
        const u32 obj = find_object(entry::fx_pose_objects, source);
        if (obj == 0) break;
        GuestFrame frame(ctx, 16);
        const u32 q = frame.at(0);
        for (u32 i = 0; i < 16; i += 4) wr32(q + i, rd32(obj + posed::quaternion + i));
        set_transform_hooked(ctx, target, obj + posed::position, q);
        break;
    }
    }
}

namespace {
void store_colour(u32 at, float r, float g, float b, float a, float k) {
    set(at, rgbaf::r, r * k);
    set(at, rgbaf::g, g * k);
    set(at, rgbaf::b, b * k);
    set(at, rgbaf::a, a * k);
}
}  // namespace

// a0 = construct flag, a1 = priority: (1, 0xFFFF) stores three colours nothing reads. The game
// also runs an empty constructor on the target word here, which has nothing to do.
GUEST_FUNCTION(colour_constants_static_init, 0x0892E694) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFFu) return;
    const float k = entry::fadecut_colour_scale.get();
    const u32 c = entry::fadecut_colour_consts;
    store_colour(c, 80.0f, 108.0f, 179.0f, 255.0f, k);
    store_colour(c + 16, 179.0f, 47.0f, 47.0f, 255.0f, k);
    store_colour(c + 32, 255.0f, 255.0f, 255.0f, 255.0f, k);
}

GUEST_FUNCTION(colour_constants_static_init_ctor, 0x0892E76C) { gcall<entry::colour_constants_static_init>(ctx, 1u, 0xFFFFu); }
