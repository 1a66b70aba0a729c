// The render device's shared numbers: EDRAM layout and display-list buffers.
#pragma once
#include "game/render/entries.h"
#include "game/toolkit/record.h"

namespace edram {
constexpr u32 FRAME_A = 0x000000, FRAME_B = 0x088000, DEPTH = 0x110000;
constexpr u32 WORK_1 = 0x154000, WORK_2 = 0x164000, TEXTURE_CACHE = 0x174000;
constexpr u32 STRIDE = 512;    // pixels per line of every buffer
constexpr u32 PSM_8888 = 3;    // 32-bit frame buffers
}  // namespace edram

constexpr u32 LIST_BUFFER_BYTES = 0x30000;  // each of the two buffers at entry::list_buffers

struct CpuContext;
// Sets the GE depth offset unless the cached word (entry::depth_offset_cache) already holds it.
void depth_offset_set_cached(CpuContext& ctx, i32 v);

// The render-state block at entry::render_state_block: the per-draw state its setters keep.
namespace rsb {
constexpr Field<u8, 16> plain_flag_1;
constexpr Field<u8, 17> plain_flag_2;
constexpr Field<u8, 18> depth_test;
constexpr Field<i32, 20> depth_func_mode;
constexpr Field<u8, 24> depth_write;
constexpr Field<u8, 25> blend;
constexpr Field<i32, 28> draw_mode;
constexpr Field<i32, 32> plain_value_3;
constexpr Field<u8, 36> alpha_test;
constexpr Field<u8, 37> plain_flag_4;
constexpr Field<i32, 40> cull_mode;
constexpr Field<i32, 44> alpha_tag;  // 10 after the default sequence
constexpr u32 size = 48;
static_assert(fields_fit(size, plain_flag_1, plain_flag_2, depth_test, depth_func_mode, depth_write, blend, draw_mode,
                         plain_value_3, alpha_test, plain_flag_4, cull_mode, alpha_tag));
constexpr u32 DRAW_MODES = 13;   // words in the image's table of draw-mode cases
constexpr i32 ALPHA_TAG_DEFAULT = 10;
}  // namespace rsb

// Depth testing and writing both on or both off in the render-state block, the GE told only of
// what changes (the 2D drawing turns them off and the sprite draw back on).
void render_depth_set(CpuContext& ctx, bool on);

// The light block at entry::light_block, filled for the object about to be drawn: per colour
// channel its level, then its direction.
namespace lblock {
constexpr Field<float, 0> level;
constexpr u32 DIRECTION = 4;  // three floats
constexpr u32 size = 16;
constexpr u32 CHANNELS = 3;
static_assert(fields_fit(size, level));
}  // namespace lblock

constexpr u32 RENDER_MODES = 6;  // words in the image's table of render-mode cases
