// Records of the saved and small object kinds other than the owner records: objects with a playing
// effect, switches, floats, counted arrays and element lists, the named node-state objects,
// objects with a list of values, the type-0x8013 objects and the team objects.
//
// Counts inside these records come from the sender. Element arrays belong to the receiving
// object and keep their size: a count that differs from the object's own is read and dropped
// (or, for the flag list, applied only as far as the object's array reaches), and every counted
// part stops at the stream's end, so a corrupt count neither runs on nor allocates without end.
#include "game/objects/entries.h"
#include "game/effects/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objective/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/math/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/messages/body_messages.h"

namespace {
const MsgObjects SLOTS_OBJECTS{entry::slots_objects_by_id, Flavour::game};
const MsgObjects TYPE8013_OBJECTS{entry::type8013_objects_by_id, Flavour::game};
// Team objects are held through their id-carrying virtual base.
const MsgObjects TEAM_OBJECTS{entry::objective_table, Flavour::id_vbase};

u32 with_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }

namespace effectobj {
constexpr Field<u32, 112> effect_key;
constexpr Field<float, 188> value;
}  // namespace effectobj
// An entry of the effect table: bit 1 of its flag word while its effect plays.
namespace effect_entry {
constexpr Field<u32, 64> flags;
constexpr u32 PLAYING = 1u << 1;
}  // namespace effect_entry

namespace switchobj {
constexpr Field<u32, 84> flags;
constexpr u32 SWITCH = 1u << 0;
}  // namespace switchobj
// The object of the same id in the object manager's set: its own switch bit.
namespace shared_switch {
constexpr Field<u32, 32> flags;
constexpr u32 SWITCH = 1u << 0;
}  // namespace shared_switch

namespace floatobj {
constexpr Field<float, 72> value;
}  // namespace floatobj

namespace nodestate {
constexpr Field<u32, 60> name;  // text
constexpr Field<u32, 72> flags;
constexpr Field<u32, 76> value;
constexpr Field<float, 80> amount;
constexpr u32 FLAG_A = 1u << 1;  // wire bit 0
constexpr u32 FLAG_B = 1u << 3;  // wire bit 1
constexpr u32 FLAG_C = 1u << 0;  // wire bit 2
}  // namespace nodestate
// The registry node of the object's name: bit 1 of its flag word keeps the wire's second bit.
namespace statenode {
constexpr Field<u32, 72> flags;
constexpr u32 KEEPS_B = 1u << 1;
}  // namespace statenode

namespace arrayobj {
constexpr Field<u32, 72> count;
constexpr Field<u32, 76> flag_elements;   // 8-byte elements, bit 16 of word +0
constexpr Field<u32, 80> value_elements;  // floats
constexpr Field<u32, 84> value;
constexpr u32 FLAG_STRIDE = 8;
constexpr u32 FLAG = 1u << 16;
}  // namespace arrayobj

namespace flaglist {
constexpr Field<u32, 60> count;
constexpr Field<u32, 64> elements;  // 8-byte elements, bit 0 of word +4
constexpr u32 STRIDE = 8;
constexpr u32 FLAG_WORD = 4;
constexpr u32 FLAG = 1u << 0;
}  // namespace flaglist

namespace weightlist {
constexpr Field<u32, 60> count;
constexpr Field<u32, 64> elements;  // 12-byte elements: weight +4, bit 16 of word +8
constexpr Field<float, 68> value;
constexpr u32 STRIDE = 12;
constexpr u32 WEIGHT = 4;
constexpr u32 FLAG_WORD = 8;
constexpr u32 FLAG = 1u << 16;
}  // namespace weightlist

// The list of values inside an object, and its nodes.
namespace valuelist {
constexpr Field<u32, 0> first;
constexpr Field<u32, 4> last;
constexpr Field<u32, 8> allocate;  // guest function (size) -> node, 0 for operator new
constexpr Field<u32, 12> release;  // guest function (node), 0 for operator delete
}  // namespace valuelist
namespace valuenode {
constexpr Field<u32, 0> next;
constexpr Field<u32, 4> prev;
constexpr Field<u32, 8> value;
constexpr u32 size = 12;
static_assert(fields_fit(size, next, prev, value));
}  // namespace valuenode
namespace idlistobj {
constexpr u32 LIST = 64;
constexpr Field<u32, 80> flags;
constexpr u32 STATE = 1u << 0;
}  // namespace idlistobj
// A list longer than this is taken as corrupt.
constexpr u32 VALUE_LIST_LIMIT = 0x400000;

