// Records of the further small objects: the kinds whose records hold the saved-object part alone,
// and the kinds that add a few fields to the generic, saved-object or body layers. Some of these
// objects hold their id-carrying part as a virtual base; their headers and the fields named for
// that part are the part's, the other fields the object's own.
#include "game/objects/entries.h"
#include "game/engine/streams.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/replicated/destructible/entries.h"
#include "game/sides/entries.h"

namespace {
const MsgObjects TYPE22_OBJECTS{entry::type22_objects_by_id, Flavour::game};
const MsgObjects TYPE803C_OBJECTS{entry::type803c_objects_by_id, Flavour::game};
const MsgObjects TYPE8032_OBJECTS{entry::type8032_objects_by_id, Flavour::game};
// The id-carrying part through the table word at -16.
const MsgObjects TYPE802E_OBJECTS{entry::type802e_objects_by_id, Flavour::id_vbase};
const MsgObjects TYPE800F_OBJECTS{entry::type800f_objects_by_id, Flavour::id_vbase};
const MsgObjects TYPE800E_OBJECTS{entry::type800e_objects_by_id, Flavour::id_vbase};
// The id-carrying part through the table word at -12.
const MsgObjects TYPE801F_OBJECTS{entry::type801f_objects_by_id, Flavour::shared};

u32 with_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }
u32 bit_of(u32 word, u32 bit) { return (word & bit) != 0 ? 1u : 0u; }

namespace obj2b {
constexpr Field<u32, 64> word;
constexpr Field<float, 68> value;
}  // namespace obj2b
namespace obj22 {
constexpr Field<u32, 96> flags;
constexpr u32 FLAG = 1u << 0;
}  // namespace obj22
namespace obj803c {
constexpr Field<u32, 132> word132;
constexpr Field<u32, 136> word136;
constexpr u32 SIZE = 144;
}  // namespace obj803c
namespace obj8032 {
constexpr Field<u32, 72> word;
constexpr Field<u32, 76> flags;
constexpr u32 FLAG0 = 1u << 0;
constexpr u32 FLAG1 = 1u << 1;
constexpr u32 SIZE = 92;
}  // namespace obj8032
// Fields of the id-carrying part of a type-0x802e object.
namespace part802e {
constexpr Field<u32, 84> flags;
constexpr Field<u32, 108> word;
constexpr u32 FLAG6 = 1u << 6;
constexpr u32 FLAG7 = 1u << 7;
}  // namespace part802e
namespace savedflag {
constexpr Field<u32, 84> flags;
constexpr u32 FLAG = 1u << 0;
}  // namespace savedflag
namespace obj801f {
constexpr Field<u32, 4> word;
constexpr u32 SIZE = 180;
}  // namespace obj801f
namespace obj0d {
constexpr Field<u32, 68> word;
constexpr Field<u32, 72> count;
constexpr Field<u32, 76> elements;  // 12-byte elements: half +10, word +4
constexpr u32 STRIDE = 12;
constexpr u32 ELEMENT_WORD = 4;
constexpr u32 ELEMENT_HALF = 10;
}  // namespace obj0d
namespace obj800f {
constexpr Field<u8, 40> flag;
constexpr u32 SIZE = 184;
}  // namespace obj800f
namespace obj800e {
constexpr Field<float, 40> value;
constexpr Field<u8, 49> has_value;
constexpr u32 SIZE = 200;
}  // namespace obj800e
}  // namespace

// ---- The kinds whose records hold the saved-object part alone (types 0x20, 0x2f, 0x46, 0x3e,
// 0x0e, 0x1f, 0x1c, 0x18, 0x8023 and 0x801c, all in the object model's table) -----------------------

