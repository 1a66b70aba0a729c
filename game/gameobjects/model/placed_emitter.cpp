// PlacedEmitter (type 33): the level-placed emitter object with its start stamp, its link keys,
// its stream record and its raw state copy; and the two files next to it that only keep colours.
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/math/transform.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/gameobjects/model/emitters.h"
#include "game/resources/anim/entries.h"

namespace {
// Byte offsets into the object's vtable. placed_emitter_create calls the first right after
// construct, and save asks the second whether the age of the effect is to be kept.
constexpr VOff VT_INIT_FROM_RECORD = 0x2C_vb;
constexpr VOff VT_KEEPS_ELAPSED = 0x3C_vb;
constexpr u32 KIND_APPLY = 2, KIND_START = 3, KIND_STOP = 4;
constexpr u32 FORWARD_ROUTE = 2;

// The parameter block lies inside the object, so this is plain address arithmetic. The block is
// built and torn down with the object, by construct and destruct.
u32 params(u32 obj) { return obj + pemit::params; }
// The object stores only the clock value at its start, so its age needs no update per frame. With
// a start of 12.0 and a clock of 15.5 the age is 3.5. load does the reverse and sets the start to
// the clock minus the saved age.
float elapsed(u32 obj) { return entry::game_time.get() - get(obj, pemit::start_time); }


void copy3(u32 dst, u32 src) {
    for (u32 off = 0; off < 12; off += 4) wr32(dst + off, rd32(src + off));
}

// The order matters: the vtable is set after the base constructor has run, so later virtual calls
// reach this class, and the table insertion comes last, when the parameters, type id and start
// stamp are in place.
void construct(CpuContext& ctx, u32 obj, u32 id) {
    gcall<entry::object_base_ctor>(ctx, obj, id);
    copy3(obj + pemit::position, entry::vec3_zero);
    for (u32 off = 0; off < 36; off += 4) wr32(obj + pemit::rotation + off, rd32(entry::mat3_identity + off));
    set(obj, oroot::vtable, entry::placed_emitter_vtable);
    gcall<entry::emitter_params_ctor>(ctx, params(obj));
    set(obj, oroot::type_id, remit::TYPE_ID);

    set(obj, pemit::start_time, 0.0f);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
    gcall<entry::placed_emitter_table_insert>(ctx, entry::placed_emitter_table, obj);
}

// Undoes construct in reverse: out of the table first, then the parameters, then the base. The
// memory itself is not freed here; placed_emitter_delete does that afterwards.
void destruct(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::placed_emitter_vtable);
    gcall<entry::placed_emitter_table_remove>(ctx, entry::placed_emitter_table, obj);
    gcall<entry::emitter_params_dtor>(ctx, params(obj));
    gcall<entry::object_dtor>(ctx, obj);
}

// Kinds 3 and 4 go on to route 2 (3 after stamping the start); kind 2 is applied here.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    // Without a message there is no kind to read, so the base handler gets the 0 and decides the
    // answer.
    if (m == 0) return gcall<entry::object_handle_base_message>(ctx, obj, 0u);
    const u32 kind = get(m, netmsg::kind);
    // This kind ends here with the answer 1 and does not reach the base handler, unlike the other
    // kinds.
    if (kind == KIND_APPLY) {
        gcall<entry::object_msg2_apply_and_post>(ctx, obj);
        return 1;
    }
    // A second start message moves the stamp again, so the age restarts from zero. A stop leaves
    // the stamp alone.
    if (kind == KIND_START) set(obj, pemit::start_time, entry::game_time.get());
    if (kind == KIND_START || kind == KIND_STOP)
        gcall<entry::netmsg_clone_send>(ctx, m, FORWARD_ROUTE, get(obj, oroot::id), 1u);
    return gcall<entry::object_handle_base_message>(ctx, obj, m);
}

// Has to agree with write_state, which writes the version, the base part, the fixed block and the
// volume. A field added there must be counted here too.
u32 state_size(CpuContext& ctx, u32 obj) {
    const u32 base = gcall<entry::object_base_saved_size>(ctx, obj);
    const u32 volume = gcall<entry::emit_volume_raw_size>(ctx, params(obj) + eparams::volume);
    return base + volume + pemit::STATE_FIXED;
}

// The slot holds the write address, not the data: if it holds 0x1000, the byte lands at 0x1000 and
// the slot then holds 0x1001. Writing single bytes lets the address have any alignment.
void put_byte(u32 slot, u8 b) {
    const u32 at = rd32(slot);
    wr8(at, b);
    wr32(slot, at + 1);
}

