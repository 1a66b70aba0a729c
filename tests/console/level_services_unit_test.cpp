// The world services reset: every service is reset once, in the order the level set-up needs.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace console_level_services_unit_test {

namespace {
std::vector<std::string> g_order;
u32 g_table_arg = 0;

class WorldServices : public GuestFixture {};

#define NOTE(name) [](CpuContext&, u32) { g_order.push_back(name); }

TEST_F(WorldServices, ResetsEachServiceOnceInOrder) {
    g_order.clear();
    entry::sound_definition_table.set(0x09123450u);
    register_double(entry::objmgr_reset.addr, NOTE("objects"));
    stand_in(entry::event_dispatch_clear_queue, NOTE("events"));
    stand_in_placeholder("fx_manager_clear_held", NOTE("fx held"));
    stand_in_placeholder("effect_list_reset", NOTE("effects"));
    stand_in_placeholder("fx_record_table_reset", NOTE("fx records"));
    stand_in_placeholder("sound_defs_reset_handles", [](CpuContext& c, u32) {
        g_order.push_back("sound defs");
        g_table_arg = c.a0();
    });
    stand_in_placeholder("sound_stream_release_all", NOTE("streams"));
    gcall<entry::world_services_reset>(ctx);
    EXPECT_EQ(g_order, (std::vector<std::string>{"objects", "events", "fx held", "effects", "fx records", "sound defs", "streams"}));
    EXPECT_EQ(g_table_arg, 0x09123450u);
}
}  // namespace

#undef NOTE

}  // namespace console_level_services_unit_test
