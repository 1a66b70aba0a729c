// The sending side of a light (type 9): its own part with range, colour, intensity, the six
// parameters and the glow, held by a static, disabled body; construction into the table of live
// light bodies, the three destructors, the versioned save record, the state message with its
// snapshot of the body, the state schema, and the file's statics.
#include "game/gameobjects/common/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/lights.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/gameobjects/simulation/entries.h"

namespace {
namespace lbody {
constexpr Field<u32, 0> vtable;
constexpr Field<float, 4> range;
constexpr u32 COLOUR = 8;  // three floats
constexpr Field<float, 20> intensity;
constexpr u32 PARAMS = 24;  // six floats
constexpr Field<float, 48> glow_size;
constexpr Field<u32, 52> glow_key;
constexpr Field<u32, 56> flags;
constexpr u32 size = 60;
static_assert(fields_fit(size, vtable, range, intensity, glow_size, glow_key, flags));
constexpr u32 HOLDER_BACK = 12, SIM_BACK = 16;
constexpr Flavour OBJECT = Flavour::vbase20;
// The complete object's parts and the offsets of their words in its table of tables.
constexpr u32 HOLDER_AT = 60, SIM_AT = 68, OBJECT_AT = 148;
constexpr u32 VTT_HOLDER = 16, VTT_SIM = 28;
constexpr u32 VERSION = 5, OLD_VERSION = 4;
constexpr u32 FLAG_BITS_V4 = 0x7u, FLAG_BITS_V5 = 0xFu;
constexpr u32 STATE_FIELDS = 27;
}  // namespace lbody

// The simulation object's words the light reads or sets.
namespace lsim {
[[maybe_unused]] constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> body;
constexpr Field<u32, 8> flags;
constexpr Field<u32, 12> model_key_b;
constexpr Field<u32, 16> model_key_a;
constexpr Field<u32, 20> model_word;
constexpr Field<u32, 28> model_word_b;
constexpr Field<u32, 32> anim_start;
constexpr Field<u32, 36> anim_time;
constexpr Field<float, 40> level;
constexpr Field<u32, 52> attach_id;
constexpr Field<u32, 56> attach_key;
constexpr Field<u16, 64> rate;
constexpr Field<u8, 66> selector;
constexpr Field<u32, 68> state;
constexpr u32 BODY_DISABLED = 1u << 2;
constexpr VOff POSITION = 0x14_vb, ORIENTATION = 0x18_vb;
}  // namespace lsim

constexpr u32 KIND_STATE = 108;
constexpr u32 ROUTE_OTHERS = 2;

u32 vbase(u32 part, u32 back) { return part + rd32(rd32(part) - back); }
u32 holder_of(u32 part) { return vbase(part, lbody::HOLDER_BACK); }
u32 sim_of(u32 part) { return vbase(part, lbody::SIM_BACK); }
u32 object_of(u32 part) { return object_root_of(part, lbody::OBJECT); }

void install_tables(u32 part, u32 vtt) {
    wr32(part, vtt_table(vtt, 0));
    wr32(holder_of(part), vtt_table(vtt, 1));
    wr32(sim_of(part), vtt_table(vtt, 2));
    wr32(object_of(part), vtt_table(vtt, 3));
}

void construct(CpuContext& ctx, u32 part, u32 vtt) {
    install_tables(part, vtt);
    set(part, lbody::range, entry::light_body_initial_range.get());
    for (u32 i = 0; i < 3; ++i) wrf(part + lbody::COLOUR + 4 * i, entry::light_body_initial_colour.get());
    set(part, lbody::intensity, entry::light_body_initial_intensity.get());
    for (u32 i = 0; i < lpay::PARAM_WORDS; ++i) wrf(part + lbody::PARAMS + 4 * i, 0.0f);
    set(part, lbody::glow_size, entry::light_body_initial_glow.get());
    set(part, lbody::glow_key, 0u);
    set(part, lbody::flags, 0u);
    const u32 obj = object_of(part), sim = sim_of(part);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | lrep::TYPE);
    set(sim, lsim::state, get(sim, lsim::state) | 1u);
    set(sim, lsim::level, entry::light_body_initial_intensity.get());
    id_table_insert(ctx, entry::light_body_table, part, lbody::OBJECT);
    gcall<entry::motion_holder_set_motion_type>(ctx, holder_of(part), 0u, 1u);
    if (const u32 body = get(sim, lsim::body)) gcall<entry::simbody_set_disabled>(ctx, body, 1u);
}

