// The display copies of networked body-owning objects: the copy base that applies the sender's
// state messages to its model, the sound-cue copy of type 23 with its two cues, and the
// one-word part that switches the transform node's mode.
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 KIND_STATE = 108, KIND_CREATE = 109;
// A part with the model object and the replicated object as virtual bases finds them through
// the words 12 and 16 bytes before its table's address point.
constexpr u32 MODEL_BACK = 12, REPLICATED_BACK = 16;
constexpr u32 STATE_REPLICA_TYPE = 7;

u32 vbase(u32 part, u32 back) { return part + rd32(rd32(part) - back); }
u32 model_base(u32 part) { return vbase(part, MODEL_BACK); }
u32 replicated_base(u32 part) { return vbase(part, REPLICATED_BACK); }

void set_type(u32 root, u32 type) { set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | type); }

// Stores a three-word sub-table: the part's own table, then its two virtual bases' tables.
void store_part_tables(u32 part, u32 vtt) {
    wr32(part, vtt_table(vtt, 0));
    set(model_base(part), mobj::vtable, vtt_table(vtt, 1));
    set(replicated_base(part), oroot::vtable, vtt_table(vtt, 2));
}

float message_time(u32 m) { return u2f(get(m, netmsg::time)); }

void apply_snapshot(CpuContext& ctx, u32 part, u32 payload, float time) {
    gcall<entry::model_object_apply_state>(ctx, model_base(part), payload, 1u, time);
}

// ---- the sound-cue copy ---------------------------------------------------------------------
namespace cue {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> cue0;
constexpr Field<u32, 8> cue1;
constexpr Field<float, 12> level;
constexpr u32 model_at = 16;
constexpr u32 replicated_at = 284;
constexpr u32 size = 320;
static_assert(fields_fit(model_at, vtable, cue0, cue1, level));
static_assert(replicated_at == model_at + mobj::size);
constexpr u32 VTT_REPLICA = 16, VTT_MODEL = 28;
constexpr u32 TYPE = 23;
// The payload after the snapshot record.
constexpr Field<float, 68> p_level;
constexpr Field<u32, 72> p_flags;
constexpr Field<u32, 76> p_cue0;
constexpr Field<u32, 80> p_cue1;
constexpr u32 STATE_SIZE = 76, CREATE_SIZE = 84;
constexpr u32 PLAY_CUE1 = 1u << 1;
// The class's own slots: the factory hands the create message to +8, the handler hands a
// create payload (and the time) to +16.
constexpr VOff TAKE_CREATE_MESSAGE = 0x08_vb;
constexpr VOff APPLY_CREATE = 0x10_vb;
}  // namespace cue

void cue_construct(CpuContext& ctx, u32 o) {
    gcall<entry::replicated_base_ctor>(ctx, o + cue::replicated_at, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, o + cue::model_at, entry::sound_cue_replica_vtt + cue::VTT_MODEL);
    store_part_tables(o, entry::sound_cue_replica_vtt + cue::VTT_REPLICA);
    set_type(replicated_base(o), STATE_REPLICA_TYPE);
    set(o, cue::vtable, entry::sound_cue_replica_vtable);
    set(o + cue::model_at, mobj::vtable, entry::sound_cue_replica_model_vtable);
    set(o + cue::replicated_at, oroot::vtable, entry::sound_cue_replica_replicated_vtable);
    set(o, cue::cue0, 0u);
    set(o, cue::cue1, 0u);
    set_type(o + cue::replicated_at, cue::TYPE);
    set(o, cue::level, entry::sound_cue_initial_level.get());
}

void cue_destroy(CpuContext& ctx, u32 o) {
    set(o, cue::vtable, entry::sound_cue_replica_vtable);
    set(o + cue::model_at, mobj::vtable, entry::sound_cue_replica_model_vtable);
    set(o + cue::replicated_at, oroot::vtable, entry::sound_cue_replica_replicated_vtable);
    store_part_tables(o, entry::sound_cue_replica_vtt + cue::VTT_REPLICA);
    gcall<entry::model_object_dtor>(ctx, o + cue::model_at, entry::sound_cue_replica_vtt + cue::VTT_MODEL);
    replicated_base_teardown(ctx, o + cue::replicated_at);
}

void play_cue(CpuContext& ctx, u32 o, u32 i) {
    const u32 id = i == 0 ? get(o, cue::cue0) : get(o, cue::cue1);
    if (id == 0) return;
    const u32 pos = gcall_virtual(ctx, o + cue::model_at, mobj::vslot::position);
    const float a = entry::sound_cue_param_a.get(), b = entry::sound_cue_param_b.get();
    gcall<entry::sound_play_at>(ctx, id, pos, a, a, b, b);
}

void apply_create(CpuContext& ctx, u32 o, u32 p, float time) {
    set(o, cue::cue0, get(p, cue::p_cue0));
    set(o, cue::cue1, get(p, cue::p_cue1));
    set(o, cue::level, get(p, cue::p_level));
    apply_snapshot(ctx, o, p, time);
}

u32 cue_handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (m == 0) return 0;
    const u32 kind = get(m, netmsg::kind);
    if (kind == KIND_STATE) {
        if (!netmsg::payload_holds(m, cue::STATE_SIZE)) return 1;
        const u32 p = get(m, netmsg::payload);
        const float level = get(p, cue::p_level);
        if (get(o, cue::level) > level) play_cue(ctx, o, 0);
        set(o, cue::level, level);
        if ((get(p, cue::p_flags) & cue::PLAY_CUE1) != 0) play_cue(ctx, o, 1);
        apply_snapshot(ctx, o, p, message_time(m));
        return 1;
    }
    if (kind == KIND_CREATE) {
        if (netmsg::payload_holds(m, cue::CREATE_SIZE))
            gcall_virtual(ctx, o, cue::APPLY_CREATE, get(m, netmsg::payload), message_time(m));
        return 1;
    }
    return 0;
}
}  // namespace

