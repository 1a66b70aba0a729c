#include "game/platform/runtime_link.h"
#include "game/console/entries.h"
#include "game/flow/zones/entries.h"
#include "game/libc/entries.h"
#include "game/libc/libc.h"
#include "game/platform/state_tables.h"
#include "game/toolkit/entry.h"
#include "game/toolkit/fallback.h"
#include "game/toolkit/image_rules.h"
#include <cstdio>

GameEntries game_runtime_entries() {
    return GameEntries{entry::libc_start, entry::console_execute, entry::zone_load_file, game_image_loaded, game_image_report};
}

void game_image_report() {
    guest_state_start_values_install();
    const ImageAnalysisHold hold;  // one scan of the image's code for both passes
    const ImageReport report = image_locate(false);
    std::fputs(report.text().c_str(), stdout);
    std::fputs(game_fallback_report_text(report).c_str(), stdout);
}

void game_image_loaded() {
    // Exit handlers belong to the image they were registered for.
    libc::atexit_forget_all();
    game_start_up();
    game_state_tables_fill();
}