void write_state(CpuContext& ctx, u32 obj, u32 slot) {
    // Lowest byte first: a version of 0x0102 would go out as 02 01 00 00.
    for (u32 i = 0; i < 4; ++i) put_byte(slot, (u8)(pemit::VERSION >> (8 * i)));
    gcall<entry::object_base_write_at>(ctx, obj, slot);
    const u32 p = params(obj);
    // The block is put together in guest memory because the quaternion routines take guest
    // addresses. The extra 16 bytes after it hold the unpacked quaternion and are not written out.
    GuestFrame frame(ctx, eblock::size + 16);
    const u32 b = frame.at(0), q = frame.at(eblock::size);
    copy3(b + eblock::position, obj + pemit::position);
    gcall<entry::quat_from_matrix>(ctx, q, obj + pemit::rotation);
    // Cleared first, so that a bit the packing does not touch is 0 and not a leftover of the
    // stack.
    wr32(eblock::rotation.at(b), 0);
    gcall<entry::quat_pack_10bit>(ctx, eblock::rotation.at(b), q);
    set(b, eblock::effect_key, get(p, eparams::effect_key));
    copy3(b + eblock::vector_a, p + eparams::vector_a);
    copy3(b + eblock::vector_b, p + eparams::vector_b);
    set(b, eblock::elapsed, elapsed(obj));
    wr32(eblock::value_a.at(b), rd32(eparams::value_a.at(p)));
    wr32(eblock::value_b.at(b), rd32(eparams::value_b.at(p)));
    set(b, eblock::flags, get(p, eparams::flags));
    for (u32 i = 0; i < eblock::size; ++i) put_byte(slot, rd8(b + i));
    // The volume goes last, after the fixed block, which is also where load expects it for
    // versions 8 and 9.
    gcall<entry::emit_volume_write_raw>(ctx, p + eparams::volume, slot);
}

// Versions below 8 read nothing more; 10 and above read as 11.
void load(CpuContext& ctx, u32 obj, u32 s) {
    // The first word is scratch for the version; the block of the older versions starts at offset
    // 4.
    GuestFrame frame(ctx, 4 + eblock::size);
    const u32 version = stream_word_in(ctx, s, frame.at(0), 0);
    const u32 p = params(obj);
    // Version 8 has no base part, so its block follows the version word directly.
    if (version >= 9) gcall<entry::object_base_read>(ctx, obj, s);
    if (version >= 10) {
        // Position and rotation are filled in by the parameter loader here, in the same order as
        // save writes them: base, parameters, then the age.
        gcall<entry::emitter_params_load>(ctx, p, s, obj + pemit::position, obj + pemit::rotation);
        GuestFrame value(ctx, 4);
        wrf(value.at(0), 0.0f);
        // The age is a float read as a raw word; rdf below takes the same bits as a float. If
        // nothing is stored in the slot, the 0.0 set above makes the start the current time.
        gcall<entry::stream_read_u32>(ctx, s, value.at(0));
        set(obj, pemit::start_time, entry::game_time.get() - rdf(value.at(0)));
    } else if (version >= 8) {
        const u32 b = frame.at(4);
        // Cleared before the read, so fields that the stream does not fill are 0.
        for (u32 off = 0; off < eblock::size; off += 4) wr32(b + off, 0);
        gcall_virtual(ctx, s, 0x08_vb, eblock::size, b);
        copy3(obj + pemit::position, b + eblock::position);
        // Reverses the packing that write_state does, from one word back to a 3x3 matrix.
        quat_matrix_put(obj + pemit::rotation,
                        quat_unpack_10bit(get(b, eblock::rotation), entry::placed_emitter_unpack_scale.get(),
                                          entry::placed_emitter_unpack_offset.get(), entry::placed_emitter_unpack_unit.get()));
        set(p, eparams::effect_key, get(b, eblock::effect_key));
        copy3(p + eparams::vector_a, b + eblock::vector_a);
        copy3(p + eparams::vector_b, b + eblock::vector_b);
        set(obj, pemit::start_time, entry::game_time.get() - get(b, eblock::elapsed));
        wr32(eparams::value_a.at(p), get(b, eblock::value_a));
        wr32(eparams::value_b.at(p), get(b, eblock::value_b));
        set(p, eparams::flags, get(b, eblock::flags));
        gcall<entry::emit_volume_read>(ctx, p + eparams::volume, s);
    }
    // Up to version 10 the on state is taken from the active flag of the parameters, and the init
    // bit is cleared with it. From version 11 the object flags stay as the base read left them.
    // Version 10 therefore passes through both this step and the newer parameter branch.
    if (version <= 10) {
        const u32 on = (get(p, eparams::flags) & eparams::FLAG_ACTIVE) != 0 ? oroot::STATE_ON : 0u;
        set(obj, oroot::flags, (get(obj, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT)) | on);
    }
}

