// The display copy of a dynamic light (type 17): a light copy with flicker, colour and range
// cycles and a followed object, built from the copy base, the light part, the model object and
// the replicated object. Creation from a create message, the constructors and destructors, the
// state and create messages, the on switch and the transform setter, and the file's statics.
#include "game/gameobjects/common/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/gameobjects/model/entries.h"
#include "game/render/lighting/entries.h"
#include "game/replicated/base/entries.h"

namespace {
constexpr u32 KIND_STATE = 108, KIND_CREATE = 109;
constexpr u32 TABLE_EXPONENT = 5;  // 32 buckets
// The complete object's parts and where each finds its words in the table of tables.
constexpr u32 LIGHT_AT = 172, MODEL_AT = 184, REPLICATED_AT = 452, SIZE = 488;
// The parts lie back to back: 172 bytes of own fields, 12 for the light and 268 for the model end
// at 452, which leaves 36 bytes for the replicated part in the 488 allocated.
static_assert(MODEL_AT == LIGHT_AT + lrep::size && REPLICATED_AT == MODEL_AT + mobj::size);
// Byte offsets into the table of tables. Words 0 to 4 are the five that install_five uses, so the
// light's words start at 5 * 4 = 20, and the state base has three words from 36 to 47.
constexpr u32 VTT_LIGHT = 20, VTT_STATE = 36, VTT_MODEL = 48;
constexpr VOff HANDLE_MESSAGE = 0x08_vb;
constexpr u32 MODEL_BACK = 12, REPLICATED_BACK = 16, OTHER_BACK = 36;

// The part's distance is read from the table that word 0 points to at that moment, so o must
// already have a valid table installed.
u32 part_at(u32 o, u32 back) { return o + rd32(rd32(o) - back); }
u32 model_of(u32 o) { return part_at(o, MODEL_BACK); }

void set_type(u32 root) { set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::TYPE_MASK) | dlrep::TYPE); }

void init_fields(u32 o) {
    // Both cycles start in HOLD_B with timer and duration at zero. Offsets 84 and 136 are the
    // second float of the hold b pair in the colour and range times (64 + 20 and 116 + 20), and 24
    // ends the flicker's on pair. The colours, the ranges and the other times get their values in
    // apply_create.
    for (const u32 off : {4u, 8u, 24u, 28u, 32u, 84u, 96u, 100u, 136u}) wrf(o + off, 0.0f);
    set(o, dlrep::colour_state, dlrep::HOLD_B);
    set(o, dlrep::range_state, dlrep::HOLD_B);
    set(o, dlrep::opts, get(o, dlrep::opts) & ~dlrep::OPT_KEEP_MODEL);
}

// The shared parts are built first, then the state base and the light. The final tables go in only
// after these constructors, which are given construction tables for their own stage. The object
// enters the live table last, once its type and fields are set.
void construct_complete(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::dynamic_light_replica_vtt;
    gcall<entry::replicated_base_ctor>(ctx, o + REPLICATED_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, o + MODEL_AT, vtt + VTT_MODEL);
    gcall<entry::state_replica_base_ctor>(ctx, o, vtt + VTT_STATE);
    gcall<entry::light_replica_base_ctor>(ctx, o + LIGHT_AT, vtt + VTT_LIGHT);
    wr32(o, entry::dynamic_light_replica_vtable);
    wr32(o + LIGHT_AT, entry::dynamic_light_replica_light_vtable);
    wr32(o + MODEL_AT, entry::dynamic_light_replica_model_vtable);
    wr32(o + REPLICATED_AT, entry::dynamic_light_replica_replicated_vtable);
    set_type(o + REPLICATED_AT);
    init_fields(o);
    gcall<entry::dynamic_light_replica_table_insert>(ctx, entry::dynamic_light_replica_table, o);
}

// Word 0 must be written first: each later part_at finds its part through the table just
// installed. The order of backs must match words 1 to 4 of the construction table.
void install_five(u32 o, u32 vtt) {
    wr32(o, vtt_table(vtt, 0));
    const u32 backs[4] = {dlrep::LIGHT_BACK, OTHER_BACK, MODEL_BACK, REPLICATED_BACK};
    for (u32 i = 0; i < 4; ++i) wr32(part_at(o, backs[i]), vtt_table(vtt, 1 + i));
}

