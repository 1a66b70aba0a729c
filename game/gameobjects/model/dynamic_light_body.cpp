// The sending side of a dynamic light (type 17): a light body with the parameters of the
// flicker, colour and range cycles its display copies run, an on switch and a followed object.
// Construction into the table of live dynamic light bodies, the three destructors, the versioned
// save record (followed by the light body's), messages 3, 4 and 112, the following step, the
// state and create messages, the state schema, and the file's statics.
#include "game/gameobjects/common/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/lights.h"

namespace {
namespace dlbody {
constexpr Field<u32, 0> vtable;
constexpr u32 FLICKER = 4;        // two pairs
constexpr u32 COLOUR_A = 20;      // three floats
constexpr u32 COLOUR_B = 32;      // three floats
constexpr u32 COLOUR_TIMES = 44;  // four pairs: two fades, two holds
constexpr Field<float, 76> range_a;
constexpr Field<float, 80> range_b;
constexpr u32 RANGE_TIMES = 84;  // four pairs
constexpr Field<u32, 116> flags;
constexpr Field<u32, 120> target;
constexpr u32 OFFSET = 124;  // three floats
constexpr Field<u32, 136> bone_key;
constexpr u32 size = 140;
static_assert(fields_fit(size, vtable, range_a, range_b, flags, target, bone_key));
// The 28 floats of the cycles, from +4 on: what the save record and the create payload carry.
constexpr u32 CYCLE_FLOATS = 28;
static_assert(FLICKER + 4 * CYCLE_FLOATS == flags.offset);
constexpr u32 RANGE_REPEATS = 1u << 0, COLOUR_REPEATS = 1u << 1, OFFSET_TURNS = 1u << 2, ON = 1u << 3;
constexpr u32 OWN_BITS = 0xFu;
constexpr u32 FIRST_FLAGS = RANGE_REPEATS | COLOUR_REPEATS;
constexpr u32 LIGHT_BACK = 12, HOLDER_BACK = 16, SIM_BACK = 20;
constexpr Flavour OBJECT = Flavour::vbase24;
// The complete object's parts and the offsets of their words in its table of tables.
constexpr u32 LIGHT_AT = 140, HOLDER_AT = 200, SIM_AT = 208, OBJECT_AT = 288;
constexpr u32 VTT_LIGHT = 20, VTT_HOLDER = 36, VTT_SIM = 48;
constexpr u32 VERSION = 4, FLAGS_VERSION = 3;
constexpr u32 STATE_FIELDS = 28;
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
// The operation in the part's own table that message 112 reaches.
constexpr VOff MESSAGE_112_OP = 0x2C_vb;
}  // namespace dlbody

// The simulation object's operations the following uses.
constexpr VOff SIM_POSITION = 0x14_vb, SIM_ORIENTATION = 0x18_vb, SIM_SET_POSITION = 0x2C_vb;
constexpr u32 KIND_ON = 3, KIND_OFF = 4, KIND_112 = 112, KIND_STATE = 108, KIND_CREATE = 109;
constexpr u32 ROUTE_OTHERS = netmsg::ROUTE_OBJECTS;

u32 vbase(u32 part, u32 back) { return part + rd32(rd32(part) - back); }
u32 light_of(u32 part) { return vbase(part, dlbody::LIGHT_BACK); }
u32 sim_of(u32 part) { return vbase(part, dlbody::SIM_BACK); }
u32 object_of(u32 part) { return object_root_of(part, dlbody::OBJECT); }
u32 type_of(u32 part) { return get(object_of(part), oroot::flags) & oroot::TYPE_MASK; }
u32 with_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }

void install_tables(u32 part, u32 vtt) {
    wr32(part, vtt_table(vtt, 0));
    const u32 backs[3] = {dlbody::LIGHT_BACK, dlbody::HOLDER_BACK, dlbody::SIM_BACK};
    for (u32 i = 0; i < 3; ++i) wr32(vbase(part, backs[i]), vtt_table(vtt, 1 + i));
    wr32(object_of(part), vtt_table(vtt, 4));
}

