// Impact effects: a hit names what struck and what it struck (an impact name and a surface
// kind), and this file looks up what to play. The impact's definition says which property of the surface's record to
// consult; that property names an impact set, which holds a visual effect, a surface mark, a
// sound and the distance from the views beyond which none of them is worth playing. A record
// that is missing reads as one without properties, so every step then takes its default.
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/sound/entries.h"
#include "game/math/entries.h"
#include "game/math/texture_id_records.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
// Registry classes of the three records, and the property names read from them.
constexpr u32 IMPACT_CLASS = 0x8B251982u;
constexpr u32 SURFACE_CLASS = 0x11D36527u;
constexpr u32 IMPACT_SET_CLASS = 0xB9613D46u;
constexpr u32 SURFACE_PROPERTY = 0x808BB980u;       // on the impact: which surface property to read
constexpr u32 SURFACE_PROPERTY_DEFAULT = 0x92D63E3Bu;
constexpr u32 IMPACT_SET_DEFAULT = 0x5C13D641u;     // the set a surface names when it names none
constexpr u32 SET_RANGE = 0x3257610Au;
constexpr u32 SET_EFFECT = 0xBFBAF153u;
constexpr u32 SET_EFFECT_FLAG = 0x3B035FB8u;
constexpr u32 SET_MARK = 0x05B097ADu;
constexpr u32 SET_SOUND = 0x0688C90Fu;
constexpr u32 EFFECT_FLAGS = 15;
constexpr u32 EFFECT_FLAGS_MARKED = EFFECT_FLAGS | 0x20u;
constexpr u32 NO_SHAPE = 0;

// The registry entry of (class, name), or 0; the entry is read as a property table.
u32 record(CpuContext& ctx, u32 cls, u32 name) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    gcall<entry::registry_find>(ctx, cls, name, frame.base());
    return rd32(frame.base());
}

}  // namespace

// a0 surface kind: v0 the surface record the kind's word of the image's name table names, or 0.
// The table's length is nowhere beside it, so the kind is taken as given (any index reads a word
// of guest memory; a name that is no record gives 0).
GUEST_FUNCTION(indexed_definition_lookup, 0x08B514A8) {
    ctx.v0() = record(ctx, SURFACE_CLASS, rd32(entry::surface_name_table + 4 * ctx.a0()));
}

// a0 any word: v0 its low eight bits.
GUEST_FUNCTION(low_byte, 0x08B514E8) { ctx.v0() = ctx.a0() & 0xFFu; }

// a0 position, a1 direction, a2 collision surface id (signed halfword), a3 impact name: the
// surface's kind is the low byte of its id record's surface word (kind 0 without a record).
GUEST_FUNCTION(impact_fx_by_surface, 0x08B514F0) {
    const u32 pos = ctx.a0(), dir = ctx.a1(), name = ctx.a3();
    const u32 id = (u32)(i32)(i16)(ctx.a2() & 0xFFFFu);
    const u32 rec = gcall<entry::idrec_lookup>(ctx, id);
    const u32 kind = rec != 0 ? get(rec, idrec::surface) & 0xFFu : 0u;
    gcall<entry::impact_fx>(ctx, pos, dir, kind, name);
}

// a0 position, a1 direction, a2 surface kind, a3 impact name. The effect, the mark and the sound
// are looked up one by one, each playing alone if the set names it, and nothing at all plays
// out of every view's reach.
GUEST_ENTRY_RULE(impact_fx, call impact_fx_by_surface -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(impact_fx) {
    const u32 pos = ctx.a0(), dir = ctx.a1(), kind = ctx.a2(), name = ctx.a3();
    const u32 impact = record(ctx, IMPACT_CLASS, name);
    const u32 which = gcall<entry::param_get_ref>(ctx, impact, SURFACE_PROPERTY, SURFACE_PROPERTY_DEFAULT);
    const u32 surface = gcall<entry::indexed_definition_lookup>(ctx, kind);
    const u32 set_name = gcall<entry::param_get_ref>(ctx, surface, which, IMPACT_SET_DEFAULT);
    const u32 set = record(ctx, IMPACT_SET_CLASS, set_name);

    const float range = gcall_f<entry::param_get_float>(ctx, set, SET_RANGE, entry::impact_view_range_default.get());
    if (gcall<entry::view_point_within_range>(ctx, pos, 1u, range) == 0) return;

    // An impact named like an effect of the effect table plays that effect on every surface.
    u32 effect = gcall<entry::effect_table_find>(ctx, name) != 0 ? name : 0u;
    if (effect == 0) effect = gcall<entry::param_get_ref>(ctx, set, SET_EFFECT, 0u);
    if (effect != 0) {
        const bool marked = gcall<entry::param_get_bool>(ctx, set, SET_EFFECT_FLAG, 0u) != 0;
        gcall<entry::effect_create_along_direction>(ctx, pos, dir, effect, NO_SHAPE,
                                                    marked ? EFFECT_FLAGS_MARKED : EFFECT_FLAGS);
    }

    // The mark's size is also the sound's level and distance scale.
    if (const u32 mark = gcall<entry::param_get_ref>(ctx, set, SET_MARK, 0u))
        gcall<entry::fx_decal_spawn>(ctx, pos, dir, mark, entry::impact_mark_size.get(), 0.0f);

    if (const u32 sound = gcall<entry::param_get_ref>(ctx, set, SET_SOUND, 0u)) {
        if (const u32 def = gcall<entry::sound_play_id>(ctx, sound, 1u)) {
            const float level = entry::impact_mark_size.get();
            gcall<entry::sound_play_def>(ctx, def, 0u, pos, level, level);
        }
    }
}