// Undoes construct_complete in reverse. The final tables are restored and the object leaves the
// live table while its parts are still whole; then the light, the model and the replicated part
// are torn down. The memory is not freed here.
void destroy_complete(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::dynamic_light_replica_vtt;
    wr32(o, entry::dynamic_light_replica_vtable);
    wr32(o + LIGHT_AT, entry::dynamic_light_replica_light_vtable);
    wr32(o + MODEL_AT, entry::dynamic_light_replica_model_vtable);
    wr32(o + REPLICATED_AT, entry::dynamic_light_replica_replicated_vtable);
    gcall<entry::dynamic_light_replica_table_remove>(ctx, entry::dynamic_light_replica_table, o);
    gcall<entry::light_replica_base_dtor>(ctx, o + LIGHT_AT, vtt + VTT_LIGHT);
    // The state base's stage of the teardown: its three tables replace the final ones. Word 0
    // again goes first, because the two lookups after it read their distances from this table.
    wr32(o, rd32(vtt + VTT_STATE));
    wr32(part_at(o, MODEL_BACK), rd32(vtt + VTT_STATE + 4));
    wr32(part_at(o, REPLICATED_BACK), rd32(vtt + VTT_STATE + 8));
    gcall<entry::model_object_dtor>(ctx, o + MODEL_AT, vtt + VTT_MODEL);
    replicated_base_teardown(ctx, o + REPLICATED_AT);
}


u32 set_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }
// One factor for all three components. If intensity times the image's scale gives 0.5, a payload
// red of 0.8 is stored as 0.4.
float colour_scale(u32 p) { return get(p, lpay::intensity) * entry::dynamic_light_colour_scale.get(); }

// A state message may change the record's colour or range only where that cycle is disabled (-1).
// With range_state at HOLD_B (3), as init_fields leaves it, the payload's range is ignored, so a
// running cycle is not overwritten.
void apply_state(CpuContext& ctx, u32 o, u32 p, float time) {
    const bool keep_model = (get(o, dlrep::opts) & dlrep::OPT_KEEP_MODEL) != 0;
    if (!keep_model) gcall<entry::model_object_apply_state>(ctx, model_of(o), p, 1u, time);
    const u32 light = dlrep_light_part(o);
    if (const u32 rec = get(light, lrep::record)) {
        if (get(o, dlrep::range_state) == dlrep::DISABLED) set(rec, light_elem::range, get(p, lpay::range));
        if (get(o, dlrep::colour_state) == dlrep::DISABLED) {
            const float s = colour_scale(p);
            gcall<entry::light_replica_set_colour>(ctx, light, rdf(p + lpay::COLOUR) * s, rdf(p + lpay::COLOUR + 4) * s,
                                                   rdf(p + lpay::COLOUR + 8) * s);
        }
    }
    // This step changes only the option bit, not the record's LIT bit or the glow;
    // dynamic_light_replica_set_on changes all of them. With OPT_KEEP_MODEL set, both the model's
    // state and the switch in the payload are passed over.
    if (!keep_model)
        set(o, dlrep::opts, set_bit(get(o, dlrep::opts), dlrep::OPT_ON, (get(p, lpay::flags) & lpay::SWITCH_ON) != 0));
}

