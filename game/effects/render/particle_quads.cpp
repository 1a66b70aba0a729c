// The basic particle generator: every particle becomes a camera-facing, rotated, textured quad of
// six strip vertices (the first and last repeated, so that neighbours join by degenerate
// triangles), written once per selected view. Also the texture-frame choice both generators use.
#include "game/effects/entries.h"
#include "game/effects/render/particle_quads.h"
#include "game/resources/util/entries.h"

namespace {
using namespace fxlayer;
constexpr u32 LAYER_VIEW_RELATIVE = 2;  // effect layer whose particles sit relative to the camera

float sample(CpuContext& ctx, u32 table, float t) { return gcall_f<entry::float_table_sample>(ctx, table, t); }

// Frames of a definition that lie inside guest memory (a count from the effect file).
u32 frame_count(u32 def) {
    const u32 n = get(def, pd::frame_count);
    return guest_clip_len(get(def, pd::frames), (u64)n * pd::FRAME_BYTES) / pd::FRAME_BYTES;
}

u32 frame_uv(u32 def, float t) {
    const u32 frames = get(def, pd::frames), n = frame_count(def), flags = get(def, pd::flags);
    if (n == 0) return frames;  // nothing to choose from; callers do not draw such definitions
    u32 index = 0;
    if ((flags & pd::AT_RATE) != 0) {
        const u32 g = (u32)f32_to_i32(get(def, pd::frame_rate) * (get(def, pd::life) * t));
        index = (flags & pd::LOOP) != 0 ? g % n : (g < n - 1 ? g : n - 1);
    } else {
        for (u32 j = n - 1; j >= 1; --j) {
            if (get(frames + pd::FRAME_BYTES * j, pframe::start) <= t) {
                index = j;
                break;
            }
        }
    }
    return frames + pd::FRAME_BYTES * index;
}
}  // namespace

// a0 particle definition, f12 age; v0 the frame record to show.
GUEST_FUNCTION(fxgen_frame_uv, 0x08BC9794) { ctx.v0() = frame_uv(ctx.a0(), ctx.getf(12)); }

// Hands its argument back.
GUEST_FUNCTION(fxgen_identity, 0x08BC97E8) { ctx.v0() = ctx.a0(); }

// a0 view mask, a1 particles, a2 count, a3 particle definition, t0 effect instance or 0. A
// particle that would not fit into the half any more is left out (the driver reserves the room,
// so this only guards direct callers).
GUEST_REGION(fxgen_particles_basic, 0x08956F80, 0x0895700C, 0x08957160) {
    switch (GUEST_LABEL(fxgen_particles_basic)) {
    case fxgen_particles_basic_label::at_08956F80:
        break;
    // Continuation points of the view and particle loops: the loops' indices, the particle in hand
    // and the sampled values are in registers not known here, so entering one is fatal.
    case fxgen_particles_basic_label::at_0895700C:
    case fxgen_particles_basic_label::at_08957160:
        region_label_fatal(ctx, entry::fxgen_particles_basic, entry);
    }
    const u8 mask = (u8)ctx.a0();
    const u32 parts = ctx.a1(), count = ctx.a2(), def = ctx.a3(), inst = ctx.t0();
    if (frame_count(def) == 0) return;
    const u32 live = particles_in_memory(parts, count);
    const float one = entry::fxgen_basic_one.get(), rot = entry::fxgen_basic_rot.get();
    const float scale = entry::fxgen_basic_scale.get(), half = entry::fxgen_basic_half.get();
    const bool relative = inst != 0 && gcall<entry::effect_base_layer>(ctx, inst) == LAYER_VIEW_RELATIVE;
    GuestFrame colour(ctx, rgbaf::size);
    const u32 c = colour.base();
    for_each_view(mask, [&](V3 eye) {
        for (u32 k = 0; k < live && room_for(6); ++k) {
            const u32 p = parts + particle::size * k;
            const float t = get(p, particle::age), r = get(p, particle::random);
            V3 pos = load3(p + particle::position);
            if (relative) pos = pos + eye;
            gcall<entry::vec4_table_sample>(ctx, c, def + pd::COLOUR, t);
            if (const u32 hook = entry::fxgen_colour_hook.get())
                gcall_addr(ctx, hook, inst, def, k, c);
            const float base_size = sample(ctx, def + pd::SIZE, t);
            const float size_var = sample(ctx, def + pd::SIZE_VAR, t);
            const float s = base_size * (one - r * size_var);
            const float theta = 2.0f * rot * (r + sample(ctx, def + pd::ROTATION, t));
            const float q = theta * vq::TURNS_PER_RADIAN;
            const float cs = vq::cos_q(q), sn = vq::sin_q(q);
            const V3 a = s * load3(entry::fxlayer_axis_a), b = s * load3(entry::fxlayer_axis_b);
            const V3 x = cs * a + sn * b, y = cs * b - sn * a;
            const V3 c0 = pos - x - y, c1 = pos + x - y, c2 = pos + x + y, c3 = pos - x + y;
            const u32 f = frame_uv(def, t);
            const float ua = get(f, pframe::u1), va = get(f, pframe::v1), ub = get(f, pframe::u2), vb = get(f, pframe::v2);
            const u32 word =
                pack_colour(get(c, rgbaf::r), get(c, rgbaf::g), get(c, rgbaf::b), get(c, rgbaf::a), one, scale, half);
            const u32 v = vertex_at(entry::fxlayer_write_pos.get());
            put_vertex(v, c0, ua, va, word);
            put_vertex(v + 24, c0, ua, va, word);
            put_vertex(v + 48, c1, ub, va, word);
            put_vertex(v + 72, c3, ua, vb, word);
            put_vertex(v + 96, c2, ub, vb, word);
            put_vertex(v + 120, c2, ub, vb, word);
            advance(6);
        }
        count_stats(count);
    });
}
