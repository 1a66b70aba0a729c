// The OpenGL renderer's render targets (GL framebuffers standing for frame buffers in video
// memory), its texture cache over guest memory, and the copies between those and guest memory:
// present, block transfer and invalidate. GPU thread only.
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/core/log.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/gpu_internal.h"
#include "runtime/shell/window.h"

namespace gpu {

namespace {

// Keeps the low 21 bits, an offset within 2 MB of video memory, so addresses that differ only in
// higher bits name the same place: 0x04088000 becomes 0x88000.
constexpr u32 VRAM_MASK = 0x1FFFFF;

u32 target_bytes(const RenderTargetEntry& e) { return (u32)e.height * (u32)e.width * (u32)e.bpp; }

// Zeroing the entry sets `fbo` to 0, which is what marks it free. Entries are reused in place, so
// a pointer into R.targets kept across target_for_state may come to name a different target.
void free_target(RenderTargetEntry& e) {
    if (e.fbo) gl.glDeleteFramebuffers(1, &e.fbo);
    if (e.color_tex) gl.glDeleteTextures(1, &e.color_tex);
    if (e.depth_rb) gl.glDeleteRenderbuffers(1, &e.depth_rb);
    e = RenderTargetEntry{};
}

// The least recently used entry in use other than `keep` (first on ties), or null.
RenderTargetEntry* oldest_target(const RenderTargetEntry* keep) {
    RenderTargetEntry* best = nullptr;
    for (RenderTargetEntry& e : R.targets)
        if (e.fbo && &e != keep && (!best || e.last_use < best->last_use)) best = &e;
    return best;
}

// Counted in guest pixels, without the scale², to match TARGET_PIXEL_BUDGET.
u64 live_target_pixels() {
    u64 n = 0;
    for (const RenderTargetEntry& e : R.targets)
        if (e.fbo) n += (u64)e.stride * (u64)e.height;
    return n;
}

// A 16-bit frame-buffer pixel as the targets take it: always read as RGB565, opaque.
inline u32 rgb565_opaque(u32 p) {
    // Red comes from the low bits and lands in the lowest byte, as GL_RGBA bytes expect on a
    // little-endian host. The bits missing at the bottom of each channel stay zero, so 0xFFFF
    // becomes 0xFFF8FCF8, not full white.
    return ((p & 0x1F) << 3) | ((((p >> 5) & 0x3F) << 2) << 8) | ((((p >> 11) & 0x1F) << 3) << 16) | 0xFF000000u;
}

// Blits a w × h picture of RGBA8 pixels onto the bound draw framebuffer at (dx0, dy0)-(dx1, dy1).
void blit_pixels(const u32* pixels, int w, int h, int dx0, int dy0, int dx1, int dy1) {
    // The picture goes through a temporary texture and framebuffer because a blit can scale it to
    // the target's GL size. The caller binds the draw framebuffer first. Afterwards the read
    // framebuffer is 0, the scissor test is off and the active unit has no 2D texture bound.
    GLuint tex = 0, fbo = 0;
    gl.glGenTextures(1, &tex);
    gl.glBindTexture(GL_TEXTURE_2D, tex);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glGenFramebuffers(1, &fbo);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    // A blit is clipped by the scissor test, so a rectangle left from drawing would cut the
    // picture.
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glBlitFramebuffer(0, 0, w, h, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &fbo);
    gl.glDeleteTextures(1, &tex);
}

// Keeps a blit coordinate taken from a guest command in a range where the arithmetic below
// cannot overflow (the GE's own fields are at most 11 bits wide).
inline i32 bounded(u32 v) { return v > 4096 ? 4096 : (i32)v; }

}  // namespace

// Four 64-bit lanes take a word each from every 32-byte block (add, multiply, rotate, multiply:
// the lanes do not wait on each other, so the loop runs at about the speed memory is read);
// the lanes, the length and the tail are then folded and the result mixed.
namespace {
constexpr u64 HK1 = 0x9E3779B185EBCA87ull, HK2 = 0xC2B2AE3D27D4EB4Full, HK3 = 0x165667B19E3779F9ull,
              HK4 = 0x85EBCA77C2B2AE63ull, HK5 = 0x27D4EB2F165667C5ull;
// `r` must be 1 to 63, since 0 would shift by 64 bits, which is undefined.
inline u64 rotl64(u64 x, int r) { return (x << r) | (x >> (64 - r)); }
// memcpy allows any alignment, as guest texture addresses need not be multiples of 8.
inline u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline u64 lane_step(u64 acc, u64 word) { return rotl64(acc + word * HK2, 31) * HK1; }
inline u64 lane_fold(u64 h, u64 lane) { return (h ^ lane_step(0, lane)) * HK1 + HK4; }
}  // namespace

// Input is consumed in ever smaller steps: 45 bytes take one 32-byte block, one 8-byte word, one
// 4-byte word and one single byte. Below 32 bytes the lanes are skipped and the hash starts from
// HK5 alone. All arithmetic wraps modulo 2^64 by design.
u64 texel_hash(const u8* p, std::size_t n) {
    const u8* const end = p + n;
    u64 h = HK5;
    if (n >= 32) {
        u64 a = HK1 + HK2, b = HK2, c = 0, d = 0 - HK1;
        for (; end - p >= 32; p += 32) {
            a = lane_step(a, load64(p));
            b = lane_step(b, load64(p + 8));
            c = lane_step(c, load64(p + 16));
            d = lane_step(d, load64(p + 24));
        }
        h = rotl64(a, 1) + rotl64(b, 7) + rotl64(c, 12) + rotl64(d, 18);
        h = lane_fold(lane_fold(lane_fold(lane_fold(h, a), b), c), d);
    }
    // Adding the length makes it part of the hash as well as the bytes themselves.
    h += (u64)n;
    for (; end - p >= 8; p += 8) h = rotl64(h ^ lane_step(0, load64(p)), 27) * HK1 + HK4;
    if (end - p >= 4) {
        u32 w;
        std::memcpy(&w, p, 4);
        h = rotl64(h ^ (u64)w * HK1, 23) * HK2 + HK3;
        p += 4;
    }
    for (; p < end; ++p) h = rotl64(h ^ (u64)*p * HK5, 11) * HK1;
    // The shifts carry high bits down into the low ones, which multiplication alone cannot do.
    h ^= h >> 33;
    h *= HK2;
    h ^= h >> 29;
    h *= HK3;
    h ^= h >> 32;
    return h;
}

u64 texel_hash_guest(u32 addr, u32 bytes) {
    // The address is masked before clipping, because the clipped length depends on where the read
    // really starts. The counter gets the clipped length, the bytes actually hashed.
    const u32 a = addr & GUEST_ADDR_MASK;
    bytes = guest_clip_len(a, bytes);
    R.hashed_bytes += bytes;
    return texel_hash(g_guest_mem + a, bytes);
}

void target_position(const RenderTargetEntry& e, u32 address, i32* col, i32* row) {
    // The subtraction is unsigned, so the address must lie at or after the target's start, as
    // target_containing ensures. With 512 pixels of 4 bytes a row is 2048 bytes, and an address
    // 0x1010 past the start gives row 2, column 4.
    const u32 off = (address & VRAM_MASK) - e.address;
    const u32 row_bytes = (u32)e.width * (u32)e.bpp;
    *row = (i32)(off / row_bytes);
    *col = (i32)((off % row_bytes) / (u32)e.bpp);
}

// Matches only the exact start of a target; target_containing also accepts addresses inside one.
RenderTargetEntry* target_at(u32 address) {
    const u32 key = address & VRAM_MASK;
    for (RenderTargetEntry& e : R.targets)
        if (e.fbo && e.address == key) return &e;
    return nullptr;
}

// At most one target can match, because target_for_state frees whatever overlaps a new target
// before creating it.
RenderTargetEntry* target_containing(u32 address) {
    const u32 a = address & VRAM_MASK;
    for (RenderTargetEntry& e : R.targets)
        if (e.fbo && e.address <= a && a < e.address + target_bytes(e)) return &e;
    return nullptr;
}

void upload_guest_fb(RenderTargetEntry& e) {
    // The buffer is allocated on first use and kept. If that fails, the target's GL contents stay
    // as they were.
    if (!R.upload) R.upload = static_cast<u32*>(host_alloc(sizeof(u32) * UPLOAD_PIXELS));
    if (!R.upload) return;
    // Targets are at most MAX_FB_STRIDE × MAX_FB_ROWS guest pixels, the size of the buffer.
    const u32 base = FRAMEBUFFER_START + e.address;
    // Rows are packed `stride` pixels apart in the buffer, as blit_pixels expects. Guest row 0
    // becomes GL row 0, so targets are stored top row first and do_present turns the picture over.
    for (i32 row = 0; row < e.height; ++row) {
        u32* out = R.upload + (size_t)row * e.stride;
        const u32 line = base + (u32)row * (u32)e.width * (u32)e.bpp;
        if (e.bpp == 4) {
            for (i32 x = 0; x < e.stride; ++x) out[x] = rd32(line + (u32)x * 4);
        } else {
            for (i32 x = 0; x < e.stride; ++x) out[x] = rgb565_opaque(rd16(line + (u32)x * 2));
        }
    }
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, e.fbo);
    blit_pixels(R.upload, e.stride, e.height, 0, 0, e.stride * R.scale, e.height * R.scale);
}