namespace obj8013 {
constexpr Field<u32, 60> word60;
constexpr Field<u32, 80> word80;
constexpr Field<float, 96> value;
constexpr Field<u32, 100> word100;
constexpr u32 SIZE = 104;
}  // namespace obj8013

namespace teamobj {
constexpr Field<u32, 148> word148;
constexpr Field<float, 152> value152;
constexpr Field<float, 156> value156;
constexpr Field<u32, 160> word160;
constexpr Field<u32, 176> flags;
constexpr u32 FLAG0 = 1u << 0;
constexpr u32 FLAG1 = 1u << 1;
constexpr u32 UNSENT = 1u << 2;  // while set, the object writes no record at all
constexpr u32 SIZE = 320;
}  // namespace teamobj

bool bit_set(u32 word, u32 bit) { return (word & bit) != 0; }
}  // namespace

// ---- EffectObjectMessage (type 0x21) -----------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(effect_object_msg_write, 0x08B3DDB4) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_float(ctx, stream, get(obj, effectobj::value));
    const u32 effect = gcall<entry::effect_table_find>(ctx, get(obj, effectobj::effect_key));
    out_byte(ctx, stream, effect != 0 && bit_set(get(effect, effect_entry::flags), effect_entry::PLAYING) ? 1u : 0u);
}

// a0 stream, a1 object or 0, a2 header. A playing effect on the sender makes the object send
// itself the state message of its current state.
GUEST_FUNCTION(effect_object_msg_read, 0x08B3DE54) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const float value = in.f32();
    const u8 playing = in.byte();
    if (obj == 0) return;
    set(obj, effectobj::value, value);
    if (playing != 1) return;
    const u32 answer = gcall_virtual(ctx, obj, VT_MSG_STATE_QUERY);
    gcall<entry::object_send_state_message>(ctx, obj, answer);
}

GUEST_FUNCTION(effect_object_msg_write_by_id, 0x08BF9630) { msg_write_by_id_with<entry::effect_object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(effect_object_msg_read_by_header, 0x08BF967C) { msg_read_by_header_with<entry::effect_object_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- SlotsObjectMessage (type 0x14): the saved-object part alone, in its own table ------------------

GUEST_FUNCTION(slots_object_msg_write_by_id, 0x08BF956C) { msg_write_by_id_with<entry::saved_object_msg_write>(ctx, SLOTS_OBJECTS); }
GUEST_FUNCTION(slots_object_msg_read_by_header, 0x08BF95B8) { msg_read_by_header_with<entry::saved_object_msg_read>(ctx, SLOTS_OBJECTS); }

// ---- SwitchObjectMessage (type 0x28) -----------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(switch_object_msg_write, 0x08B3E054) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    out_half(ctx, stream, get(obj, switchobj::flags) & switchobj::SWITCH);
}

// a0 stream, a1 object or 0, a2 header. The object manager's object of the same id takes the
// same switch bit.
GUEST_FUNCTION(switch_object_msg_read, 0x08B3E0D4) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const bool on = (in.half() & 1u) != 0;
    if (obj == 0) return;
    set(obj, switchobj::flags, with_bit(get(obj, switchobj::flags), switchobj::SWITCH, on));
    const u32 id = get(obj, oroot::id);
    if (id == OBJECT_ID_NONE) return;
    if (const u32 shared = id_table_find(entry::shared_objects_by_id, id, true, Flavour::shared))
        set(shared, shared_switch::flags, with_bit(get(shared, shared_switch::flags), shared_switch::SWITCH, on));
}