// a0 = part, a1 = its three words of the caller's table of tables.
GUEST_FUNCTION(state_replica_base_ctor, 0x0887ABD8) {
    const u32 part = ctx.a0();
    store_part_tables(part, ctx.a1());
    set_type(replicated_base(part), STATE_REPLICA_TYPE);
}

// a0 = part, a1 = message. v0 = 1 for a state message.
GUEST_REGION(state_replica_handle_message, 0x0887AC1C, 0x0887AC3C) {
    using L = state_replica_handle_message_label;
    switch (GUEST_LABEL(state_replica_handle_message)) {
    case L::at_0887AC1C: {
        const u32 part = ctx.a0(), m = ctx.a1();
        u32 handled = 0;
        if (m != 0 && get(m, netmsg::kind) == KIND_STATE) {
            if (netmsg::payload_holds(m, mostate_size)) apply_snapshot(ctx, part, get(m, netmsg::payload), message_time(m));
            handled = 1;
        }
        ctx.v0() = handled;
        break;
    }
    case L::at_0887AC3C:  // the epilogue: v0 holds the answer
        break;
    }
}

GUEST_FUNCTION(state_replica_nop, 0x0887AC6C) {}

// a0 = part, a1 = its three words of the caller's table of tables.
GUEST_FUNCTION(transform_mode_mixin_base_ctor, 0x0887AE34) {
    const u32 part = ctx.a0();
    store_part_tables(part, ctx.a1());
    gcall<entry::placed_object_set_node_mode>(ctx, model_base(part), 2u);
}

// The part takes no message: the derived handler goes on to its other bases.
GUEST_FUNCTION(transform_mode_mixin_handle_message, 0x0887AE8C) { ctx.v0() = 0; }

// a0 = create message or 0.
GUEST_REGION(sound_cue_replica_create, 0x0887B23C, 0x0887B27C) {
    using L = sound_cue_replica_create_label;
    switch (GUEST_LABEL(sound_cue_replica_create)) {
    case L::at_0887B23C: {
        const u32 m = ctx.a0();
        if (m == 0) break;
        const u32 o = gcall<entry::cxx_operator_new>(ctx, cue::size);
        cue_construct(ctx, o);
        gcall_virtual(ctx, o, cue::TAKE_CREATE_MESSAGE, m);
        break;
    }
    case L::at_0887B27C:
        break;
    }
}

GUEST_FUNCTION(sound_cue_replica_ctor, 0x0887AF74) { cue_construct(ctx, ctx.a0()); }
GUEST_FUNCTION(sound_cue_replica_dtor, 0x0887B020) { cue_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(sound_cue_replica_delete, 0x0887B0BC) {
    const u32 o = ctx.a0();
    cue_destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = object, a1 = message. v0 = 1 for the state and create messages, else 0.
GUEST_REGION(sound_cue_replica_handle_message, 0x0887B160, 0x0887B198, 0x0887B1E4, 0x0887B1FC) {
    using L = sound_cue_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(sound_cue_replica_handle_message)) {
    case L::at_0887B160:
        ctx.v0() = cue_handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // The kind branches: where the object and the message are kept is not known.
    case L::at_0887B198:
    case L::at_0887B1E4:
    case L::at_0887B1FC:
        label_fatal(ctx, at);
    }
}

// The cue's positional sound is the image's own routine: the play makes two calls, the model's
// position query and then the sound.
GUEST_ENTRY_RULE(sound_play_at, call sound_cue_replica_play_cue 2, call sound_cue_replica_play_cue -1)

// a0 = object, a1 = cue index 0 or 1.
GUEST_REGION(sound_cue_replica_play_cue, 0x0887B2A4, 0x0887B2C8) {
    using L = sound_cue_replica_play_cue_label;
    switch (GUEST_LABEL(sound_cue_replica_play_cue)) {
    case L::at_0887B2A4: play_cue(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_0887B2C8: break;
    }
}

// a0 = object, a1 = create payload, f12 = message time.
GUEST_FUNCTION(sound_cue_replica_apply_create, 0x0887B31C) { apply_create(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// The statics of the copy base's file and of the file after it, of the transform-mode part's
// file and of the sound-cue copy's file: their colour copies.
GUEST_STATIC_INIT(state_replica_file_init, 0x0887AC74, 0x0887AD34, -) {
    if (construct) store_scaled_colours(entry::state_replica_colours, entry::state_replica_colour_scale);
}
GUEST_STATIC_INIT(state_replica_next_file_init, 0x0887AD54, 0x0887AE14, -) {
    if (construct) store_scaled_colours(entry::state_replica_next_colours, entry::state_replica_next_colour_scale);
}
GUEST_STATIC_INIT(transform_mode_file_init, 0x0887AE94, 0x0887AF54, -) {
    if (construct) store_scaled_colours(entry::transform_mode_colours, entry::transform_mode_colour_scale);
}
GUEST_STATIC_INIT(sound_cue_replica_file_init, 0x0887B374, 0x0887B434, -) {
    if (construct) store_scaled_colours(entry::sound_cue_replica_colours, entry::sound_cue_replica_colour_scale);
}