GUEST_COPIES(saved_only_msg_write_by_id, 0x08BF69C0, 0x08BF6EF4, 0x08BF6FB8, 0x08BF707C, 0x08BF7140, 0x08BF7204, 0x08BF72C8, 0x08BF738C, 0x08BF7450, 0x08BF7514) { msg_write_by_id_with<entry::saved_object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_COPIES(saved_only_msg_read_by_header, 0x08BF6A0C, 0x08BF6F40, 0x08BF7004, 0x08BF70C8, 0x08BF718C, 0x08BF7250, 0x08BF7314, 0x08BF73D8, 0x08BF749C, 0x08BF7560) { msg_read_by_header_with<entry::saved_object_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- Type2bMessage -----------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(type2b_msg_write, 0x08B41D44) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, obj2b::word));
    out_float(ctx, stream, get(obj, obj2b::value));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type2b_msg_read, 0x08B41DC4) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word = in.word();
    const float value = in.f32();
    if (obj == 0) return;
    set(obj, obj2b::word, word);
    set(obj, obj2b::value, value);
}

GUEST_FUNCTION(type2b_msg_write_by_id, 0x08BF75D8) { msg_write_by_id_with<entry::type2b_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(type2b_msg_read_by_header, 0x08BF7624) { msg_read_by_header_with<entry::type2b_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- Type22Message -----------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(type22_msg_write, 0x08B42AEC) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_byte(ctx, stream, bit_of(get(obj, obj22::flags), obj22::FLAG));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type22_msg_read, 0x08B42B64) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u8 on = in.flag();
    if (obj != 0) set(obj, obj22::flags, with_bit(get(obj, obj22::flags), obj22::FLAG, on != 0));
}

GUEST_FUNCTION(type22_msg_write_by_id, 0x08BF8E48) { msg_write_by_id_with<entry::type22_msg_write>(ctx, TYPE22_OBJECTS); }
GUEST_FUNCTION(type22_msg_read_by_header, 0x08BF8E94) { msg_read_by_header_with<entry::type22_msg_read>(ctx, TYPE22_OBJECTS); }

// ---- Type803cMessage ---------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(type803c_msg_write, 0x08B42938) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, obj803c::word132));
    out_word(ctx, stream, get(obj, obj803c::word136));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type803c_msg_read, 0x08B429B8) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word132 = in.word(), word136 = in.word();
    if (obj == 0) return;
    set(obj, obj803c::word132, word132);
    set(obj, obj803c::word136, word136);
}

GUEST_FUNCTION(type803c_msg_write_by_id, 0x08BF868C) { msg_write_by_id_with<entry::type803c_msg_write>(ctx, TYPE803C_OBJECTS); }
GUEST_FUNCTION(type803c_msg_read_by_header, 0x08BF86D8) { msg_read_by_header_with<entry::type803c_msg_read>(ctx, TYPE803C_OBJECTS); }
// a0 this, a1 header: a new 144-byte object with the header's id.
GUEST_FUNCTION(type803c_msg_create, 0x08BF8750) { msg_create_sized<entry::type803c_ctor>(ctx, obj803c::SIZE); }

// ---- Type8032Message ---------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(type8032_msg_write, 0x08B41A9C) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    const u32 flags = get(obj, obj8032::flags);
    out_word(ctx, stream, get(obj, obj8032::word));
    out_byte(ctx, stream, bit_of(flags, obj8032::FLAG0));
    out_byte(ctx, stream, bit_of(flags, obj8032::FLAG1));
}

// a0 stream, a1 object or 0, a2 header. The two flags replace exactly their bits.
GUEST_FUNCTION(type8032_msg_read, 0x08B41B30) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word = in.word();
    const u32 flag0 = in.flag(), flag1 = in.flag();
    if (obj == 0) return;
    set(obj, obj8032::word, word);
    set(obj, obj8032::flags, (get(obj, obj8032::flags) & ~(obj8032::FLAG0 | obj8032::FLAG1)) | flag0 | (flag1 << 1));
}

GUEST_FUNCTION(type8032_msg_write_by_id, 0x08BF8F0C) { msg_write_by_id_with<entry::type8032_msg_write>(ctx, TYPE8032_OBJECTS); }
GUEST_FUNCTION(type8032_msg_read_by_header, 0x08BF8F58) { msg_read_by_header_with<entry::type8032_msg_read>(ctx, TYPE8032_OBJECTS); }
// a0 this, a1 header: a new 92-byte object with the header's id.
GUEST_FUNCTION(type8032_msg_create, 0x08BF8FD0) { msg_create_sized<entry::region_ctor>(ctx, obj8032::SIZE); }

