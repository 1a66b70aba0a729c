// What every message class shares: the record header and its stream form, the lookup from an
// object's type id to its class singleton, the two type sets of the base payload, the dense type
// index, the driver's write call and the state message an object sends itself.
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/replicated/destructible/entries.h"
#include "game/session/messages/session_messages.h"
#include "runtime/core/log.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_create_refused_log("session messages: id out of range");
// A save's stream can name an object of another class for each of its records.
LogLimit g_other_class_log("session messages: object of another class");
}  // namespace

namespace {
// Type id → singleton index; a type not listed has no class.
struct TypeClass {
    u16 type;
    u8 index;
};
constexpr TypeClass TYPE_CLASSES[] = {
    {0x07, 0},    {0x33, 1},    {0x21, 2},    {0x14, 3},    {0x03, 4},    {0x8032, 5},  {0x34, 6},
    {0x22, 7},    {0x8013, 8},  {0x8008, 9},  {0x800E, 10}, {0x800F, 11}, {0x8010, 11}, {0x8018, 12},
    {0x803C, 14}, {0x8005, 15}, {0x8006, 16}, {0x8004, 17}, {0x801D, 18}, {0x801E, 19}, {0x8014, 20},
    {0x800C, 21}, {0x800B, 22}, {0x803A, 23}, {0x802E, 24}, {0x803E, 25}, {0x8009, 26}, {0x800D, 27},
    {0x8002, 28}, {0x801B, 29}, {0x2B, 30},   {0x28, 31},   {0x801C, 32}, {0x8023, 33}, {0x18, 34},
    {0x1C, 35},   {0x1F, 36},   {0x0E, 37},   {0x3E, 38},   {0x46, 39},   {0x2F, 40},   {0x0B, 41},
    {0x2A, 42},   {0x01, 43},   {0x26, 44},   {0x0D, 45},   {0x801F, 46}, {0x20, 47},
};
// The types whose records the generic class writes.
constexpr u16 GENERIC_TYPES[] = {
    0x04,   0x05,   0x09,   0x0C,   0x11,   0x12,   0x13,   0x15,   0x16,   0x1D,   0x1E,
    0x25,   0x29,   0x35,   0x37,   0x3A,   0x3B,   0x3C,   0x3D,   0x3F,   0x40,   0x44,
    0x45,   0x8012, 0x8016, 0x8017, 0x8019, 0x801A, 0x8020, 0x8021, 0x8022, 0x8024, 0x8025,
    0x8026, 0x8028, 0x8029, 0x802A, 0x802B, 0x802D, 0x802F, 0x8039, 0x803F,
};
constexpr u32 NO_CLASS = 0xFF;

u32 class_index_of(u32 type) {
    for (const TypeClass& t : TYPE_CLASSES)
        if (t.type == type) return t.index;
    for (u16 t : GENERIC_TYPES)
        if (t == type) return MSG_CLASS_GENERIC;
    return NO_CLASS;
}

// The image's answer table covers the types from 0x8002 on, one routine per type.
constexpr u32 TEAM_TYPES_FIRST = 0x8002;
constexpr u32 TEAM_TYPES_COUNT = 37;

// The dense index: types up to 0x8000 stand for themselves, the high types follow them at 129.
constexpr u32 DENSE_HIGH_FIRST = 0x8000;
constexpr u32 DENSE_HIGH_SHIFT = 0x7F80;

// The kinds of the state message an object is handed.
constexpr u16 KIND_STATE_ON = 3;
constexpr u16 KIND_STATE_OFF = 4;
}  // namespace

// The class decides which fields its read writes and how far into the object they reach, so
// only an object whose own type selects the record's class can take them.
bool msg_object_of_record_class(u32 root, u32 header) {
    const u32 own = get(root, oroot::flags) & oroot::TYPE_MASK, named = get(header, msghdr::type);
    const u32 index = class_index_of(named);
    if (index != NO_CLASS && class_index_of(own) == index) return true;
    g_other_class_log.printf("session messages: a record of type 0x%04x names id %u, an object of type 0x%04x of another class; "
                             "read as for no object",
                             named, get(header, msghdr::id), own);
    return false;
}

