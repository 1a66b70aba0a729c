// Test support for the vehicle classes built like the starfighter (the vehicle part first, then
// the class's own block, the model object and the replicated object as virtual bases): the
// class's tables and table of tables as the image lays them out, the steerable base's unbuilt
// callees and the start-up statics of the tables every vehicle joins.
#pragma once
#include <string>
#include <vector>
#include "tests/support/image_table.h"
#include "tests/support/object_lists_probe.h"
#include "game/entities/voice/entries.h"
#include "game/hud/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/replicated/base/entries.h"
#include "game/objects/objects.h"
#include "game/sound/manager/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace vehicle_class_test {

// Where a class's tables and sizes are.
struct VehicleClass {
    u32 vtable, model_vtable, replicated_vtable, vtt;
    u32 model_at, replicated_at, size;
    u32 vtt_vehicle, vtt_model;
};

inline std::vector<std::string> g_log;

constexpr u32 S = 0x09300000u;
constexpr u32 WORLD_WORDS = S + 0x100;  // three words the steerable base hands its world-object base
constexpr u32 PART_T = S + 0x200;       // the table of every owned part of the test
constexpr u32 FN = S + 0x300;           // code addresses this test hands out
constexpr u32 FN_PART_DELETE = FN, FN_OTHER = FN + 0x10, FN_READ = FN + 0x20;

class VehicleClassFixture : public ModelObjectFixture {
protected:
    void class_setup(const VehicleClass& k) {
        g_log.clear();
        guest_fill(S, 0, 0x1000);
        // The class's methods are not built here: every slot answers 0 unless a test names it.
        for (u32 slot = 0; slot < 0x280; slot += 4) put_word(k.vtable + slot, FN_OTHER);
        register_double(FN_OTHER, [](CpuContext& c, u32) {
            c.v0() = 0;
            c.setf(0, 0.0f);
        });
        put_word(k.vtable - 12, k.model_at);
        put_word(k.vtable - 16, k.replicated_at);
        put_words(k.vtt + k.vtt_vehicle, {k.vtable, k.vtable, WORLD_WORDS, WORLD_WORDS + 4, WORLD_WORDS + 8,
                                          k.model_vtable, k.replicated_vtable, k.model_vtable, k.replicated_vtable});
        // The world-object base's construction table: the class's own three tables.
        put_words(WORLD_WORDS, {k.vtable, k.model_vtable, k.replicated_vtable});
        model_object_test::vtt_put({k.model_vtable, k.replicated_vtable, k.vtt + k.vtt_model, k.model_at,
                                    k.replicated_at, k.size});
        put_word(k.vtable + controllable::vslot::read_creation.bytes, FN_READ);
        register_double(FN_READ, [](CpuContext&, u32) { g_log.push_back("read"); });
        put_word(PART_T + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        put_word(entry::component_holder_vtable + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        register_double(FN_PART_DELETE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        object_lists_probe::start(ctx);  // the display's object lists, as the start-up makes them
        // The voices' class table as the image holds it: its two destroys.
        image_table_put(entry::voice_vtable, {guest_entry_address(entry::entity_voice_destroy), guest_entry_address(entry::entity_voice_delete)});
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);  // the world objects' tables, as the start-up makes them
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
    }
    // A block of the class's size, filled with a pattern so that every field construction
    // leaves alone shows.
    u32 block(u32 bytes) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, bytes);
        guest_fill(o, 0xA5, bytes);
        return o;
    }
};

}  // namespace vehicle_class_test
