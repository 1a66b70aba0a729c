// Helpers shared by the skeleton, clip, named-point and cue loaders: the context-id bracket, the
// registry word, the name records and the room checks made before a count from a file sizes an
// allocation or drives a loop.
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libcxx/entries.h"
#include "game/resources/anim/anim_chunks.h"

ContextIdScope::ContextIdScope(CpuContext& ctx, u32 id) : ctx_(ctx) { gcall<entry::context_id_push>(ctx, id); }
// The pop answers the id in v0; the caller's own result stays.
ContextIdScope::~ContextIdScope() {
    const u32 result = ctx_.v0();
    gcall<entry::context_id_pop>(ctx_);
    ctx_.v0() = result;
}

u32 anim_registry() { return entry::current_model_registry.get(); }

void anim_name_record_set(CpuContext& ctx, u32 rec, u32 text) {
    const u32 old = get(rec, padded_string::data);
    if (old != 0 && old != text) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, padded_string::data, 0u);
    set(rec, padded_string::length, 0u);
    set(rec, padded_string::size, 0u);
    if (text == 0) return;
    const u32 len = libc::strlen(text);
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    for (u32 i = 0; i <= len; ++i) wr8(copy + i, rd8(text + i));
    set(rec, padded_string::data, copy);
    set(rec, padded_string::length, len);
    set(rec, padded_string::size, len + 1);
}

bool stream_room_bytes(CpuContext& ctx, u32 stream, u64 need) {
    const u32 table = get(stream, stream_base::vtable);
    if (table == entry::filestream_vtable) return need <= chunk_bytes_left(ctx, get(stream, filestream::handle));
    if (table == entry::memstream_vtable) {
        const u32 cap = get(stream, memstream::capacity), pos = get(stream, memstream::position);
        return pos <= cap && need <= (u64)(cap - pos);
    }
    return need <= memstream::max_capacity;
}

bool stream_room_for(CpuContext& ctx, u32 stream, u32 count, u32 record_size) {
    return stream_room_bytes(ctx, stream, (u64)count * record_size);
}

void stream_read_raw(CpuContext& ctx, u32 stream, u32 size, u32 dst) {
    if (size != 0) gcall_virtual(ctx, stream, stream_slot::read, size, dst);
}
void stream_skip_raw(CpuContext& ctx, u32 stream, u32 size) {
    if (size != 0) gcall_virtual(ctx, stream, stream_slot::skip, size);
}

float clamp_to_max(float f, float max) {
    if (!(f >= 0.0f)) return 0.0f;  // below 0 or NaN
    return f > max ? max : f;
}