// Returns the target at the state's address if its width matches and it is tall enough; otherwise
// makes a new one and fills it from guest memory. Creating one can free others, and leaves the new
// framebuffer bound with the scissor test off and depth writes on.
RenderTargetEntry* target_for_state(const GeDrawState& st) {
    const u32 key = st.fb_address & VRAM_MASK;
    i32 width = st.fb_stride < 16 ? 16 : (st.fb_stride > MAX_FB_STRIDE ? (i32)MAX_FB_STRIDE : (i32)st.fb_stride);
    const i32 bpp = st.fb_format == 3 ? 4 : 2;
    const u32 y2 = st.scissor_y2 > 1023 ? 1023 : st.scissor_y2;
    // The scissor's lower edge is inclusive, so y2 = 271 needs 272 rows. The clamp to 16..512
    // rows, with the width's limit, keeps a target within the upload buffer.
    i32 needed = (i32)y2 + 1;
    needed = needed < 16 ? 16 : (needed > (i32)MAX_FB_ROWS ? (i32)MAX_FB_ROWS : needed);

    i32 old_height = 0;
    for (RenderTargetEntry& e : R.targets) {
        if (!e.fbo || e.address != key) continue;
        if (e.width == width && e.height >= needed) return &e;
        old_height = e.height;
        free_target(e);
        break;
    }
    // Height does not shrink when a target is remade at the same address, so draws alternating
    // between short and tall scissors do not recreate it each time.
    i32 height = needed > old_height ? needed : old_height;
    // A wide buffer gets at least 272 rows at once: stride 512 with y2 = 99 needs 100 rows but
    // gets 272, so a later draw down to row 271 reuses it.
    if (st.fb_stride >= 480 && height < 272) height = 272;

    // Both ranges are half open, so buffers that merely touch are both kept. At 512 × 272 with 4
    // bytes per pixel the range is 0x88000 bytes long, and a target starting exactly there
    // survives.
    const u64 end = (u64)key + (u64)height * (u64)width * (u64)bpp;
    for (RenderTargetEntry& e : R.targets)
        if (e.fbo && e.address < end && (u64)e.address + target_bytes(e) > key) free_target(e);

    RenderTargetEntry* slot = nullptr;
    for (RenderTargetEntry& e : R.targets)
        if (!e.fbo) {
            slot = &e;
            break;
        }
    if (!slot) {
        // Every entry is in use here, so oldest_target cannot return null.
        slot = oldest_target(nullptr);
        free_target(*slot);
    }
    // Stay within the pixel budget of all targets together.
    while (live_target_pixels() + (u64)width * (u64)height > TARGET_PIXEL_BUDGET) {
        // The chosen slot is free and counts for nothing yet. The loop ends once the new target
        // fits or no other target is left to drop.
        RenderTargetEntry* old = oldest_target(slot);
        if (!old) break;
        free_target(*old);
    }

    RenderTargetEntry& e = *slot;
    e.address = key;
    e.width = width;
    e.stride = width;
    e.height = height;
    e.bpp = bpp;
    e.last_use = R.frame;
    const GLsizei gw = width * R.scale, gh = height * R.scale;
    gl.glGenTextures(1, &e.color_tex);
    gl.glBindTexture(GL_TEXTURE_2D, e.color_tex);
    // This only reserves storage; the pixels are undefined until upload_guest_fb fills them.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, gw, gh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glGenRenderbuffers(1, &e.depth_rb);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, e.depth_rb);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, gw, gh);
    gl.glGenFramebuffers(1, &e.fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e.color_tex, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, e.depth_rb);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_printf("gpu: incomplete framebuffer %X", key);
    upload_guest_fb(e);
    // upload_guest_fb leaves the read framebuffer at 0, so both bindings are set again. The depth
    // clear obeys the scissor test and the depth mask, hence the two settings before it.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDepthMask(GL_TRUE);
    gl.glClearDepth(0.0);
    gl.glClear(GL_DEPTH_BUFFER_BIT);
    log_printf("gpu: render target %08X stride %d height %d", key | FRAMEBUFFER_START, width, height);
    return &e;
}