void msg_create_refused(u32 id) {
    g_create_refused_log.printf("session messages: no object made for id %u, out of the range a record may create", id);
}

// a0 type id; v0 its dense index.
GUEST_FUNCTION(type_id_index, 0x08B39F18) {
    const u32 type = ctx.a0();
    ctx.v0() = type <= DENSE_HIGH_FIRST ? type : type - DENSE_HIGH_SHIFT;
}

// Methods of the class tables that do nothing.
GUEST_COPIES(session_msg_empty_method, 0x08B39F30, 0x08B39F38, 0x08B39F40, 0x08B39F48, 0x08B39F50, 0x08B39F58, 0x08B39F60, 0x08B39F68, 0x08B39F70, 0x08B41324, 0x08B4154C, 0x08B41D3C, 0x08B42AE4) {}

// The creator of the 184-byte objects kept in their own table: a0 this, a1 header.
GUEST_FUNCTION(msg_create_sim184, 0x08B39F78) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) {
        const u32 obj = gcall<entry::cxx_operator_new>(c, 184u);
        gcall<entry::sim184_object_ctor>(c, obj, id, 1u);
        return obj;
    });
}

// a0 type id; v0 = 1 unless the type's records carry no ObjectRef pair.
GUEST_FUNCTION(type_has_object_ref, 0x08B3A5F0) {
    const u32 type = ctx.a0();
    ctx.v0() = (type == 11 || type == 34 || type == 0x802D || type == 0x802E) ? 0u : 1u;
}

// a0 type id; v0 whether its records carry a team code. Only the types the image's table covers
// can; its word for the type is the routine that answers, and the two usual ones are known.
GUEST_FUNCTION(type_has_team, 0x08B3A638) {
    const u32 offset = ctx.a0() - TEAM_TYPES_FIRST;
    if (offset >= TEAM_TYPES_COUNT) {
        ctx.v0() = 0;
        return;
    }
    const u32 answer = rd32(entry::type_team_answers + 4 * offset);
    if (answer == guest_entry_address(entry::type_has_team_yes)) ctx.v0() = 1;
    else if (answer == guest_entry_address(entry::type_has_team_no)) ctx.v0() = 0;
    else ctx.v0() = gcall_addr(ctx, answer);
}
GUEST_FUNCTION(type_has_team_yes, 0x08B3A668) { ctx.v0() = 1; }
GUEST_FUNCTION(type_has_team_no, 0x08B3A670) { ctx.v0() = 0; }

// a0 this: the destructor of the base and of each of the 49 classes (none has fields of its own,
// so each only leaves the base's table). v0 = this.
GUEST_COPIES(session_message_base_dtor, 0x08BF5ED0, 0x08BF5F30, 0x08BF5F68, 0x08BF5FA0, 0x08BF5FD8, 0x08BF6010, 0x08BF6048, 0x08BF6080, 0x08BF60B8, 0x08BF60F0, 0x08BF6128, 0x08BF6160, 0x08BF6198, 0x08BF61D0, 0x08BF6208, 0x08BF6240, 0x08BF6278, 0x08BF62B0, 0x08BF62E8, 0x08BF6320, 0x08BF6358, 0x08BF6390, 0x08BF63C8, 0x08BF6400, 0x08BF6438, 0x08BF6470, 0x08BF64A8, 0x08BF64E0, 0x08BF6518, 0x08BF6550, 0x08BF6588, 0x08BF65C0, 0x08BF65F8, 0x08BF6630, 0x08BF6668, 0x08BF66A0, 0x08BF66D8, 0x08BF6710, 0x08BF6748, 0x08BF6780, 0x08BF67B8, 0x08BF67F0, 0x08BF6828, 0x08BF6860, 0x08BF6898, 0x08BF68D0, 0x08BF6908, 0x08BF6940, 0x08BF6978, 0x08BF69B0) {
    const u32 self = ctx.a0();
    wr32(self, entry::session_message_vtable);
    ctx.v0() = self;
}

