// The sky pass, first of every frame's draw steps: the sky box (rebuilt when the sky changed),
// then every sky object once per active view, tinted. Also the sky chunk's texture-name slots
// and sharing flags, the set of sky objects, and what the sky file sets up at start-up and
// tears down at exit.
#include "game/gameobjects/common/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/sky.h"
#include "game/libc/libc.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"
#include "game/engine/fog_settings.h"
#include "game/render/entries.h"

namespace {
constexpr Flavour SKY_ROOT = Flavour::shared;  // sky objects reach their id through a virtual base
constexpr u32 SET_EXPONENT = 2;                // four buckets

bool switch_on() { return rd8(entry::render_switches) != 0; }

// The fog values the pass overrides while it draws the sky objects, put back afterwards.
// The density belongs to the view that was current when the pass began, so it goes back there.
struct SavedFog {
    float far, view_density;
    u32 view;
    u8 enabled, curve;
};

SavedFog save_fog() {
    const u32 view = entry::view_index.get();
    return {entry::fog_far.get(), rdf(entry::fog_settings + fog::density_of(view)), view, get(entry::fog_settings, fog::on),
            entry::fog_curve_enabled.get()};
}

// The density setter stores into the current view's slot, and the view loop has left the last
// view current: the saved density is handed back with the starting view's index in place, and the
// last view is current again afterwards.
void restore_view_density(CpuContext& ctx, const SavedFog& saved) {
    const u32 last = entry::view_index.get();
    entry::view_index.set(saved.view);
    gcall<entry::fog_set_view_density>(ctx, saved.view_density);
    entry::view_index.set(last);
}

// Draws every live sky object for the current view, then purges nodes removed meanwhile once
// no other walk is running.
void draw_set(CpuContext& ctx) {
    const u32 set_addr = entry::sky_object_set;
    set(set_addr, idtab::walks, get(set_addr, idtab::walks) + 1);
    IdIter it{set_addr, 0, 0};
    id_table_iter_step(it, true, SKY_ROOT);
    while (it.node != 0) {
        const u32 t = entry::sky_tint;
        gcall<entry::model_object_draw_tinted>(ctx, get(it.node, idnode::item), entry::view_current.get(),
                                               get(t, rgbf::r), get(t, rgbf::g), get(t, rgbf::b));
        id_table_iter_step(it, true, SKY_ROOT);
    }
    const u32 walks = get(set_addr, idtab::walks) - 1;
    set(set_addr, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, set_addr);
}

void sorted_pass(CpuContext& ctx) {
    if (!switch_on()) return;
    if (entry::sky_changed.get() != 0) {
        gcall<entry::sky_box_rebuild>(ctx);
        entry::sky_changed.set(0);
    }
    gcall<entry::sky_box_draw>(ctx);
    if (entry::sky_objects_on.get() == 0) return;

    // While fog and its curve are on, the override below frees the curve and putting the saved
    // values back builds it again: the game pays that on every pass, and so do we.
    const bool override_fog = gcall<entry::sky_box_is_enabled>(ctx) != 0;
    const SavedFog saved = save_fog();
    if (override_fog && saved.enabled != 0) {
        gcall<entry::fog_set_enabled>(ctx, 1u);
        gcall<entry::fog_curve_set_enabled>(ctx, 0u);
        gcall<entry::fog_set_far>(ctx, 0.0f);
        gcall<entry::fog_set_view_density>(ctx, rdf(entry::fog_view_limits + 4 * entry::view_index.get()));
    }

    gcall<entry::render_list_begin>(ctx);
    entry::draw_current_view_only.set(1);
    // The view count is a guest word: views past the four records are never drawn.
    for (u32 v = 0; v < entry::view_count.get() && v < rctx::VIEWS; ++v) {
        render_view_select(v);
        if (get(entry::view_current.get(), rctx::draw_world) != 0) draw_set(ctx);
    }
    entry::draw_current_view_only.set(0);
    gcall<entry::render_list_flush>(ctx);

    if (override_fog) {
        gcall<entry::fog_set_far>(ctx, saved.far);
        restore_view_density(ctx, saved);
        gcall<entry::fog_set_enabled>(ctx, (u32)saved.enabled);
        gcall<entry::fog_curve_set_enabled>(ctx, (u32)saved.curve);
    }
}

// a0 = name (0 empties the slot), a1 = slot 0..7.
void set_texture_name(CpuContext& ctx, u32 name, u32 index) {
    // The slot index comes from the level file's loader: anything past the eight slots is
    // ignored rather than written over the values that follow them.
    if (index >= skyname::COUNT) return;
    const u32 slot = sky_name_slot(index);
    const u32 held = get(slot, skyname::text);
    if (held == 0 || held != name) {
        if (held != 0) {
            gcall<entry::cxx_operator_delete_array>(ctx, held);
            set(slot, skyname::text, 0u);
        }
        set(slot, skyname::capacity, 0u);
        set(slot, skyname::length, 0u);
        if (name != 0) {
            const u32 len = libc::strlen(name);
            // operator new never gives 0 (a failed allocation is fatal), so the copy always runs.
            const u32 text = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
            set(slot, skyname::length, len);
            set(slot, skyname::capacity, len + 1);
            set(slot, skyname::text, text);
            libc::memcpy(text, name, len + 1);
        }
    }
    entry::sky_changed.set(1);
}

void set_share_flag(GuestVar<u8> flag, u32 value) {
    flag.set((u8)value);
    entry::sky_changed.set(1);
}

// The three colour constants of the sky file: (r, g, b, a) times the image's factor.
void store_colour_constants() {
    const float k = entry::sky_const_factor.get();
    const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i) wrf(entry::sky_colour_consts + 16 * c + 4 * i, colours[c][i] * k);
}

