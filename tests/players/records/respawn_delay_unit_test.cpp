// The session player's respawn delay: game type 5 asks whether another player has an entity,
// a network session the respawn waves, anything else gets the image's default.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "tests/support/guest_fixture.h"

namespace players_records_respawn_delay_unit_test {
namespace {
constexpr u32 RECORDS = 0x09001000u;  // 0x100 apart
// The four values differ from each other and from the -1 and 0 used below, so a result tells which
// branch gave it; all are exact in binary, so plain equality works.
constexpr float OTHERS = 4.0f, DEFAULT = 9.0f, LONE = 2.5f, WAVE_LEFT = 6.25f;

class RespawnDelay : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        entry::respawn_delay_others_active.set(OTHERS);
        entry::respawn_delay_default.set(DEFAULT);
        entry::respawn_delay_lone.set(LONE);
        statics(true);
    }
    // The two record files' statics build the session player table and the record base table.
    void statics(bool construct) {
        // The record base's statics come up first and go down last, the reverse order on the way
        // out.
        if (construct) {
            gcall<entry::player_record_base_statics_ctor>(ctx);
            gcall<entry::session_player_statics_ctor>(ctx);
        } else {
            gcall<entry::session_player_statics_dtor>(ctx);
            gcall<entry::player_record_base_statics_dtor>(ctx);
        }
    }
    // A session player with `id` controlling `entity`, in both player tables.
    u32 record(u32 i, u32 id, u32 entity, bool removing = false) {
        const u32 r = RECORDS + 0x100 * i;
        guest_fill(r, 0, 0x100);
        set(r, oroot::id, id);
        set(r, oroot::flags, 0u);
        set(r, prb::controlled, entity);
        // The record goes into the table before its removing flag is set, because an insert leaves
        // out an object already marked as being removed.
        id_table_insert(ctx, entry::player_table_e, r, Flavour::game);
        id_table_push(ctx, entry::all_objects_table, r, id);
        if (removing) set(r, oroot::flags, oroot::REMOVING);
        return r;
    }
    float delay(u32 r) {
        // The result comes back in f0; the -1 put there first shows up if the call never writes
        // it.
        ctx.setf(0, -1.0f);
        gcall<entry::session_player_respawn_delay>(ctx, r);
        return ctx.getf(0);
    }
};

TEST_F(RespawnDelay, GameType5WaitsLessWhileAnotherPlayerHasAnEntity) {
    entry::game_type.set(5);
    entry::net_session_networked.set(1);
    // This record holds entity 40 itself, so a count that forgot to leave out the asker would give
    // OTHERS here. 999 stands for no entity.
    const u32 me = record(0, 10, 40);
    record(1, 11, 999);
    EXPECT_EQ(delay(me), DEFAULT) << "the record itself and players without an entity do not count";
    const u32 leaving = record(2, 12, 41, true);
    EXPECT_EQ(delay(me), DEFAULT) << "nor does a record being removed";
    set(leaving, oroot::flags, 0u);
    EXPECT_EQ(delay(me), OTHERS);
    // The search has to close its walk on the table: while the walk count is above 0, a removal
    // only marks its node.
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
}

TEST_F(RespawnDelay, OtherGameTypesFollowTheWavesOfANetworkSession) {
    entry::game_type.set(1);
    entry::net_host_handler.set(1);
    entry::wave_timer.set(WAVE_LEFT);
    entry::round_elapsed.set(30.0f);
    const struct {
        const char* what;
        bool networked;
        float period;
        u32 records;
        float want;
    } cases[] = {
        {"not networked: the default", false, 10.0f, 2, DEFAULT},
        {"no waves", true, 0.0f, 2, 0.0f},
        {"no waves, a lone player", true, 0.0f, 1, 0.0f},
        {"a lone player", true, 10.0f, 1, LONE},
        {"a period past the limit", true, 31.0f, 2, LONE},
        {"a period at the limit: the wave's time left", true, 30.0f, 2, WAVE_LEFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from rebuilt tables; otherwise the two records of "no waves" would
        // still be listed in the next case, which needs a lone player.
        statics(false);
        statics(true);
        for (u32 i = 0; i < c.records; ++i) record(i, 20 + i, 999);
        entry::net_session_networked.set(c.networked ? 1 : 0);
        entry::wave_period.set(c.period);
        // Record 0 is the one asked. A period of 0 wins over being alone (0, not LONE), and being
        // alone wins over a usable period of 10.
        EXPECT_EQ(delay(RECORDS), c.want);
        // In a networked session the player's delay must equal what the wave function returns by
        // itself; without one the default applies, so the two are not compared.
        if (c.networked) {
            ctx.setf(0, -1.0f);
            gcall<entry::respawn_wave_delay>(ctx);
            EXPECT_EQ(ctx.getf(0), c.want);
        }
    }
}
}  // namespace
}  // namespace players_records_respawn_delay_unit_test
