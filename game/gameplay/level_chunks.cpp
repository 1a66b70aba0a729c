// The level's own chunks, which the resource loader hands to the game's extra chunk handler:
// "cspn" (which unit kinds each team may field), "heig" (the height grid), "bats" (a block
// read once per run) and "hmap" (values for the front end). Counts and sizes in these chunks come from the
// file: each is checked against what is left of the chunk before it sizes an allocation or a
// read.
#include "game/gameplay/entries.h"
#include "game/sectors/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/gameplay/height_grid.h"
#include "game/gameplay/spawning.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"

namespace {
// The "hmap" value blocks, stored last block first.
namespace hmap_values {
constexpr u32 THIRD = 0, SECOND = 4, FIRST = 12;
constexpr u32 THIRD_SIZE = 4, SECOND_SIZE = 8, FIRST_SIZE = 12;
}  // namespace hmap_values
constexpr u32 HMAP_TABLE_ROW = 24;
// A stored string takes at least one 4-byte unit.
constexpr u32 STRING_UNIT = 4;

bool above_version_zero(u32 header) { return (i32)get(header, chunk_head::version) > 0; }

u32 stream_position(CpuContext& ctx, u32 s) { return gcall_virtual(ctx, s, stream_slot::tell); }

// Bytes of the current chunk still ahead of the stream (its end was recorded with the header).
u32 stream_chunk_left(CpuContext& ctx, u32 s) {
    const u32 end = get(s, stream_base::chunk_end), at = stream_position(ctx, s);
    return end >= at ? end - at : 0u;
}

// Reads the chunk's fields straight from the file, never past the chunk's end.
class BoundedFileReader {
public:
    BoundedFileReader(CpuContext& ctx, u32 handle, u32 left) : ctx_(ctx), handle_(handle), frame_(ctx, 4) {
        end_ = (u64)gcall<entry::file_position>(ctx, handle) + left;
    }
    u32 left() const {
        const u64 at = gcall<entry::file_position>(ctx_, handle_);
        return at < end_ ? (u32)(end_ - at) : 0u;
    }
    bool read(u32 dst, u32 n) {
        if (n > left()) return false;
        gcall<entry::file_read>(ctx_, handle_, dst, n);
        return true;
    }
    bool word(u32& out) {
        wr32(frame_.at(0), 0);
        if (!read(frame_.at(0), 4)) return false;
        out = rd32(frame_.at(0));
        return true;
    }
    bool skip(u64 n) {
        if (n > left()) return false;
        if (n != 0) gcall<entry::file_skip>(ctx_, handle_, (u32)n);
        return true;
    }
    // Passes over `k` stored strings; each needs at least one unit of what is left.
    bool strings(u32 k) {
        for (u32 i = 0; i < k; ++i) {
            if (left() < STRING_UNIT) return false;
            gcall<entry::file_read_string_padded>(ctx_, handle_, 0u, 0u);
        }
        return true;
    }

private:
    CpuContext& ctx_;
    u32 handle_;
    GuestFrame frame_;
    u64 end_ = 0;
};

void read_hmap(BoundedFileReader& in, i32 version) {
    const u32 values = entry::hmap_chunk_values;
    u32 rows = 1;
    if (version < 3 && !in.word(rows)) return;
    if (!in.read(values + hmap_values::FIRST, hmap_values::FIRST_SIZE)) return;
    if (!in.read(values + hmap_values::SECOND, hmap_values::SECOND_SIZE)) return;
    if (!in.read(values + hmap_values::THIRD, hmap_values::THIRD_SIZE)) return;
    if (version < 3 && !in.skip((u64)rows * HMAP_TABLE_ROW)) return;
    if (version <= 0) return;
    u32 unused = 0;
    if (!in.word(unused)) return;
    if (version >= 2) {
        u32 k = 1;
        if (version == 2 && !in.word(k)) return;
        // Never more strings than units left in the chunk.
        if (k > in.left() / STRING_UNIT) k = in.left() / STRING_UNIT;
        if (!in.strings(k)) return;
    }
    if (version >= 4 && !in.word(unused)) return;
    if (version >= 5) in.strings(1);
}
}  // namespace

// a0 chunk header, a1 stream: v0 1 when the table was read, 0 for a version above 0.
GUEST_FUNCTION_DIRECT(chunk_read_cspn) {
    const u32 header = ctx.a0(), s = ctx.a1();
    if (above_version_zero(header)) return void(ctx.v0() = 0);
    team_unit_kinds_reset();
    for (u32 team = 0; team < TEAM_CODES; ++team)
        for (u32 slot = 0; slot < UNIT_KIND_SLOTS; ++slot) gcall<entry::stream_read_u32>(ctx, s, team_unit_kind_at(team, slot));
    ctx.v0() = 1;
}

