// The world services reset: every service is reset once, in the order the level set-up needs.
// The object manager's reset, the timed events' queue clear, the effect objects' clear and the beam
// registry's reset are the real ones, seen through their effects when the next service (a
// placeholder) is reached.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/registry.h"
#include "game/objects/registry/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace console_level_services_unit_test {

namespace {
std::vector<std::string> g_order;
u32 g_table_arg = 0;

class WorldServices : public GuestFixture {};

TEST_F(WorldServices, ResetsEachServiceOnceInOrder) {
    g_order.clear();
    image_data_stand_in(entry::sound_definition_table); entry::sound_definition_table.set(0x09123450u);
    // The object sets as their start-up leaves them (on the game heap); a level's ids and queued
    // events left over.
    use_real_heap();
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    entry::next_object_id.set(OBJECT_ID_FIRST + 500);
    entry::creating_object_id.set(1234);
    set(entry::timed_event_dispatch, evdispatch::queued, 3u);
    set(entry::timed_event_dispatch, evdispatch::ready, 2u);
    // A real run: world_services_reset itself gives way to the image's code where the start-up lets
    // it, and none of the three stood in below is reached. Else fx_manager_clear_held logs once and
    // goes on with 0 here.
    stand_in_placeholder("fx_manager_clear_held", [](CpuContext&, u32) {
        if (entry::next_object_id.get() == OBJECT_ID_FIRST && entry::creating_object_id.get() == OBJECT_ID_NONE)
            g_order.push_back("objects");
        if (get(entry::timed_event_dispatch, evdispatch::queued) == 0u && get(entry::timed_event_dispatch, evdispatch::ready) == 0u)
            g_order.push_back("events");
        g_order.push_back("fx held");
    });
    // The effect objects' draw queue left mid-drain with two queued effects; their real reset is
    // seen at the next service.
    entry::effect_queue_draining.set(1);
    set(entry::effect_table, ktab::queue_count, 2u);
    // The beam registry with two live beams, its serials far along; its real reset is seen at
    // the next service too.
    entry::fxreg_count.set(2);
    entry::fxreg_next_serial.set(77);
    // Else sound_defs_reset_handles runs the image's code where its rule finds it (where not, it
    // logs once and goes on with 0). The streams' release, last, finds no stream table here.
    stand_in_placeholder("sound_defs_reset_handles", [](CpuContext& c, u32) {
        if (entry::effect_queue_draining.get() == 0 && get(entry::effect_table, ktab::queue_count) == 0u) g_order.push_back("effects");
        if (entry::fxreg_count.get() == 0 && entry::fxreg_next_serial.get() == 1) g_order.push_back("fx records");
        g_order.push_back("sound defs");
        g_table_arg = c.a0();
    });
    gcall<entry::world_services_reset>(ctx);
    EXPECT_EQ(g_order, (std::vector<std::string>{"objects", "events", "fx held", "effects", "fx records", "sound defs"}));
    EXPECT_EQ(g_table_arg, 0x09123450u);
}
}  // namespace

}  // namespace console_level_services_unit_test