void texture_hash_size(const GeDrawState& st, u32* bytes) {
    const u64 bw = st.tex_buf_width, h = st.tex_height;
    u64 size;
    if (st.tex_format <= 7) {
        // The shift is the base-2 logarithm of the bits per texel: 256 texels at shift 3 are 256
        // bytes a row, so 128 rows give 32768 bytes.
        size = h * ((bw << (st.tex_bpp_shift & 7)) / 8);
    } else {
        // These formats store blocks of 4 × 4 texels: 256 × 128 is 2048 blocks, or 16384 bytes at
        // 8 bytes each.
        size = (bw / 4) * (h / 4) * (st.tex_format == 8 ? 8u : 16u);
    }
    // Every format, block-compressed ones included, is hashed over at most 2 MB.
    if (size > MAX_HASH_BYTES) size = MAX_HASH_BYTES;
    *bytes = (u32)size;
}

// The key is the address, sizes, format, swizzle and palette hash. A changed palette therefore
// selects another entry, while changed texels refresh the existing one.
TexCacheEntry* texture_from_cache(const GeDrawState& st) {
    u64 clut_hash = 0;
    if (st.tex_format >= 4 && st.tex_format <= 7)
        clut_hash = texel_hash(reinterpret_cast<const u8*>(st.clut), (st.clut_format == 3 ? 256u : 512u) * 4u);

    TexCacheEntry* match = nullptr;
    TexCacheEntry* candidate = nullptr;
    bool seen_free = false;
    for (TexCacheEntry& e : R.textures) {
        if (!e.tex) {
            // The first free entry wins over any used one, but the scan goes on because a match
            // may still follow it. With no free entry, the least recently used one is replaced.
            if (!seen_free) {
                candidate = &e;
                seen_free = true;
            }
            continue;
        }
        if (e.address == st.tex_address && e.width == (i32)st.tex_width && e.height == (i32)st.tex_height &&
            e.buf_width == (i32)st.tex_buf_width && e.format == st.tex_format && e.swizzle == st.tex_swizzle &&
            e.clut_hash == clut_hash) {
            match = &e;
            break;
        }
        if (!seen_free && (!candidate || e.last_use < candidate->last_use)) candidate = &e;
    }

    bool upload = false, fresh = false;
    u32 size = 0;
    if (match) {
        // Texels are hashed at most once per present for each entry, so many draws with one
        // texture cost a single pass over its memory.
        if (match->last_check != R.frame) {
            texture_hash_size(st, &size);
            const u64 h = texel_hash_guest(st.tex_address, size);
            match->last_check = R.frame;
            if (h != match->data_hash) {
                match->data_hash = h;
                upload = true;
            }
        }
    } else {
        match = candidate;
        // Resetting the entry also zeroes its recorded filter and wrap modes, which must not carry
        // over to the new GL texture.
        if (match->tex) gl.glDeleteTextures(1, &match->tex);
        *match = TexCacheEntry{};
        match->address = st.tex_address;
        match->width = (i32)st.tex_width;
        match->height = (i32)st.tex_height;
        match->buf_width = (i32)st.tex_buf_width;
        match->format = st.tex_format;
        match->swizzle = st.tex_swizzle;
        match->clut_hash = clut_hash;
        texture_hash_size(st, &size);
        match->data_hash = texel_hash_guest(st.tex_address, size);
        match->last_check = R.frame;
        gl.glGenTextures(1, &match->tex);
        upload = fresh = true;
    }
    match->last_use = R.frame;
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, match->tex);
    if (upload) {
        // The limit of 512 each way keeps the decoded picture within R.staging, which must be
        // allocated before this is called.
        i32 w = st.tex_width > 512 ? 512 : (i32)st.tex_width;
        i32 h = st.tex_height > 512 ? 512 : (i32)st.tex_height;
        if (w < 1) w = 1;
        if (h < 1) h = 1;
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) R.staging[(size_t)y * w + x] = tex_fetch(st, x, y);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // A refresh can reuse the existing storage, since width and height are part of the key and
        // the size is therefore unchanged.
        if (fresh) {
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, R.staging);
            ++R.texture_new_uploads;
        } else {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, R.staging);
        }
        ++R.texture_uploads;
    }
    return match;
}

