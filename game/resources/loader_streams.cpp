// The loader's stream objects: the FileStream that the chunk loop and the handlers build on their
// own guest stack, the handlers' word reader, its signature check, and the small methods that several stream classes share
// (accessors, the do-nothing operations and the memory stream's destructors).
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"

LoaderFileStream::LoaderFileStream(CpuContext& ctx, u32 handle) : ctx_(ctx), frame_(ctx, filestream::size) {
    stream_base_init(stream(), entry::filestream_vtable);
    set(stream(), filestream::handle, handle);
}

LoaderFileStream::~LoaderFileStream() { gcall<entry::stream_dtor>(ctx_, stream()); }

u32 file_read_word(CpuContext& ctx, u32 handle) {
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    return rd32(frame.at(0));
}

// a0 FileStream: v0 = 1 when the file behind it starts with the resource-file signature (a
// wrapped file is switched to its decoding mode on the way).
GUEST_FUNCTION_DIRECT(loader_stream_check_signature) {
    const u32 handle = gcall_virtual(ctx, ctx.a0(), stream_slot::handle);
    ctx.v0() = gcall<entry::file_check_header>(ctx, handle, 0u) != 0 ? 1u : 0u;
}

// The word behind the base record: a FileStream's handle, a MemStream's buffer, a counter's count.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_handle_get) { ctx.v0() = rd32(ctx.a0() + stream_base::size); }
// The MemStream's capacity.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_size_get) { ctx.v0() = get(ctx.a0(), memstream::capacity); }
// a1 size: hands the size back unchanged.
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_pass_through) { ctx.v0() = ctx.a1(); }
GUEST_FUNCTION_ENTRY_UNKNOWN(stream_nothing) { ctx.v0() = 0; }

namespace {
// A MemStream lets go of its buffer only when it owns it and was not told to keep it.
void memstream_release(CpuContext& ctx, u32 s) {
    const u32 buffer = get(s, memstream::buffer);
    if (get(s, memstream::growable) != 0 && get(s, memstream::read_only) == 0 && buffer != 0)
        gcall<entry::mem_free>(ctx, buffer);
    set(s, stream_base::vtable, u32{entry::stream_base_vtable});
}
}  // namespace

GUEST_FUNCTION_ENTRY_UNKNOWN(memstream_dtor) { memstream_release(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(memstream_delete) {
    const u32 s = ctx.a0();
    if (s == 0) return;
    memstream_release(ctx, s);
    gcall<entry::mem_free>(ctx, s);
}
