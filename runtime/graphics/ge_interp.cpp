// Display-list interpreter: runs one list's command words on the calling guest thread, keeps
// the register file and matrices, follows jumps, calls and signals, and hands drawing commands
// to the geometry front end.
#include <algorithm>
#include <cstring>
#include "runtime/core/guest_memory.h"
#include "runtime/core/vblank.h"
#include "runtime/graphics/ge_internal.h"
#include "runtime/kernel/kernel.h"

namespace {
// The float whose upper 24 bits are the argument.
float arg_float(u32 word) { return u2f(word << 8); }

// The 0x10 command keeps base to bits 24 to 27, above the 24-bit argument, so the OR cannot
// collide with it; the offset is added afterwards. Base 0x08000000, argument 0x001000 and offset
// 0x100 give 0x08001100 before masking.
u32 target_address(const GeList& l, u32 arg) { return ((arg | l.base) + l.offset) & GUEST_ADDR_MASK; }

// Stores one element of a matrix whose index advances only while it is inside the matrix.
void matrix_data(float* m, u32& index, u32 size, u32 word) {
    // A full matrix leaves the index at size, and further words are dropped until an index command
    // moves it back. Index commands accept up to 15, so 12 to 15 drop the words sent to a
    // twelve-element matrix.
    if (index < size) {
        m[index] = arg_float(word);
        index += 1;
    }
}

void clut_load(GeCore& g, u32 arg) {
    // Registers hold whole command words, so the shift by 8 pushes the opcode out: 0xB1080000
    // contributes 0x08000000.
    const u32 addr = (g.regs[0xB0] & 0xFFFFF0u) | ((g.regs[0xB1] << 8) & 0xFF000000u);
    if (addr != 0) {
        // The count is in 32-byte units. The largest, 63, would be 2016 bytes and overrun clut_raw
        // without the cap.
        const u32 bytes = std::min<u32>((arg & 0x3F) * 32, GE_CLUT_BYTES);
        guest_read_bytes(addr & 0x0FFFFFF0u, g.clut_raw, bytes);  // clipped at the block end
    }
    g.clut_valid = false;
}

// Moves `len` bytes inside guest memory; overlapping ranges behave as memmove, and both ends
// are clipped at the end of the block.
void guest_move(u32 dst, u32 src, u32 len) {
    len = std::min(guest_clip_len(dst, len), guest_clip_len(src, len));
    if (len) std::memmove(gptr_first(dst), gptr_first(src), len);
}

void block_transfer(GeCore& g, u32 word) {
    // Queued primitives may draw into the source or sample from the destination, so they are drawn
    // before any byte moves.
    ge_flush_for(FLUSH_BLOCK_TRANSFER);
    const u32* r = g.regs;
    const u32 src = (r[0xB2] & 0xFFFFF0u) | ((r[0xB3] << 8) & 0xFF000000u);
    const u32 src_bw = r[0xB3] & 0x7FF;
    const u32 dst = (r[0xB4] & 0xFFFFF0u) | ((r[0xB5] << 8) & 0xFF000000u);
    const u32 dst_bw = r[0xB5] & 0x7FF;
    const u32 sx = r[0xEB] & 0x3FF, sy = (r[0xEB] >> 10) & 0x3FF;
    const u32 dx = r[0xEC] & 0x3FF, dy = (r[0xEC] >> 10) & 0x3FF;
    const u32 width = (r[0xEE] & 0x3FF) + 1;
    const u32 height = ((r[0xEE] >> 10) & 0x3FF) + 1;
    const u32 bpp = (word & 1) ? 4 : 2;
    for (u32 row = 0; row < height; ++row) {
        // With src 0x04000000, src_bw 512, sx 16, sy 2 and 4 bytes per pixel, row 0 starts at
        // (1024 + 16) * 4 = 0x1040, hence 0x04001040.
        const u32 from = ((src_bw * (sy + row) + sx) * bpp + src) & 0x0FFFFFFEu;
        const u32 to = ((dst_bw * (dy + row) + dx) * bpp + dst) & 0x0FFFFFFEu;
        guest_move(to, from, width * bpp);
    }
    if (gpu_renderer_active())
        gpu_block_transfer(src, src_bw, sx, sy, dst, dst_bw, dx, dy, width, height, bpp);
}

// A full stack drops the return address to stay inside the array; the callers take their jump
// either way.
void push_call(GeList& l, u32 ret) {
    if (l.depth < static_cast<i32>(GE_CALL_DEPTH)) l.call_stack[l.depth++] = ret;
}

void pop_return(GeList& l) {
    if (l.depth > 0) l.pc = l.call_stack[--l.depth];
}

void signal(CpuContext& ctx, GeList& l, u32 word) {
    // The following word is the second half of the command and is consumed whatever its opcode, so
    // a 0x0C there does not end the list. The callback and the 0x12 call both see the address
    // after the pair.
    const u32 next = rd32(l.pc);
    l.pc = (l.pc + 4) & GUEST_ADDR_MASK;
    ge_flush_for(FLUSH_SIGNAL);
    const u32 behaviour = (word >> 16) & 0xFF;
    // Low halves 0x0880 and 0x1234 join to 0x08801234.
    const u32 jump = ((word & 0xFFF) << 16) | (next & 0xFFFF);
    switch (behaviour) {
        case 1:
        case 2:
        case 3:
            if (ge_callback_in_use(l.callback_id)) {
                const GeCallbackSlot& cb = ge_callback(l.callback_id);
                if (cb.signal_func != 0) guest_invoke3(ctx, cb.signal_func, word & 0xFFFF, cb.signal_arg, l.pc);
            }
            break;
        case 0x11: l.pc = jump; break;
        case 0x12:
            push_call(l, l.pc);
            l.pc = jump;
            break;
        case 0x13: pop_return(l); break;
        default: break;
    }
}

// Runs the callback only; the list goes on until 0x0C sets finished.
void finish(CpuContext& ctx, GeList& l, u32 word) {
    ge_flush_for(FLUSH_FINISH);
    if (ge_callback_in_use(l.callback_id)) {
        const GeCallbackSlot& cb = ge_callback(l.callback_id);
        if (cb.finish_func != 0) guest_invoke3(ctx, cb.finish_func, word & 0xFFFF, cb.finish_arg, 0);
    }
}
}  // namespace

