// Records of the objects with variable parts: a block of 24 slot words found on receipt by a
// key, a member list of up to five ids, a word array sized by the receiving object, and a list
// of elements with a flag and a value each.
//
// Counts in these records come from the sender: each counted part is read to its end (or to
// the stream's end, whichever is first), and only what the receiving object has room for is
// stored.
#include <algorithm>
#include "game/logic/pool/entries.h"
#include "game/replicated/level/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/sides/entries.h"
#include "game/sides/objects/entries.h"

namespace {
const MsgObjects TYPE800C_OBJECTS{entry::type800c_objects_by_id, Flavour::game};
const MsgObjects TYPE800B_OBJECTS{entry::type800b_objects_by_id, Flavour::game};
const MsgObjects TYPE803A_OBJECTS{entry::type803a_objects_by_id, Flavour::game};
const MsgObjects TYPE803E_OBJECTS{entry::type803e_objects_by_id, Flavour::game};

namespace obj800c {
constexpr Field<u32, 60> slots;  // 24 words
constexpr Field<u32, 156> word156;
constexpr Field<u32, 164> key;
constexpr Field<u8, 169> flag;
constexpr Field<u8, 170> byte170;
constexpr Field<u8, 171> byte171;
constexpr Field<u8, 172> byte172;
constexpr u32 SLOTS = 24;
}  // namespace obj800c

namespace obj800b {
constexpr Field<u32, 64> word64;
constexpr Field<u8, 74> byte74;
constexpr Field<u8, 75> byte75;
constexpr Field<u8, 77> byte77;
constexpr Field<u32, 88> word88;
constexpr Field<u32, 92> vector;  // three words
constexpr Field<u32, 104> tracked;
constexpr Field<u32, 212> member_count;
constexpr u32 MEMBERS_MAX = 5;
constexpr u32 VECTOR_WORDS = 3;
// Insertion arguments: ids that do not resolve are taken, and each goes at the end.
constexpr u32 ALLOW_UNRESOLVED = 1;
constexpr u32 AT_END = 0xFFFFFFFFu;
}  // namespace obj800b

namespace obj803a {
constexpr Field<u32, 68> vector;     // three words
constexpr Field<float, 80> floats;   // four floats
constexpr Field<u32, 132> count;     // words of the array
constexpr Field<float, 148> value;
constexpr Field<u32, 152> word152;
constexpr Field<u32, 156> word156;
constexpr Field<u8, 160> flag160;
constexpr Field<u8, 161> flag161;
constexpr Field<u32, 164> array;
constexpr u32 VECTOR_WORDS = 3;
constexpr u32 FLOATS = 4;
// A receiver keeps at most this many of the sent words.
constexpr u32 WORDS_MAX = 100;
}  // namespace obj803a

namespace obj803e {
constexpr Field<u32, 60> first_node;
constexpr Field<u32, 76> count;
constexpr u32 SIZE = 80;
}  // namespace obj803e
namespace node803e {
constexpr Field<u32, 0> element;
constexpr Field<u32, 8> next;
}  // namespace node803e
namespace element803e {
constexpr Field<u8, 10> flag;
constexpr Field<float, 24> value;
}  // namespace element803e
// The element's own reactions to its flag: (element).
namespace element_slot {
inline constexpr VOff flag_set = 0x0C_vb;
inline constexpr VOff flag_cleared = 0x10_vb;
}  // namespace element_slot
constexpr u32 ELEMENT_LIST_LIMIT = 0x400000;

// The flag of an element; a change tells the element.
void element_flag_set(CpuContext& ctx, u32 element, u8 flag) {
    if (get(element, element803e::flag) == flag) return;
    set(element, element803e::flag, flag);
    gcall_virtual(ctx, element, flag != 0 ? element_slot::flag_set : element_slot::flag_cleared);
}
}  // namespace

// ---- Type800cMessage: found by its key, not by the header's id ----------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. The key leads the generic part.
GUEST_FUNCTION(type800c_msg_write, 0x08B41470) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    out_word(ctx, stream, get(obj, obj800c::key));
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_byte(ctx, stream, get(obj, obj800c::byte170));
    out_byte(ctx, stream, get(obj, obj800c::byte171));
    out_byte(ctx, stream, get(obj, obj800c::byte172));
    out_byte(ctx, stream, get(obj, obj800c::flag));
    out_word(ctx, stream, get(obj, obj800c::word156));
    out_words_at(ctx, stream, obj800c::slots.at(obj), obj800c::SLOTS);
}

GUEST_FUNCTION(type800c_msg_write_by_id, 0x08BF7E38) { msg_write_by_id_with<entry::type800c_msg_write>(ctx, TYPE800C_OBJECTS); }

