// Stream steps shared by the store's writers and readers: memory streams made in guest memory,
// the magic check of a stream read back, and whole-record appends through the record buffer.
#include "game/libc/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/session/store/store.h"
#include "runtime/core/log.h"

void store_memstream_open(u32 s, u32 buffer, u32 capacity, bool read_only) {
    memstream_make(s, buffer, capacity, read_only);
}

bool store_magic_matches(CpuContext& ctx, u32 reader) {
    constexpr u32 MAGIC = memwriter::header_size;
    GuestFrame frame(ctx, MAGIC + 4);
    guest_fill(frame.at(0), 0, MAGIC + 4);
    if (gcall_virtual(ctx, reader, stream_slot::read, MAGIC, frame.at(0)) != MAGIC) return false;
    return gcall<entry::libc_strncasecmp>(ctx, frame.at(0), u32{entry::store_magic_text}, MAGIC) == 0;
}

bool store_append_u32(CpuContext& ctx, u32 mw, u32 value) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), value);
    return gcall_virtual(ctx, mw, mw_slot::write, frame.at(0), 4u) != 0;
}

u32 store_record_to_buffer(CpuContext& ctx, u32 store, u32 obj) {
    if (obj == 0) return 0;
    GuestFrame frame(ctx, memstream::size);
    const u32 s = frame.at(0);
    // Measured first: a record cut at the buffer's end would misplace every later read.
    counting_stream_make(s);
    gcall<entry::msg_call_write>(ctx, store, obj, s);
    const u32 needed = get(s, countingstream::count);
    if (needed > STORE_RECORD_MAX) {
        log_printf("session store: the record of object %u (type 0x%04x) takes %u bytes, more than %u; it is not kept",
                   get(obj, oroot::id), get(obj, oroot::flags) & oroot::TYPE_MASK, needed, STORE_RECORD_MAX);
        return 0;
    }
    const u32 buffer = entry::store_record_buffer;
    guest_fill(buffer, 0, STORE_RECORD_MAX);
    store_memstream_open(s, buffer, STORE_RECORD_MAX, false);
    gcall<entry::msg_call_write>(ctx, store, obj, s);
    return get(s, memstream::position);
}

u32 store_append_record(CpuContext& ctx, u32 store, u32 mw, u32 obj) {
    const u32 n = store_record_to_buffer(ctx, store, obj);
    if (n == 0 || n + STREAM_TRAILER > get(mw, memwriter::bytes_free)) return 0;
    return gcall_virtual(ctx, mw, mw_slot::write, u32{entry::store_record_buffer}, n) != 0 ? n : 0u;
}