void ge_run_list(CpuContext& ctx, u32 index) {
    if (index >= GE_LIST_COUNT) return;
    GeList& l = ge_list(index);
    GeCore& g = ge_core();
    if (l.finished) return;
    // Spending the budget leaves pc at the next command and finished clear, so a later run resumes
    // there.
    for (u32 done = 0; done < GE_COMMAND_BUDGET; ++done) {
        // Tested before the fetch, so the word at the stall address is not executed until the
        // stall moves.
        if (l.stall != 0 && ((l.stall ^ l.pc) & GUEST_ADDR_MASK) == 0) return;
        const u32 here = l.pc & GUEST_ADDR_MASK;
        const u32 word = rd32(here);
        // Advanced before the dispatch: jumps overwrite it, and calls push it as their return
        // address.
        l.pc = (here + 4) & GUEST_ADDR_MASK;
        const u32 op = word >> 24;
        const u32 arg = word & 0xFFFFFF;
        switch (op) {
            case 0x01: g.vertex_address = target_address(l, arg); break;
            case 0x02: g.index_address = target_address(l, arg); break;
            case 0x04: ge_draw(arg); break;
            case 0x08: l.pc = target_address(l, arg); break;
            case 0x0A:
                push_call(l, l.pc);
                l.pc = target_address(l, arg);
                break;
            case 0x0B: pop_return(l); break;
            case 0x0C: l.finished = 1; break;
            case 0x0E: signal(ctx, l, word); break;
            case 0x0F: finish(ctx, l, word); break;
            case 0x10: l.base = (arg << 8) & 0x0F000000u; break;
            case 0x13: l.offset = arg << 8; break;
            // The offset becomes the address of this command itself, not of the next one.
            case 0x14: l.offset = here; break;
            case 0x2A: g.bone_index = arg & 0x7F; break;
            case 0x2B: {
                const u32 i = g.bone_index;
                // Unlike matrix_data, the index advances past the end too; only the store is
                // limited to the 96 floats.
                g.bone_index = i + 1;
                if (i < 96) g.bones[i] = arg_float(word);
                break;
            }
            case 0x3A: g.world_index = arg & 0xF; break;
            case 0x3B: matrix_data(g.world, g.world_index, 12, word); break;
            case 0x3C: g.view_index = arg & 0xF; break;
            case 0x3D: matrix_data(g.view, g.view_index, 12, word); break;
            case 0x3E: g.proj_index = arg & 0xF; break;
            case 0x3F: matrix_data(g.proj, g.proj_index, 16, word); break;
            case 0x40: g.tgen_index = arg & 0xF; break;
            case 0x41: matrix_data(g.tgen, g.tgen_index, 12, word); break;
            case 0xC4: clut_load(g, arg); break;
            case 0xEA: block_transfer(g, word); break;
            default: break;
        }
        // Stored after the handler has run, so a handler that needs its own word must take it as a
        // parameter.
        g.regs[op] = word;
        if (l.finished) return;
    }
}