void construct(CpuContext& ctx, u32 part, u32 vtt) {
    install_tables(part, vtt);
    const float p = entry::dynamic_light_body_init_p.get(), q = entry::dynamic_light_body_init_q.get();
    const float r = entry::dynamic_light_body_init_r.get(), s = entry::dynamic_light_body_init_s.get();
    for (u32 i = 0; i < 4; ++i) wrf(part + dlbody::FLICKER + 4 * i, p);
    for (u32 i = 0; i < 3; ++i) {
        wrf(part + dlbody::COLOUR_A + 4 * i, 0.0f);
        wrf(part + dlbody::COLOUR_B + 4 * i, q);
    }
    for (u32 i = 0; i < 8; ++i) {
        wrf(part + dlbody::COLOUR_TIMES + 4 * i, i < 4 ? r : p);
        wrf(part + dlbody::RANGE_TIMES + 4 * i, i < 4 ? r : p);
    }
    set(part, dlbody::range_a, s);
    set(part, dlbody::range_b, s);
    set(part, dlbody::target, OBJECT_ID_NONE);
    for (u32 i = 0; i < 3; ++i) wr32(part + dlbody::OFFSET + 4 * i, rd32(entry::vec3_zero + 4 * i));
    set(part, dlbody::bone_key, 0u);
    const u32 obj = object_of(part);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | dlrep::TYPE);
    set(part, dlbody::flags, dlbody::FIRST_FLAGS | dlbody::OFFSET_TURNS | dlbody::ON);
    id_table_insert(ctx, entry::dynamic_light_body_table, part, dlbody::OBJECT);
}

void destroy_complete(CpuContext& ctx, u32 o) {
    const u32 vtt = entry::dynamic_light_body_vtt;
    wr32(o, entry::dynamic_light_body_vtable);
    wr32(o + dlbody::LIGHT_AT, entry::dynamic_light_body_light_vtable);
    wr32(o + dlbody::HOLDER_AT, entry::dynamic_light_body_holder_vtable);
    wr32(o + dlbody::SIM_AT, entry::dynamic_light_body_sim_vtable);
    wr32(o + dlbody::OBJECT_AT, entry::dynamic_light_body_object_vtable);
    gcall<entry::class_292e0_table_remove>(ctx, entry::dynamic_light_body_table, o);
    gcall<entry::light_body_base_dtor>(ctx, o + dlbody::LIGHT_AT, vtt + dlbody::VTT_LIGHT);
    gcall<entry::motion_holder_base_dtor>(ctx, o + dlbody::HOLDER_AT, vtt + dlbody::VTT_HOLDER);
    gcall<entry::sim_object_dtor>(ctx, o + dlbody::SIM_AT, vtt + dlbody::VTT_SIM);
    gcall<entry::object_dtor>(ctx, o + dlbody::OBJECT_AT);
}

void write(CpuContext& ctx, u32 part, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, dlbody::VERSION);
    for (u32 i = 0; i < dlbody::CYCLE_FLOATS; ++i) gcall<entry::stream_write_f32>(ctx, s, rdf(part + dlbody::FLICKER + 4 * i));
    gcall<entry::stream_write_u32>(ctx, s, get(part, dlbody::flags));
    gcall<entry::stream_write_u32>(ctx, s, get(part, dlbody::target));
    gcall<entry::stream_write_vec3>(ctx, s, part + dlbody::OFFSET);
    gcall<entry::stream_write_u32>(ctx, s, get(part, dlbody::bone_key));
    gcall<entry::light_body_write>(ctx, light_of(part), s);
}

// A colour whose three components are all at most the image's limit is one of an older
// record's dim colours: it is brought up by the image's scale.
void brighten_if_dim(u32 colour) {
    const float limit = entry::dynamic_light_body_dim_limit.get();
    for (u32 i = 0; i < 3; ++i)
        if (!(rdf(colour + 4 * i) <= limit)) return;
    const float k = entry::dynamic_light_body_dim_scale.get();
    for (u32 i = 0; i < 3; ++i) wrf(colour + 4 * i, rdf(colour + 4 * i) * k);
}