// ---- Type802eMessage: every field is the id-carrying part's -------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(type802e_msg_write, 0x08B41BA8) {
    const u32 stream = ctx.a0(), part = object_root_of(ctx.a1(), Flavour::id_vbase);
    out_head(ctx, stream, part, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, part, 0u);
    const u32 flags = get(part, part802e::flags);
    out_byte(ctx, stream, bit_of(flags, part802e::FLAG6));
    out_byte(ctx, stream, bit_of(flags, part802e::FLAG7));
    out_word(ctx, stream, get(part, part802e::word));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type802e_msg_read, 0x08B41C80) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    const u32 part = obj != 0 ? object_root_of(obj, Flavour::id_vbase) : 0u;
    gcall<entry::object_msg_read>(ctx, stream, part, header);
    FieldReader in(ctx, stream);
    const u8 flag6 = in.flag(), flag7 = in.flag();
    const u32 word = in.word();
    if (part == 0) return;
    u32 flags = with_bit(get(part, part802e::flags), part802e::FLAG6, flag6 != 0);
    flags = with_bit(flags, part802e::FLAG7, flag7 != 0);
    set(part, part802e::flags, flags);
    set(part, part802e::word, word);
}

GUEST_FUNCTION(type802e_msg_write_by_id, 0x08BF7AD8) { msg_write_by_id_with<entry::type802e_msg_write>(ctx, TYPE802E_OBJECTS); }
GUEST_FUNCTION(type802e_msg_read_by_header, 0x08BF7B24) { msg_read_by_header_with<entry::type802e_msg_read>(ctx, TYPE802E_OBJECTS); }
// a0 this, a1 header: the kind's own maker with the header's id.
GUEST_FUNCTION(type802e_msg_create, 0x08BF7BA8) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::relay_create>(c, id); });
}

// ---- SavedFlagMessage: the saved-object part and one flag --------------------------------------------

// a0 stream, a1 object (part), a2 low byte: with the header.
GUEST_FUNCTION(saved_flag_msg_write, 0x08B42BB4) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    out_byte(ctx, stream, bit_of(get(obj, savedflag::flags), savedflag::FLAG));
}

// a0 stream, a1 object (part) or 0, a2 header.
GUEST_FUNCTION(saved_flag_msg_read, 0x08B42C2C) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u8 on = in.flag();
    if (obj != 0) set(obj, savedflag::flags, with_bit(get(obj, savedflag::flags), savedflag::FLAG, on != 0));
}

// ---- Type801fMessage: the saved-flag layer of the id-carrying part, then a word of the object -------

// a0 stream, a1 object, a2 low byte: with the header (of the part).
GUEST_FUNCTION(type801f_msg_write, 0x08B42C7C) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    const u32 part = object_root_of(obj, Flavour::shared);
    out_head(ctx, stream, part, ctx.a2());
    gcall<entry::saved_flag_msg_write>(ctx, stream, part, 0u);
    out_word(ctx, stream, get(obj, obj801f::word));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type801f_msg_read, 0x08B42D10) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_flag_msg_read>(ctx, stream, obj != 0 ? object_root_of(obj, Flavour::shared) : 0u, header);
    const u32 word = stream_word(ctx, stream, 0u);
    if (obj != 0) set(obj, obj801f::word, word);
}

GUEST_FUNCTION(type801f_msg_write_by_id, 0x08BF6A84) { msg_write_by_id_with<entry::type801f_msg_write>(ctx, TYPE801F_OBJECTS); }
GUEST_FUNCTION(type801f_msg_read_by_header, 0x08BF6AD0) { msg_read_by_header_with<entry::type801f_msg_read>(ctx, TYPE801F_OBJECTS); }
// a0 this, a1 header: a new 180-byte object with the header's id.
GUEST_FUNCTION(type801f_msg_create, 0x08BF6B54) { msg_create_sized<entry::facing_trigger_ctor>(ctx, obj801f::SIZE); }

// ---- Type0dMessage -----------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. An object without its array sends zeros.
GUEST_FUNCTION(type0d_msg_write, 0x08B425A4) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, obj0d::word));
    const u32 n = get(obj, obj0d::count), elements = get(obj, obj0d::elements);
    out_word(ctx, stream, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 at = elements + obj0d::STRIDE * i;
        out_half(ctx, stream, elements != 0 ? rd16(at + obj0d::ELEMENT_HALF) : 0u);
        out_word(ctx, stream, elements != 0 ? rd32(at + obj0d::ELEMENT_WORD) : 0u);
    }
}