GUEST_FUNCTION(switch_object_msg_write_by_id, 0x08BF9320) { msg_write_by_id_with<entry::switch_object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(switch_object_msg_read_by_header, 0x08BF936C) { msg_read_by_header_with<entry::switch_object_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- FloatObjectMessage (type 0x01) ------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(float_object_msg_write, 0x08B3E1C8) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    out_float(ctx, stream, get(obj, floatobj::value));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(float_object_msg_read, 0x08B3E238) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const float value = in.f32();
    if (obj != 0) set(obj, floatobj::value, value);
}

GUEST_FUNCTION(float_object_msg_write_by_id, 0x08BF6CA8) { msg_write_by_id_with<entry::float_object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(float_object_msg_read_by_header, 0x08BF6CF4) { msg_read_by_header_with<entry::float_object_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- NodeStateMessage (type 0x03): no base part ------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. Three flag bits, the value and the amount.
GUEST_FUNCTION(node_state_msg_write, 0x08B3E284) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    const u32 flags = get(obj, nodestate::flags);
    const u32 bits = (bit_set(flags, nodestate::FLAG_A) ? 1u : 0u) | (bit_set(flags, nodestate::FLAG_B) ? 2u : 0u) |
                     (bit_set(flags, nodestate::FLAG_C) ? 4u : 0u);
    out_half(ctx, stream, bits);
    out_word(ctx, stream, get(obj, nodestate::value));
    out_float(ctx, stream, get(obj, nodestate::amount));
}

// a0 stream, a1 object or 0, a2 header. The second bit is dropped while the registry node of
// the object's name answers no cached state and does not keep the bit itself.
GUEST_FUNCTION(node_state_msg_read, 0x08B3E330) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    FieldReader in(ctx, stream);
    const u32 bits = in.half();
    const u32 value = in.word();
    const float amount = in.f32();
    if (obj == 0) return;
    const u32 f0 = bits & 1u, f2 = (bits >> 2) & 1u;
    u32 f1 = (bits >> 1) & 1u;
    const u32 hash = gcall<entry::hash_path>(ctx, get(obj, nodestate::name));
    const u32 node = gcall<entry::keyed_tree_find_d>(ctx, entry::handler_registry.get(), hash);
    if (node != 0 && gcall<entry::node_query_cached_state>(ctx, node) == 0 &&
        !bit_set(get(node, statenode::flags), statenode::KEEPS_B))
        f1 = 0;
    gcall<entry::node_state_apply>(ctx, obj, value, f1, f0, f2, amount);
}

GUEST_FUNCTION(node_state_msg_write_by_id, 0x08BF94A8) { msg_write_by_id_with<entry::node_state_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(node_state_msg_read_by_header, 0x08BF94F4) { msg_read_by_header_with<entry::node_state_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- ArrayObjectMessage (type 0x0b) ------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. A missing array goes as zeros.
GUEST_FUNCTION(array_object_msg_write, 0x08B3E41C) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    out_half(ctx, stream, get(obj, arrayobj::value));
    const u32 n = get(obj, arrayobj::count) & 0xFFFFu;
    out_half(ctx, stream, n);
    const u32 values = get(obj, arrayobj::value_elements), flags = get(obj, arrayobj::flag_elements);
    for (u32 i = 0; i < n; ++i) out_float(ctx, stream, values != 0 ? rdf(values + 4 * i) : 0.0f);
    for (u32 i = 0; i < n; ++i)
        out_byte(ctx, stream, flags != 0 && bit_set(rd32(flags + arrayobj::FLAG_STRIDE * i), arrayobj::FLAG) ? 1u : 0u);
}

// a0 stream, a1 object or 0, a2 header. The arrays take the elements only when the sender's
// count is the object's own; otherwise (and without an array) they are read and dropped.
GUEST_FUNCTION(array_object_msg_read, 0x08B3E53C) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 value = in.half();
    const u32 n = in.half();
    if (obj != 0) set(obj, arrayobj::value, value);
    const bool apply = obj != 0 && n == get(obj, arrayobj::count);
    const u32 values = apply ? get(obj, arrayobj::value_elements) : 0u;
    const u32 flags = apply ? get(obj, arrayobj::flag_elements) : 0u;
    for (u32 i = 0; i < n; ++i) {
        float v = 0.0f;
        if (!in.next_f32(v)) return;
        if (values != 0) wrf(values + 4 * i, v);
    }
    for (u32 i = 0; i < n; ++i) {
        u8 on = 0;
        if (!in.next_flag(on)) return;
        if (flags == 0) continue;
        const u32 at = flags + arrayobj::FLAG_STRIDE * i;
        wr32(at, with_bit(rd32(at), arrayobj::FLAG, on != 0));
    }
}

GUEST_FUNCTION(array_object_msg_write_by_id, 0x08BF6E30) { msg_write_by_id_with<entry::array_object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(array_object_msg_read_by_header, 0x08BF6E7C) { msg_read_by_header_with<entry::array_object_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- FlagListMessage (type 0x26) ---------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. An object without its array sends zeros.
GUEST_FUNCTION(flag_list_msg_write, 0x08B3E694) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    const u32 n = get(obj, flaglist::count), elements = get(obj, flaglist::elements);
    out_word(ctx, stream, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 word = elements != 0 ? rd32(elements + flaglist::STRIDE * i + flaglist::FLAG_WORD) : 0u;
        out_byte(ctx, stream, word & flaglist::FLAG);
    }
}

// a0 stream, a1 object or 0, a2 header. The sender's count is not checked against the object's:
// its flags land in the object's array as far as that array reaches (its own count), the rest
// is read and dropped, and a missing array takes none.
GUEST_FUNCTION(flag_list_msg_read, 0x08B3E754) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 n = in.word();
    const u32 elements = obj != 0 ? get(obj, flaglist::elements) : 0u;
    const u32 room = elements != 0 ? get(obj, flaglist::count) : 0u;
    for (u32 i = 0; i < n; ++i) {
        u8 b = 0;
        if (!in.next_byte(b)) return;
        if (i >= room) continue;
        const u32 at = elements + flaglist::STRIDE * i + flaglist::FLAG_WORD;
        wr32(at, (rd32(at) & ~flaglist::FLAG) | (b & flaglist::FLAG));
    }
}

GUEST_FUNCTION(flag_list_msg_write_by_id, 0x08BF93E4) { msg_write_by_id_with<entry::flag_list_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(flag_list_msg_read_by_header, 0x08BF9430) { msg_read_by_header_with<entry::flag_list_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- WeightListMessage (type 0x2a) -------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. A missing array goes as zeros.
GUEST_FUNCTION(weight_list_msg_write, 0x08B3E7EC) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::saved_object_msg_write>(ctx, stream, obj, 0u);
    out_float(ctx, stream, get(obj, weightlist::value));
    const u32 n = get(obj, weightlist::count) & 0xFFFFu, elements = get(obj, weightlist::elements);
    out_half(ctx, stream, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 word = elements != 0 ? rd32(elements + weightlist::STRIDE * i + weightlist::FLAG_WORD) : 0u;
        out_byte(ctx, stream, bit_set(word, weightlist::FLAG) ? 1u : 0u);
    }
    for (u32 i = 0; i < n; ++i) out_float(ctx, stream, elements != 0 ? rdf(elements + weightlist::STRIDE * i + weightlist::WEIGHT) : 0.0f);
}

// a0 stream, a1 object or 0, a2 header. The elements take the flags and weights only when the
// sender's count is the object's own; otherwise they are read and dropped.
GUEST_FUNCTION(weight_list_msg_read, 0x08B3E928) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::saved_object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const float value = in.f32();
    const u32 n = in.half();
    if (obj != 0) set(obj, weightlist::value, value);
    const u32 elements = obj != 0 && n == get(obj, weightlist::count) ? get(obj, weightlist::elements) : 0u;
    for (u32 i = 0; i < n; ++i) {
        u8 on = 0;
        if (!in.next_flag(on)) return;
        if (elements == 0) continue;
        const u32 at = elements + weightlist::STRIDE * i + weightlist::FLAG_WORD;
        wr32(at, with_bit(rd32(at), weightlist::FLAG, on != 0));
    }
    for (u32 i = 0; i < n; ++i) {
        float w = 0.0f;
        if (!in.next_f32(w)) return;
        if (elements != 0) wrf(elements + weightlist::STRIDE * i + weightlist::WEIGHT, w);
    }
}

GUEST_FUNCTION(weight_list_msg_write_by_id, 0x08BF6D6C) { msg_write_by_id_with<entry::weight_list_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(weight_list_msg_read_by_header, 0x08BF6DB8) { msg_read_by_header_with<entry::weight_list_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- IdListMessage (type 0x34): no base part ---------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. The node count, then the values in order.
GUEST_FUNCTION(id_list_msg_write, 0x08B3EA7C) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    const u32 list = obj + idlistobj::LIST;
    u32 n = 0;
    {
        LoopBound bound("value list nodes", VALUE_LIST_LIMIT);
        for (u32 node = get(list, valuelist::first); node != 0; node = get(node, valuenode::next)) {
            bound.step();
            ++n;
        }
    }
    out_word(ctx, stream, n);
    u32 node = get(list, valuelist::first);
    for (u32 i = 0; i < n && node != 0; ++i, node = get(node, valuenode::next)) out_word(ctx, stream, get(node, valuenode::value));
}

namespace {
// Every node of the list goes back through its release hook (or operator delete).
void value_list_empty(CpuContext& ctx, u32 list) {
    const u32 release = get(list, valuelist::release);
    LoopBound bound("value list nodes", VALUE_LIST_LIMIT);
    for (u32 node = get(list, valuelist::first); node != 0;) {
        bound.step();
        const u32 next = get(node, valuenode::next);
        if (release != 0) gcall_addr(ctx, release, node);
        else gcall<entry::cxx_operator_delete>(ctx, node);
        node = next;
    }
    set(list, valuelist::last, 0u);
    set(list, valuelist::first, 0u);
}

// One value appended as a new last node; a hook that yields no node drops it.
void value_list_append(CpuContext& ctx, u32 list, u32 value) {
    const u32 allocate = get(list, valuelist::allocate);
    const u32 last = get(list, valuelist::last);
    u32 node;
    if (allocate != 0) {
        node = gcall_addr(ctx, allocate, valuenode::size);
        if (node == 0) return;
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), value);
        gcall<entry::dlist_link_between>(ctx, node, frame.base(), 0u, last);
    } else {
        node = gcall<entry::cxx_operator_new>(ctx, valuenode::size);
        set(node, valuenode::next, 0u);
        set(node, valuenode::prev, last);
        set(node, valuenode::value, value);
        if (last != 0) set(last, valuenode::next, node);
    }
    set(list, valuelist::last, node);
    if (get(list, valuelist::first) == 0) set(list, valuelist::first, node);
}
}  // namespace

