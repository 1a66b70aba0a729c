// The soldier action base and the overrides its classes share, on a soldier laid out as the class
// is and filed in the real soldier table: the constructor's defaults, the start guard, the track
// test, the enter (table lookup, levelling, which soldiers it skips), the destructors and the
// exit, finish and start-announcement copies. The component base's constructor, life test,
// enter, exit and finish run for real; its destructor still logs the table it is handed.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/entities/soldier/actions/soldier_action.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "tests/entities/soldier/soldier_action_fixture.h"
#include "tests/support/assumed_b_image_data.h"

namespace entities_soldier_action_unit_test {
namespace {
using namespace soldier_action_test;
namespace sa = soldier_action;

constexpr u32 COMP = 0x09506000u, CVT = 0x09507000u, PART72 = 0x09508000u;
constexpr u32 PLACE = 0x0950D000u, TURN = 0x0950D100u;
constexpr u32 FN_PLACE = FN + 0x100, FN_TURN = FN + 0x110, FN_FOLLOWS = FN + 0x120;

std::vector<std::string> g_log;

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

class SoldierAction : public SoldierActionFixture {
protected:
    void SetUp() override {
        SoldierActionFixture::SetUp();
        g_log.clear();
        // The soldier's place and turn, which the component base's enter takes.
        guest_fill(PLACE, 0, 12);
        guest_fill(TURN, 0, 36);
        for (u32 i = 0; i < 3; ++i) wrf(TURN + 16 * i, 1.0f);
        slot(controllable::vslot::position, FN_PLACE, [](CpuContext& c, u32) { c.v0() = PLACE; });
        slot(controllable::vslot::rotation, FN_TURN, [](CpuContext& c, u32) { c.v0() = TURN; });
        entry::component_idle_on_entry.set(4.0f);  // stands in for the image's value
        register_double(entry::component_base_destroy.addr, [](CpuContext& c, u32) {
            g_log.push_back("base dtor, table " + hex(get(c.a0(), sa::vtable)));
        });
        guest_fill(COMP, 0, 0x100);
        gcall<entry::soldier_action_init>(ctx, COMP, SET, 0xABCDu);
        // The class's own table: its finish is the shared one.
        set(COMP, sa::vtable, CVT);
        put_word(CVT + sa::vslot::on_finished.bytes, guest_entry_address(entry::action_finish_to_base));
        // The base's enter asks whether the component follows its clip: it does not.
        put_word(CVT + acomp::vslot::follows_animation.bytes, FN_FOLLOWS);
        register_double(FN_FOLLOWS, [](CpuContext& c, u32) { c.v0() = 0; });
        g_log.clear();
    }
    // The action's enter; the component is marked finished and idle before, so that the base's
    // enter shows by clearing the mark and loading the idle timer.
    u32 enter(u32 request = 0) {
        set(COMP, acomp::flags, get(COMP, acomp::flags) | acomp::FINISHED);
        set(COMP, acomp::idle_timer, 0.0f);
        return gcall<entry::soldier_action_enter>(ctx, COMP, request);
    }
    // Whether the component base's enter ran to its end.
    static bool base_entered() {
        return (get(COMP, acomp::flags) & acomp::FINISHED) == 0 && get(COMP, acomp::idle_timer) == 4.0f;
    }
};

TEST_F(SoldierAction, ConstructorDefaults) {
    guest_fill(COMP, 0xEE, 0x100);
    gcall<entry::soldier_action_init>(ctx, COMP, SET, 0x1234u);
    EXPECT_TRUE(g_log.empty());
    // The component base's part: the holder and the id, and the component filed in its holder.
    EXPECT_EQ(get(COMP, sa::owner), SET);
    EXPECT_EQ(get(COMP, sa::id), 0x1234u);
    EXPECT_EQ(gcall<entry::component_lookup>(ctx, SET, 0x1234u), COMP);
    EXPECT_EQ(get(COMP, sa::vtable), entry::soldier_action_vtable);
    EXPECT_EQ(get(COMP, sa::layer_key), 0xC052BFB6u);
    EXPECT_EQ(get(COMP, sa::keep_tracks), 1u);
    EXPECT_EQ(get(COMP, sa::word88), 1u);
    EXPECT_EQ(get(COMP, sa::code), 0);
    EXPECT_EQ(rd8(COMP + 165), 0xEEu) << "the derived words are the derived constructor's";
}

TEST_F(SoldierAction, StartGuardAndTrackTest) {
    struct Case {
        const char* what;
        bool removing;
        u32 part72_word8;  // 0: no object at +72
        u32 alive, want;
    };
    const Case cases[] = {
        {"nothing at +72: the alive test decides", false, 0, 1, 1},
        {"nothing at +72, dead", false, 0, 0, 0},
        {"busy with its +72 object", false, 1, 1, 0},
        {"a +72 object in another state", false, 2, 1, 1},
        {"a leaving entity counts as none", true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        removing(c.removing);
        put_word(PART72 + 8, c.part72_word8);
        put_word(SOL + 72, c.part72_word8 != 0 ? PART72 : 0u);
        set(SOL, soldier::health, c.alive != 0 ? 100.0f : 0.0f);  // the owner's life decides
        EXPECT_EQ(gcall<entry::component_target_check>(ctx, COMP), c.want) << c.what;
    }
    const u32 T = 0x09509000u, L = 0xC052BFB6u;
    const u32 tracks[][3] = {{1, 2, 1}, {L, 2, 0}, {1, L, 0}, {L, L, 0}};
    for (const auto& t : tracks) {
        set(T, aitem::key, t[0]);
        set(T, aitem::parent_key, t[1]);
        EXPECT_EQ(gcall<entry::track_is_layered>(ctx, T), t[2]) << hex(t[0]) << " in " << hex(t[1]);
    }
}

TEST_F(SoldierAction, EnterPicksTheCodesClipFromTheCurrentRow) {
    struct Case {
        const char* what;
        u32 row;
        i32 code;
        u32 variants, want;
    };
    const Case cases[] = {
        {"an entry", 0, 1, 1, KEY_A},
        {"an entry whose key is 0", 0, 2, 1, 3507},
        {"no entry in the column", 0, 3, 1, 3507},
        {"a column past the count", 0, 4, 1, 3507},
        {"a negative code", 0, -1, 1, 3507},
        {"an absent row", 1, 1, 1, 3507},
        {"a row past the count", 2, 1, 1, 3507},
        {"no variants", 0, 1, 0, 3507},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_row = c.row;
        set(TBL, soldier::anim_table::in_use, c.variants);
        set(COMP, sa::code, c.code);
        set(COMP, sa::anim_key, 0xAAAAu);
        EXPECT_EQ(enter(0x4444u), 1u);
        EXPECT_EQ(get(COMP, sa::anim_key), c.want);
        EXPECT_EQ(get(SOL, soldier::state_number), (u32)c.code);
        EXPECT_TRUE(base_entered());
    }
}

TEST_F(SoldierAction, EnterSkipsToTheBaseForSoldiersItCannotUse) {
    struct Case {
        const char* what;
        bool removing, unlisted, no_table;
        i32 code;
    };
    const Case cases[] = {
        {"no action code", false, false, false, 0},
        {"a leaving soldier", true, false, false, 1},
        {"a soldier missing from the table", false, true, false, 1},
        {"a soldier without an animation table", false, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removing(c.removing);
        if (c.unlisted) gcall<entry::soldier_table_remove>(ctx, u32{entry::lod_entity_table}, SOL);
        g_table = c.no_table ? 0u : TBL;
        set(COMP, sa::code, c.code);
        set(COMP, sa::anim_key, 0xAAAAu);
        set(COMP, sa::flags, sa::LEVEL_ON_ENTER);
        set(SOL, soldier::state_number, 9u);
        put_words(ORIENT, {f2u(0.6f), 0, f2u(0.8f), 0, f2u(1.0f), 0, f2u(-0.8f), 0, f2u(0.6f)});
        wrf(SOL + soldier::heading, 7.0f);
        // The base's enter still runs; a leaving soldier is no live entity, so it stops at once
        // and answers 0.
        EXPECT_EQ(enter(), c.removing ? 0u : 1u);
        EXPECT_EQ(get(COMP, sa::anim_key), 0xAAAAu);
        EXPECT_EQ(get(SOL, soldier::state_number), 9u);
        EXPECT_NEAR(rdf(SOL + soldier::heading), c.removing || c.unlisted ? 7.0f : 0.6f, 1e-6f) << "levelled only when listed";
        EXPECT_EQ(base_entered(), !c.removing);
        removing(false);
        if (c.unlisted) gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOL);
    }
}

TEST_F(SoldierAction, LevellingKeepsTheHeadingOrFacesAheadWhenLookingStraightUp) {
    const float a = 0.5f, sa_ = std::sin(a), ca = std::cos(a);
    struct Case {
        const char* what;
        float m5, m2, m8;
        float want_c, want_s;
    };
    const Case cases[] = {
        {"tilted: the heading of m2, m8", 0.3f, sa_ * 2.0f, ca * 2.0f, ca, sa_},
        {"straight up", 1.0f, sa_, ca, 1.0f, 0.0f},
        {"straight down", -1.0f, sa_, ca, 1.0f, 0.0f},
        {"no heading at all", 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    };
    set(COMP, sa::flags, sa::LEVEL_ON_ENTER);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (u32 i = 0; i < 9; ++i) wrf(ORIENT + 4 * i, 0.25f);
        wrf(ORIENT + 20, c.m5);
        wrf(ORIENT + 8, c.m2);
        wrf(ORIENT + 32, c.m8);
        enter();
        const float want[9] = {c.want_c, 0, c.want_s, 0, 1, 0, -c.want_s, 0, c.want_c};
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(SOL + soldier::heading + 4 * i), want[i], 1e-6f) << i;
    }
    set(COMP, sa::flags, 0u);
    wrf(SOL + soldier::heading, 7.0f);
    enter();
    EXPECT_EQ(rdf(SOL + soldier::heading), 7.0f) << "without the flag the soldier keeps its orientation";
}

TEST_F(SoldierAction, DestructorsLeaveTheBaseTableAndTheDerivedWords) {
    const std::vector<u32> complete = addresses_of(&::soldier_action_dtor), deleting = addresses_of(&::soldier_action_delete);
    ASSERT_EQ(complete.size(), 28u);
    ASSERT_EQ(deleting.size(), 25u);
    for (const std::vector<u32>* list : {&complete, &deleting}) {
        for (const u32 at : *list) {
            SCOPED_TRACE(hex(at));
            const u32 block = gcall<entry::cxx_operator_new>(ctx, 200u);
            for (u32 off = 0; off < 200; off += 4) wr32(block + off, 0x5A000000u + off);
            g_log.clear();
            call_at(at, {block});
            EXPECT_EQ(g_log, std::vector<std::string>{"base dtor, table " + hex(entry::soldier_action_vtable)});
            const bool freed = list == &deleting;
            bool live = false;
            for (const u32 b : heap_live_blocks()) live = live || b == block;
            EXPECT_EQ(live, !freed);
            if (!freed) {
                for (u32 off = sa::size - 8; off < 200; off += 4) EXPECT_EQ(rd32(block + off), 0x5A000000u + off) << off;
                gcall<entry::cxx_operator_delete>(ctx, block);
            }
        }
    }
}

// The component base's exit (0x8051) and finish (0x8052) are the real ones: this machine hosts,
// the soldier's id is one the network layer has filed, and a recorder object at that id logs
// what reaches it ("8051 <word 0>", "8052 <word 0> <word 1>").
TEST_F(SoldierAction, ExitAndFinishCopies) {
    constexpr u32 REC = 0x0950C000u, REC_T = 0x0950C100u;
    net_message_pool_open(4);
    entry::net_is_host.set(1);
    entry::net_host_handler.set(1);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    id_table_init(ctx, entry::net_replicated_objects, 2);
    guest_fill(REC, 0, 0x40);
    set(REC, oroot::vtable, REC_T);
    set(REC, oroot::id, SOLDIER_ID);
    put_word(REC_T - 12, 0);  // its shared root is itself
    put_word(REC_T + 0x0C, FN + 0x200);
    register_double(FN + 0x200, [](CpuContext& c, u32) {
        const u32 m = c.a1(), p = get(m, netmsg::payload);
        std::string l = hex(get(m, netmsg::kind)) + " " + hex(rd32(p));
        if (get(m, netmsg::kind) == 0x8052) l += " " + hex(rd32(p + 4));
        g_log.push_back(l);
    });
    id_table_insert(ctx, entry::game_objects_by_id, REC, Flavour::game);
    id_table_insert(ctx, entry::net_replicated_objects, REC, Flavour::shared);
    const auto flags = [&] { return get(COMP, sa::flags); };
    for (const u32 at : addresses_of(&::action_exit_to_base)) {
        g_log.clear();
        set(COMP, sa::flags, acomp::REFERENCE_TAKEN);
        EXPECT_EQ(call_at(at, {COMP, 5u}), 1u);
        EXPECT_EQ(g_log, std::vector<std::string>{"8051 1"}) << hex(at);
        EXPECT_EQ(flags() & acomp::REFERENCE_TAKEN, 0u) << "the reference pose is let go";
    }
    for (const u32 at : addresses_of(&::action_finish_to_base)) {
        g_log.clear();
        set(COMP, sa::flags, 0u);
        call_at(at, {COMP});
        EXPECT_EQ(g_log, std::vector<std::string>{"8052 1 ABCD"}) << hex(at);
        EXPECT_NE(flags() & acomp::FINISHED, 0u);
    }
    const std::vector<u32> finishing = addresses_of(&::action_exit_finishing);
    EXPECT_EQ(finishing.size(), 6u);
    for (const u32 at : finishing) {
        g_log.clear();
        set(COMP, sa::flags, 0u);
        EXPECT_EQ(call_at(at, {COMP, 5u}), 1u);
        EXPECT_EQ(g_log, (std::vector<std::string>{"8052 1 ABCD", "8051 1"})) << hex(at) << ": the finish goes out first";
        EXPECT_NE(flags() & acomp::FINISHED, 0u);
    }
    EXPECT_EQ(net_messages_out(), 0u);
}

TEST_F(SoldierAction, StartAnnouncements) {
    set(COMP, sa::anim_key, 0x3333u);
    set(COMP, sa::code, 12);
    struct Case {
        const char* what;
        GuestFn fn;
        bool gone;
        u32 word, route;
    };
    const Case cases[] = {
        {"with the animation key", &::action_announce_with_word, false, 0x3333u, SOLDIER_ID},
        {"with the action code", &::action_announce_with_code, false, 12u, SOLDIER_ID},
        {"for a soldier that is leaving", &::action_announce_with_word, true, 0x3333u, 999u},
    };
    for (const Case& c : cases) {
        for (const u32 at : addresses_of(c.fn)) {
            SCOPED_TRACE(std::string(c.what) + " at " + hex(at));
            removing(c.gone);
            const u32 m = net_message_pool_open(1);
            ASSERT_NE(m, 0u);
            // What the last sender left in the pool's payload buffer.
            for (u32 off = 0; off < 16; off += 4) put_word(entry::net_payload_buffer + off, 0xFFFFFFFFu);
            call_at(at, {COMP});
            EXPECT_EQ(get(m, netmsg::kind), 0x8050u);
            EXPECT_EQ(get(m, netmsg::size), 16u);
            // The route word (the same id) is the pool's link again once the message is back.
            EXPECT_EQ(get(m, netmsg::id), c.route);
            EXPECT_NE(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, 0u);
            const u32 p = get(m, netmsg::payload);
            ASSERT_EQ(p, u32{entry::net_payload_buffer});
            EXPECT_EQ(rd32(p), 1u);
            EXPECT_EQ(rd32(p + 4), 0xABCDu);
            EXPECT_EQ(rd32(p + 8), 0u) << "no stale force bit";
            EXPECT_EQ(rd32(p + 12), c.word);
            EXPECT_EQ(net_messages_out(), 0u);
        }
    }
    removing(false);
    net_message_pool_open(0);
    call_at(addresses_of(&::action_announce_with_word)[0], {COMP});
    EXPECT_EQ(net_messages_out(), 0u) << "an empty pool: nothing is sent";
}
}  // namespace
}  // namespace entities_soldier_action_unit_test
