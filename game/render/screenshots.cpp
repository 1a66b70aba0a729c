// Screenshots: the display buffer saved as an uncompressed 32-bit TGA file on the memory stick,
// the general image-file writer behind it, and the path splitter the platform layer shares.
#include <algorithm>
#include <string>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/render/entries.h"
#include "game/render/shapes.h"

namespace {
// The game's heap string: text (operator new[]), length, capacity (length + 1, 0 when never set).
namespace hstr {
constexpr Field<u32, 0> text;
constexpr Field<u32, 4> length;
constexpr Field<u32, 8> capacity;
constexpr u32 size = 12;
static_assert(fields_fit(size, text, length, capacity));
}  // namespace hstr

constexpr u32 TGA_HEADER = 18, TGA_FOOTER = 26;
// The fields of the 18-byte TGA header the writer sets; the rest stay zero.
namespace tga {
constexpr Field<u8, 2> image_type;  // 2: uncompressed true colour
constexpr Field<u16, 12> width;
constexpr Field<u16, 14> height;
constexpr Field<u8, 16> bits_per_pixel;
constexpr Field<u8, 17> descriptor;  // 0x20: rows from the top
static_assert(fields_fit(TGA_HEADER, image_type, width, height, bits_per_pixel, descriptor));
}  // namespace tga
constexpr u32 SHOT_WIDTH = 512, SHOT_HEIGHT = 272, NAME_BUFFER = 64;
constexpr u32 MS_CHECK_INSERTED = 0x02425823;
constexpr u32 OPEN_WRITE_CREATE = 0x0202;
// Longest text taken from guest memory for a path.
constexpr u32 MAX_PATH_TEXT = 1024;

void hstr_assign(CpuContext& ctx, u32 s, const std::string& text) {
    if (const u32 old = get(s, hstr::text)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    const u32 n = static_cast<u32>(text.size());
    const u32 buf = gcall<entry::cxx_operator_new_array>(ctx, n + 1);
    guest_write_bytes(buf, text.data(), n);
    wr8(buf + n, 0);
    set(s, hstr::text, buf);
    set(s, hstr::length, n);
    set(s, hstr::capacity, n + 1);
}
void hstr_free(CpuContext& ctx, u32 s) {
    if (const u32 t = get(s, hstr::text)) gcall<entry::cxx_operator_delete_array>(ctx, t);
    set(s, hstr::text, 0u);
    set(s, hstr::length, 0u);
    set(s, hstr::capacity, 0u);
}

std::string guest_text(u32 addr, u32 limit) {
    std::string s;
    for (u32 i = 0; addr != 0 && i < limit; ++i) {
        const char c = static_cast<char>(rd8(addr + i));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// Pixels of the block converted in place from the GE's order to the file's.
void convert_pixels(u32 at, u64 n, u32 bpp) {
    for (u64 i = 0; i < n; ++i) {
        if (bpp == 32) {
            const u32 p = at + static_cast<u32>(4 * i);
            const u8 r = get(p, rgba8::r), b = get(p, rgba8::b);
            set(p, rgba8::r, b);
            set(p, rgba8::b, r);
            set(p, rgba8::a, 0xFF);
        } else {
            const u32 p = at + static_cast<u32>(2 * i);
            const u16 v = rd16(p);
            wr16(p, static_cast<u16>((v >> 10 & 0x1F) | (v & 0x3E0) | (v & 0x1F) << 10));
        }
    }
}
}  // namespace


// a0 path, a1 folder, a2 name, a3 extension (each a heap string or 0); v0 = 1, or 0 for a path
// that was never set. The extension is cut at the last '.', before separators are looked for.
GUEST_FUNCTION(path_split, 0x08BC82D0) {
    const u32 path = ctx.a0(), folder = ctx.a1(), name = ctx.a2(), ext = ctx.a3();
    if (get(path, hstr::capacity) == 0) return void(ctx.v0() = 0);
    std::string copy = guest_text(get(path, hstr::text), std::min<u32>(get(path, hstr::length), MAX_PATH_TEXT));
    const size_t dot = copy.rfind('.');
    if (dot != std::string::npos) {
        if (ext != 0) hstr_assign(ctx, ext, copy.substr(dot + 1));
        copy.resize(dot);
    } else if (ext != 0) {
        hstr_assign(ctx, ext, std::string());
    }
    const size_t sep = copy.find_last_of("/\\");
    if (name != 0) hstr_assign(ctx, name, sep == std::string::npos ? copy : copy.substr(sep + 1));
    if (sep != std::string::npos && folder != 0) hstr_assign(ctx, folder, copy.substr(0, sep));
    ctx.v0() = 1;
}

// a0 file name, a1 width, a2 height, a3 bits per pixel (32, else 16-bit 5551), t0 pixels.
GUEST_FUNCTION(save_image_file, 0x089420A4) {
    const u32 file = ctx.a0(), w = ctx.a1(), h = ctx.a2(), bpp = ctx.a3(), pixels = ctx.t0();
    const u64 n = u64{w} * h;
    const u64 image = u64{bpp >> 3} * n, total = image + TGA_HEADER + TGA_FOOTER;
    // A block this size could not be staged in guest memory at all.
    if (total > 0x10000000u || w > 0xFFFF || h > 0xFFFF) return;
    const u32 total32 = static_cast<u32>(total), image32 = static_cast<u32>(image);
    GuestFrame frame(ctx, 24);
    const u32 header = frame.at(0), handle = frame.at(20);
    guest_fill(header, 0, TGA_HEADER);
    set(header, tga::image_type, 2);
    set(header, tga::width, static_cast<u16>(w));
    set(header, tga::height, static_cast<u16>(h));
    set(header, tga::bits_per_pixel, static_cast<u8>(bpp));
    set(header, tga::descriptor, 0x20);
    const i32 r = static_cast<i32>(gcall<entry::volatile_reserve>(ctx, total32, guest_entry_address(entry::gfx_screenshot_block_store),
                                                                   guest_entry_address(entry::gfx_screenshot_block_clear)));
    wr32(handle, static_cast<u32>(r));
    if (r == -1) return;
    const u32 block = entry::screenshot_block.get();
    if (block != 0 && guest_clip_len(block, total32) == total32 && guest_clip_len(pixels, image32) == image32) {
        gcall<entry::vfpu_block_copy>(ctx, block, header, TGA_HEADER);
        if (image32 != 0) gcall<entry::vfpu_block_copy>(ctx, block + TGA_HEADER, pixels, image32);
        gcall<entry::vfpu_block_copy>(ctx, block + TGA_HEADER + image32, u32{entry::tga_footer}, TGA_FOOTER);
        convert_pixels(block + TGA_HEADER, n, bpp);
        gsyscall<sys::sceKernelDcacheWritebackAll>(ctx);
        const i32 fd = static_cast<i32>(gsyscall<sys::sceIoOpen>(ctx, file, OPEN_WRITE_CREATE, 0u));
        if (fd >= 0) {
            gsyscall<sys::sceIoWrite>(ctx, static_cast<u32>(fd), block, total32);
            gsyscall<sys::sceIoClose>(ctx, static_cast<u32>(fd));
        }
    }
    gcall<entry::volatile_unreserve>(ctx, handle);
}

// Saves the displayed picture as "<folder>/<level>_<date and time>" (the image's formats).
GUEST_FUNCTION(gfx_save_screenshot, 0x089422C4) {
    GuestFrame frame(ctx, 64);
    const u32 out = frame.at(0), folder_text = frame.at(8), rtc = frame.at(16), whole = frame.at(32), name = frame.at(44);
    wr32(out, 0);
    wr32(frame.at(60), 0);
    const i32 r = static_cast<i32>(gsyscall<sys::sceIoDevctl>(ctx, u32{entry::screenshot_device}, MS_CHECK_INSERTED, 0u, 0u, out, 4u));
    if (r < 0 || rd32(out) != 1) return;
    wr32(folder_text, rd32(entry::screenshot_folder));
    wr32(folder_text + 4, 0);
    const u32 buf = entry::screenshot_name_buffer;
    gcall<entry::text_printf>(ctx, buf, u32{entry::screenshot_folder_format}, NAME_BUFFER, 1u, folder_text);
    gsyscall<sys::sceIoMkdir>(ctx, buf, 0u);
    gsyscall<sys::sceRtcGetCurrentClockLocalTime>(ctx, rtc);
    guest_fill(whole, 0, 2 * hstr::size);
    u32 level = entry::screenshot_fallback_name;
    const u32 current = entry::level_name_text.get();
    if (current != 0 && rd8(current) != 0) {
        hstr_assign(ctx, whole, guest_text(current, MAX_PATH_TEXT));
        gcall<entry::path_split>(ctx, whole, 0u, name, 0u);
        level = get(name, hstr::text);
        if (level == 0) level = frame.at(60);  // no name text: an empty one
    }
    const u32 fields[6] = {get(rtc, rtc_time::year),   get(rtc, rtc_time::month),  get(rtc, rtc_time::day),
                           get(rtc, rtc_time::hour),   get(rtc, rtc_time::minute), get(rtc, rtc_time::second)};
    gcall<entry::text_printf>(ctx, buf, u32{entry::screenshot_file_format}, NAME_BUFFER, 1u, folder_text, level, fields[0],
                              fields[1], fields[2], fields[3], fields[4], fields[5]);
    wr8(buf + NAME_BUFFER - 1, 0);
    const u32 edram = gsyscall<sys::sceGeEdramGetAddr>(ctx);
    gcall<entry::save_image_file>(ctx, buf, SHOT_WIDTH, SHOT_HEIGHT, 32u, edram + entry::display_draw_buffer.get());
    hstr_free(ctx, whole);
    hstr_free(ctx, name);
}