// a0 stream, a1 object or 0, a2 header. The received values replace the object's whole list;
// each node is made only once its value has been read, so a count that the stream cannot back
// makes no more nodes than the stream holds values.
GUEST_FUNCTION(id_list_msg_read, 0x08B3EB10) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    if (obj != 0) {
        const bool on = (get(header, msghdr::state) & 1u) != 0;
        const u32 flags = get(obj, idlistobj::flags);
        if (bit_set(flags, idlistobj::STATE) != on) set(obj, idlistobj::flags, with_bit(flags, idlistobj::STATE, on));
    }
    FieldReader in(ctx, stream);
    const u32 n = in.word();
    const u32 list = obj + idlistobj::LIST;
    if (obj != 0) value_list_empty(ctx, list);
    for (u32 i = 0; i < n; ++i) {
        u32 value = 0;
        if (!in.next_word(value)) return;
        if (obj != 0) value_list_append(ctx, list, value);
    }
}

GUEST_FUNCTION(id_list_msg_write_by_id, 0x08BF96F4) { msg_write_by_id_with<entry::id_list_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(id_list_msg_read_by_header, 0x08BF9740) { msg_read_by_header_with<entry::id_list_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- Type8013Message ---------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header.
GUEST_FUNCTION(type8013_msg_write, 0x08B3ECBC) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    out_head(ctx, stream, obj, ctx.a2());
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    out_word(ctx, stream, get(obj, obj8013::word60));
    out_word(ctx, stream, get(obj, obj8013::word100));
    out_word(ctx, stream, get(obj, obj8013::word80));
    out_float(ctx, stream, get(obj, obj8013::value));
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(type8013_msg_read, 0x08B3ED54) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    FieldReader in(ctx, stream);
    const u32 word60 = in.word(), word100 = in.word(), word80 = in.word();
    const float value = in.f32();
    if (obj == 0) return;
    set(obj, obj8013::word60, word60);
    set(obj, obj8013::word100, word100);
    set(obj, obj8013::word80, word80);
    set(obj, obj8013::value, value);
}

GUEST_FUNCTION(type8013_msg_write_by_id, 0x08BF8D08) { msg_write_by_id_with<entry::type8013_msg_write>(ctx, TYPE8013_OBJECTS); }
GUEST_FUNCTION(type8013_msg_read_by_header, 0x08BF8D54) { msg_read_by_header_with<entry::type8013_msg_read>(ctx, TYPE8013_OBJECTS); }
// a0 this, a1 header: a new 104-byte object with the header's id.
GUEST_FUNCTION(type8013_msg_create, 0x08BF8DCC) { msg_create_sized<entry::type8013_ctor>(ctx, obj8013::SIZE); }

// ---- TeamObjectMessage (type 0x8008): no base part ---------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header (of the object's id-carrying base). An
// object that is not to be sent writes nothing at all.
GUEST_FUNCTION(team_object_msg_write, 0x08B3EDD8) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    const u32 flags = get(obj, teamobj::flags);
    if (bit_set(flags, teamobj::UNSENT)) return;
    out_head(ctx, stream, object_root_of(obj, Flavour::id_vbase), ctx.a2());
    out_word(ctx, stream, get(obj, teamobj::word148));
    out_float(ctx, stream, get(obj, teamobj::value152));
    out_float(ctx, stream, get(obj, teamobj::value156));
    out_word(ctx, stream, get(obj, teamobj::word160));
    out_byte(ctx, stream, bit_set(flags, teamobj::UNSENT) ? 1u : 0u);
    out_byte(ctx, stream, bit_set(flags, teamobj::FLAG0) ? 1u : 0u);
    out_byte(ctx, stream, bit_set(flags, teamobj::FLAG1) ? 1u : 0u);
}