void destroy_complete(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::light_body_vtt;
    wr32(o, entry::light_body_vtable);
    wr32(o + lbody::HOLDER_AT, entry::light_body_holder_vtable);
    wr32(o + lbody::SIM_AT, entry::light_body_sim_vtable);
    wr32(o + lbody::OBJECT_AT, entry::light_body_object_vtable);
    gcall<entry::light_body_table_remove>(ctx, entry::light_body_table, o);
    gcall<entry::motion_holder_base_dtor>(ctx, o + lbody::HOLDER_AT, vtt + lbody::VTT_HOLDER);
    gcall<entry::sim_object_dtor>(ctx, o + lbody::SIM_AT, vtt + lbody::VTT_SIM);
    gcall<entry::object_dtor>(ctx, o + lbody::OBJECT_AT);
}

void write(CpuContext& ctx, u32 part, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, lbody::VERSION);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(part + lbody::COLOUR + 4 * i));
    gcall<entry::stream_write_f32>(ctx, s, get(part, lbody::range));
    gcall<entry::stream_write_f32>(ctx, s, get(part, lbody::intensity));
    gcall<entry::stream_write_f32_array_b>(ctx, s, part + lbody::PARAMS);
    gcall<entry::stream_write_f32>(ctx, s, get(part, lbody::glow_size));
    gcall<entry::stream_write_u32>(ctx, s, get(part, lbody::glow_key));
    gcall<entry::stream_write_u32>(ctx, s, get(part, lbody::flags));
}

// The record after the version word, in stream order.
namespace lrec {
constexpr u32 COLOUR = 0;
constexpr Field<float, 12> range;
constexpr Field<float, 16> intensity;
constexpr u32 PARAMS = 20;
constexpr Field<float, 44> glow_size;
constexpr Field<u32, 48> glow_key;
constexpr Field<u32, 52> flags;
constexpr u32 size = 56;
static_assert(fields_fit(size, range, intensity, glow_size, glow_key, flags));
}  // namespace lrec

void read(CpuContext& ctx, u32 part, u32 s) {
    GuestFrame frame(ctx, 4 + lrec::size);
    const u32 version_at = frame.at(0), rec = frame.at(4);
    wr32(version_at, 0);
    gcall<entry::stream_read_u32>(ctx, s, version_at);
    const u32 version = rd32(version_at);
    // A version this class does not know leaves every field as it is.
    if (version == lbody::OLD_VERSION || version == lbody::VERSION) {
        guest_fill(rec, 0, lrec::size);
        for (u32 i = 0; i < 3; ++i) gcall<entry::stream_read_u32>(ctx, s, rec + lrec::COLOUR + 4 * i);
        gcall<entry::stream_read_u32>(ctx, s, lrec::range.at(rec));
        gcall<entry::stream_read_u32>(ctx, s, lrec::intensity.at(rec));
        gcall<entry::stream_read_word_loop>(ctx, s, rec + lrec::PARAMS);
        gcall<entry::stream_read_u32>(ctx, s, lrec::glow_size.at(rec));
        gcall<entry::stream_read_u32>(ctx, s, lrec::glow_key.at(rec));
        gcall<entry::stream_read_u32>(ctx, s, lrec::flags.at(rec));
        for (u32 i = 0; i < 3; ++i) wr32(part + lbody::COLOUR + 4 * i, rd32(rec + lrec::COLOUR + 4 * i));
        set(part, lbody::range, get(rec, lrec::range));
        set(part, lbody::intensity, get(rec, lrec::intensity));
        for (u32 i = 0; i < lpay::PARAM_WORDS; ++i) wr32(part + lbody::PARAMS + 4 * i, rd32(rec + lrec::PARAMS + 4 * i));
        set(part, lbody::glow_size, get(rec, lrec::glow_size));
        set(part, lbody::glow_key, get(rec, lrec::glow_key));
        const u32 mask = version == lbody::VERSION ? lbody::FLAG_BITS_V5 : lbody::FLAG_BITS_V4;
        set(part, lbody::flags, (get(part, lbody::flags) & ~mask) | (get(rec, lrec::flags) & mask));
    }
    const u32 sim = sim_of(part);
    const bool no_model = get(sim, lsim::model_key_a) == 0 && get(sim, lsim::model_key_b) == 0;
    const u32 f = get(sim, lsim::flags);
    gcall<entry::sim_object_set_flags>(ctx, sim, no_model ? f | lsim::BODY_DISABLED : f & ~lsim::BODY_DISABLED);
}

}  // namespace

