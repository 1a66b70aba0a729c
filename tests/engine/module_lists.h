// The engine's three start-up and shutdown lists as tables, in their fixed order, for tests
// that put doubles behind every step. A step with no address is work the list does itself.
#pragma once
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/console/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/logic/core/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/text/entries.h"
#include "game/ui/controls/entries.h"
#include "game/ui/entries.h"
#include "game/render/lighting/entries.h"
#include "game/ui/module/entries.h"
#include "runtime/core/types.h"

namespace engine_test {
// One row of a start-up or shutdown table. EngineLists in module_lists_test.cpp walks the rows
// twice: first to put a double behind each address, then, after the run, to build the expected
// event list. Row order is therefore part of the check, and moving a row changes what the test
// demands of the game's main function.
struct ListStep {
    // The text recorded when the step runs and also expected afterwards, so it need not match the
    // entry's own name: "skeleton_init" stands for model_registry_module_init. The rows with
    // address 0 are stricter, because note_inline_work records the literals "rng_seeds" and
    // "engine_flags" and these must match exactly.
    const char* name;
    // Guest address of the step's routine, used as the key for finding its name when the double is
    // hit. With 0 there is nothing to register, so such a step is noticed only through the memory
    // it changes.
    u32 addr;
};

// Eighteen rows. The test lets platform_preinit run for real and expects its nine system-call
// events in place of its name, so this table yields 17 + 9 = 26 events. The seeding of the random
// generators is noticed on entry to the next doubled step, ui_module_preinit, which is why its row
// sits directly before that one.
inline const ListStep kPreInitList[] = {
    {"keyed_registry_insert", entry::keyed_registry_insert},
    {"console_preinit", entry::console_preinit},
    {"clock_init", entry::clock_init},
    {"file_table_init", entry::file_table_init},
    {"platform_preinit", entry::platform_preinit},
    {"view_defaults_init", entry::view_defaults_init},
    {"debugdraw_register_flags", entry::debugdraw_register_flags},
    {"render_ctx_reset_default", entry::render_ctx_reset_default},
    {"rng_seeds", 0u},
    {"ui_module_preinit", entry::ui_module_preinit},
    {"registry_preinit", entry::registry_preinit},
    {"pad_init", entry::pad_init},
    {"stream_module_preinit", entry::stream_module_preinit},
    {"debug2d_preinit", entry::debug2d_preinit},
    {"idrec_table_create", entry::idrec_table_create},
    {"idmap_init", entry::idmap_init},
    {"banks_init", entry::banks_init},
    {"text_module_preinit", entry::text_module_preinit},
};

// Runs after the game's text set-up. The engine_flags row has no routine: the clearing of the flag
// bytes is seen when the sound_init double is entered, so it must stay between
// container_module_init and sound_init. An inline step needs some doubled step after it, or
// nothing would record it.
inline const ListStep kInitList[] = {
    {"platform_time_init", entry::platform_time_init},
    {"console_init", entry::console_init},
    {"ui_init", entry::ui_init},
    {"anim_ctrl_init", entry::anim_ctrl_init},
    {"skeleton_init", entry::model_registry_module_init},
    {"overlay_init", entry::overlay_init},
    {"container_module_init", entry::container_module_init},
    {"engine_flags", 0u},
    {"sound_init", entry::sound_init},
    {"node_graph_module_init", entry::node_graph_module_init},
    {"logic_core_init", entry::logic_core_init},
    {"fx_init_all", entry::fx_init_all},
    {"placed_sprites_init", entry::placed_sprites_init},
    {"engine_pools_init", entry::engine_pools_init},
    {"objmgr_init", entry::objmgr_init},
    {"event_dispatch_init", entry::event_dispatch_init},
    {"handler_tables_init", entry::handler_tables_init},
    {"model_component_init", entry::model_component_init},
    {"frag_table_init", entry::frag_table_init},
    {"render_engine_init", entry::render_engine_init},
    {"gobj_service_init", entry::gobj_service_init},
    {"sound_queue_init", entry::sound_queue_init},
    {"sim_init", entry::sim_init},
    {"fadecut_init", entry::fadecut_init},
    {"flow_hooks_init", entry::flow_hooks_init},
};

// Not a mirror of the start-up order, so don't derive it by reversing the other tables:
// sim_shutdown comes next to last although sim_init is near the end of its list, and
// engine_trees_shutdown and string_table_free have no start-up row. The keyed registry, filled
// first, does go last. platform_shutdown runs for real and shows as eight events, so the 40 rows
// yield 39 + 8 = 47.
inline const ListStep kShutdownList[] = {
    {"debugdraw_shutdown", entry::debugdraw_shutdown},
    {"flow_hooks_shutdown", entry::flow_hooks_shutdown},
    {"fadecut_shutdown", entry::fadecut_shutdown},
    {"ui_module_shutdown", entry::ui_module_shutdown},
    {"ui_shutdown", entry::ui_shutdown},
    {"sound_queue_shutdown", entry::sound_queue_shutdown},
    {"gobj_service_shutdown", entry::gobj_service_shutdown},
    {"engine_trees_shutdown", entry::engine_trees_shutdown},
    {"frag_table_shutdown", entry::frag_table_shutdown},
    {"model_component_shutdown", entry::model_component_shutdown},
    {"clock_shutdown", entry::clock_shutdown},
    {"handler_tables_shutdown", entry::handler_tables_shutdown},
    {"placed_sprites_shutdown", entry::placed_sprites_shutdown},
    {"objmgr_shutdown", entry::objmgr_shutdown},
    {"engine_pools_shutdown", entry::engine_pools_shutdown},
    {"fx_shutdown_all", entry::fx_shutdown_all},
    {"logic_core_shutdown", entry::logic_core_shutdown},
    {"registry_shutdown", entry::registry_shutdown},
    {"node_graph_module_shutdown", entry::node_graph_module_shutdown},
    {"event_dispatch_shutdown", entry::event_dispatch_shutdown},
    {"overlay_shutdown", entry::overlay_shutdown},
    {"container_module_shutdown", entry::container_module_shutdown},
    {"sound_shutdown", entry::sound_shutdown},
    {"skeleton_shutdown", entry::model_registry_module_shutdown},
    {"anim_ctrl_shutdown", entry::anim_ctrl_shutdown},
    {"banks_shutdown", entry::banks_shutdown},
    {"console_shutdown", entry::console_shutdown},
    {"idmap_shutdown", entry::idmap_shutdown},
    {"idrec_table_free", entry::idrec_table_free},
    {"pad_shutdown", entry::pad_shutdown},
    {"stream_module_shutdown", entry::stream_module_shutdown},
    {"debug2d_shutdown", entry::debug2d_shutdown},
    {"text_module_shutdown", entry::text_module_shutdown},
    {"string_table_free", entry::string_table_free},
    {"file_table_shutdown", entry::file_table_shutdown},
    {"render_engine_shutdown", entry::render_engine_shutdown},
    {"debugdraw_release", entry::debugdraw_release},
    {"platform_shutdown", entry::platform_shutdown},
    {"sim_shutdown", entry::sim_shutdown},
    {"keyed_registry_shutdown", entry::keyed_registry_shutdown},
};
}  // namespace engine_test