// a0 stream, a1 object or 0, a2 header.
GUEST_FUNCTION(team_object_msg_read, 0x08B3EEA4) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    FieldReader in(ctx, stream);
    const u32 word148 = in.word();
    const float value152 = in.f32(), value156 = in.f32();
    const u32 word160 = in.word();
    const u8 unsent = in.flag(), flag0 = in.flag(), flag1 = in.flag();
    if (obj == 0) return;
    u32 flags = get(obj, teamobj::flags);
    flags = with_bit(flags, teamobj::UNSENT, unsent != 0);
    flags = with_bit(flags, teamobj::FLAG0, flag0 != 0);
    flags = with_bit(flags, teamobj::FLAG1, flag1 != 0);
    set(obj, teamobj::flags, flags);
    set(obj, teamobj::word148, word148);
    set(obj, teamobj::value152, value152);
    set(obj, teamobj::value156, value156);
    set(obj, teamobj::word160, word160);
}

GUEST_FUNCTION(team_object_msg_write_by_id, 0x08BF8BA8) { msg_write_by_id_with<entry::team_object_msg_write>(ctx, TEAM_OBJECTS); }
GUEST_FUNCTION(team_object_msg_read_by_header, 0x08BF8BF4) { msg_read_by_header_with<entry::team_object_msg_read>(ctx, TEAM_OBJECTS); }
// a0 this, a1 header: a new 320-byte team object with the header's id.
GUEST_FUNCTION(team_object_msg_create, 0x08BF8C78) { msg_create_sized<entry::team_object_ctor>(ctx, teamobj::SIZE); }
