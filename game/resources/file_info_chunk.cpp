// "FNFO": what a resource file says about itself. It may ask for its language companion (the
// same name with the current language's suffix as extension), which is loaded at once as a
// nested file, and it gives the byte total that the outermost file's progress display divides by.
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 FLAG_COMPANION = 1u;
constexpr u32 LAYOUT_WITH_EXTRA = 1u;
constexpr u32 NAME_BUFFER = 256;

namespace fnfo_head {
constexpr Field<u32, 8> layout;
constexpr Field<u32, 12> flags;
}  // namespace fnfo_head

// Builds the companion's name in `out` (NAME_BUFFER bytes): false when the file name has no dot,
// or when the name or the name with the suffix does not fit the buffer.
bool companion_name(u32 out, u32 name, u32 suffix) {
    const u32 len = guest_strnlen(name, NAME_BUFFER);
    if (len >= NAME_BUFFER) return false;
    u32 dot = len;
    for (u32 i = 0; i < len; ++i)
        if (rd8(name + i) == '.') dot = i;
    if (dot == len) return false;
    const u32 suffix_len = suffix == 0 ? 0u : guest_strnlen(suffix, NAME_BUFFER);
    if (dot + 1 + suffix_len + 1 > NAME_BUFFER) return false;
    for (u32 i = 0; i <= dot; ++i) wr8(out + i, rd8(name + i));
    for (u32 i = 0; i < suffix_len; ++i) wr8(out + dot + 1 + i, rd8(suffix + i));
    wr8(out + dot + 1 + suffix_len, 0);
    return true;
}

bool same_text(u32 a, u32 b) {
    for (u32 i = 0; i < NAME_BUFFER; ++i) {
        if (rd8(a + i) != rd8(b + i)) return false;
        if (rd8(a + i) == 0) return true;
    }
    return true;
}
}  // namespace

// a0 chunk buffer, a1 file handle: v0 = 1.
GUEST_ENTRY_RULE(file_info_chunk_load, when chunk_dispatch 0x4F464E46 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(file_info_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 layout = get(buf, fnfo_head::layout), flags = get(buf, fnfo_head::flags);
    if ((flags & FLAG_COMPANION) != 0) {
        GuestFrame frame(ctx, NAME_BUFFER);
        const u32 companion = frame.at(0);
        guest_fill(companion, 0, NAME_BUFFER);
        const u32 name = gcall<entry::file_name>(ctx, handle);
        const u32 suffix = gcall<entry::language_suffix_get>(ctx);
        // A name that cannot take the suffix within the buffer loads no companion.
        if (name != 0 && companion_name(companion, name, suffix) && !same_text(companion, name))
            gcall<entry::resource_file_load>(ctx, companion, 0u);
    }
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    gcall<entry::file_read>(ctx, handle, frame.at(0), 4u);
    const u32 total = rd32(frame.at(0));
    if (loader_depth() == 0 && total != 0) entry::progress_total.set(u32_to_f32(total));
    if (layout == LAYOUT_WITH_EXTRA) gcall<entry::file_skip>(ctx, handle, 4u);
    ctx.v0() = 1;
}
