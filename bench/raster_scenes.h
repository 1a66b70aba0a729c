// The software rasteriser's benchmark scenes, shared by the benchmark and by the llvmpipe
// reference program that draws the same jobs with OpenGL.
#pragma once
#include <vector>
#include "runtime/graphics/ge_state.h"

enum RasterSceneId { SCENE_SPRITES, SCENE_CLUT8_TRIS, SCENE_OVERDRAW, SCENE_TYPICAL, RASTER_SCENE_COUNT };
extern const char* const RASTER_SCENE_NAMES[RASTER_SCENE_COUNT];

struct RasterScene {
    GeDrawState states[2];
    std::vector<RasterJob> jobs;
    double fragments = 0;  // covered area in pixels
};

// Fills the four scenes (always the same jobs, replacing what they held) and their textures in
// guest memory; guest memory must be set up.
void build_raster_scenes(RasterScene (&scenes)[RASTER_SCENE_COUNT]);
