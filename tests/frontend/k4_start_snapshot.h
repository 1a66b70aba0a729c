// A campaign turn kept in the save area the way a run keeps one, for the tests of a local start
// that resumes it: the session file's start-up makes the save record (with its two snapshots and
// their blob streams), the sound's start-up makes the state the snapshot's stream carries, and the
// hub's own snapshot writer fills the snapshot the select word picks, from the campaign words it
// reads. The hub is a board without objects, teams or locations.
#pragma once
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/sound/music/entries.h"
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/turnmode/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"

namespace k4_start_snapshot {
// Before the record is used; the heap must be the real one.
inline void start(CpuContext& ctx) {
    // The image's stream class tables: the memory stream the writer builds the turn in, and the
    // memory write stream of a snapshot's blob.
    stream_test::install_stream_tables();
    stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                     {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    gcall<entry::session_file_static_init_ctor>(ctx);
    gcall<entry::music_static_init_ctor>(ctx);
}
inline void stop(CpuContext& ctx) {
    gcall<entry::music_static_init_dtor>(ctx);
    gcall<entry::session_file_static_init_dtor>(ctx);
}

// Keeps a turn on `map_key` with the two campaign words, under the select word as it is now, as the
// board's save does; `hub` is room for the hub (zeroed here). True when it went in whole.
inline bool keep(CpuContext& ctx, u32 hub, u32 map_key, u32 variant, u32 side) {
    guest_fill(hub, 0, hub::size);
    entry::turn_map_key.set(map_key);
    GuestVar<u32>{image_data_stand_in(entry::campaign_variant_word)}.set(variant);
    image_word_put(entry::campaign_side_word, side);
    // The board's save files the turn in the save record's second snapshot for a non-zero select
    // word, in its first for 0.
    const u32 record = entry::save_record + (entry::hub_table_select.get() != 0 ? save_rec::queue2 : save_rec::queue1);
    return gcall<entry::turn_hub_snapshot_write>(ctx, hub, record) != 0;
}
}  // namespace k4_start_snapshot
