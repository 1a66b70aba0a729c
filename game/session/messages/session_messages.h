// Object records of the session streams: the 8-byte header in front of every record, the object
// fields the message classes read and write, and the one scheme behind every class's three
// virtual methods (write the object with an id, read into the object a header names, create the
// object a header names).
//
// A message class is a stateless 4-byte singleton (its table word alone); the classes themselves
// are the tables of the game image, whose words hold the entries of the functions built here and
// in the family files.
#pragma once
#include "game/objects/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/toolkit.h"

// ---- MsgHeader: in memory id, state flags, type id; on the stream id, type id, state flags ------
namespace msghdr {
constexpr Field<u32, 0> id;
constexpr Field<u16, 4> state;  // low half of the object's state query; bit 0 is the state bit
constexpr Field<u16, 6> type;
constexpr u32 size = 8;
static_assert(fields_fit(size, id, state, type));
}  // namespace msghdr

// The SavedObject part of an object: its flag word, bit 3 set while the object is disabled.
namespace savedobj {
constexpr Field<u32, 56> flags;
constexpr u32 DISABLED = 1u << 3;
constexpr u32 DISABLED_SHIFT = 3;
}  // namespace savedobj

// The object's own state query (its low half travels in the header).
constexpr VOff VT_MSG_STATE_QUERY = 0x3C_vb;

// A message class's table: slot 2 writes by id, slot 3 reads by header, slot 4 creates.
namespace msg_slot {
inline constexpr VOff write_by_id = 0x08_vb;
inline constexpr VOff read_by_header = 0x0C_vb;
inline constexpr VOff create_from_header = 0x10_vb;
}  // namespace msg_slot

// The class singletons (index 0..48) and the one that serves every generic type.
constexpr u32 MSG_CLASS_COUNT = 49;
constexpr u32 MSG_CLASS_GENERIC = 48;

// Ids up to this one belong to objects placed by the level; a created object above it raises
// the local id counter past its id.
constexpr u32 OBJECT_ID_LAST_PLACED = 999999;
// Received records name ids up to here for creation. Past it the counter would wrap (0xFFFFFFFF
// + 1 is 0) or come so close that later local ids run into the received ones, so nothing is
// made for such an id; its payload is still read by slot 3, which finds no object.
constexpr u32 MSG_CREATE_ID_LIMIT = 0xFFFFFF00u;

// Rewrites the state bits of a found object on receipt: bit 19 cleared, bit 17 = header bit 0.
inline void msg_apply_state_bit(u32 root, u32 header) {
    u32 w = get(root, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT);
    if ((get(header, msghdr::state) & 1u) != 0) w |= oroot::STATE_ON;
    set(root, oroot::flags, w);
}

// Where a class finds its objects: its id table and the table's flavour. A table that holds
// objects of every kind (the object model's table of all objects by id) is marked: an id found
// there may name an object of another class, smaller than the fields this class writes.
struct MsgObjects {
    u32 table;
    Flavour flavour;
    bool every_kind = false;
};

// The object model's table of every object by id, as the classes that keep their objects there use it.
inline constexpr MsgObjects MSG_ALL_OBJECTS{entry::game_objects_by_id, Flavour::game, true};

// Whether the class of the header's type is the one the object's own type selects (`root` is the
// object's id-carrying part). When it is not, a line goes to the log (limited per kind, as the
// stream comes from a save) and the record is to be read as for no object.
bool msg_object_of_record_class(u32 root, u32 header);

// Slot 2, (this, stream, id): the class write with its header for a listed object, else nothing.
// `Write` takes (stream, object, with_header).
template <const GuestEntry& Write>
void msg_write_by_id_with(CpuContext& ctx, MsgObjects where) {
    const u32 stream = ctx.a1(), id = ctx.a2();
    if (const u32 obj = id_table_find(where.table, id, true, where.flavour)) gcall<Write>(ctx, stream, obj, 1u);
}

// Slot 3, (this, stream, header): a listed object takes its state bit from the header; then the
// class read runs on it, or on no object at all, in which case it still drains the payload. `Read` takes
// (stream, object or 0, header). From a table of every kind only an object of the record's class
// is taken; any other is left untouched and the payload read as for none.
template <const GuestEntry& Read>
void msg_read_by_header_with(CpuContext& ctx, MsgObjects where) {
    const u32 stream = ctx.a1(), header = ctx.a2();
    u32 obj = id_table_find(where.table, get(header, msghdr::id), true, where.flavour);
    if (obj != 0 && where.every_kind && !msg_object_of_record_class(object_root_of(obj, where.flavour), header)) obj = 0;
    if (obj != 0) msg_apply_state_bit(object_root_of(obj, where.flavour), header);
    gcall<Read>(ctx, stream, obj, header);
}

// Slot 4, (this, header): `make` (ctx, id) builds the object and returns it (0 for none); a made
// object with a run-time id moves the id counter past it.
void msg_create_refused(u32 id);
template <typename Make>
void msg_create_with(CpuContext& ctx, Make&& make) {
    const u32 id = get(ctx.a1(), msghdr::id);
    if (id >= MSG_CREATE_ID_LIMIT) {
        msg_create_refused(id);
        return;
    }
    if (make(ctx, id) != 0 && id > OBJECT_ID_LAST_PLACED) gcall<entry::object_id_reserve>(ctx, id);
}

// The usual creator: operator new of the class's object size, then `Ctor` (object, id).
template <const GuestEntry& Ctor>
void msg_create_sized(CpuContext& ctx, u32 size) {
    msg_create_with(ctx, [size](CpuContext& c, u32 id) {
        const u32 obj = gcall<entry::cxx_operator_new>(c, size);
        gcall<Ctor>(c, obj, id);
        return obj;
    });
}

// The class header of an object (id, state query, type), built in a scratch record and written.
void msg_write_object_header(CpuContext& ctx, u32 stream, u32 obj);
