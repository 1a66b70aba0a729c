// The engine's three fixed call lists (pre-init, init, shutdown) that the game's main function
// runs, the flow-event hooks two of them inline, and the statics of their source file.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/logic/core/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/controls/entries.h"
#include "game/ui/entries.h"
#include "game/render/lighting/entries.h"
#include "game/ui/module/entries.h"

namespace {
constexpr u32 ENGINE_FLAG_BYTES = 5;
constexpr u32 FIRST_REGISTRY_BANK = 1;
}  // namespace

// Runs before anything else of the engine. Entries 1 and 9 are written out here, as the game
// has them, instead of calling their routines.
GUEST_FUNCTION(engine_platform_init, 0x088496BC) {
    gcall<entry::keyed_registry_insert>(ctx, entry::keyed_registry_first_key.get(),
                                        entry::keyed_registry_first_name.get(), FIRST_REGISTRY_BANK);
    gcall<entry::console_preinit>(ctx);
    gcall<entry::clock_init>(ctx);
    gcall<entry::file_table_init>(ctx);
    gcall<entry::platform_preinit>(ctx);
    gcall<entry::view_defaults_init>(ctx);
    gcall<entry::debugdraw_register_flags>(ctx);
    gcall<entry::render_ctx_reset_default>(ctx);
    // Both random generators start from a = 0xFFFFFFFF, b = 0, written in the image's order.
    game_rng_seed_all();
    gcall<entry::ui_module_preinit>(ctx);
    gcall<entry::registry_preinit>(ctx);
    gcall<entry::pad_init>(ctx);
    gcall<entry::stream_module_preinit>(ctx);
    gcall<entry::debug2d_preinit>(ctx);
    gcall<entry::idrec_table_create>(ctx);
    gcall<entry::idmap_init>(ctx);
    gcall<entry::banks_init>(ctx);
    gcall<entry::text_module_preinit>(ctx);
}

// Runs after the game's own set-up routine. Entries 8 and 25 are written out here.
GUEST_FUNCTION(engine_init_subsystems, 0x08849768) {
    gcall<entry::platform_time_init>(ctx);
    gcall<entry::console_init>(ctx);
    gcall<entry::ui_init>(ctx);
    gcall<entry::anim_ctrl_init>(ctx);
    gcall<entry::model_registry_module_init>(ctx);
    gcall<entry::overlay_init>(ctx);
    gcall<entry::container_module_init>(ctx);
    for (u32 i = 0; i < ENGINE_FLAG_BYTES; ++i) wr8(entry::engine_flags + i, 0);
    gcall<entry::sound_init>(ctx);
    gcall<entry::node_graph_module_init>(ctx);
    gcall<entry::logic_core_init>(ctx);
    gcall<entry::fx_init_all>(ctx);
    gcall<entry::placed_sprites_init>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::objmgr_init>(ctx);
    gcall<entry::event_dispatch_init>(ctx);
    gcall<entry::handler_tables_init>(ctx);
    gcall<entry::model_component_init>(ctx);
    gcall<entry::frag_table_init>(ctx);
    gcall<entry::render_engine_init>(ctx);
    gcall<entry::gobj_service_init>(ctx);
    gcall<entry::sound_queue_init>(ctx);
    gcall<entry::sim_init>(ctx);
    gcall<entry::fadecut_init>(ctx);
    gcall<entry::flow_hooks_init>(ctx);
}

// Runs once after the game flow has ended. Not the reverse of the init order: modules made in
// pre-init go late, the keyed registry last. Entry 2 is written out here.
GUEST_FUNCTION(engine_shutdown_subsystems, 0x0884984C) {
    gcall<entry::debugdraw_shutdown>(ctx);
    gcall<entry::flow_hooks_shutdown>(ctx);
    gcall<entry::fadecut_shutdown>(ctx);
    gcall<entry::ui_module_shutdown>(ctx);
    gcall<entry::ui_shutdown>(ctx);
    gcall<entry::sound_queue_shutdown>(ctx);
    gcall<entry::gobj_service_shutdown>(ctx);
    gcall<entry::engine_trees_shutdown>(ctx);
    gcall<entry::frag_table_shutdown>(ctx);
    gcall<entry::model_component_shutdown>(ctx);
    gcall<entry::clock_shutdown>(ctx);
    gcall<entry::handler_tables_shutdown>(ctx);
    gcall<entry::placed_sprites_shutdown>(ctx);
    gcall<entry::objmgr_shutdown>(ctx);
    gcall<entry::engine_pools_shutdown>(ctx);
    gcall<entry::fx_shutdown_all>(ctx);
    gcall<entry::logic_core_shutdown>(ctx);
    gcall<entry::registry_shutdown>(ctx);
    gcall<entry::node_graph_module_shutdown>(ctx);
    gcall<entry::event_dispatch_shutdown>(ctx);
    gcall<entry::overlay_shutdown>(ctx);
    gcall<entry::container_module_shutdown>(ctx);
    gcall<entry::sound_shutdown>(ctx);
    gcall<entry::model_registry_module_shutdown>(ctx);
    gcall<entry::anim_ctrl_shutdown>(ctx);
    gcall<entry::banks_shutdown>(ctx);
    gcall<entry::console_shutdown>(ctx);
    gcall<entry::idmap_shutdown>(ctx);
    gcall<entry::idrec_table_free>(ctx);
    gcall<entry::pad_shutdown>(ctx);
    gcall<entry::stream_module_shutdown>(ctx);
    gcall<entry::debug2d_shutdown>(ctx);
    gcall<entry::text_module_shutdown>(ctx);
    gcall<entry::string_table_free>(ctx);
    gcall<entry::file_table_shutdown>(ctx);
    gcall<entry::render_engine_shutdown>(ctx);
    gcall<entry::debugdraw_release>(ctx);
    gcall<entry::platform_shutdown>(ctx);
    gcall<entry::sim_shutdown>(ctx);
    gcall<entry::keyed_registry_shutdown>(ctx);
}

// The engine's hooks into the game flow: its three start-up scopes open and close here.
GUEST_FUNCTION(flow_events_init, 0x088459AC) { gcall<entry::flow_hooks_init>(ctx); }
GUEST_FUNCTION(flow_events_shutdown, 0x088459C8) { gcall<entry::flow_hooks_shutdown>(ctx); }

// Nothing in the game calls this one.
GUEST_FUNCTION(enginelists_unused, 0x088496B4) {}

// Only the exact pair (1, 0xFFFF) writes the file's colours; there is nothing to destroy.
GUEST_FUNCTION(enginelists_static_init, 0x088499A0) {
    if (ctx.a0() == 1 && ctx.a1() == STATIC_INIT_PRIORITY)
        store_scaled_colours(entry::enginelists_colours, entry::enginelists_colour_scale);
}
// Reached from the image's list of static constructors.
GUEST_FUNCTION(enginelists_static_init_call, 0x08849A60) {
    gcall<entry::enginelists_static_init>(ctx, 1u, STATIC_INIT_PRIORITY);
}