void read(CpuContext& ctx, u32 part, u32 s) {
    GuestFrame frame(ctx, 8);
    const u32 version_at = frame.at(0), flags_at = frame.at(4);
    wr32(version_at, 0);
    gcall<entry::stream_read_u32>(ctx, s, version_at);
    // Every version carries the 28 floats; from the flags' version on the flags, target and
    // offset follow, from the bone key's version on the bone key. A version word outside the
    // ones this class writes is read by the same steps (0 as the oldest, a later one as the
    // newest), then the light body's record.
    const u32 version = rd32(version_at);
    for (u32 i = 0; i < dlbody::CYCLE_FLOATS; ++i) gcall<entry::stream_read_u32>(ctx, s, part + dlbody::FLICKER + 4 * i);
    if (version >= dlbody::FLAGS_VERSION) {
        brighten_if_dim(part + dlbody::COLOUR_A);
        brighten_if_dim(part + dlbody::COLOUR_B);
        wr32(flags_at, 0);
        gcall<entry::stream_read_u32>(ctx, s, flags_at);
        set(part, dlbody::flags, (get(part, dlbody::flags) & ~dlbody::OWN_BITS) | (rd32(flags_at) & dlbody::OWN_BITS));
        gcall<entry::stream_read_u32>(ctx, s, dlbody::target.at(part));
        gcall<entry::stream_read_vec3>(ctx, s, part + dlbody::OFFSET);
        if (version >= dlbody::VERSION) gcall<entry::stream_read_u32>(ctx, s, dlbody::bone_key.at(part));
    }
    gcall<entry::light_body_read>(ctx, light_of(part), s);
}

u32 handle_message(CpuContext& ctx, u32 part, u32 m) {
    if (m == 0) return 0;
    switch (get(m, netmsg::kind)) {
    case KIND_ON:
        set(part, dlbody::flags, get(part, dlbody::flags) | dlbody::ON);
        return 1;
    case KIND_OFF:
        set(part, dlbody::flags, get(part, dlbody::flags) & ~dlbody::ON);
        return 1;
    case KIND_112:
        gcall_virtual(ctx, part, dlbody::MESSAGE_112_OP, get(m, netmsg::id), 0u);
        return 1;
    default:
        return 0;
    }
}

void follow_target(CpuContext& ctx, u32 part) {
    const u32 id = get(part, dlbody::target);
    if (id == OBJECT_ID_NONE) return;
    const u32 target = id_table_find(entry::object_list, id, true, Flavour::shared);
    if (target == 0) return;
    GuestFrame frame(ctx, 12);
    const u32 at = frame.base();
    const u32 t = gcall_virtual(ctx, target, SIM_POSITION);
    float tpos[3], off[3];
    for (u32 i = 0; i < 3; ++i) {
        tpos[i] = rdf(t + 4 * i);
        off[i] = rdf(part + dlbody::OFFSET + 4 * i);
    }
    if ((get(part, dlbody::flags) & dlbody::OFFSET_TURNS) != 0) {
        const u32 m = gcall_virtual(ctx, target, SIM_ORIENTATION);
        for (u32 row = 0; row < 3; ++row) {
            const u32 r = m + 12 * row;
            const Vec3 w = vec3_at(r);
            wrf(at + 4 * row, w.x * off[0] + w.y * off[1] + w.z * off[2] + tpos[row]);

        }
    } else {
        for (u32 i = 0; i < 3; ++i) wrf(at + 4 * i, off[i] + tpos[i]);
    }
    gcall_virtual(ctx, sim_of(part), SIM_SET_POSITION, at);
}

// The create payload's last word: the two repeat bits change places, the other two keep theirs.
u32 create_flags(u32 own, u32 before) {
    u32 w = with_bit(before, dlrep::OPT_COLOUR_REPEATS, (own & dlbody::COLOUR_REPEATS) != 0);
    w = with_bit(w, dlrep::OPT_RANGE_REPEATS, (own & dlbody::RANGE_REPEATS) != 0);
    w = with_bit(w, dlrep::OPT_OFFSET_TURNS, (own & dlbody::OFFSET_TURNS) != 0);
    return with_bit(w, dlrep::OPT_ON, (own & dlbody::ON) != 0);
}

