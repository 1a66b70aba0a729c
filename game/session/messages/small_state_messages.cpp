// Two classes whose records carry no simulation state: the type-0x8018 objects (their payload
// has no generic part; a receiver makes a missing one) and the objects with four words and three
// more fields after the generic part (type 0x801b).
#include "game/objects/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/session/messages/body_messages.h"

namespace {
const MsgObjects TYPE8018_OBJECTS{entry::type8018_objects_by_id, Flavour::id_vbase};

namespace obj8018 {
constexpr Field<float, 32> value;
constexpr Field<u32, 36> ref_a;  // an object id, 999 for none
constexpr Field<u32, 40> state;
constexpr Field<u32, 44> ref_b;  // an object id, 999 for none
constexpr Field<u8, 48> flag48;
constexpr Field<u32, 52> vector;  // three words
constexpr Field<u8, 64> flag64;
constexpr u32 size = 208;
constexpr u32 VECTOR_WORDS = 3;
static_assert(fields_fit(size, value, ref_a, state, ref_b, flag48, vector, flag64));
// What the receiver makes a missing object with: a carried item of no team (code 4) and no
// owner, the factory's default resource keys (0 asks for them) and a clear carry byte.
constexpr u32 CREATE_A = 4;
constexpr u32 CREATE_B = OBJECT_ID_NONE;
}  // namespace obj8018

namespace quadobj {
constexpr Field<u32, 148> words;  // four words
constexpr Field<u32, 164> word164;
constexpr Field<float, 168> value;
constexpr Field<u8, 172> flag;
constexpr u32 WORDS = 4;
}  // namespace quadobj
}  // namespace

// ---- Type8018Message ---------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header (of the object's root).
GUEST_FUNCTION(type8018_msg_write, 0x08B3F8C8) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    out_float(ctx, stream, get(obj, obj8018::value));
    out_word(ctx, stream, get(obj, obj8018::ref_a));
    out_word(ctx, stream, get(obj, obj8018::state));
    out_word(ctx, stream, get(obj, obj8018::ref_b));
    out_byte(ctx, stream, get(obj, obj8018::flag48));
    out_words_at(ctx, stream, obj8018::vector.at(obj), obj8018::VECTOR_WORDS);
    out_byte(ctx, stream, get(obj, obj8018::flag64));
}

// a0 stream, a1 object or 0, a2 header (unused: the payload has no generic part).
GUEST_FUNCTION(type8018_msg_read, 0x08B3F9A4) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    FieldReader in(ctx, stream);
    const u32 value = in.word(), ref_a = in.word(), state = in.word(), ref_b = in.word();
    const u8 flag48 = in.flag();
    u32 vector[obj8018::VECTOR_WORDS];
    for (u32& w : vector) w = in.word();
    const u8 flag64 = in.flag();
    if (obj == 0) return;
    wr32(obj8018::value.at(obj), value);
    set(obj, obj8018::ref_a, ref_a);
    set(obj, obj8018::state, state);
    set(obj, obj8018::ref_b, ref_b);
    set(obj, obj8018::flag48, flag48);
    for (u32 i = 0; i < obj8018::VECTOR_WORDS; ++i) wr32(obj8018::vector.at(obj) + 4 * i, vector[i]);
    set(obj, obj8018::flag64, flag64);
}

GUEST_FUNCTION(type8018_msg_write_by_id, 0x08BF8818) { msg_write_by_id_with<entry::type8018_msg_write>(ctx, TYPE8018_OBJECTS); }
GUEST_FUNCTION(type8018_msg_read_by_header, 0x08BF8864) { msg_read_by_header_with<entry::type8018_msg_read>(ctx, TYPE8018_OBJECTS); }

// a0 this, a1 header: a new object, then given the header's id. The vector its maker hands on
// has no value in the record, so it starts as zeros (the next state record brings the rest).
GUEST_FUNCTION(type8018_msg_create, 0x08B3F844) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) {
        GuestFrame frame(c, 4 * obj8018::VECTOR_WORDS);
        const u32 vector = frame.base();
        for (u32 i = 0; i < obj8018::VECTOR_WORDS; ++i) wr32(vector + 4 * i, 0);
        const u32 obj = gcall<entry::carried_object_spawn>(c, obj8018::CREATE_A, obj8018::CREATE_B, vector, 0u, 0u, 0u);
        if (obj != 0) set(object_root_of(obj, Flavour::id_vbase), oroot::id, id);
        return obj;
    });
}

// ---- QuadWordObjectMessage (type 0x801b) -------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(quad_word_object_msg_write, 0x08B41104) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_words_at(ctx, stream, quadobj::words.at(obj), quadobj::WORDS);
    out_word(ctx, stream, get(obj, quadobj::word164));
    out_float(ctx, stream, get(obj, quadobj::value));
    out_byte(ctx, stream, get(obj, quadobj::flag));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(quad_word_object_msg_read, 0x08B411C0) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    u32 words[quadobj::WORDS];
    for (u32& w : words) w = in.word();
    const u32 word164 = in.word(), value = in.word();
    const u8 flag = in.flag();
    if (obj == 0) return;
    for (u32 i = 0; i < quadobj::WORDS; ++i) wr32(quadobj::words.at(obj) + 4 * i, words[i]);
    set(obj, quadobj::word164, word164);
    wr32(quadobj::value.at(obj), value);
    set(obj, quadobj::flag, flag);
}

GUEST_FUNCTION(quad_word_object_msg_write_by_id, 0x08BF925C) { msg_write_by_id_with<entry::quad_word_object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(quad_word_object_msg_read_by_header, 0x08BF92A8) { msg_read_by_header_with<entry::quad_word_object_msg_read>(ctx, MSG_ALL_OBJECTS); }
