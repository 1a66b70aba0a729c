// The reload with its carrier's animation and notice, the reserve's refill by whole magazines
// and the reload test. The state's entry action runs for real and the log notes the state the
// weapon moved to, as it notes the test carrier's methods; the reload's animation starts on a
// model in guest memory.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_weapon_magazine_unit_test {
namespace {
using namespace weapon;

constexpr u32 W = 0x09780000u, CARRIER = W + 0x400, VIEW = W + 0x900, VT = W + 0x1000, FN = W + 0x2000;
constexpr u32 ID_AT = 0x340;
constexpr u32 TABLE = W + 0x3000, ROW = W + 0x3100, KEYS = W + 0x3200, MODEL = W + 0x3400, ANIM = 0x4000;

std::vector<std::string> g_log;
std::map<u32, u32> g_ret;  // carrier slot -> answer

// The weapon's state, noted as "enterN" whenever it differs from the last one noted (the real
// entry actions run); each slot's note first says where the weapon has gone since.
i32 g_noted_state = 0;
void state_noted() {
    if (const i32 s = get(W, state); s != g_noted_state) {
        g_log.push_back("enter" + std::to_string(s));
        g_noted_state = s;
    }
}
void slot(CpuContext& c, u32 e) {
    state_noted();
    const u32 n = e - FN;
    if (n != 116 && n != 328 && n != 376 && n != 380) g_log.push_back("slot " + std::to_string(n) + (n == 496 ? " " + std::to_string(c.a1()) : ""));
    c.v0() = g_ret.count(n) != 0 ? g_ret[n] : 0u;
}

class WeaponMagazine : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(W, 0, 0x3800);
        g_log.clear();
        g_ret.clear();
        weapon_test::constants_put();
        weapon_test::entry_table_put();
        weapon_test::exit_and_tick_tables_put();
        weapon_test::carrier_put(CARRIER, VT, FN, ID_AT, slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        // The carrier's animation table names key ANIM + a for action a (indexes 0, 0); its
        // model has no root layer, so a new track's joint (which holds its two times) stays
        // where it was made.
        weapon_test::anim_table_put(TABLE, ROW, KEYS, 64);
        for (u32 a = 0; a < 64; ++a) wr32(KEYS + 4 * a, ANIM + a);
        g_ret[328] = TABLE;
        image_table_put(entry::weapon_reload_anim_time.addr, {f2u(0.375f)});
        // A new track's clip lookup takes the resource lock, which asks the system which thread
        // runs: one thread, whose semaphore waits always succeed.
        one_thread_lock_stubs();
        set(CARRIER + ID_AT + 92, mcomp::instance, MODEL);
        set(W, pending_state, -1);
    }
    // The log, ending in "anim N" for a track of action N's key started at the reload's time.
    std::vector<std::string> reload(u32 force) {
        g_log.clear();
        set(W, anim_key, 0u);
        g_noted_state = get(W, state);
        gcall<entry::weapon_reload>(ctx, W, force);
        state_noted();
        if (const u32 key = get(W, anim_key)) {
            const u32 n = tree_find(MODEL + minst::tracks, key, LINKS_V4, false);
            const u32 track = n != 0 ? get(n, ktnode4::value) : 0u;
            u32 link = 0;
            for (const u32 b : heap_live_blocks())
                if (heap_block_size(b) >= afade::size && get(b, alink::vtable) == entry::anim_link_a_vtable) link = b;
            const float t = entry::weapon_reload_anim_time.get();
            const bool timed = link != 0 && get(link, afade::fade_in) == t && get(link, afade::fade_out) == t;
            g_log.push_back("anim " + std::to_string(key - ANIM) + (track != 0 && timed ? " at the time" : " at another time"));
            // The next reload starts from a model without tracks.
            guest_fill(MODEL + minst::tracks, 0, ktree::size);
            if (link != 0) gcall<entry::cxx_operator_delete>(ctx, link);
        }
        return g_log;
    }
    using Log = std::vector<std::string>;
    void weapon(i32 each, i32 loaded_now, i32 reserve_now, i32 mags, u32 f) {
        set(W, magazine_size, each);
        set(W, loaded, loaded_now);
        set(W, reserve, reserve_now);
        set(W, magazines, mags);
        set(W, flags, f);
    }
};