// Sets `*drew` only after the buffers are swapped; it stays false if the conversion buffer cannot
// be allocated or the window has no area. The frame count advances regardless, as the caches use
// it as their clock.
void do_present(u32 addr, u32 stride, u32 format, bool* drew) {
    *drew = false;
    R.frame += 1;
    GLuint src = 0;
    int sw = 0, sh = 0;
    RenderTargetEntry* e = target_at(addr);
    // A target last used at frame 100 is shown from GL through frame 130; from 131 on, guest
    // memory is converted instead.
    if (e && e->last_use + FRESH_PRESENTS >= R.frame) {
        src = e->fbo;
        sw = SCREEN_W * R.scale;
        sh = SCREEN_H * R.scale;
    } else {
        if (!R.display_conv) R.display_conv = static_cast<u32*>(host_alloc(sizeof(u32) * SCREEN_W * SCREEN_H));
        if (!R.display_conv) return;
        const u32 bpp = format == 3 ? 4 : 2;
        for (u32 y = 0; y < (u32)SCREEN_H; ++y)
            for (u32 x = 0; x < (u32)SCREEN_W; ++x) {
                // `stride` counts pixels, and the product is taken in 64 bits before it is cut to
                // an address.
                const u32 a = addr + (u32)(((u64)y * stride + x) * bpp);
                u32 c;
                if (format == 3) {
                    c = rd32(a) | 0xFF000000u;
                } else {
                    const u32 p = rd16(a);
                    if (format == 0)
                        c = rgb565_opaque(p);
                    else if (format == 1)
                        c = ((p & 0x1F) << 3) | ((((p >> 5) & 0x1F) << 3) << 8) | ((((p >> 10) & 0x1F) << 3) << 16) | 0xFF000000u;
                    else
                        c = ((p & 0xF) << 4) | ((((p >> 4) & 0xF) << 4) << 8) | ((((p >> 8) & 0xF) << 4) << 16) | 0xFF000000u;
                }
                R.display_conv[y * SCREEN_W + x] = c;
            }
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, R.display_tex);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Only replaces pixels: R.display_tex must already have storage of at least the screen's
        // size and be attached to R.display_fbo.
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SCREEN_W, SCREEN_H, GL_RGBA, GL_UNSIGNED_BYTE, R.display_conv);
        src = R.display_fbo;
        sw = SCREEN_W;
        sh = SCREEN_H;
    }
    int w = 0, h = 0;
    window_client_size(&w, &h);
    if (w <= 0 || h <= 0) return;
    // Fits the picture to the window's full width, or to its height if that would be too tall. The
    // rest is split evenly into black bars.
    int dh = w * SCREEN_H / SCREEN_W, dw = w;
    if (dh > h) {
        dh = h;
        dw = h * SCREEN_W / SCREEN_H;
    }
    const int x0 = (w - dw) / 2, y0 = (h - dh) / 2;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.glDisable(GL_SCISSOR_TEST);
    // A clear obeys the colour mask and scissor test left by earlier drawing, so both are reset to
    // reach the whole window.
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glViewport(0, 0, w, h);
    gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    // The destination's y coordinates are swapped to flip the picture: sources hold the top row
    // first, while GL windows count rows from the bottom.
    gl.glBlitFramebuffer(0, 0, sw, sh, x0, y0 + dh, x0 + dw, y0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl_swap_buffers();
    *drew = true;
}