// A part of 0 hands the base writer no light rather than an address worked out from word 0.
void fill_create(CpuContext& ctx, u32 p, u32 part) {
    gcall<entry::light_body_fill_state>(ctx, p, part != 0 ? light_of(part) : 0u);
    for (u32 i = 0; i < dlbody::CYCLE_FLOATS; ++i) wr32(p + dlcreate::FLICKER + 4 * i, rd32(part + dlbody::FLICKER + 4 * i));
    set(p, dlcreate::attach_id, get(part, dlbody::target));
    for (u32 i = 0; i < 3; ++i) wr32(p + dlcreate::OFFSET + 4 * i, rd32(part + dlbody::OFFSET + 4 * i));
    set(p, dlcreate::attach_key, get(part, dlbody::bone_key));
    set(p, dlcreate::opts, create_flags(get(part, dlbody::flags), get(p, dlcreate::opts)));
}
static_assert(dlcreate::FLICKER + 4 * dlbody::CYCLE_FLOATS == dlcreate::attach_id.offset);

void send_state(CpuContext& ctx, u32 part) {
    object_message_send(ctx, KIND_STATE, lpay::size, type_of(part), object_of(part), ROUTE_OTHERS, [&](u32 m, u32 p) {
        gcall<entry::light_body_fill_state>(ctx, p, light_of(part));
        set(p, lpay::flags, with_bit(get(p, lpay::flags), lpay::SWITCH_ON, (get(part, dlbody::flags) & dlbody::ON) != 0));
        if (get(p, mostate::level) == 0.0f) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}

void send_create(CpuContext& ctx, u32 part, u32 receiver, bool reliable) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, KIND_CREATE, dlcreate::size, type_of(part), 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) gcall<entry::dynamic_light_body_fill_create>(ctx, p, part);
    set(m, netmsg::route, ROUTE_OTHERS);
    set(m, netmsg::id, get(object_of(part), oroot::id));
    if (reliable) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_send_to>(ctx, m, receiver);
}
}  // namespace

