// The walker's simulation bodies: the settings of its main body, and one small body per bone
// with a collision box that follows the animated skeleton. Bones are refreshed on a stride that
// spreads them over three frames, and a bone that neither moved nor turned noticeably costs no
// simulation call.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_motion.h"
#include "game/gameobjects/model/bounds_box.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"

using namespace walker;

namespace {
constexpr u32 BONE_BODY_KIND = 3;
constexpr u32 MAIN_WORD392 = 2, MAIN_WORD396 = 6, MAIN_WORD396_V1 = 2;
constexpr u32 BONE_WORD392 = 1, BONE_WORD396 = 25, BONE_WORD396_V1 = 29;
constexpr u32 DRIVE_PROPERTY = 0x8703a534u;
constexpr u32 DRIVE_VALUES[] = {0x042e0af2u, 0x061fbb3bu, 0xe9cc81f1u};
constexpr u32 DRIVE_PLAIN = 1, DRIVE_HEAVY = 3;
constexpr u32 BOX_FLOATS = 6;
// A skeleton whose count from the model file is above this is not given bone bodies.
constexpr i32 MOST_BONES = 4096;

bool variant_one(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, vslot::variant) == 1; }

// Whether the class definition asks for the heavy drive: property 0x8703a534 names one of three
// values.
bool heavy_drive(CpuContext& ctx, u32 self) {
    const u32 def = vehicle_definition(ctx, self);
    if (def == 0) return false;
    GuestFrame frame(ctx, 16);
    for (u32 i = 0; i < 3; ++i) wr32(frame.at(4 * i), 0u);
    if (gcall<entry::table_find>(ctx, def, DRIVE_PROPERTY, frame.base()) == 0) return false;
    const u32 value = rd32(frame.at(4));
    for (const u32 v : DRIVE_VALUES)
        if (value == v) return true;
    return false;
}

void body_reset(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_body_sync>(ctx, self);
    const u32 body = body_of(self);
    if (body == 0) return;
    gcall<entry::simbody_set_flag29>(ctx, body, 1u);
    gcall<entry::simbody_set_word392>(ctx, body, MAIN_WORD392);
    gcall<entry::simbody_set_word396>(ctx, body, MAIN_WORD396);
    if (variant_one(ctx, self)) gcall<entry::simbody_set_word396>(ctx, body, MAIN_WORD396_V1);
    gcall<entry::simbody_set_float256_clamped>(ctx, body, 0.0f);
    gcall<entry::simbody_set_float260_clamped>(ctx, body, entry::walker_body_float260.get());
    if (heavy_drive(ctx, self)) {
        gcall<entry::simbody_set_flag7>(ctx, body, 1u);
        gcall<entry::simbody_set_drive_mode>(ctx, body, DRIVE_HEAVY);
    } else {
        gcall<entry::simbody_set_drive_mode>(ctx, body, DRIVE_PLAIN);
    }
}

// Bone i's world position (and rotation when asked), from the zero vector and the identity.
void bone_pose(CpuContext& ctx, u32 inst, u32 bone, u32 pos_at, u32 rot_at) {
    vec3_put(pos_at, Vec3{0.0f, 0.0f, 0.0f});
    if (rot_at != 0) mat3_put(rot_at, mat3_at(entry::mat3_identity));
    gcall<entry::bone_chain_transform>(ctx, inst, bone, pos_at, rot_at, 1u);
}

void create_bodies(CpuContext& ctx, u32 self, u32 inst, u32 count) {
    set(self, body_count, count);
    const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * count);
    set(self, bodies, array);
    const bool v1 = variant_one(ctx, self);
    const u32 id = controllable::id_of(self);
    GuestFrame frame(ctx, bbox::size + 16);
    const u32 box = frame.at(0), pos = frame.at(bbox::size);
    for (u32 i = 0; i < count; ++i) {
        wr32(array + 4 * i, 0u);
        const u32 extent = gcall<entry::model_bone_box>(ctx, inst, i);
        if (extent == 0) continue;
        const u32 h = gcall<entry::sim_handle_create>(ctx, BONE_BODY_KIND);
        wr32(array + 4 * i, h);
        // The box is a plain record in this frame; it owns nothing, so it needs no teardown.
        gcall<entry::bounds_box_ctor>(ctx, box, extent);
        gcall<entry::simbody_rebuild_shape>(ctx, h, box);
        gcall<entry::simbody_set_word392>(ctx, h, BONE_WORD392);
        gcall<entry::simbody_set_word396>(ctx, h, v1 ? BONE_WORD396_V1 : BONE_WORD396);
        gcall<entry::simbody_set_word364>(ctx, h, id);
        bone_pose(ctx, inst, i, pos, 0u);
        gcall<entry::simbody_set_position_plain>(ctx, h, pos);
    }
    static_assert(BOX_FLOATS * 4 <= bbox::size);
}

bool nearly_same_turn(const Mat3& a, const Mat3& b, float tolerance) {
    for (u32 k = 0; k < 9; ++k)
        if (!(std::fabs(a.m[k] - b.m[k]) < tolerance)) return false;
    return true;
}

void refresh(CpuContext& ctx, u32 self, u32 inst) {
    const u32 array = get(self, bodies), count = get(self, body_count);
    const u32 stride = entry::frame_count.get() % 3u + 1u;
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    for (u32 i = 0; i < count; i += stride) {
        const u32 h = rd32(array + 4 * i);
        if (h == 0) continue;
        const Vec3 at = vec3_at(gcall<entry::simbody_get_position>(ctx, h));
        const Mat3 turn = mat3_at(gcall<entry::simbody_get_rotation>(ctx, h));
        bone_pose(ctx, inst, i, pos, rot);
        const Vec3 d = vec3_at(pos) - at;
        const float d2 = dot3(d, d);
        if (d2 > entry::walker_bone_far_sq.get()) {
            gcall<entry::simbody_set_position_plain>(ctx, h, pos);
        } else if (d2 > entry::walker_bone_near_sq.get() ||
                   !nearly_same_turn(mat3_at(rot), turn, entry::walker_bone_turn_tolerance.get())) {
            gcall<entry::simbody_set_position>(ctx, h, pos);
        } else {
            continue;  // close enough: no call at all
        }
        gcall<entry::simbody_set_rotation>(ctx, h, rot);
    }
}

void bone_bodies_update(CpuContext& ctx, u32 self) {
    const u32 inst = instance_of(self);
    const u32 skeleton = inst != 0 ? get(inst, minst::def) : 0u;
    if (skeleton == 0) return;
    if (get(self, bodies) == 0) {
        // The bone count comes from the model file: a negative or oversized count makes no bodies.
        const i32 n = get(skeleton, mdef::bone_count);
        if (n <= 0 || n > MOST_BONES) return;
        create_bodies(ctx, self, inst, static_cast<u32>(n));
    }
    refresh(ctx, self, inst);
}
}  // namespace

// a0 walker: the vehicle's body settings, then the walker's own on its main body.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_body_reset) { body_reset(ctx, ctx.a0()); }

// a0 walker: the bone bodies are made once a skeleton is there, then follow their bones.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_bone_bodies_update) { bone_bodies_update(ctx, ctx.a0()); }
