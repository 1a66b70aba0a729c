// Records of the owner records: the class-side objects of type 0x8002 and the type-0x800d
// records share one base (id word, values, name, team code and a block of words); the 0x800d
// records add a placement, more ids and a second name, the class side two fields. A receiver
// without the object finds or makes it.
#include <iterator>
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/objects/registry/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/body_messages.h"

namespace {

namespace ownerrec {
constexpr Field<u32, 60> id_word;
constexpr Field<u8, 64> flag;
constexpr Field<float, 68> value;
constexpr Field<u16, 72> half72;
constexpr Field<u16, 74> half74;
constexpr Field<u16, 76> half76;
constexpr Field<u16, 84> name;  // 21 units
constexpr Field<u32, 132> team;
constexpr Field<u32, 136> word136;
constexpr Field<u32, 140> word140;
constexpr Field<u32, 144> word144;
constexpr Field<u32, 148> side;  // derived from the team code, never sent
constexpr Field<u32, 200> word200;
constexpr u32 size = 204;
static_assert(fields_fit(size, id_word, flag, value, half72, half74, half76, name, team, word136, word140, word144, side, word200));
// The block of words after the side, in the order they travel.
constexpr u32 BLOCK_WORDS[] = {160, 168, 172, 176, 152, 156, 164, 188, 192, 196, 200};
}  // namespace ownerrec

namespace rec800d {
constexpr Field<float, 240> value240;
constexpr Field<u16, 244> half244;
constexpr Field<float, 248> position;  // three floats
constexpr Field<float, 260> rotation;  // nine floats
constexpr Field<u32, 296> id296;
constexpr Field<u32, 308> id308;
constexpr Field<u32, 312> id312;
constexpr Field<float, 316> value316;
constexpr Field<u32, 320> word320;
constexpr Field<u32, 324> id324;
constexpr Field<u16, 328> name2;  // 21 units
constexpr Field<u32, 372> word372;
constexpr u32 size = 376;
static_assert(fields_fit(size, value240, half244, position, rotation, id296, id308, id312, value316, word320, id324, name2, word372));
constexpr u32 ROTATION_FLOATS = 9;
}  // namespace rec800d

namespace ownerclass {
constexpr Field<u32, 272> word272;
constexpr Field<u8, 296> flag296;
}  // namespace ownerclass
}  // namespace

// ---- OwnerRecordMessage --------------------------------------------------------------------------

// a0 stream, a1 record, a2 low byte: with the header. The name goes as its 21 stored units.
GUEST_FUNCTION(owner_record_msg_write, 0x08B3EF84) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, ownerrec::id_word));
    out_float(ctx, stream, get(obj, ownerrec::value));
    out_byte(ctx, stream, get(obj, ownerrec::flag));
    out_half(ctx, stream, get(obj, ownerrec::half72));
    out_half(ctx, stream, get(obj, ownerrec::half74));
    out_half(ctx, stream, get(obj, ownerrec::half76));
    out_word(ctx, stream, get(obj, ownerrec::team));
    out_word(ctx, stream, get(obj, ownerrec::word136));
    out_word(ctx, stream, get(obj, ownerrec::word140));
    out_word(ctx, stream, get(obj, ownerrec::word144));
    out_name(ctx, stream, ownerrec::name.at(obj));
    for (u32 off : ownerrec::BLOCK_WORDS) out_word(ctx, stream, rd32(obj + off));
}

// a0 stream, a1 record or 0, a2 header. The side follows the received team code; the name is
// handed to the record's own name setter from a copy that always ends in a zero unit.
GUEST_FUNCTION(owner_record_msg_read, 0x08B3F144) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    GuestFrame frame(ctx, NAME_BUFFER_BYTES);
    const u32 name = frame.base();
    FieldReader in(ctx, stream);
    const u32 id_word = in.word();
    const float value = in.f32();
    const u8 flag = in.byte();
    const u16 h72 = in.half(), h74 = in.half(), h76 = in.half();
    const u32 team = in.word(), w136 = in.word(), w140 = in.word(), w144 = in.word();
    read_name(in, name);
    u32 block[std::size(ownerrec::BLOCK_WORDS)];
    for (u32& w : block) w = in.word();
    if (obj == 0) return;
    set(obj, ownerrec::half72, h72);
    set(obj, ownerrec::half74, h74);
    set(obj, ownerrec::half76, h76);
    set(obj, ownerrec::id_word, id_word);
    set(obj, ownerrec::flag, flag);
    set(obj, ownerrec::value, value);
    set(obj, ownerrec::team, team);
    set(obj, ownerrec::word136, w136);
    set(obj, ownerrec::word140, w140);
    set(obj, ownerrec::word144, w144);
    for (u32 i = 0; i < std::size(block); ++i) wr32(obj + ownerrec::BLOCK_WORDS[i], block[i]);
    set(obj, ownerrec::side, gcall<entry::team_to_side>(ctx, team));
    gcall<entry::session_player_set_name>(ctx, obj, name, 0u);
}

