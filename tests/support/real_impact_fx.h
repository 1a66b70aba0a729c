// Real impacts for the tests of what shoots: the impact routine runs for real and its trace is
// the effect it makes. Each impact name a test uses is a live effect of the real effect table,
// and an impact named like an effect plays that effect where it landed whatever the surface, so
// the effects made since a mark tell where each impact landed and that it carried a live name.
// The surface is seen through the real records too: a surface id whose id record names a
// flagged kind (1 unless a test says otherwise) makes the impact set flag the effect, a sounding
// kind plays a sound, and every other surface plays the effect plain.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <vector>
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/texture_id_records.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/toolkit/toolkit.h"
#include "tests/flow/registry_file.h"
#include "tests/support/image_table.h"
#include "tests/support/live_effects.h"

namespace real_impact_fx {
constexpr u32 FX_CONTEXT = 0x62u;
// The registry classes and property names the impact routine reads.
constexpr u32 SURFACE_CLASS = 0x11D36527u, SET_CLASS = 0xB9613D46u;
constexpr u32 WHICH_DEFAULT = 0x92D63E3Bu, EFFECT_FLAG = 0x3B035FB8u;
// The test's surface names (kinds 0 and 1) and the impact set of kind 1.
constexpr u32 PLAIN_SURFACE = 0x0D51u, FLAGGED_SURFACE = 0x0D52u, FLAGGED_SET = 0x0E51u;
constexpr u32 PLAIN_FLAGS = 15, FLAGGED_FLAGS = 47;

struct Impact {
    Vec3 at;
    bool flagged;  // the surface kind handed on is one of the flagged kinds
};

constexpr u32 SOUNDING_SURFACE = 0x0D53u, SOUNDING_SET = 0x0E53u, SET_SOUND = 0x0688C90Fu;
constexpr u32 NO_KIND = 0xFFFFFFFFu;

// The effect code started with one live effect per impact name, the surface records loaded
// from a registry file read at `buf` through the stream record `stream`, and every view seeing
// every point within a range that no test's scene leaves. Surfaces of the flagged kinds flag
// their impacts' effect; a surface of `sounding_kind` plays `sound` (the caller's sound bank
// holds it); every other kind plays the effect plain.
inline void start(CpuContext& ctx, std::initializer_list<u32> names, u32 stream, u32 buf,
                  std::initializer_list<u32> flagged_kinds = {1}, u32 sounding_kind = NO_KIND, u32 sound = 0) {
    live_fx::start(ctx, FX_CONTEXT);
    for (const u32 n : names) live_fx::add_live_effect(ctx, n);
    u32 kinds = sounding_kind == NO_KIND ? 1 : sounding_kind + 1;
    for (const u32 k : flagged_kinds) kinds = std::max(kinds, k + 1);
    std::vector<u32> surface_names(kinds, PLAIN_SURFACE);
    for (const u32 k : flagged_kinds) surface_names[k] = FLAGGED_SURFACE;
    if (sounding_kind != NO_KIND) surface_names[sounding_kind] = SOUNDING_SURFACE;
    image_table_put(entry::surface_name_table, surface_names.data(), kinds);
    entry::impact_view_range_default.set(1.0e8f);
    entry::view_range_best.set(1.0e30f);
    entry::view_range_radius.set(1.0e6f);
    entry::impact_mark_size.set(1.0f);  // the sound's level (an image value not known here)
    flow_registry::RegistryFile f;
    f.start(2)
        .type(SURFACE_CLASS, 2)
        .entry(FLAGGED_SURFACE, 1).ref_prop(WHICH_DEFAULT, FLAGGED_SET, 0)
        .entry(SOUNDING_SURFACE, 1).ref_prop(WHICH_DEFAULT, SOUNDING_SET, 0)
        .type(SET_CLASS, 2)
        .entry(FLAGGED_SET, 1).bool_prop(EFFECT_FLAG, true)
        .entry(SOUNDING_SET, 1).ref_prop(SET_SOUND, sound, 0);
    flow_registry::load(ctx, f, stream, buf);
    gcall<entry::idrec_table_create>(ctx);
}

// For a scene without a current view: one view at the origin, current, whose bounds are wide
// enough that every point the impacts reach counts as seen.
inline void one_wide_view(CpuContext& ctx) {
    gcall<entry::render_view_count_set>(ctx, 1u);
    const u32 r = render_ctx_record(0);
    for (u32 k = 0; k < 9; ++k) wrf(r + rctx::ROTATION + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    set(r, rctx::pos_x, 0.0f);
    set(r, rctx::pos_y, 0.0f);
    set(r, rctx::pos_z, 0.0f);
    set(r, rctx::sec_h, 1.0f);
    set(r, rctx::sec_v, 1.0f);
    entry::view_index.set(0);
    entry::view_current.set(r);
}

// A new surface id whose id record names surface kind `kind`.
inline u32 surface_with_kind(CpuContext& ctx, u32 kind = 1) {
    const u32 id = gcall<entry::idrec_alloc>(ctx);
    set(gcall<entry::idrec_lookup>(ctx, id), idrec::surface, kind);
    return id;
}

// Where the next effect will be numbered from: impacts() reads the effects made after it.
inline u32 mark() { return entry::effect_next_handle.get(); }

inline std::vector<Impact> impacts(CpuContext& ctx, u32 from) {
    std::vector<Impact> out;
    for (u32 id = from; id < entry::effect_next_handle.get(); ++id) {
        const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id);
        // An effect whose definition is missing is made dead at once: it played nothing.
        if (e == 0 || live_fx::marked_removed(e)) continue;
        const u32 flags = live_fx::flags(e) & 0xFFu;
        EXPECT_TRUE(flags == PLAIN_FLAGS || flags == FLAGGED_FLAGS) << flags;
        out.push_back({Vec3{live_fx::position(e, 0), live_fx::position(e, 1), live_fx::position(e, 2)}, flags == FLAGGED_FLAGS});
    }
    return out;
}
}  // namespace real_impact_fx