void clear_slot(u32 slot) {
    set(slot, skyname::text, 0u);
    set(slot, skyname::length, 0u);
    set(slot, skyname::capacity, 0u);
}
}  // namespace

GUEST_REGION(fx_draw_sorted_pass, 0x0892C1E8, 0x0892C23C, 0x0892C254, 0x0892C2E0, 0x0892C35C, 0x0892C4E0, 0x0892C500, 0x0892C508) {
    switch (GUEST_LABEL(fx_draw_sorted_pass)) {
    case fx_draw_sorted_pass_label::at_0892C1E8:
        sorted_pass(ctx);
        break;
    // Join points of the loops: the loop's position and bounds are held in registers not known here, so
    // entering one is fatal.
    case fx_draw_sorted_pass_label::at_0892C23C:
    case fx_draw_sorted_pass_label::at_0892C254:
    case fx_draw_sorted_pass_label::at_0892C2E0:
    case fx_draw_sorted_pass_label::at_0892C35C:
    case fx_draw_sorted_pass_label::at_0892C4E0:
    case fx_draw_sorted_pass_label::at_0892C500:
    case fx_draw_sorted_pass_label::at_0892C508:
        region_label_fatal(ctx, entry::fx_draw_sorted_pass, entry);
    }
}

GUEST_REGION(sky_env_set_texture_name, 0x0892C5A4, 0x0892C630, 0x0892C634) {
    switch (GUEST_LABEL(sky_env_set_texture_name)) {
    case sky_env_set_texture_name_label::at_0892C5A4:
        set_texture_name(ctx, ctx.a0(), ctx.a1());
        break;
    // Points inside the copy into the slot: which registers carry the routine's working values there is not
    // known, so entering one is fatal.
    case sky_env_set_texture_name_label::at_0892C630:
    case sky_env_set_texture_name_label::at_0892C634:
        region_label_fatal(ctx, entry::sky_env_set_texture_name, entry);
    }
}