// ---- Type800dMessage ---------------------------------------------------------------------------------

// a0 stream, a1 record, a2 low byte: with the header.
GUEST_FUNCTION(type800d_msg_write, 0x08B3F394) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::owner_record_msg_write>(ctx, stream, obj, 0u);
    out_float(ctx, stream, get(obj, rec800d::value240));
    out_half(ctx, stream, get(obj, rec800d::half244));
    gcall<entry::stream_write_vec3>(ctx, stream, rec800d::position.at(obj));
    gcall<entry::stream_write_f32_array>(ctx, stream, rec800d::rotation.at(obj));
    out_word(ctx, stream, get(obj, rec800d::id296));
    out_word(ctx, stream, get(obj, rec800d::id308));
    out_word(ctx, stream, get(obj, rec800d::id312));
    out_float(ctx, stream, get(obj, rec800d::value316));
    out_word(ctx, stream, get(obj, rec800d::word320));
    out_name(ctx, stream, rec800d::name2.at(obj));
    out_word(ctx, stream, get(obj, rec800d::word372));
    out_word(ctx, stream, get(obj, rec800d::id324));
}

// a0 stream, a1 record or 0, a2 header. The second name is formatted into the record from a
// copy that always ends in a zero unit.
GUEST_FUNCTION(type800d_msg_read, 0x08B3F534) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::owner_record_msg_read>(ctx, stream, obj, header);
    GuestFrame frame(ctx, NAME_BUFFER_BYTES);
    const u32 name = frame.base();
    FieldReader in(ctx, stream);
    const u32 value240 = in.word();
    const u16 half244 = in.half();
    u32 placement[3 + rec800d::ROTATION_FLOATS];
    for (u32& w : placement) w = in.word();
    const u32 id296 = in.word(), id308 = in.word(), id312 = in.word(), value316 = in.word(), word320 = in.word();
    read_name(in, name);
    const u32 word372 = in.word(), id324 = in.word();
    if (obj == 0) return;
    wr32(rec800d::value240.at(obj), value240);
    set(obj, rec800d::half244, half244);
    for (u32 i = 0; i < std::size(placement); ++i) wr32(rec800d::position.at(obj) + 4 * i, placement[i]);
    set(obj, rec800d::id296, id296);
    set(obj, rec800d::id308, id308);
    set(obj, rec800d::id312, id312);
    wr32(rec800d::value316.at(obj), value316);
    set(obj, rec800d::word320, word320);
    gcall<entry::text_printf_alt>(ctx, rec800d::name2.at(obj), u32{entry::second_name_format}, NAME_UNITS, 1u, name);
    set(obj, rec800d::word372, word372);
    set(obj, rec800d::id324, id324);
}

GUEST_FUNCTION(type800d_msg_write_by_id, 0x08BF7760) { msg_write_by_id_with<entry::type800d_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(type800d_msg_read_by_header, 0x08BF77AC) { msg_read_by_header_with<entry::type800d_msg_read>(ctx, MSG_ALL_OBJECTS); }
// a0 this, a1 header: the record with the header's id, found or made.
GUEST_FUNCTION(type800d_msg_create, 0x08BF7824) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::type800d_find_or_create>(c, id); });
}

// ---- OwnerClassMessage (type 0x8002) -----------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(owner_class_msg_write, 0x08B3F76C) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::owner_record_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, ownerclass::word272));
    out_byte(ctx, stream, get(obj, ownerclass::flag296));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(owner_class_msg_read, 0x08B3F7E8) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::owner_record_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word = in.word();
    const u8 flag = in.byte();
    if (obj == 0) return;
    set(obj, ownerclass::flag296, flag);
    set(obj, ownerclass::word272, word);
}

GUEST_FUNCTION(owner_class_msg_write_by_id, 0x08BF769C) { msg_write_by_id_with<entry::owner_class_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(owner_class_msg_read_by_header, 0x08BF76E8) { msg_read_by_header_with<entry::owner_class_msg_read>(ctx, MSG_ALL_OBJECTS); }
// a0 this, a1 header: the class-side object with the header's id, found or made.
GUEST_FUNCTION(owner_class_msg_create, 0x08B3F71C) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::session_player_find_or_create>(c, id); });
}
