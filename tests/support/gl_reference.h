// Reference drawing of raster jobs with plain OpenGL (Mesa llvmpipe through SDL's offscreen
// video driver), for comparing the software rasteriser's pictures and speed with an
// independent renderer. Covers the pipeline states the comparison scenes use; anything else
// makes draw() report failure rather than draw something different. Triangle vertices are
// handed over on the 1/16-pixel grid that screen coordinates carry.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "runtime/graphics/ge_state.h"

class GlReference {
public:
    GlReference();
    ~GlReference();
    GlReference(const GlReference&) = delete;
    GlReference& operator=(const GlReference&) = delete;

    // Creates the context and a width x height target in frame-buffer format `fb_format`
    // (0 RGB565, 1 RGBA5551, 2 RGBA4444, 3 RGBA8888) with a depth buffer. Returns false with
    // error() set when no OpenGL 3.3 core context is available.
    bool open(int width, int height, u32 fb_format);
    const std::string& error() const { return error_; }
    // Clears colour (0xAABBGGRR) and depth (0-65535).
    void clear(u32 rgba, u32 depth);
    // Draws the jobs in order, each with its own state. False when a state uses something this
    // reference cannot express (error() says what).
    bool draw(const RasterJob* jobs, u32 count);
    // Waits for the drawing to finish.
    void finish();
    // The colour target as 0xAABBGGRR words, row 0 first (the row of screen y 0).
    std::vector<u32> read();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};