// The snapshot record of a body-owning object: orientation and position of its simulation
// object, then that object's level, model, animation, flag and attachment words.
void body_state_fill(CpuContext& ctx, u32 payload, u32 sim) {
    gcall<entry::quat_from_matrix>(ctx, payload + mostate::rotation, gcall_virtual(ctx, sim, lsim::ORIENTATION));
    const u32 pos = gcall_virtual(ctx, sim, lsim::POSITION);
    for (u32 i = 0; i < 3; ++i) wr32(payload + mostate::position + 4 * i, rd32(pos + 4 * i));
    set(payload, mostate::level, get(sim, lsim::level));
    const u32 key_a = get(sim, lsim::model_key_a);
    set(payload, mostate::model_key, key_a != 0 ? key_a : get(sim, lsim::model_key_b));
    const u32 word = get(sim, lsim::model_word);
    set(payload, mostate::anim_key, word);
    set(payload, mostate::anim_param, (i32)(word != 0 ? get(sim, lsim::model_word_b) : 0u));
    wr32(mostate::anim_start.at(payload), get(sim, lsim::anim_start));
    wr32(mostate::anim_time.at(payload), get(sim, lsim::anim_time));
    set(payload, mostate::flags, get(sim, lsim::flags));
    set(payload, mostate::attach_id, (i32)get(sim, lsim::attach_id));
    set(payload, mostate::attach_key, get(sim, lsim::attach_key));
    set(payload, mostate::rate, (i16)get(sim, lsim::rate));
    set(payload, mostate::selector, get(sim, lsim::selector));
}

// The light's own fields of the state payload; of the last word only bits 0 to 3 change.
void light_body_fill_light(u32 payload, u32 part) {
    set(payload, lpay::range, get(part, lbody::range));
    for (u32 i = 0; i < 3; ++i) wr32(payload + lpay::COLOUR + 4 * i, rd32(part + lbody::COLOUR + 4 * i));
    set(payload, lpay::intensity, get(part, lbody::intensity));
    for (u32 i = 0; i < lpay::PARAM_WORDS; ++i) wr32(payload + lpay::PARAMS + 4 * i, rd32(part + lbody::PARAMS + 4 * i));
    set(payload, lpay::glow_size, get(part, lbody::glow_size));
    set(payload, lpay::glow_key, get(part, lbody::glow_key));
    const u32 own = lbody::FLAG_BITS_V5;
    set(payload, lpay::flags, (get(payload, lpay::flags) & ~own) | (get(part, lbody::flags) & own));
}

// The common descriptors, then the light's: five floats, the six parameters, the glow value,
// the glow key and the flag byte.
void light_body_add_fields(CpuContext& ctx, u32 s) {
    constexpr u32 K_BYTE = 1, K_U32 = 5, K_F32 = 6;
    auto add = [&](u32 kind, u32 off, u32 bits, u32 count) { gcall<entry::netschema_add>(ctx, s, 0u, kind, off, bits, count, 1u, 0.0f); };
    gcall<entry::netschema_add_common_fields>(ctx, s);
    for (u32 off = lpay::range.offset; off <= lpay::intensity.offset; off += 4) add(K_F32, off, 32, 1);
    add(K_F32, lpay::PARAMS, 32, lpay::PARAM_WORDS);
    add(K_F32, lpay::glow_size.offset, 32, 1);
    add(K_U32, lpay::glow_key.offset, 32, 1);
    add(K_BYTE, lpay::flags.offset, 8, 1);
}

