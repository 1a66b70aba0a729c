// The loader's offer of each placed-object record to the classes registered under its type id:
// registry A's classes create the object and read it from a memory stream over the record's
// data (objects that the running session has seen destroyed are not made again), registry B's
// load routine creates and reads it in one go.
#include "game/engine/engine.h"
#include "game/flow/entry/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/resources/resources.h"
#include "game/session/store/entries.h"
#include "game/session/store/store.h"

namespace {
// The placed-object record the loader hands over: its chunk header with the object id and the
// type id behind it; the data follow the 24 bytes of this fixed part in the file.
namespace loaded_record {
constexpr Field<u32, 16> object_id;
constexpr Field<u16, 20> type_id;
constexpr u32 fixed_size = 24;
}  // namespace loaded_record

// The bytes of data the loader delivered: the chunk's length less its fixed part (a length
// shorter than that part delivers nothing).
u32 delivered_bytes(u32 record) {
    const u32 length = get(record, chunk_head::length);
    return length > loaded_record::fixed_size ? length - loaded_record::fixed_size : 0u;
}

// A read-only memory stream over the record's data, on the caller's guest stack for one call.
class RecordDataStream {
public:
    RecordDataStream(CpuContext& ctx, u32 record, u32 data) : ctx_(ctx), frame_(ctx, memstream::size) {
        store_memstream_open(stream(), data, delivered_bytes(record), true);
    }
    ~RecordDataStream() { gcall<entry::memstream_dtor>(ctx_, stream()); }
    RecordDataStream(const RecordDataStream&) = delete;
    RecordDataStream& operator=(const RecordDataStream&) = delete;
    u32 stream() const { return frame_.at(0); }

private:
    CpuContext& ctx_;
    GuestFrame frame_;
};

// True when the session's record of destroyed objects is kept and names the id.
bool destroyed_in_session(CpuContext& ctx, u32 id) {
    if (entry::net_host_handler.get() == 0 || entry::net_session_networked.get() == 0) return false;
    const u32 manager = entry::session_msg_manager.get();
    return manager != 0 && gcall<entry::id_map_find>(ctx, manager, id) != 0;
}
}  // namespace

// a0 record, a1 its data: v0 1 when the record is dealt with (registry A's class made the object,
// or the object was destroyed earlier in the session), 0 when the loader's own classes go on.
GUEST_FUNCTION_ENTRY_UNKNOWN(loader_create_by_type_id) {
    const u32 record = ctx.a0(), data = ctx.a1();
    const u32 id = get(record, loaded_record::object_id);
    if (destroyed_in_session(ctx, id)) return void(ctx.v0() = 1);
    RecordDataStream s(ctx, record, data);
    ctx.v0() = gcall<entry::type_id_create_a>(ctx, (u32)get(record, loaded_record::type_id), id, s.stream());
}

// a0 record, a1 its data: registry B's load routine, when the type id has one, makes and reads
// the object. v0 is always 0, so the loader goes on with its own handling.
GUEST_FUNCTION_ENTRY_UNKNOWN(loader_create_by_type_id_b) {
    const u32 record = ctx.a0(), data = ctx.a1();
    RecordDataStream s(ctx, record, data);
    gcall<entry::type_id_create_b>(ctx, (u32)get(record, loaded_record::type_id), get(record, loaded_record::object_id),
                                   s.stream());
    ctx.v0() = 0;
}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(loaded_objects_statics) {
    if (construct) store_scaled_colours(entry::loaded_objects_colours, entry::loaded_objects_colour_scale);
}
