// "HMPT" attaches named points to a skeleton (spots on one bone, or on the root, with their own
// offset and rotation); "HSBB" adds an optional box per bone, after which the skeleton's overall
// box is recomputed. Each looks the skeleton up by name and accepts only one such list.
//
// A named point must sit on a bone of the definition or on the root (-1): a chunk with any other
// bone index is refused as a whole and the definition keeps no named points.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Field<i32, 16> hmpt_point_count;
constexpr u32 POINT_FILE_BYTES = 52;   // position, orientation, bone index
constexpr u32 STRING_MIN = 4;

u32 find_definition(CpuContext& ctx, u32 handle) {
    const u32 name = gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
    const u32 registry = anim_registry();
    return registry == 0 ? 0 : gcall<entry::keyed_lookup_word_by_name>(ctx, registry, name);
}
}  // namespace

namespace {
u32 hmpt_chunk_load_body(CpuContext& ctx) {
    const u32 fixed = ctx.a0(), handle = ctx.a1();
    const u32 p = (u32)get(fixed, hmpt_point_count);
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    const u32 def = find_definition(ctx, handle);
    if (def == 0 || get(def, skeldef::point_count) != 0) return 0;
    if (!chunk_room_for(ctx, handle, p, POINT_FILE_BYTES + STRING_MIN)) {
        log_printf("resources: %u named points do not fit their chunk, refused", p);
        return 0;
    }
    const i32 bones = get(def, skeldef::bone_count);
    set(def, skeldef::point_count, (i32)p);
    gcall<entry::array_new_named_points>(ctx, skeldef::points.at(def), p);
    const u32 points = get(def, skeldef::points);
    bool bones_ok = true;
    for (u32 i = 0; points != 0 && i < p; ++i) {
        const u32 pt = points + npoint::size * i;
        gcall<entry::file_read>(ctx, handle, pt + npoint::position, 12u);
        gcall<entry::file_read>(ctx, handle, pt + npoint::orientation, 36u);
        gcall<entry::file_read>(ctx, handle, npoint::bone.at(pt), 4u);
        const u32 name = gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
        anim_name_record_set(ctx, pt + npoint::name, name);
        set(pt, npoint::name_hash, gcall<entry::hash_path>(ctx, name));
        const i32 bone = get(pt, npoint::bone);
        if (bone < -1 || bone >= bones) bones_ok = false;
    }
    if (!bones_ok) {
        // The points stay allocated but unreachable: nothing may use a bone the skeleton lacks.
        log_printf("resources: named point on a bone outside the skeleton, chunk refused");
        set(def, skeldef::point_count, 0);
        set(def, skeldef::points, 0u);
        return 0;
    }
    return 1;
}
}  // namespace

// "HMPT": a0 fixed part, a1 file handle. v0 = 1 when the named points were read.
GUEST_ENTRY_RULE(hmpt_chunk_load, when chunk_dispatch 0x54504D48 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(hmpt_chunk_load) { ctx.v0() = hmpt_chunk_load_body(ctx); }

namespace {
u32 hsbb_chunk_load_body(CpuContext& ctx) {
    const u32 handle = ctx.a1();
    ContextIdScope id(ctx, ANIM_CONTEXT_ID);
    const u32 def = find_definition(ctx, handle);
    if (def == 0 || get(def, skeldef::bone_boxes) != 0) return 0;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    const i32 b = (i32)rd32(frame.at(0));
    if (b != get(def, skeldef::bone_count) || !chunk_room_for(ctx, handle, (u32)b, BONE_BOX_SIZE)) return 0;
    gcall<entry::array_alloc_bone_box>(ctx, skeldef::bone_boxes.at(def), (u32)b);
    if (const u32 boxes = get(def, skeldef::bone_boxes); boxes != 0)
        gcall<entry::file_read>(ctx, handle, boxes, BONE_BOX_SIZE * (u32)b);
    gcall<entry::modeldef_compute_bounds>(ctx, def, 1u);
    return 1;
}
}  // namespace

// "HSBB": a0 fixed part, a1 file handle. v0 = 1 when the bone boxes were read.
GUEST_FUNCTION(hsbb_chunk_load, 0x0883B280) { ctx.v0() = hsbb_chunk_load_body(ctx); }
