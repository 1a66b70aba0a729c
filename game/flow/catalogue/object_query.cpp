// A ray or segment query against the simulation world, then offered to every listed object
// that takes part in queries; each such object may refine the kept copy of the result.
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/level.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"

namespace {
constexpr u32 QUERY_FLAGS = 28;
constexpr u32 QUERY_TAKES_PART = 0x2;
constexpr u32 QUERY_EXCLUDED = 0x1000;
constexpr u32 MODEL_FLAGS = 80;  // in the object's second virtual base
constexpr u32 MODEL_BIT9 = 0x200;
constexpr u32 VBASE_BACK_MODEL = 12;
constexpr VOff VT_QUERY_PARTICIPATES = 0x38_vb;  // on the first virtual base
constexpr VOff VT_QUERY_TEST = 0xD4_vb;

// Field by field, as the kept copy never takes the two padding bytes of the result.
void copy_result(u32 from, u32 to) {
    set(to, qresult::distance, get(from, qresult::distance));
    set(to, qresult::object_id, get(from, qresult::object_id));
    set(to, qresult::object_word_a, get(from, qresult::object_word_a));
    set(to, qresult::object_word_b, get(from, qresult::object_word_b));
    set(to, qresult::surface_attr, get(from, qresult::surface_attr));
    set(to, qresult::surface_id, get(from, qresult::surface_id));
    for (u32 i = 0; i < 3; ++i) wr32(to + qresult::normal + 4 * i, rd32(from + qresult::normal + 4 * i));
    set(to, qresult::world_hit, get(from, qresult::world_hit));
    set(to, qresult::object_byte, get(from, qresult::object_byte));
    set(to, qresult::primitive_key, get(from, qresult::primitive_key));
}

void offer_to_object(CpuContext& ctx, u32 obj, u32 query, u32 result) {
    if (gcall_virtual(ctx, level::vbase_of(obj, level::VBASE_BACK_ENTITY), VT_QUERY_PARTICIPATES) == 0) return;
    const u32 flags = rd32(obj + QUERY_FLAGS);
    if ((flags & QUERY_TAKES_PART) == 0 || (flags & QUERY_EXCLUDED) != 0) return;
    const u32 body = gcall<entry::world_object_body_handle>(ctx, obj);
    if (body == 0 || gcall<entry::simbody_is_disabled>(ctx, body) != 0) return;
    const u32 model = level::vbase_of(obj, VBASE_BACK_MODEL);
    const bool bit9 = (rd32(model + MODEL_FLAGS) & MODEL_BIT9) != 0;
    if (bit9) gcall<entry::placed_object_set_hide9>(ctx, model, 0u);
    gcall_virtual(ctx, obj, VT_QUERY_TEST, query, result);
    if (bit9) gcall<entry::placed_object_set_hide9>(ctx, model, 1u);
}
}  // namespace

// a0 = query; v0 = the kept copy of the result.
GUEST_REGION(object_query_run, 0x089EA32C, 0x089EA468, 0x089EA4B8, 0x089EA4D8, 0x089EA4E0, 0x089EA578, 0x089EA5E8) {
    switch (const object_query_run_label at = GUEST_LABEL(object_query_run)) {
    case object_query_run_label::at_089EA32C:
        break;
    case object_query_run_label::at_089EA468:
    case object_query_run_label::at_089EA4B8:
    case object_query_run_label::at_089EA4D8:
    case object_query_run_label::at_089EA4E0:
    case object_query_run_label::at_089EA578:
    case object_query_run_label::at_089EA5E8:
        label_fatal(ctx, at);
    }
    const u32 query = ctx.a0();
    const u32 result = entry::query_result_copy;
    copy_result(gcall<entry::raycast_world>(ctx, query), result);
    level::id_table_walk(ctx, entry::query_object_table, true, level::VBASE_BACK_ENTITY, [&](u32 obj) {
        offer_to_object(ctx, obj, query, result);
        return false;
    });
    ctx.v0() = result;
}

// Only (1, 0xFFFF) would act, and the kept result has nothing to build.
GUEST_FUNCTION(query_static_init, 0x089EA62C) {}
GUEST_FUNCTION(query_static_init_entry, 0x089EA704) { guest_static_wrapper(ctx, &query_static_init, 1u); }
