// Test support: image words the game's start-up steps read, put in place as the image holds them,
// with stand-in texts where the image's own are not known.
#pragma once
#include <string>
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/netlib/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace game_start_words {
// The configuration tables' words: the mode bits' name cases as the image's jump table holds
// them (bits 2 and 4 named), and stand-ins for the texts (the slot name format, the two mode
// bits' and the sides' names, the content list's name and line prefix, the content folder and
// the sequence's name format). The texts without a place of their own go from `texts` on
// (0x48 bytes).
inline void config_tables_put(u32 texts) {
    using L = mode_bit_name_label;
    for (u32 i = 0; i < 17; ++i) image_table_put(entry::mode_bit_name_table + 4 * i, {(u32)L::at_089E9CEC});
    image_table_put(entry::mode_bit_name_table + 4 * 2, {(u32)L::at_089E9D00});
    image_table_put(entry::mode_bit_name_table + 4 * 4, {(u32)L::at_089E9D0C});
    image_text_put(entry::cfg_slot_name_format, "%s_%s");
    image_text_put(entry::mode_bit_name_c, "two");
    image_text_put(entry::mode_bit_name_d, "four");
    image_text_put(texts, "red");
    image_text_put(texts + 8, "blue");
    image_table_put(entry::side_words, {texts, texts + 8});
    image_text_put(texts + 0x20, "CONTENT.TXT");
    image_text_put(texts + 0x40, "item:");
    image_table_put(entry::content_list_name_word.addr, {texts + 0x20});
    image_table_put(entry::content_prefix_word.addr, {texts + 0x40});
    image_text_put(entry::content_folder, "CONTENT");
    image_text_put(entry::numbered_name_format, "%s%d_%d");
    image_text_put(entry::sequence_name_text, "level");
}

// Stand-ins for the names of the base files and the save icons, and the resource signatures.
inline void base_files_put() {
    image_text_put(entry::base_idmap_name_a, "base_a.ids");
    image_text_put(entry::base_idmap_name_b, "base_b.ids");
    image_text_put(entry::base_resource_name, "base.res");
    image_text_put(entry::icon_file_new_save, "newsave.png");
    image_text_put(entry::icon_file_save, "save.png");
    image_text_put(entry::plain_magic, "BRASSDAT");
    image_text_put(entry::packed_magic, "PACKDATA");
}

// The network library's watchdog: its thread's and flag's names, and its run flag's start value.
inline void net_watchdog_put() {
    image_text_put(entry::net_watchdog_thread_name, "NetWatchdog");
    image_text_put(entry::net_watchdog_flag_name, "NetWatchdogFlag");
    const u8 run = 1;
    image_bytes_put(entry::net_watchdog_run.addr, &run, 1);
}
}  // namespace game_start_words