// a0 = light part, a1 = its four-word construction table.
GUEST_REGION(light_body_base_ctor, 0x0887CB04, 0x0887CC8C, 0x0887CCBC, 0x0887CD20) {
    using L = light_body_base_ctor_label;
    switch (const L at = GUEST_LABEL(light_body_base_ctor)) {
    case L::at_0887CB04:
        construct(ctx, ctx.a0(), ctx.a1());
        break;
    // The table insertion, the motion-type step and the body switch: where the part is held
    // there is not known.
    case L::at_0887CC8C:
    case L::at_0887CCBC:
    case L::at_0887CD20:
        label_fatal(ctx, at);
    }
}

// a0 = light part, a1 = its four-word construction table.
GUEST_FUNCTION(light_body_base_dtor, 0x0887CD68) {
    install_tables(ctx.a0(), ctx.a1());
    gcall<entry::light_body_table_remove>(ctx, entry::light_body_table, ctx.a0());
}

GUEST_FUNCTION(light_body_dtor, 0x0887CDD4) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION(light_body_delete, 0x0887CE78) {
    const u32 o = ctx.a0();
    destroy_complete(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = light part, a1 = stream.
GUEST_FUNCTION(light_body_write, 0x0887CF2C) { write(ctx, ctx.a0(), ctx.a1()); }

// a0 = light part, a1 = stream.
GUEST_REGION(light_body_read, 0x0887D03C, 0x0887D078) {
    using L = light_body_read_label;
    switch (const L at = GUEST_LABEL(light_body_read)) {
    case L::at_0887D03C:
        read(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0887D078:  // after the version: where it and the part are held is not known
        label_fatal(ctx, at);
    }
}

// a0 = light part, a1 = save slot (the word holding the write or read address).
GUEST_FUNCTION(light_body_save, 0x0887CFD0) {
    const u32 part = ctx.a0();
    light_slot_stream(ctx, ctx.a1(), false, [&](u32 s) { gcall<entry::light_body_write>(ctx, part, s); });
}
GUEST_FUNCTION(light_body_load, 0x0887D1E4) {
    const u32 part = ctx.a0();
    light_slot_stream(ctx, ctx.a1(), true, [&](u32 s) { gcall<entry::light_body_read>(ctx, part, s); });
}

// a0 = light part: its state to the other machines.
GUEST_FUNCTION(light_body_send_state, 0x0887D254) {
    const u32 part = ctx.a0(), obj = object_of(part);
    object_message_send(ctx, KIND_STATE, lpay::size, get(obj, oroot::flags) & oroot::TYPE_MASK, obj, ROUTE_OTHERS, [&](u32 m, u32 p) {
        gcall<entry::light_body_fill_state>(ctx, p, part);
        if (get(p, mostate::level) == 0.0f) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}

// a0 = payload, a1 = light part.
GUEST_FUNCTION(light_body_fill_state, 0x0887D2F4) {
    const u32 p = ctx.a0(), part = ctx.a1();
    const u32 h = holder_of(part);
    body_state_fill(ctx, p, vbase(h, lbody::HOLDER_BACK));
    light_body_fill_light(p, part);
}

// a0 = schema.
GUEST_FUNCTION(light_body_schema_add_fields, 0x0887D524) { light_body_add_fields(ctx, ctx.a0()); }

// a0 = message kind, a1 = type id.
GUEST_FUNCTION(light_body_schema_create, 0x0887D4BC) {
    const u32 kind = ctx.a0() & 0xFFFFu, type = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, type, lbody::STATE_FIELDS, lpay::size);
    gcall<entry::light_body_schema_add_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
}

// The file's colour copies and the table of live light bodies.
GUEST_STATIC_INIT(light_body_file_statics, 0x0887D698, 0x0887D850, 0x0887D870, 0x0887D7DC, 0x0887D814) {
    if (construct) {
        store_scaled_colours(entry::light_body_colours, entry::light_body_colour_scale);
        gcall<entry::light_body_table_init>(ctx, entry::light_body_table, 2);
    } else {
        id_table_destroy(ctx, entry::light_body_table);
    }
}
