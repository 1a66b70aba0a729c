// Aim poses: two aimed model classes bend the pose of their root animation layer towards an aim
// direction by spreading two pairs of aim angles over a list of bones, each bone turned by its
// share, first about the model's up axis, then about the side axis turned by the total turn.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/engine/engine.h"
#include "game/gameplay/entries.h"
#include "game/render/render_context.h"

namespace {
// An aimed model: a model instance followed by its two pairs of aim angles (radians).
namespace aimed {
constexpr Field<float, minst::size> tilt_a;
constexpr Field<float, minst::size + 4> turn_a;
constexpr Field<float, minst::size + 12> tilt_b;
constexpr Field<float, minst::size + 16> turn_b;
}  // namespace aimed
// A bone table entry: the bone and its share of the angle.
namespace aim_entry {
constexpr Field<u32, 0> bone;
constexpr Field<float, 4> weight;
constexpr u32 size = 8;
}  // namespace aim_entry
// The bone tables' records hold this many entries; a table without its end mark ends there.
constexpr u32 AIM_BONE_TABLE_ENTRIES = 16;
constexpr u32 BONE_RECORD = 28;
constexpr u32 BONE_ROTATION = 12;

float vsin(float rad) { return vq::sin_q(rad * vq::TURNS_PER_RADIAN); }
float vcos(float rad) { return vq::cos_q(rad * vq::TURNS_PER_RADIAN); }

// Which pair of angles bone `n` takes: true for the second pair.
using SecondPair = bool (*)(i32 n);

// The bone table and the two constants are the image's: a model without a root layer needs none
// of them, so they are read only past that check.
void aim_pose(u32 model, const ImageData& bone_table, u32 table_entries, const GuestVar<float>& unit,
              const GuestVar<float>& end, SecondPair second) {
    const u32 layer = get(model, minst::root_layer);
    if (layer == 0) return;
    const u32 table = bone_table;
    const float k = unit.get(), end_mark = end.get();
    const u32 bones = get(layer, alayer::pose);
    // The pose holds this many records; a listed bone past them is passed over.
    const u32 count = get(layer, alayer::pose_word) & alayer::POSE_COUNT_MASK;
    const float tilt[2] = {get(model, aimed::tilt_a), get(model, aimed::tilt_b)};
    const float turn[2] = {get(model, aimed::turn_a), get(model, aimed::turn_b)};
    const float total = turn[0] + turn[1];
    const Vec3 tilt_axis{k * vcos(total), 0.0f, -k * vsin(total)};
    const Vec3 turn_axis{0.0f, k, 0.0f};
    for (u32 pass = 0; pass < 2; ++pass) {
        for (u32 i = 0; i < table_entries; ++i) {
            const u32 e = table + aim_entry::size * i;
            const float w = get(e, aim_entry::weight);
            if (w == end_mark) break;
            const u32 n = get(e, aim_entry::bone);
            const u32 pair = second((i32)n) ? 1u : 0u;
            const float angle = w * (pass == 0 ? turn[pair] : tilt[pair]);
            if (angle == 0.0f || n >= count) continue;
            const u32 at = bones + BONE_RECORD * n + BONE_ROTATION;
            const Quat q = quat_at(at);
            Quat acc = quat_conjugate(q);
            for (u32 j = n; j-- > 0;) acc = quat_mul(acc, quat_conjugate(quat_at(bones + BONE_RECORD * j + BONE_ROTATION)));
            const Vec3 a = quat_rotate(acc, pass == 0 ? turn_axis : tilt_axis);
            const float h = angle * vq::INV_PI;
            const float s = vq::sin_q(h), c = vq::cos_q(h);
            quat_put(at, quat_mul(q, Quat{a.x * s, a.y * s, a.z * s, c}));
        }
    }
}

bool bones_one_and_two(i32 n) { return n < 3 && n != 0; }
bool bones_from_five(i32 n) { return n >= 5; }
}  // namespace

// a0 aimed model: bends the pose of its root layer over the first aim bone table.
GUEST_FUNCTION_ENTRY_UNKNOWN(aim_pose_apply) {
    aim_pose(ctx.a0(), entry::aim_bone_table, AIM_BONE_TABLE_ENTRIES, entry::aim_unit_length, entry::aim_table_end_mark,
             bones_one_and_two);
}

// a0 aimed model of the second class: the same over its own table, bones 5 and up taking the
// second pair of angles.
GUEST_FUNCTION_ENTRY_UNKNOWN(aim_pose_apply_b) {
    aim_pose(ctx.a0(), entry::aim_bone_table_b, AIM_BONE_TABLE_ENTRIES, entry::aim_unit_length_b, entry::aim_table_end_mark_b,
             bones_from_five);
}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(aim_pose_statics) {
    if (construct) store_scaled_colours(entry::aim_pose_colours, entry::aim_pose_colour_scale);
}