// a0 header, a1 object: the header that describes the object.
GUEST_FUNCTION_ENTRY_UNKNOWN(msg_write_header) {
    const u32 header = ctx.a0(), obj = ctx.a1();
    set(header, msghdr::id, get(obj, oroot::id));
    set(header, msghdr::state, (u16)gcall_virtual(ctx, obj, VT_MSG_STATE_QUERY));
    set(header, msghdr::type, (u16)(get(obj, oroot::flags) & oroot::TYPE_MASK));
}

// a0 stream, a1 header; v0 = the stream.
GUEST_ENTRY_RULE(msg_write_fields, calls stream_write_u32 stream_write_u16 stream_write_u16)
GUEST_FUNCTION_ENTRY_UNKNOWN(msg_write_fields) {
    const u32 stream = ctx.a0(), header = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, get(header, msghdr::id));
    gcall<entry::stream_write_u16>(ctx, stream, (u32)get(header, msghdr::type));
    gcall<entry::stream_write_u16>(ctx, stream, (u32)get(header, msghdr::state));
    ctx.v0() = stream;
}

// a0 stream, a1 header; v0 = the stream. A field the stream no longer has keeps its value.
GUEST_ENTRY_RULE(msg_read_header, calls stream_read_u32 stream_read_u16 stream_read_u16)
GUEST_FUNCTION_ENTRY_UNKNOWN(msg_read_header) {
    const u32 stream = ctx.a0(), header = ctx.a1();
    gcall<entry::stream_read_u32>(ctx, stream, msghdr::id.at(header));
    gcall<entry::stream_read_u16>(ctx, stream, msghdr::type.at(header));
    gcall<entry::stream_read_u16>(ctx, stream, msghdr::state.at(header));
    ctx.v0() = stream;
}

// a0 header.
GUEST_FUNCTION_ENTRY_UNKNOWN(msg_header_clear) {
    const u32 header = ctx.a0();
    set(header, msghdr::id, 0u);
    set(header, msghdr::state, (u16)0);
    set(header, msghdr::type, (u16)0);
}

// a0 type id; v0 the class singleton, or 0 when the type has none.
GUEST_FUNCTION_ENTRY_UNKNOWN(msg_class_for_type) {
    const u32 index = class_index_of(ctx.a0());
    ctx.v0() = index == NO_CLASS ? 0u : entry::msg_class_singletons + 4 * index;
}

// a0 store (unused), a1 object, a2 stream: the object's record through its class, when both exist.
GUEST_FUNCTION_ENTRY_UNKNOWN(msg_call_write) {
    const u32 obj = ctx.a1(), stream = ctx.a2();
    if (obj == 0) return;
    const u32 cls = gcall<entry::msg_class_for_type>(ctx, get(obj, oroot::flags) & oroot::TYPE_MASK);
    if (cls != 0) gcall_virtual(ctx, cls, msg_slot::write_by_id, stream, get(obj, oroot::id));
}

// a0 object, a1 low byte: on. Hands the object a state message without payload (kind 3 for on,
// 4 for off) and takes it back. Without a message from the pool nothing is sent.
GUEST_ENTRY_RULE(object_send_state_message, calls netmsg_acquire netmsg_release)
GUEST_FUNCTION_ENTRY_UNKNOWN(object_send_state_message) {
    const u32 obj = ctx.a0();
    const bool on = (ctx.a1() & 0xFFu) != 0;
    if (obj == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)(on ? KIND_STATE_ON : KIND_STATE_OFF), 0u, 0u, 0u);
    if (m == 0) return;
    gcall_virtual(ctx, obj, VT_HANDLE_MESSAGE, m);
    gcall<entry::netmsg_release>(ctx, m);
}

// The last step of the game's reset sequence; the messages keep nothing to reset.
GUEST_ENTRY_RULE(session_msg_reset_hook, call world_services_reset -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(session_msg_reset_hook) {}