void save(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, pemit::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::emitter_params_save>(ctx, params(obj), s, obj + pemit::position, obj + pemit::rotation);
    // When the object answers 0, an age of 0.0 is saved and the effect starts afresh on load. With
    // an age of 3.5 kept and a clock of 100 at load, the start becomes 96.5; otherwise it is 100.
    const bool keeps = gcall_virtual(ctx, obj, VT_KEEPS_ELAPSED) != 0;
    gcall<entry::stream_write_f32>(ctx, s, keeps ? elapsed(obj) : 0.0f);
}
}  // namespace

// a0 object id, a1 loader record: v0 what the new object's record initialiser answers.
GUEST_FUNCTION(placed_emitter_create, 0x08874F8C) {
    // Both arguments are taken out of the registers before the first call, since the calls that
    // follow pass their own arguments through them.
    const u32 id = ctx.a0(), record = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, pemit::size);  // never 0
    construct(ctx, obj, id);
    ctx.v0() = gcall_virtual(ctx, obj, VT_INIT_FROM_RECORD, record);
}

// a0 object, a1 object id.
GUEST_FUNCTION(placed_emitter_ctor, 0x08874B40) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 object.
GUEST_FUNCTION(placed_emitter_dtor, 0x08874C20) { destruct(ctx, ctx.a0()); }
GUEST_FUNCTION(placed_emitter_delete, 0x08874C6C) {
    // Kept in a local because the address is still needed for the delete after destruct has made
    // its calls.
    const u32 obj = ctx.a0();
    destruct(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 message or 0: v0 whether it was handled.
GUEST_REGION(placed_emitter_handle_message, 0x08874CC0, 0x08874D04, 0x08874D0C, 0x08874D38) {
    using L = placed_emitter_handle_message_label;
    switch (const L at = GUEST_LABEL(placed_emitter_handle_message)) {
    case L::at_08874CC0:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08874D0C:  // the return: the result is already in v0
        break;
    case L::at_08874D04:
    case L::at_08874D38:  // which registers hold the object and message here is not known
        label_fatal(ctx, at);
    }
}

// a0 object: its links of key 0, and of key 1.
GUEST_FUNCTION(placed_emitter_fire_links0, 0x08874D64) { gcall<entry::object_fire_links>(ctx, ctx.a0(), 0u); }
GUEST_FUNCTION(placed_emitter_fire_links1, 0x08874D80) { gcall<entry::object_fire_links>(ctx, ctx.a0(), 1u); }

// a0 object: v0 the bytes of its raw state copy.
GUEST_FUNCTION(placed_emitter_state_size, 0x08874D9C) { ctx.v0() = state_size(ctx, ctx.a0()); }
// a0 object, a1 save slot (the word holding the write address).
GUEST_FUNCTION(placed_emitter_write_state, 0x08874DE4) { write_state(ctx, ctx.a0(), ctx.a1()); }

// a0 object, a1 stream.
GUEST_REGION(placed_emitter_load, 0x08874FEC, 0x08875020, 0x08875038, 0x088750C0, 0x088750F8, 0x0887511C) {
    using L = placed_emitter_load_label;
    switch (const L at = GUEST_LABEL(placed_emitter_load)) {
    case L::at_08874FEC:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08875020:
    case L::at_08875038:
    case L::at_088750C0:
    case L::at_088750F8:
    case L::at_0887511C:  // inside the version branches: the registers there are not known
        label_fatal(ctx, at);
    }
}

// a0 object, a1 stream.
GUEST_FUNCTION(placed_emitter_save, 0x08875344) { save(ctx, ctx.a0(), ctx.a1()); }

// The colour copies and the table of placed emitters.
GUEST_STATIC_INIT(placed_emitter_static_init, 0x088753D8, 0x08875590, 0x088755B0, 0x0887551C, 0x08875554) {
    if (construct) {
        store_scaled_colours(entry::placed_emitter_colours, entry::placed_emitter_colour_scale);
        // The table must exist before any emitter is constructed, as construct inserts into it.
        // The size is given as an exponent, not as a bucket count.
        gcall<entry::placed_emitter_table_init>(ctx, entry::placed_emitter_table, pemit::TABLE_EXPONENT);
        return;
    }
    // At exit only the table is given back; the colour copies need no undoing.
    id_table_destroy(ctx, entry::placed_emitter_table);
}

// The two neighbouring files that keep only their colour copies (nothing to undo at exit).
GUEST_STATIC_INIT(emitter_next_file_colours, 0x088755D0, 0x08875690, -) {
    if (construct) store_scaled_colours(entry::emitter_next_colours, entry::emitter_next_colour_scale);
}
GUEST_STATIC_INIT(emitter_after_file_colours, 0x088756B0, 0x08875770, -) {
    if (construct) store_scaled_colours(entry::emitter_after_colours, entry::emitter_after_colour_scale);
}
