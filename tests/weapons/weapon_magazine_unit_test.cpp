// The reserve's refill by whole magazines and the reload test, on plain weapon records.
#include <gtest/gtest.h>
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"

namespace weapons_weapon_magazine_unit_test {
namespace {
using namespace weapon;

constexpr u32 W = 0x09780000u;

class WeaponMagazine : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(W, 0, size);
    }
    void weapon(i32 each, i32 loaded_now, i32 reserve_now, i32 mags, u32 f) {
        set(W, magazine_size, each);
        set(W, loaded, loaded_now);
        set(W, reserve, reserve_now);
        set(W, magazines, mags);
        set(W, flags, f);
    }
};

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
