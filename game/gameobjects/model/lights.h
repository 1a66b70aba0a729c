// The display copies of networked lights: the light part's own words, the light fields a light
// body's state and create payloads carry after the snapshot record, and the glow entry of the
// effect pool a light mirrors itself into.
#pragma once
#include "game/render/lighting/lighting.h"
#include "game/effects/render/fx_pool.h"
#include "game/gameobjects/model/model_object.h"
#include "game/engine/streams.h"

namespace lrep {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> record;   // a light slot of the handle pool (light_elem), 0 = none
constexpr Field<i32, 8> glow;     // handle of the glow entry in the effect pool, -1 = none
constexpr u32 size = 12;
static_assert(fields_fit(size, vtable, record, glow));
constexpr u32 TYPE = 9;
// The light part finds its model-object base, its id-carrying base and a third sub-object
// through the words this many bytes before its table's address point.
constexpr u32 MODEL_BACK = 12, REPLICATED_BACK = 16, THIRD_BACK = 32;
// A construction table for the part: its own table, then the tables of the three sub-objects
// (the third one, the model object, the replicated object).
constexpr u32 VTT_WORDS = 4;
// Record flag bits the light code sets.
constexpr u32 LIT = 1u << 0, REC_BIT3 = 1u << 3, REC_BIT6 = 1u << 6;
}  // namespace lrep

// The light fields after the snapshot record (mostate) of a light body's state payload.
namespace lpay {
constexpr Field<float, 68> range;
constexpr u32 COLOUR = 72;  // three floats
constexpr Field<float, 84> intensity;
constexpr u32 PARAMS = 88;  // six words, the record's clip box
constexpr u32 PARAM_WORDS = 6;
constexpr Field<float, 112> glow_size;
constexpr Field<u32, 116> glow_key;
constexpr Field<u32, 120> flags;
constexpr u32 size = 124;
static_assert(fields_fit(size, range, intensity, glow_size, glow_key, flags));
constexpr u32 GLOW = 1u << 0, TO_REC_BIT3 = 1u << 1, TO_GLOW_BIT5 = 1u << 2, TO_REC_BIT6 = 1u << 3, SWITCH_ON = 1u << 8;
}  // namespace lpay

// The light part's model-object base.
inline u32 light_model_part(u32 part) { return part + rd32(rd32(part) - lrep::MODEL_BACK); }

// The snapshot record of a body's state from its simulation object `sim`.
void body_state_fill(CpuContext& ctx, u32 payload, u32 sim);
// A light body part's fields of the state payload (bits 0 to 3 of the flag word).
void light_body_fill_light(u32 payload, u32 part);
// The light body's state schema: the common descriptors and the light's.
void light_body_add_fields(CpuContext& ctx, u32 schema);
// Moves the light part's glow entry (when it has one) to the three floats at `pos`; an entry in
// the spatial query is queried again first when the position changes.
void light_glow_move(CpuContext& ctx, u32 part, u32 pos);

// Runs `op` with a cursor stream on the guest stack over the save slot `slot` (a reading one
// for a load): how the light bodies save and load their records.
template <typename Op>
void light_slot_stream(CpuContext& ctx, u32 slot, bool reading, Op&& op) {
    GuestFrame frame(ctx, cursorstream::size);
    const u32 s = frame.base();
    cursor_stream_make(s, slot, reading);
    op(s);
}
