// The start-up steps automatic player records need before one is made: the object model's sets,
// manager and pools, then the record base's and the automatic player file's statics.
#pragma once
#include "game/engine/entries.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/stub_table.h"

namespace record_startup {
// The kernel calls a locked pool's lock takes (the game's start makes such pools for the game
// flow and the session's store), for a test on one guest thread (id 1).
inline void pool_lock_stubs() {
    install_more_stubs("Test", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema", "sceKernelSignalSema",
                                "sceKernelGetThreadId"});
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_resolve_stubs();
}
// The object model's sets, manager and pools alone.
inline void object_model(CpuContext& ctx) {
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::objmgr_init>(ctx);
}
inline void auto_players(CpuContext& ctx) {
    object_model(ctx);
    gcall<entry::player_record_base_statics_ctor>(ctx);
    gcall<entry::auto_player_statics_ctor>(ctx);
}
}  // namespace record_startup