// a0 this, a1 stream, a2 header: the class's slot 3. The first live object of the table (in
// bucket order) whose key is the record's takes it. The table is held as walked while the record
// is read, so objects removed meanwhile stay until the walk ends.
GUEST_FUNCTION(type800c_msg_read_by_key, 0x08B41554) {
    const u32 stream = ctx.a1(), header = ctx.a2();
    const u32 table = TYPE800C_OBJECTS.table;
    FieldReader in(ctx, stream);
    const u32 key = in.word();
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    u32 obj = 0;
    {
        IdIter it{table, 0, 0};
        LoopBound bound("key search of the type-0x800c objects", 0x400000);
        for (id_table_iter_step(it, true, TYPE800C_OBJECTS.flavour); it.node != 0; id_table_iter_step(it, true, TYPE800C_OBJECTS.flavour)) {
            bound.step();
            const u32 candidate = get(it.node, idnode::item);
            if (get(candidate, obj800c::key) == key) {
                obj = candidate;
                break;
            }
        }
    }
    if (obj != 0) msg_apply_state_bit(obj, header);
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    const u8 b170 = in.byte(), b171 = in.byte(), b172 = in.byte();
    const u8 flag = in.flag();
    const u32 word156 = in.word();
    u32 slots[obj800c::SLOTS];
    for (u32& w : slots) w = in.word();
    if (obj != 0) {
        set(obj, obj800c::byte170, b170);
        set(obj, obj800c::byte171, b171);
        set(obj, obj800c::byte172, b172);
        set(obj, obj800c::flag, flag);
        set(obj, obj800c::word156, word156);
        for (u32 i = 0; i < obj800c::SLOTS; ++i) wr32(obj800c::slots.at(obj) + 4 * i, slots[i]);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0 && get(table, idtab::size) != 0) id_table_purge_deleted(ctx, table);
}

// ---- Type800bMessage: the member list ------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. A list holds at most five members; a
// count beyond that (a corrupt object) goes out as five.
GUEST_FUNCTION(type800b_msg_write, 0x08B41824) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, obj800b::word64));
    const u32 n = std::min(get(obj, obj800b::member_count), obj800b::MEMBERS_MAX);
    out_word(ctx, stream, n);
    for (u32 i = 0; i < n; ++i) out_word(ctx, stream, gcall<entry::list_id_at>(ctx, obj, i));
    out_word(ctx, stream, get(obj, obj800b::tracked));
    out_word(ctx, stream, get(obj, obj800b::word88));
    out_words_at(ctx, stream, obj800b::vector.at(obj), obj800b::VECTOR_WORDS);
    out_byte(ctx, stream, get(obj, obj800b::byte74));
    out_byte(ctx, stream, get(obj, obj800b::byte75));
    out_byte(ctx, stream, get(obj, obj800b::byte77));
}

// a0 stream, a1 object or 0, a2 header. The received ids are appended to the members the object
// has; a full list takes no more, so only the first five received can ever be taken and the
// rest are read and dropped.
GUEST_FUNCTION(type800b_msg_read, 0x08B41930) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word64 = in.word();
    const u32 n = in.word();
    u32 ids[obj800b::MEMBERS_MAX];
    u32 kept = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 id = 0;
        if (!in.next_word(id)) break;
        if (kept < obj800b::MEMBERS_MAX) ids[kept++] = id;
    }
    const u32 tracked = in.word(), word88 = in.word();
    u32 vector[obj800b::VECTOR_WORDS];
    for (u32& w : vector) w = in.word();
    const u8 b74 = in.flag(), b75 = in.flag(), b77 = in.flag();
    if (obj == 0) return;
    set(obj, obj800b::word64, word64);
    for (u32 i = 0; i < kept; ++i) gcall<entry::member_list_insert_at>(ctx, obj, ids[i], obj800b::ALLOW_UNRESOLVED, obj800b::AT_END);
    gcall<entry::set_tracked_value>(ctx, obj, tracked);
    set(obj, obj800b::word88, word88);
    for (u32 i = 0; i < obj800b::VECTOR_WORDS; ++i) wr32(obj800b::vector.at(obj) + 4 * i, vector[i]);
    set(obj, obj800b::byte74, b74);
    set(obj, obj800b::byte75, b75);
    set(obj, obj800b::byte77, b77);
}

GUEST_FUNCTION(type800b_msg_write_by_id, 0x08BF7D1C) { msg_write_by_id_with<entry::type800b_msg_write>(ctx, TYPE800B_OBJECTS); }
GUEST_FUNCTION(type800b_msg_read_by_header, 0x08BF7D68) { msg_read_by_header_with<entry::type800b_msg_read>(ctx, TYPE800B_OBJECTS); }
// a0 this, a1 header: the kind's maker with the header's id.
GUEST_FUNCTION(type800b_msg_create, 0x08BF7DE0) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::type800b_create>(c, id); });
}

