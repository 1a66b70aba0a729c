// What a real soldier companion needs around it before `soldier_companion_create` can make one:
// the image's words of its class tables and of its logic controller's, the object model's
// start-up (entry pools, sets, manager, the simulation files' statics) and the companion file's
// own statics (registry A's record and table J). The weapon set is not built: its entries get
// doubles that make a cleared block. A fixture derives from this one and calls
// `soldier_companion_world()` where its own set-up wants the companions' world (before anything
// of its own in table P or J).
#pragma once
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/companion/soldier_companion.h"
#include "game/entities/soldier/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

class SoldierCompanionWorld : public GuestFixture {
protected:
    // Test addresses of the controller methods that no built function stands behind.
    static constexpr u32 WORLD_FN = 0x09720000u;

    void soldier_companion_world() {
        namespace sc = soldier_companion;
        use_real_heap();
        // The class's tables: the game-object part 16 bytes back of the primary table and the
        // simulation part 12 back; the table of tables hands the parts their tables.
        put_word(entry::soldier_companion_vtable - 16, sc::OBJECT_AT);
        put_word(entry::soldier_companion_vtable - 12, sc::SIM_AT);
        put_word(entry::soldier_companion_sim_vtable - 12, sc::OBJECT_AT - sc::SIM_AT);
        put_words(entry::soldier_companion_vtt + 36, {entry::soldier_companion_sim_vtable, entry::soldier_companion_object_vtable});
        put_words(entry::soldier_companion_vtt + 4, {entry::soldier_companion_vtable, entry::soldier_companion_vtable,
                                                     entry::soldier_companion_sim_vtable, entry::soldier_companion_object_vtable,
                                                     entry::soldier_companion_sim_vtable, entry::soldier_companion_object_vtable});
        // The logic controller's class and its sensor set's.
        image_table_put(entry::logic_receiver_b_vtable, {0, guest_entry_address(entry::logic_receiver_b_delete), 0, 0, WORLD_FN});
        image_table_put(entry::receiver_sensor_set_vtable,
                        {0, guest_entry_address(entry::sensor_set_delete), 0, 0, 0, WORLD_FN, 0, WORLD_FN});
        register_double(WORLD_FN, [](CpuContext&, u32) {});
        entry::receiver_b_phase_scale.set(0.0f);
        entry::receiver_b_phase_span.set(1.0f);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        id_table_init(ctx, entry::entity_id_table, 2);  // table P: its statics are not built
        gcall<entry::soldier_companion_statics_ctor>(ctx);
    }
    // Whether `o` is the game-object part of a soldier companion.
    static bool is_soldier_companion(u32 o) { return o != 0 && get(o, oroot::type_id) == soldier_companion::TYPE_ID; }
};