// a0 = dynamic light part, a1 = its five-word construction table.
GUEST_REGION(dynamic_light_body_base_ctor, 0x0887B9CC, 0x0887BBA4, 0x0887BBFC) {
    using L = dynamic_light_body_base_ctor_label;
    switch (const L at = GUEST_LABEL(dynamic_light_body_base_ctor)) {
    case L::at_0887B9CC:
        construct(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the table insertion: where the part and the node are held is not known.
    case L::at_0887BBA4:
    case L::at_0887BBFC:
        label_fatal(ctx, at);
    }
}

// a0 = dynamic light part, a1 = its five-word construction table.
GUEST_FUNCTION(dynamic_light_body_base_dtor, 0x0887BC40) {
    install_tables(ctx.a0(), ctx.a1());
    gcall<entry::class_292e0_table_remove>(ctx, entry::dynamic_light_body_table, ctx.a0());
}

GUEST_FUNCTION(dynamic_light_body_dtor, 0x0887BCC0) { destroy_complete(ctx, ctx.a0()); }
GUEST_FUNCTION(dynamic_light_body_delete, 0x0887BD84) {
    const u32 o = ctx.a0();
    destroy_complete(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}

// a0 = dynamic light part, a1 = stream.
GUEST_FUNCTION(dynamic_light_body_write, 0x0887BE58) { write(ctx, ctx.a0(), ctx.a1()); }

// a0 = dynamic light part, a1 = stream.
GUEST_REGION(dynamic_light_body_read, 0x0887C028, 0x0887C2D4) {
    using L = dynamic_light_body_read_label;
    switch (const L at = GUEST_LABEL(dynamic_light_body_read)) {
    case L::at_0887C028:
        read(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_0887C2D4:  // inside the record: where the version and the part are held is not known
        label_fatal(ctx, at);
    }
}

// a0 = dynamic light part, a1 = save slot (the word holding the write or read address).
GUEST_FUNCTION(dynamic_light_body_save, 0x0887C308) {
    const u32 part = ctx.a0();
    light_slot_stream(ctx, ctx.a1(), false, [&](u32 s) { gcall<entry::dynamic_light_body_write>(ctx, part, s); });
}
GUEST_FUNCTION(dynamic_light_body_load, 0x0887C374) {
    const u32 part = ctx.a0();
    light_slot_stream(ctx, ctx.a1(), true, [&](u32 s) { gcall<entry::dynamic_light_body_read>(ctx, part, s); });
}

// a0 = dynamic light part, a1 = message or 0. v0 = 1 for messages 3, 4 and 112, else 0.
GUEST_REGION(dynamic_light_body_handle_message, 0x0887C3E4, 0x0887C424, 0x0887C43C) {
    using L = dynamic_light_body_handle_message_label;
    switch (const L at = GUEST_LABEL(dynamic_light_body_handle_message)) {
    case L::at_0887C3E4:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the kind switch: where the part and the message are held is not known.
    case L::at_0887C424:
    case L::at_0887C43C:
        label_fatal(ctx, at);
    }
}

// a0 = dynamic light part: its body goes to the followed object's position plus the offset.
GUEST_REGION(dynamic_light_body_follow_target, 0x0887C474, 0x0887C4FC, 0x0887C660) {
    using L = dynamic_light_body_follow_target_label;
    switch (const L at = GUEST_LABEL(dynamic_light_body_follow_target)) {
    case L::at_0887C474:
        follow_target(ctx, ctx.a0());
        break;
    // The table search and the placement: where the target and the part are held is not known.
    case L::at_0887C4FC:
    case L::at_0887C660:
        label_fatal(ctx, at);
    }
}

// a0 = dynamic light part: its body and light state to the other machines.
GUEST_FUNCTION(dynamic_light_body_send_state, 0x0887C6EC) { send_state(ctx, ctx.a0()); }

// a0 = dynamic light part, a1 = receiver id, a2 = reliable (byte).
GUEST_FUNCTION(dynamic_light_body_send_create, 0x0887C7A8) { send_create(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0); }

// a0 = create payload (260 bytes), a1 = dynamic light part.
GUEST_FUNCTION_ENTRY_UNKNOWN(dynamic_light_body_fill_create) { fill_create(ctx, ctx.a0(), ctx.a1()); }

// a0 = schema: the light body's descriptors and the byte of the on switch.
GUEST_FUNCTION(dynamic_light_body_schema_add_fields, 0x0887C8C4) {
    constexpr u32 K_BYTE = 1, ON_BYTE = lpay::flags.offset + 1;
    const u32 s = ctx.a0();
    gcall<entry::light_body_schema_add_fields>(ctx, s);
    gcall<entry::netschema_add>(ctx, s, 0u, K_BYTE, ON_BYTE, 8u, 1u, 1u, 0.0f);
}

// a0 = message kind, a1 = type id.
GUEST_FUNCTION(dynamic_light_body_schema_create, 0x0887C85C) {
    const u32 kind = ctx.a0() & 0xFFFFu, type = ctx.a1() & 0xFFFFu;
    const u32 s = gcall<entry::cxx_operator_new>(ctx, netschema::record_size);
    gcall<entry::netschema_create>(ctx, s, kind, type, dlbody::STATE_FIELDS, lpay::size);
    gcall<entry::dynamic_light_body_schema_add_fields>(ctx, s);
    gcall<entry::netschema_size>(ctx, s);
}

// The file's colour copies and the table of live dynamic light bodies.
GUEST_STATIC_INIT(dynamic_light_body_file_statics, 0x0887C90C, 0x0887CAC4, 0x0887CAE4, 0x0887CA50, 0x0887CA88) {
    if (construct) {
        store_scaled_colours(entry::dynamic_light_body_colours, entry::dynamic_light_body_colour_scale);
        gcall<entry::class_292e0_table_init>(ctx, entry::dynamic_light_body_table, dlbody::TABLE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::dynamic_light_body_table);
    }
}