// a0 chunk header, a1 stream: v0 1 when the grid was read, 0 for a version above 0. A grid whose
// cell count does not cover its columns and rows, or whose cells the chunk cannot hold, is left
// without cells.
GUEST_FUNCTION_DIRECT(chunk_read_heig) {
    const u32 header = ctx.a0(), s = ctx.a1();
    if (above_version_zero(header)) return void(ctx.v0() = 0);
    const u32 grid = entry::height_grid;
    if (get(grid, height_grid::cells) != 0) gcall<entry::flow_support_reset>(ctx);
    gcall<entry::stream_read_word_loop>(ctx, s, grid + height_grid::HEADER_WORDS);
    for (u32 off = height_grid::cell_size.offset; off < height_grid::cells.offset; off += 4)
        gcall<entry::stream_read_u32>(ctx, s, grid + off);
    set(grid, height_grid::cells, 0u);
    const u64 n = get(grid, height_grid::count);
    const u64 columns = get(grid, height_grid::columns), rows = get(grid, height_grid::rows);
    const bool covered = columns * rows <= n && (n == 0 || (columns != 0 && rows != 0));
    if (!covered || 4 * n > stream_chunk_left(ctx, s)) {
        set(grid, height_grid::count, 0u);
        return void(ctx.v0() = 1);
    }
    if (n != 0) {
        const u32 cells = gcall<entry::cxx_operator_new_array>(ctx, (u32)(4 * n));
        set(grid, height_grid::cells, cells);
        gcall_virtual(ctx, s, stream_slot::read, (u32)(4 * n), cells);
    }
    ctx.v0() = 1;
}

// a0 chunk header, a1 stream: v0 answers whether the chunk was taken (a newer version is not). Once the block has been
// read, later chunks are passed over whole.
GUEST_FUNCTION_DIRECT(chunk_read_bats) {
    const u32 header = ctx.a0(), s = ctx.a1();
    if (above_version_zero(header)) return void(ctx.v0() = 0);
    if (gcall<entry::bats_load_once>(ctx, s) == 0) {
        // A length below the header's would skip backwards: nothing more is skipped then.
        const u32 length = get(header, chunk_head::length);
        if (length >= chunk_head::size) gcall_virtual(ctx, s, stream_slot::skip, length - chunk_head::size);
    }
    ctx.v0() = 1;
}

// a0 chunk header, a1 file handle: v0 1. The fields the version names are read up to the chunk's
// end; what would run past it is not read.
GUEST_FUNCTION_DIRECT(chunk_read_hmap) {
    const u32 header = ctx.a0(), handle = ctx.a1();
    const u32 length = get(header, chunk_head::length);
    BoundedFileReader in(ctx, handle, length > chunk_head::size ? length - chunk_head::size : 0u);
    read_hmap(in, (i32)get(header, chunk_head::version));
    ctx.v0() = 1;
}

// a0 chunk header buffer (its tag read), a1 loader stream: v0 1 for the level's four tags (their
// header read and the chunk handed to its reader), 0 for any other tag.
GUEST_FUNCTION(resource_load_callback, 0x089DA0FC) {
    const u32 header = ctx.a0(), s = ctx.a1();
    const u32 tag = get(header, chunk_head::tag);
    if (tag != chunk_tag("cspn") && tag != chunk_tag("hmap") && tag != chunk_tag("bats") && tag != chunk_tag("heig"))
        return void(ctx.v0() = 0);
    gcall<entry::chunk_read_payload>(ctx, s, header, chunk_head::size);
    if (tag == chunk_tag("cspn")) gcall<entry::chunk_read_cspn>(ctx, header, s);
    else if (tag == chunk_tag("hmap")) gcall<entry::chunk_read_hmap>(ctx, header, gcall_virtual(ctx, s, stream_slot::handle));
    else if (tag == chunk_tag("bats")) gcall<entry::chunk_read_bats>(ctx, header, s);
    else gcall<entry::chunk_read_heig>(ctx, header, s);
    ctx.v0() = 1;
}

// The file's statics: three scaled colours that nothing here reads.
GUEST_STATIC_INIT(level_chunks_statics) {
    if (construct) store_scaled_colours(entry::level_chunks_colours, entry::level_chunks_colour_scale);
}
