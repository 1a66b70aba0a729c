#include "game/platform/runtime_link.h"
#include "game/effects/render/fx_pool.h"
#include "game/console/entries.h"
#include "game/flow/zones/entries.h"
#include "game/libc/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/platform/platform.h"
#include "game/platform/state_tables.h"
#include "game/sound/cueplay/cueplay.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/entry.h"

GameEntries game_runtime_entries() {
    return GameEntries{entry::libc_start, entry::console_execute, entry::zone_load_file, game_image_loaded};
}

void game_image_loaded() {
    game_start_up();
    game_state_tables_fill();
    stream_reader::bind_actions();
    index_stack_bind_methods();
    cue_kind_queries_bind();
    sound_element_classes_bind();
    rules_node_bind_methods();
}