// ---- Type803aMessage: the word array -------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. An object without its array sends zeros.
GUEST_FUNCTION(type803a_msg_write, 0x08B42314) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_words_at(ctx, stream, obj803a::vector.at(obj), obj803a::VECTOR_WORDS);
    for (u32 i = 0; i < obj803a::FLOATS; ++i) out_float(ctx, stream, rdf(obj803a::floats.at(obj) + 4 * i));
    out_float(ctx, stream, get(obj, obj803a::value));
    out_word(ctx, stream, get(obj, obj803a::word152));
    out_word(ctx, stream, get(obj, obj803a::word156));
    out_byte(ctx, stream, get(obj, obj803a::flag160));
    out_byte(ctx, stream, get(obj, obj803a::flag161));
    const u32 n = get(obj, obj803a::count), array = get(obj, obj803a::array);
    out_word(ctx, stream, n);
    for (u32 i = 0; i < n; ++i) out_word(ctx, stream, array != 0 ? rd32(array + 4 * i) : 0u);
}

// a0 stream, a1 object or 0, a2 header. Every sent word is read; the object's array takes as
// many as it holds (its own count), at most 100 and never more than were sent.
GUEST_FUNCTION(type803a_msg_read, 0x08B42434) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    u32 vector[obj803a::VECTOR_WORDS];
    for (u32& w : vector) w = in.word();
    u32 floats[obj803a::FLOATS];
    for (u32& w : floats) w = in.word();
    const float value = in.f32();
    const u32 word152 = in.word(), word156 = in.word();
    const u8 flag160 = in.flag(), flag161 = in.flag();
    const u32 n = in.word();
    GuestFrame buffer(ctx, 4 * obj803a::WORDS_MAX);
    u32 got = 0;
    for (u32 i = 0; i < n; ++i) {
        u32 w = 0;
        if (!in.next_word(w)) break;
        if (got < obj803a::WORDS_MAX) wr32(buffer.base() + 4 * got++, w);
    }
    if (obj == 0) return;
    for (u32 i = 0; i < obj803a::VECTOR_WORDS; ++i) wr32(obj803a::vector.at(obj) + 4 * i, vector[i]);
    for (u32 i = 0; i < obj803a::FLOATS; ++i) wr32(obj803a::floats.at(obj) + 4 * i, floats[i]);
    set(obj, obj803a::value, value);
    set(obj, obj803a::word152, word152);
    set(obj, obj803a::word156, word156);
    set(obj, obj803a::flag160, flag160);
    set(obj, obj803a::flag161, flag161);
    const u32 array = get(obj, obj803a::array);
    const u32 take = std::min(get(obj, obj803a::count), got);
    if (array != 0 && take != 0) gcall<entry::vfpu_block_copy>(ctx, array, buffer.base(), 4 * take);
}

GUEST_FUNCTION(type803a_msg_write_by_id, 0x08BF7C00) { msg_write_by_id_with<entry::type803a_msg_write>(ctx, TYPE803A_OBJECTS); }
GUEST_FUNCTION(type803a_msg_read_by_header, 0x08BF7C4C) { msg_read_by_header_with<entry::type803a_msg_read>(ctx, TYPE803A_OBJECTS); }
// a0 this, a1 header: the kind's maker with the header's id.
GUEST_FUNCTION(type803a_msg_create, 0x08BF7CC4) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::spawner_create>(c, id); });
}

// ---- Type803eMessage: the element list -----------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. The object's count, then a flag and a value
// for each node that holds an element.
GUEST_FUNCTION(type803e_msg_write, 0x08B42748) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, obj803e::count));
    LoopBound bound("type-0x803e element list", ELEMENT_LIST_LIMIT);
    for (u32 node = get(obj, obj803e::first_node); node != 0; node = get(node, node803e::next)) {
        bound.step();
        const u32 element = get(node, node803e::element);
        if (element == 0) continue;
        out_byte(ctx, stream, get(element, element803e::flag));
        out_float(ctx, stream, get(element, element803e::value));
    }
}

// a0 stream, a1 object or 0, a2 header. Pair i goes to the element of the list's node i; pairs
// past the list's end, or for a node without an element, are read and dropped.
GUEST_FUNCTION(type803e_msg_read, 0x08B42814) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 n = in.word();
    u32 node = obj != 0 ? get(obj, obj803e::first_node) : 0u;
    for (u32 i = 0; i < n; ++i) {
        u8 flag = 0;
        float value = 0.0f;
        if (!in.next_flag(flag) || !in.next_f32(value)) return;
        if (node == 0) continue;
        if (const u32 element = get(node, node803e::element)) {
            element_flag_set(ctx, element, flag);
            set(element, element803e::value, value);
        }
        node = get(node, node803e::next);
    }
}

GUEST_FUNCTION(type803e_msg_write_by_id, 0x08BF7998) { msg_write_by_id_with<entry::type803e_msg_write>(ctx, TYPE803E_OBJECTS); }
GUEST_FUNCTION(type803e_msg_read_by_header, 0x08BF79E4) { msg_read_by_header_with<entry::type803e_msg_read>(ctx, TYPE803E_OBJECTS); }
// a0 this, a1 header: a new 80-byte object with the header's id.
GUEST_FUNCTION(type803e_msg_create, 0x08BF7A5C) { msg_create_sized<entry::type803e_ctor>(ctx, obj803e::SIZE); }