GUEST_FUNCTION(sky_env_set_alias_flag_a, 0x0892C6C4) { set_share_flag(entry::sky_share_a, ctx.a0()); }
GUEST_FUNCTION(sky_env_set_alias_flag_b, 0x0892C6DC) { set_share_flag(entry::sky_share_b, ctx.a0()); }
GUEST_FUNCTION(sky_env_set_alias_flag_c, 0x0892C6F4) { set_share_flag(entry::sky_share_c, ctx.a0()); }

// a0 = object. One node per id; an object with the "no id" value skips the duplicate search,
// and an object on its way out is not added.
GUEST_REGION(sky_object_add, 0x0892C70C, 0x0892C7AC, 0x0892C804) {
    switch (GUEST_LABEL(sky_object_add)) {
    case sky_object_add_label::at_0892C70C:
        id_table_insert(ctx, entry::sky_object_set, ctx.a0(), SKY_ROOT);
        break;
    // Points inside the insertion: which registers carry the routine's working values there is not known, so
    // entering one is fatal.
    case sky_object_add_label::at_0892C7AC:
    case sky_object_add_label::at_0892C804:
        region_label_fatal(ctx, entry::sky_object_add, entry);
    }
}

// a0 = object. While the set is being walked the node is only marked.
GUEST_FUNCTION(sky_object_remove, 0x0892C848) { gcall<entry::fx_model_objects_remove>(ctx, entry::sky_object_set, ctx.a0()); }

// a0 = iterator {table, bucket, node}, a1 = skip objects being removed.
GUEST_REGION(sky_object_set_iter_next, 0x08BC74C0, 0x08BC74E0) {
    switch (GUEST_LABEL(sky_object_set_iter_next)) {
    case sky_object_set_iter_next_label::at_08BC74C0: {
        const u32 at = ctx.a0();
        IdIter it{get(at, iditer::table), get(at, iditer::bucket), get(at, iditer::node)};
        id_table_iter_step(it, ctx.a1() != 0, SKY_ROOT);
        set(at, iditer::bucket, it.bucket);
        set(at, iditer::node, it.node);
        break;
    }
    // A point inside the iterator step: which registers carry the routine's working values there is not known,
    // so entering it is fatal.
    case sky_object_set_iter_next_label::at_08BC74E0:
        region_label_fatal(ctx, entry::sky_object_set_iter_next, entry);
    }
}

// a0 = table: every node goes, the bucket array stays.
GUEST_REGION(sky_object_set_clear, 0x08BC740C, 0x08BC746C) {
    switch (GUEST_LABEL(sky_object_set_clear)) {
    case sky_object_set_clear_label::at_08BC740C:
        id_table_clear(ctx, ctx.a0());
        break;
    // A point inside the node walk: the loop's position and bounds are held in registers not known here, so
    // entering it is fatal.
    case sky_object_set_clear_label::at_08BC746C:
        region_label_fatal(ctx, entry::sky_object_set_clear, entry);
    }
}

GUEST_STATIC_INIT(sky_env_static_init, 0x0892C86C, 0x0892CA2C, 0x0892CA4C, 0x0892C97C, 0x0892C98C, 0x0892C9AC, 0x0892C9C0) {
    const u32 set_addr = entry::sky_object_set;
    if (construct) {
        store_colour_constants();
        for (u32 i = 0; i < skyname::COUNT; ++i) clear_slot(sky_name_slot(i));
        gcall<entry::fx_model_objects_init>(ctx, set_addr, SET_EXPONENT);
        return;
    }
    gcall<entry::sky_object_set_clear>(ctx, set_addr);
    if (const u32 buckets = get(set_addr, idtab::buckets); buckets != 0)
        gcall<entry::cxx_operator_delete_array>(ctx, buckets);
    for (u32 i = skyname::COUNT; i-- > 0;) {
        const u32 slot = sky_name_slot(i);
        if (const u32 text = get(slot, skyname::text); text != 0) gcall<entry::cxx_operator_delete_array>(ctx, text);
        clear_slot(slot);
    }
}