// Loads the cycle parameters and options first, then fills the light record, which depends on the
// options just stored, and finally the glow.
void apply_create(CpuContext& ctx, u32 o, u32 p, float time) {
    gcall<entry::model_object_apply_state>(ctx, model_of(o), p, 1u, time);
    const float s = colour_scale(p);
    for (u32 off = 0; off < 16; off += 4) wr32(o + dlrep::FLICKER + off, rd32(p + dlcreate::FLICKER + off));
    // Colours a and b are adjacent in both layouts, so one loop covers them: i = 3 reads payload
    // offset 152 and writes 52, the start of COLOUR_B. They are stored already scaled by the
    // intensity.
    for (u32 i = 0; i < 6; ++i) wrf(o + dlrep::COLOUR_A + 4 * i, rdf(p + dlcreate::COLOURS + 4 * i) * s);
    for (u32 off = 0; off < 32; off += 4) wr32(o + dlrep::COLOUR_TIMES + off, rd32(p + dlcreate::COLOUR_TIMES + off));
    set(o, dlrep::range_a, get(p, dlcreate::range_a));
    set(o, dlrep::range_b, get(p, dlcreate::range_b));
    // Eight words fill offsets 116 to 147 and stop right before attach_id at 148.
    for (u32 off = 0; off < 32; off += 4) wr32(o + dlrep::RANGE_TIMES + off, rd32(p + dlcreate::RANGE_TIMES + off));
    set(o, dlrep::attach_id, get(p, dlcreate::attach_id));
    for (u32 i = 0; i < 3; ++i) wr32(o + dlrep::OFFSET + 4 * i, rd32(p + dlcreate::OFFSET + 4 * i));
    set(o, dlrep::attach_key, get(p, dlcreate::attach_key));
    set(o, dlrep::opts, (get(o, dlrep::opts) & ~dlrep::OPTS_SENT) | (get(p, dlcreate::opts) & dlrep::OPTS_SENT));
    const u32 light = dlrep_light_part(o);
    // A record already held is reused, so a repeated create message does not take a second one
    // from the pool. If the acquire yields 0, the record is skipped but the options and the glow
    // are still applied.
    if (get(light, lrep::record) == 0) set(light, lrep::record, gcall<entry::handle_pool_acquire>(ctx));
    if (const u32 rec = get(light, lrep::record)) {
        for (u32 i = 0; i < 3; ++i) wr32(rec + 4 * i, rd32(p + mostate::position + 4 * i));
        set(rec, light_elem::range, get(p, lpay::range));
        for (u32 i = 0; i < 3; ++i) wrf(rec + light_elem::red.offset + 4 * i, rdf(p + lpay::COLOUR + 4 * i) * s);
        const u32 pf = get(p, lpay::flags);
        // The flags are gathered in f and stored once at the end, keeping the record's other bits.
        u32 f = set_bit(get(rec, light_elem::flags), lrep::REC_BIT3, (pf & lpay::TO_REC_BIT3) != 0);
        for (u32 i = 0; i < lpay::PARAM_WORDS; ++i) wr32(rec + light_elem::clip_min_x.offset + 4 * i, rd32(p + lpay::PARAMS + 4 * i));
        // The lit state comes from the options word at the end of the create payload, stored in
        // the object above, not from SWITCH_ON in the light's flags as in apply_state.
        f = set_bit(f, lrep::LIT, (get(o, dlrep::opts) & dlrep::OPT_ON) != 0);
        f = set_bit(f, lrep::REC_BIT6, (pf & lpay::TO_REC_BIT6) != 0);
        set(rec, light_elem::flags, f);
    }
    gcall<entry::light_replica_glow_apply>(ctx, light, p);
}

u32 handle_message(CpuContext& ctx, u32 o, u32 m) {
    if (m == 0) return 0;
    const u32 kind = get(m, netmsg::kind);
    const float time = u2f(get(m, netmsg::time));
    if (kind == KIND_STATE) {
        // The size is checked before any field is read. A create payload must hold 260 bytes,
        // since its options word is the last one.
        if (netmsg::payload_holds(m, lpay::size)) apply_state(ctx, o, get(m, netmsg::payload), time);
        return 1;
    }
    if (kind == KIND_CREATE) {
        if (netmsg::payload_holds(m, dlcreate::size)) apply_create(ctx, o, get(m, netmsg::payload), time);
        return 1;
    }
    return 0;
}

// The model takes position and rotation, while the light record and the glow take the position
// alone. Without a record the glow is still moved.
void set_transform(CpuContext& ctx, u32 o, u32 pos, u32 rot) {
    const u32 model = model_of(o);
    gcall_virtual(ctx, model, mobj::vslot::set_transform, pos, rot);
    gcall<entry::modelcomp_set_transform>(ctx, model + mobj::model, pos, rot);
    const u32 light = dlrep_light_part(o);
    if (const u32 rec = get(light, lrep::record))
        for (u32 i = 0; i < 3; ++i) wr32(rec + 4 * i, rd32(pos + 4 * i));
    light_glow_move(ctx, light, pos);
}
}  // namespace

// LIT on the record and HIDDEN on the glow are opposites: lit sets the first and clears the
// second. Record and glow are handled independently, so either may be absent. OPT_ON is not
// touched.
void dynamic_light_replica_light_on(CpuContext& ctx, u32 o, bool lit) {
    const u32 light = dlrep_light_part(o);
    if (const u32 rec = get(light, lrep::record)) set(rec, light_elem::flags, set_bit(get(rec, light_elem::flags), lrep::LIT, lit));
    const i32 glow = get(light, lrep::glow);
    if (glow == fxpool::NO_HANDLE) return;
    // The glow is held by handle, not by address, so it is looked up on each call and a result of
    // 0 is skipped.
    if (const u32 e = gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), glow))
        set(e, sprec::flags, set_bit(get(e, sprec::flags), sprec::HIDDEN, !lit));
}