// Returns false when the destination lies in no target, so nothing was done in GL. Otherwise the
// target is updated, from another target if the source lies in one, else from guest memory.
bool do_block_transfer(const u32* p) {
    RenderTargetEntry* src = ((p[0] >> 24) & 0xF) == 4 ? target_containing(p[0]) : nullptr;
    if (((p[4] >> 24) & 0xF) != 4) return false;
    RenderTargetEntry* dst = target_containing(p[4]);
    if (!dst) return false;
    i32 dcol, drow;
    target_position(*dst, p[4], &dcol, &drow);
    const i32 s = R.scale;
    const i32 dx = bounded(p[6]), dy = bounded(p[7]), bw = bounded(p[8]), bh = bounded(p[9]);
    if (src) {
        i32 scol, srow;
        target_position(*src, p[0], &scol, &srow);
        const i32 sx = bounded(p[2]), sy = bounded(p[3]);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, src->fbo);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst->fbo);
        gl.glDisable(GL_SCISSOR_TEST);
        // The rectangle is placed relative to each base address's position within its target, then
        // scaled. Nearest sampling copies pixels without blending neighbours.
        gl.glBlitFramebuffer((scol + sx) * s, (srow + sy) * s, (scol + sx + bw) * s, (srow + sy + bh) * s,
                             (dcol + dx) * s, (drow + dy) * s, (dcol + dx + bw) * s, (drow + dy + bh) * s,
                             GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return true;
    }
    const i32 w = bw > 512 ? 512 : bw, h = bh > 512 ? 512 : bh;
    // An empty rectangle counts as handled.
    if (w <= 0 || h <= 0) return true;
    const u32 bpp = p[10] == 4 ? 4 : 2;
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            // Pixels are read at the destination address, not the source, so guest memory must
            // already hold the transferred result.
            const u32 a = p[4] + (u32)((((u64)(u32)(dy + y)) * p[5] + (u64)(dx + x)) * bpp);
            R.staging[(size_t)y * w + x] = bpp == 4 ? rd32(a) : rgb565_opaque(rd16(a));
        }
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst->fbo);
    blit_pixels(R.staging, w, h, (dcol + dx) * s, (drow + dy) * s, (dcol + dx + w) * s, (drow + dy + h) * s);
    return true;
}

void do_invalidate(u32 addr, u32 len) {
    // The end is 64-bit, so a large length cannot wrap round to a small value.
    const u64 start = addr & VRAM_MASK, end = start + len;
    for (RenderTargetEntry& e : R.targets)
        if (e.fbo && e.address < end && (u64)e.address + target_bytes(e) > start) {
            upload_guest_fb(e);
            // Marking the target as just used makes do_present show the reloaded copy from GL.
            e.last_use = R.frame;
        }
}

}  // namespace gpu