// a0 stream, a1 object or 0, a2 header. The object's own count stays; pairs land in its array as
// far as that count reaches, the rest is read and dropped.
GUEST_FUNCTION(type0d_msg_read, 0x08B42684) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word = in.word();
    const u32 n = in.word();
    if (obj != 0) set(obj, obj0d::word, word);
    const u32 elements = obj != 0 ? get(obj, obj0d::elements) : 0u;
    const u32 room = elements != 0 ? get(obj, obj0d::count) : 0u;
    for (u32 i = 0; i < n; ++i) {
        u16 half = 0;
        u32 value = 0;
        if (!in.next_half(half) || !in.next_word(value)) return;
        if (i >= room) continue;
        const u32 at = elements + obj0d::STRIDE * i;
        wr16(at + obj0d::ELEMENT_HALF, half);
        wr32(at + obj0d::ELEMENT_WORD, value);
    }
}

GUEST_FUNCTION(type0d_msg_write_by_id, 0x08BF6BE4) { msg_write_by_id_with<entry::type0d_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(type0d_msg_read_by_header, 0x08BF6C30) { msg_read_by_header_with<entry::type0d_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- Type800fMessage (types 0x800f and 0x8010): the body layer and one flag ---------------------------

// a0 stream, a1 object, a2 low byte: with the header (of the id-carrying part).
GUEST_FUNCTION(type800f_msg_write, 0x08B42DF0) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    gcall<entry::body_object_msg_write>(ctx, stream, obj, 0u);
    out_byte(ctx, stream, get(obj, obj800f::flag));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type800f_msg_read, 0x08B42E70) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::body_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u8 flag = in.flag();
    if (obj != 0) set(obj, obj800f::flag, flag);
}

GUEST_FUNCTION(type800f_msg_write_by_id, 0x08BF88E8) { msg_write_by_id_with<entry::type800f_msg_write>(ctx, TYPE800F_OBJECTS); }
GUEST_FUNCTION(type800f_msg_read_by_header, 0x08BF8934) { msg_read_by_header_with<entry::type800f_msg_read>(ctx, TYPE800F_OBJECTS); }
// a0 this, a1 header: a new 184-byte object with the header's id.
GUEST_FUNCTION(type800f_msg_create, 0x08BF89B8) { msg_create_sized<entry::type800f_ctor>(ctx, obj800f::SIZE); }

// ---- Type800eMessage: the body-word layer, a value and its flag ----------------------------------------

// a0 stream, a1 object, a2 low byte: with the header (of the id-carrying part). The value goes
// only while its flag is set; otherwise 0.
GUEST_FUNCTION(type800e_msg_write, 0x08B42220) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    gcall<entry::body_word_msg_write>(ctx, stream, obj, 0u);
    const u8 has = get(obj, obj800e::has_value);
    out_float(ctx, stream, has != 0 ? get(obj, obj800e::value) : 0.0f);
    out_byte(ctx, stream, has);
}

// a0 stream, a1 object or 0, a2 header. The value is stored whatever the flag says.
GUEST_FUNCTION(type800e_msg_read, 0x08B422B8) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::body_word_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const float value = in.f32();
    const u8 has = in.flag();
    if (obj == 0) return;
    set(obj, obj800e::value, value);
    set(obj, obj800e::has_value, has);
}

GUEST_FUNCTION(type800e_msg_write_by_id, 0x08BF8A48) { msg_write_by_id_with<entry::type800e_msg_write>(ctx, TYPE800E_OBJECTS); }
GUEST_FUNCTION(type800e_msg_read_by_header, 0x08BF8A94) { msg_read_by_header_with<entry::type800e_msg_read>(ctx, TYPE800E_OBJECTS); }
// a0 this, a1 header: a new 200-byte object with the header's id.
GUEST_FUNCTION(type800e_msg_create, 0x08BF8B18) { msg_create_sized<entry::type800e_ctor>(ctx, obj800e::SIZE); }