TEST_F(WeaponMagazine, AReloadMovesUnitsFromTheReserveAndEntersStateTwo) {
    struct Case {
        const char* what;
        i32 each, loaded, reserve, mags;
        u32 flags, flags_b, force;
        i32 state;
        bool steered_remotely;  // the carrier: a player's, steered on another machine
        i32 want_loaded, want_reserve;
        bool enters;
    };
    const Case cases[] = {
        {"the reserve covers it", 20, 5, 40, 2, 0, 0, 0, 0, false, 20, 25, true},
        {"the whole reserve goes in", 20, 5, 10, 2, 0, 0, 0, 0, false, 15, 0, true},
        {"an empty reserve", 20, 5, 0, 2, 0, 0, 0, 0, false, 5, 0, false},
        {"a reserve below zero", 20, 5, -3, 2, 0, 0, 0, 0, false, 5, -3, false},
        {"unlimited magazines fill and keep the reserve", 20, 5, -20, -1, 0, 0, 0, 0, false, 20, -20, true},
        {"a remote player's carrier is unlimited", 20, 5, 0, 2, 0, 0, 0, 0, true, 20, 0, true},
        {"a full magazine without force", 20, 20, 40, 2, 0, 0, 0, 0, false, 20, 40, false},
        {"a full magazine forced", 20, 20, 40, 2, 0, 0, 1, 0, false, 20, 40, true},
        {"only the force byte counts", 20, 20, 40, 2, 0, 0, 0x100, 0, false, 20, 40, false},
        {"cannot be reloaded", 20, 5, 40, 2, IGNORE_COOLDOWN, 0, 1, 0, false, 5, 40, false},
        {"blocked", 20, 5, 40, 2, 0, RELOAD_BLOCKED, 1, 0, false, 5, 40, false},
        {"already reloading, even forced", 20, 5, 40, 2, 0, 0, 1, 2, false, 5, 40, false},
    };
    for (const Case& k : cases) {
        weapon(k.each, k.loaded, k.reserve, k.mags, k.flags);
        set(W, flags_b, k.flags_b);
        set(W, state, k.state);
        set(W, weapon::carrier, k.steered_remotely ? CARRIER : 0u);
        g_ret[116] = k.steered_remotely ? 1u : 0u;
        // With a carrier the reload also plays its animation (its tests follow).
        Log want;
        // (Its reload action here is 0, which starts no animation.)
        if (k.enters) want = k.steered_remotely ? Log{"enter2", "slot 384"} : Log{"enter2"};
        EXPECT_EQ(reload(k.force), want) << k.what;
        EXPECT_EQ(get(W, loaded), k.want_loaded) << k.what;
        EXPECT_EQ(get(W, reserve), k.want_reserve) << k.what;
    }
}

TEST_F(WeaponMagazine, TheCarrierAnimatesTheReloadAndIsToldWhenItsViewIsReady) {
    set(W, weapon::carrier, CARRIER);
    g_ret[384] = 31;  // the carrier's reload action
    struct Case {
        const char* what;
        i32 mags;
        u32 flags_b;
        bool view_ready;
        Log want;
    };
    const Case cases[] = {
        {"animated", 2, 0, false, {"enter2", "slot 384", "anim 31 at the time"}},
        {"animated and told", 2, 0, true, {"enter2", "slot 384", "slot 496 0", "anim 31 at the time"}},
        {"a hold kind is not animated", 2, HOLD_KIND, true, {"enter2", "slot 496 0"}},
        {"no magazines to count", 0, 0, true, {"enter2"}},
    };
    for (const Case& k : cases) {
        weapon(20, 5, 40, k.mags, 0);
        set(W, state, 0);
        set(W, flags_b, k.flags_b);
        set(CARRIER, controllable::view_object, k.view_ready ? VIEW : 0u);
        put_word(VIEW + 8, 1);  // the view's ready word
        EXPECT_EQ(reload(0), k.want) << k.what;
        EXPECT_EQ((get(W, flags) & RELOAD_CALLED) != 0, k.view_ready && k.mags != 0) << k.what;
    }
}

TEST_F(WeaponMagazine, AMagazineGoesInWhileTheReserveHoldsFewerWholeOnesThanAllowed) {
    weapon(20, 0, 39, 2, RELOAD_FREE);
    EXPECT_EQ(gcall<entry::weapon_add_magazine>(ctx, W), 1u) << "39 holds one whole magazine of two";
    EXPECT_EQ(get(W, reserve), 59);
    EXPECT_EQ(gcall<entry::weapon_add_magazine>(ctx, W), 0u) << "59 holds two";
    EXPECT_EQ(get(W, reserve), 59);

    struct Case {
        const char* what;
        i32 each, reserve, mags;
        u32 flags;
        u32 force;
        bool can;
    };
    const Case cases[] = {
        {"not allowed without force", 20, 0, 2, 0, 0, false},
        {"forced", 20, 0, 2, 0, 1, true},
        {"only the force byte counts", 20, 0, 2, 0, 0x100, false},
        {"unlimited magazines take none", 20, -20, -1, RELOAD_FREE, 1, false},
        {"no magazines take none", 20, 0, 0, RELOAD_FREE, 1, false},
        {"no counting", 0, 0, 2, RELOAD_FREE, 1, false},
        {"cannot be refilled", 20, 0, 2, RELOAD_FREE | IGNORE_COOLDOWN, 1, false},
        {"a part magazine owed counts as none (toward zero)", 20, -19, 0, RELOAD_FREE, 1, false},
    };
    for (const Case& k : cases) {
        weapon(k.each, 0, k.reserve, k.mags, k.flags);
        EXPECT_EQ(gcall<entry::weapon_can_add_magazine>(ctx, W, k.force), k.can ? 1u : 0u) << k.what;
    }
}

TEST_F(WeaponMagazine, AReloadIsPossibleBelowAFullMagazineWhenAllowedOrForced) {
    struct Case {
        const char* what;
        i32 loaded;
        u32 flags, force;
        bool can;
    };
    const Case cases[] = {
        {"allowed", 5, RELOAD_FREE, 0, true},
        {"forced", 5, 0, 1, true},
        {"neither", 5, 0, 0, false},
        {"full", 20, RELOAD_FREE, 1, false},
        {"cannot be reloaded", 5, RELOAD_FREE | IGNORE_COOLDOWN, 1, false},
    };
    for (const Case& k : cases) {
        weapon(20, k.loaded, 0, 2, k.flags);
        EXPECT_EQ(gcall<entry::weapon_can_reload>(ctx, W, k.force), k.can ? 1u : 0u) << k.what;
    }
}

}  // namespace
}  // namespace weapons_weapon_magazine_unit_test
