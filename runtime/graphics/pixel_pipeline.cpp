// The per-pixel pipeline for one pixel with every stage checked, as the tests and any single
// pixel caller use it; the rasteriser's spans use the same template directly.
#include "runtime/graphics/pixel_pipeline.h"
#include <utility>

namespace {
using ShadeFn = void (*)(const pixel::Setup&, u32, u32, float, u32, u32, u32, u32, float, float, float);
template <u32... F>
constexpr ShadeFn pick(u32 f, std::integer_sequence<u32, F...>) {
    constexpr ShadeFn table[] = {&pixel::shade<F>...};
    return table[f];
}
}  // namespace

void raster_pixel(const GeDrawState& st, int x, int y, float z, float r, float g, float b, float a,
                  float u, float v, float fog) {
    if (x < (int)(st.scissor_x1 & 0x3FF) || x > (int)(st.scissor_x2 & 0x3FF) ||
        y < (int)(st.scissor_y1 & 0x3FF) || y > (int)(st.scissor_y2 & 0x3FF))
        return;
    const pixel::Setup s = pixel::make_setup(st);
    pick(pixel::flags_of(st), std::make_integer_sequence<u32, pixel::F_COUNT>{})(
        s, pixel::colour_address(s, (u32)x, (u32)y), pixel::depth_address(s, (u32)x, (u32)y), z, channel_u8(r),
        channel_u8(g), channel_u8(b), channel_u8(a), u, v, fog);
}