// a0 = create message or 0.
GUEST_REGION(dynamic_light_replica_create, 0x08876F88, 0x08876FC8) {
    using L = dynamic_light_replica_create_label;
    switch (GUEST_LABEL(dynamic_light_replica_create)) {
    case L::at_08876F88: {
        const u32 m = ctx.a0();
        // Without a message nothing is allocated.
        if (m == 0) break;
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
        // The constructor also enters the object in the live table. It has to run before the
        // virtual call below, which needs the table in word 0.
        gcall<entry::dynamic_light_replica_ctor>(ctx, o);
        gcall_virtual(ctx, o, HANDLE_MESSAGE, m);
        break;
    }
    case L::at_08876FC8:  // the epilogue
        break;
    }
}

GUEST_FUNCTION(dynamic_light_replica_ctor, 0x08875970) { construct_complete(ctx, ctx.a0()); }

// a0 = object, a1 = its five-word construction table.
GUEST_REGION(dynamic_light_replica_base_ctor, 0x08875790, 0x088758D4, 0x0887592C) {
    using L = dynamic_light_replica_base_ctor_label;
    switch (const L at = GUEST_LABEL(dynamic_light_replica_base_ctor)) {
    case L::at_08875790: {
        const u32 o = ctx.a0();
        // The tables come first because set_type finds the replicated part through them. The
        // light, model and replicated parts are not constructed here; construct_complete does that
        // for a complete object.
        install_five(o, ctx.a1());
        set_type(part_at(o, REPLICATED_BACK));
        init_fields(o);
        gcall<entry::dynamic_light_replica_table_insert>(ctx, entry::dynamic_light_replica_table, o);
        break;
    }
    // The node link steps: where the node and the bucket are held is not known.
    case L::at_088758D4:
    case L::at_0887592C:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = its five-word construction table.
GUEST_FUNCTION(dynamic_light_replica_base_dtor, 0x08875A5C) {
    // Only this class's own stage is undone: its tables, then its entry in the live table. The
    // other parts are left to whoever destroys the complete object.
    install_five(ctx.a0(), ctx.a1());
    gcall<entry::dynamic_light_replica_table_remove>(ctx, entry::dynamic_light_replica_table, ctx.a0());
}

GUEST_FUNCTION(dynamic_light_replica_dtor, 0x08875ADC) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION(dynamic_light_replica_delete, 0x08875BBC) {
    // The address is kept in a local, since the guest calls made during destruction may reuse the
    // argument registers before the delete.
    const u32 o = ctx.a0();
    destroy_complete(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = object, a1 = message. v0 = 1 for state and create messages (a short payload changes
// nothing), else 0.
GUEST_REGION(dynamic_light_replica_handle_message, 0x08875CA4, 0x08875CE0, 0x08875EB8, 0x08876000, 0x0887603C, 0x08876060, 0x08876070) {
    using L = dynamic_light_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(dynamic_light_replica_handle_message)) {
    case L::at_08875CA4:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08875CE0:  // the return: v0 holds the answer
        break;
    case L::at_08876000:  // handled: the answer is 1
        ctx.v0() = 1;
        break;
    // The create message's record update and the state message's steps: where the object and
    // the payload are held is not known.
    case L::at_08875EB8:
    case L::at_0887603C:
    case L::at_08876060:
    case L::at_08876070:
        label_fatal(ctx, at);
    }
}

// a0 = object, a1 = lit (byte).
GUEST_FUNCTION(dynamic_light_replica_set_lit, 0x08876F08) { dynamic_light_replica_light_on(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 = object, a1 = on (byte).
GUEST_FUNCTION(dynamic_light_replica_set_on, 0x08876FF0) {
    const u32 o = ctx.a0();
    // Only the low byte counts: 0x100 means off, 0x101 means on.
    const bool on = (ctx.a1() & 0xFFu) != 0;
    set(o, dlrep::opts, set_bit(get(o, dlrep::opts), dlrep::OPT_ON, on));
    gcall<entry::dynamic_light_replica_set_lit>(ctx, o, on ? 1u : 0u);
}

// a0 = object, a1 = position (3 floats), a2 = rotation (9 floats by rows).
GUEST_FUNCTION(dynamic_light_replica_set_transform, 0x0887701C) { set_transform(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

// The file's colour copies and the table of live dynamic light copies.
GUEST_STATIC_INIT(dynamic_light_replica_static_init, 0x08877164, 0x0887731C, 0x0887733C, 0x088772A8, 0x088772E0) {
    // The live table must be set up before the first copy is constructed, because both
    // constructors insert into it. On the way out only the table is destroyed; the colour copies
    // are left as they are.
    if (construct) {
        store_scaled_colours(entry::dynamic_light_replica_colours, entry::dynamic_light_replica_colour_scale);
        gcall<entry::dynamic_light_replica_table_init>(ctx, entry::dynamic_light_replica_table, TABLE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::dynamic_light_replica_table);
    }
}
