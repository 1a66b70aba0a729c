// The carried-items record: equipping from a kit against a small real registry (items, companions,
// kit bits, the selection kept across an equip, the quiet redraw and the 0x8049 notices), the
// player's and the direct selections, refills and their tests, and the per-frame services and
// kit reader. Items are drawn and put away for real (their drawn bit shows it), an animated draw
// starting the owner's draw track on its model (the item's animation key shows it); the team
// variant of a key is not built: a double at its entry stands in.
#include <gtest/gtest.h>
#include <bit>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/flow/save/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/weapons/carried_items.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_carried_items_unit_test {
namespace {
using namespace citems;

constexpr u32 S = 0x09700000u;
constexpr u32 R = S, KEYS = S + 0x100, OWNER = S + 0x400, VT = S + 0x1000, FN = S + 0x2000, ITEMS = S + 0x4000;
constexpr u32 TABLE = S + 0x3000, ROW = S + 0x3100, ANIM_KEYS = S + 0x3200, MODEL = S + 0x3400;
constexpr u32 ID_AT = 0x300, OWNER_ID = 77, TEAM = 1, DRAW_ANIM = 0x4007;
constexpr u32 DEF_TYPE = 0xD0CDC21Cu, KIT_TYPE = 0x1410F8A8u;
// Definition properties.
constexpr u32 P_OWN_KIND = 0xD8B5FF5Du, P_PRIMARY = 0xED3D0E02u, P_COMPANION = 0x57F921FAu, P_GEAR = 0x7E779B80u,
              P_NO_ITEM = 0xD0CA6F27u, P_INTERVAL = 0xAAB7656Du;
// Definitions: primaries A, B (B brings companion C), secondaries X (group 1) and Y (unlisted
// kind), a gear key G (makes no item) and the special key.
constexpr u32 DEF_A = 0xA1, DEF_B = 0xB1, DEF_C = 0xC1, DEF_X = 0xE1, DEF_Y = 0xE2, DEF_G = 0x0AE26E48u,
              SPECIAL = 0x08043D02u;
constexpr u32 KIND_GROUP1 = 0x8A658294u, KIND_GROUP1_B = 0x3622332Au, KIND_UNLISTED = 0x1234u;
constexpr float COOLDOWN_FACTOR = 0.5f, UNARMED = 0.75f, CEILING = 3.0f;

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}
constexpr u32 DRAW_ACTION = 7;
void owner_slot(CpuContext& c, u32 e) {
    const u32 n = e - FN;
    c.v0() = n == 88 ? TEAM : n == 392 ? DRAW_ACTION : n == 328 ? TABLE : 0u;
}

u32 fbits(float f) { return std::bit_cast<u32>(f); }

class CarriedItems : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x8000);
        weapon_test::constants_put();
        image_table_put(entry::weapon_kind_list, {0u});
        image_table_put(entry::carried_timer_ceiling.addr, {fbits(CEILING), fbits(UNARMED), fbits(COOLDOWN_FACTOR)});
        weapon_test::carrier_put(OWNER, VT, FN, ID_AT, owner_slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        set(OWNER + ID_AT, oroot::id, OWNER_ID);
        weapon_test::entry_table_put();
        weapon_test::exit_and_tick_tables_put();
        // The owner's animation table gives the draw action its key (indexes 0, 0), played on its
        // model; a track's clip lookup takes the resource lock on the one test thread.
        weapon_test::anim_table_put(TABLE, ROW, ANIM_KEYS, DRAW_ACTION + 1);
        wr32(ANIM_KEYS + 4 * DRAW_ACTION, DRAW_ANIM);
        set(controllable::model_base_of(OWNER) + mobj::model, mcomp::instance, MODEL);
        one_thread_lock_stubs();
        gcall<entry::carried_items_init>(ctx, R, OWNER);
    }
    void registry() {
        flow_registry::RegistryFile f;
        f.start(2).type(DEF_TYPE, 6);
        f.entry(DEF_A, 1).ref_prop(P_OWN_KIND, 0xAAAA, 0);
        f.entry(DEF_B, 2).ref_prop(P_OWN_KIND, 0xBBBB, 0).ref_prop(P_COMPANION, DEF_C, 0);
        f.entry(DEF_C, 2).ref_prop(P_OWN_KIND, 0xCCCC, 0).float_prop(P_INTERVAL, 2.0f);
        f.entry(DEF_X, 2).bool_prop(P_PRIMARY, false).ref_prop(P_OWN_KIND, KIND_GROUP1, 0);
        f.entry(DEF_Y, 2).bool_prop(P_PRIMARY, false).ref_prop(P_OWN_KIND, KIND_UNLISTED, 0);
        f.entry(DEF_G, 2).bool_prop(P_NO_ITEM, true).bool_prop(P_GEAR, true);
        f.type(KIT_TYPE, 2).entry(0x4B1, 3).ref_prop(0x501, DEF_A, 0).ref_prop(0x502, 0x05C2854Du, 0).ref_prop(0x504, DEF_X, 0);
        f.entry(0x4B2, 2).ref_prop(0x1D54C69Eu, 0x11, 0).ref_prop(0xB58C4C90u, 0x05C2854Du, 0);
        flow_registry::load(ctx, f);
    }
    void equip(std::vector<u32> keys) {
        keys.resize(6, 0u);
        for (u32 i = 0; i < 6; ++i) wr32(KEYS + 4 * i, keys[i]);
        animated();
        gcall<entry::carried_items_equip>(ctx, R, KEYS, OWNER);
    }
    u32 key_of(u32 w) const { return w != 0 ? get(w, weapon::definition_key) : 0u; }
    std::vector<u32> primary_keys() const {
        std::vector<u32> k;
        for (u32 i = 0; i < primary_count_of(R); ++i) k.push_back(key_of(primary_at(R, i)));
        return k;
    }
    std::vector<u32> secondary_keys() const {
        std::vector<u32> k;
        for (u32 i = 0; i < secondary_count_of(R); ++i) k.push_back(key_of(secondary_at(R, i)));
        return k;
    }
    // A hand-made item at slot `n` of the test's item area (the selection and refill tests need no
    // registry): state, kind and its definition key n + 1.
    u32 item(u32 n, i32 st = 0, u32 kind = 0) {
        const u32 w = ITEMS + weapon::size * n;
        guest_fill(w, 0, weapon::size);
        set(w, weapon::state, st);
        set(w, weapon::kind, kind);
        set(w, weapon::definition_key, n + 1);
        set(w, weapon::carrier, OWNER);
        set(w, weapon::loop_voice, -1);
        set(w, weapon::carried_voice, -1);
        set(w, weapon::model_child, -1);
        set(w, weapon::pending_state, -1);
        return w;
    }
    // Fills the lists as an equip leaves them: the slots past the counts empty.
    void lists(std::vector<u32> primaries, std::vector<u32> secondaries) {
        guest_fill(R, 0, current_primary.offset);
        for (u32 i = 0; i < primaries.size(); ++i) wr32(R + primary_slots + 4 * i, primaries[i]);
        for (u32 j = 0; j < secondaries.size(); ++j) {
            wr32(R + secondary_slots + 4 * j, secondaries[j]);
            set(secondaries[j], weapon::list_byte, u8{1});
        }
        set(R, primary_count, (u8)primaries.size());
        set(R, secondary_count, (u8)secondaries.size());
    }
    // The keys of the hand-made items that are drawn.
    static std::vector<u32> drawn() {
        std::vector<u32> k;
        for (u32 n = 0; n < 8; ++n)
            if ((get(ITEMS + weapon::size * n, weapon::flags) & weapon::DRAWN) != 0) k.push_back(n + 1);
        return k;
    }
    // "draw KEY" for each item in the record or the hand-made area whose owner's draw track was
    // started on it since the last look; the marks are cleared and the next look starts from a
    // model without tracks.
    std::vector<std::string> animated() const {
        std::vector<u32> items;
        for (u32 i = 0; i < PRIMARY_ROOM; ++i) items.push_back(primary_at(R, i)), items.push_back(companion_at(R, i));
        for (u32 j = 0; j < SECONDARY_ROOM; ++j) items.push_back(secondary_at(R, j));
        for (u32 n = 0; n < 8; ++n) items.push_back(ITEMS + weapon::size * n);
        std::vector<std::string> log;
        for (const u32 w : items)
            if (w != 0 && get(w, weapon::anim_key) == DRAW_ANIM) {
                log.push_back("draw " + hex(key_of(w)));
                set(w, weapon::anim_key, 0u);
            }
        guest_fill(MODEL + minst::tracks, 0, ktree::size);
        return log;
    }
    static bool is_drawn(u32 w) { return (get(w, weapon::flags) & weapon::DRAWN) != 0; }
    using Log = std::vector<std::string>;
    using Keys = std::vector<u32>;
};

TEST_F(CarriedItems, AnEquipBuildsTheKitsItemsWithCompanionsAndKitBits) {
    registry();
    // No key list: nothing at all changes.
    set(R, kit_flags, 0x5u);
    gcall<entry::carried_items_equip>(ctx, R, 0u, OWNER);
    EXPECT_EQ(get(R, kit_flags), 0x5u);

    equip({DEF_A, DEF_B, 0, DEF_X, DEF_G, SPECIAL});
    EXPECT_EQ(primary_keys(), (std::vector<u32>{DEF_A, DEF_B}));
    EXPECT_EQ(secondary_keys(), (std::vector<u32>{DEF_X}));
    const u32 b = primary_at(R, 1), c = companion_at(R, 1);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(companion_at(R, 0), 0u);
    EXPECT_EQ(key_of(c), DEF_C);
    EXPECT_EQ(get(b, weapon::companion), c);
    EXPECT_NE(get(c, weapon::flags) & weapon::COMPANION_WEAPON, 0u);
    EXPECT_EQ(get(c, weapon::cooldown), COOLDOWN_FACTOR * 2.0f) << "the factor times the companion's interval";
    EXPECT_EQ(get(c, weapon::slot_byte), 1u);
    EXPECT_EQ(get(secondary_at(R, 0), weapon::list_byte), 1u);
    EXPECT_EQ(get(b, weapon::carrier), OWNER);
    // The gear key is its own bit's key; the special key adds bit 0x8.
    EXPECT_EQ(get(R, kit_flags), KIT_GEAR_C | KIT_SPECIAL_KEY);
    // Fresh record, nothing selected before: indexes stay 0 and the items in hand are drawn quietly.
    EXPECT_TRUE(is_drawn(primary_at(R, 0)));
    EXPECT_TRUE(is_drawn(secondary_at(R, 0)));
    EXPECT_FALSE(is_drawn(b));
    EXPECT_EQ(animated(), (Log{})) << "no draw animation";

    // Six zero keys empty the record and clear the kit bits; the old items are put away first.
    equip({});
    EXPECT_EQ(primary_count_of(R), 0u);
    EXPECT_EQ(secondary_count_of(R), 0u);
    EXPECT_EQ(get(R, kit_flags), 0u);
}

TEST_F(CarriedItems, AnEquipKeepsTheIndexesByItsRules) {
    registry();
    struct Case {
        const char* what;
        std::vector<u32> before, after;
        u8 index_before;
        u8 want;
    };
    const Case cases[] = {
        {"the old index stays, even past the new count", {DEF_A, DEF_A, DEF_A}, {DEF_A, DEF_A}, 2, 2},
        {"a single new item is index 0", {DEF_A, DEF_A, DEF_A}, {DEF_B}, 2, 0},
        {"one item before: the last new one", {DEF_A}, {DEF_A, DEF_A, DEF_B}, 0, 2},
        {"one item before, none now", {DEF_A}, {DEF_X}, 0, 0},
    };
    for (const Case& k : cases) {
        equip(k.before);
        set(R, current_primary, k.index_before);
        equip(k.after);
        EXPECT_EQ(get(R, current_primary), k.want) << k.what;
    }
    // A stale index names an empty slot: nothing is drawn for it.
    equip({DEF_A, DEF_A, DEF_A});
    set(R, current_primary, u8{2});
    equip({DEF_A});
    equip({DEF_A, DEF_B});
    EXPECT_EQ(get(R, current_primary), 1u) << "one item before";
    set(R, current_primary, u8{5});
    equip({DEF_A, DEF_B});
    EXPECT_EQ(get(R, current_primary), 5u);
    EXPECT_FALSE(is_drawn(primary_at(R, 0)) || is_drawn(primary_at(R, 1))) << "nothing in hand";
}

TEST_F(CarriedItems, AnEquipKeepsTheSecondarySelectionInItsGroup) {
    registry();
    // A group-1 item in hand: the last candidate of group 1 is chosen.
    equip({DEF_Y, DEF_X});
    set(R, current_secondary, u8{1});
    equip({DEF_X, DEF_Y, DEF_X, DEF_Y});
    EXPECT_EQ(get(R, current_secondary), 2u);
    // An unlisted kind in hand matches nothing: index 0.
    set(R, current_secondary, u8{1});
    equip({DEF_X, DEF_Y, DEF_Y});
    EXPECT_EQ(get(R, current_secondary), 0u);
    // A group-0 item in hand (kind changed on the record): every unlisted candidate matches, the last wins.
    set(secondary_at(R, 0), weapon::kind, 0x10ED0D4Eu);
    equip({DEF_Y, DEF_X, DEF_Y, DEF_X});
    EXPECT_EQ(get(R, current_secondary), 2u);
}

TEST_F(CarriedItems, AnEquipAnnouncesEveryItemOnTheMachineThatSteersTheOwner) {
    registry();
    net_message_pool_open(4);
    // Notices reuse one pooled record and the shared payload buffer: after the equip they hold
    // the last notice sent. Bits 3..31 of the first payload word are the buffer's own.
    auto last = [&](u32 w0) {
        wr32(entry::net_payload_buffer, w0);
        wr32(entry::net_payload_buffer + 4, 0);
    };
    last(0xFFFFFFF8u);
    equip({DEF_A, DEF_A});
    EXPECT_EQ(rd32(entry::net_payload_buffer), 0xFFFFFFF8u) << "not steered here: no notice";

    set(OWNER, controllable::control_flags, controllable::LOCAL_CONTROL);
    last(0xFFFFFFFFu);
    equip({DEF_A, DEF_A, DEF_A, DEF_A, DEF_B});
    EXPECT_EQ(rd32(entry::net_payload_buffer), 0xFFFFFFF8u) << "the fifth primary item goes as slot 0 of list 0";
    EXPECT_EQ(rd32(entry::net_payload_buffer + 4), DEF_B);
    const u32 pool = entry::net_msg_pool_record;
    u32 sent = 0;
    for (u32 i = 0; i < get(pool, netpool::capacity); ++i) {
        const u32 r = get(pool, netpool::storage) + netmsg::record_size * i;
        if (get(r, netmsg::kind) != 0x8049) continue;
        ++sent;
        EXPECT_EQ(get(r, netmsg::id), OWNER_ID);
        EXPECT_NE(get(r, netmsg::bits) & netmsg::BIT_RELIABLE, 0u);
        EXPECT_EQ(get(r, netmsg::size), 8u);
    }
    EXPECT_NE(sent, 0u);

    last(0);
    equip({DEF_A, DEF_X, DEF_Y});
    EXPECT_EQ(rd32(entry::net_payload_buffer), 1u | (1u << 1)) << "the last secondary item: list 1, slot 1";
    EXPECT_EQ(rd32(entry::net_payload_buffer + 4), DEF_Y);

    // With the current primary slot empty nothing is announced, not even the secondary items.
    last(0xABCD0000u);
    equip({DEF_X});
    EXPECT_EQ(rd32(entry::net_payload_buffer), 0xABCD0000u);
}

// A change of primary item puts the old one away and draws the new one with the owner's draw
// animation; a refused one leaves the item in hand drawn.
TEST_F(CarriedItems, PlayerSelectionFollowsItsRules) {
    struct Case {
        const char* what;
        u32 primaries;
        u8 current;
        i8 n;
        i32 state_in_hand;
        bool reload_due, empty;
        u8 want;
    };
    const Case cases[] = {
        {"next from the last wraps", 3, 2, -1, 0, false, false, 0},
        {"next from the first", 3, 0, -1, 0, false, false, 1},
        {"one item and next: nothing moves", 1, 0, -1, 0, false, false, 0},
        {"a reload in hand blocks", 3, 0, 1, 2, false, false, 0},
        {"a held use in hand blocks", 3, 0, 1, 4, false, false, 0},
        {"a due reload blocks", 3, 0, 1, 0, true, false, 0},
        {"an empty item is left even with a reload due", 3, 0, 1, 0, true, true, 1},
        {"an index at the count is refused", 3, 0, 3, 0, false, false, 0},
        {"a direct index", 3, 0, 2, 0, false, false, 2},
    };
    for (const Case& k : cases) {
        guest_fill(ITEMS, 0, 8 * weapon::size);
        std::vector<u32> p;
        for (u32 i = 0; i < k.primaries; ++i) p.push_back(item(i));
        lists(p, {});
        const u32 w = p[k.current];
        set(w, weapon::state, k.state_in_hand);
        set(w, weapon::flags, weapon::DRAWN);
        set(w, weapon::selection_word, 9);
        set(w, weapon::magazine_size, 10);
        set(w, weapon::per_use, 1);
        set(w, weapon::loaded, k.empty ? 0 : 5);
        if (k.reload_due) set(w, weapon::flags_b, weapon::RELOAD_DUE);
        set(R, current_primary, k.current);
        gcall<entry::carried_items_select_primary>(ctx, R, OWNER, (u32)(u8)k.n);
        EXPECT_EQ(get(R, current_primary), k.want) << k.what;
        const bool moved = k.want != k.current;
        EXPECT_EQ(drawn(), (Keys{u32{k.want} + 1})) << k.what;
        EXPECT_EQ(animated(), moved ? Log{"draw " + std::to_string(k.want + 1)} : Log{}) << k.what;
        if (moved) {
            EXPECT_EQ(get(w, weapon::selection_word), 0) << k.what;
            EXPECT_EQ(get(p[k.want], weapon::state), 5) << k.what << ": the draw animation's state";
        }
    }
}

// Secondary items are drawn without the animation; the direct selections answer the index in hand.
TEST_F(CarriedItems, SecondaryAndDirectSelections) {
    lists({item(0), item(1)}, {item(2), item(3), item(4)});
    set(primary_at(R, 0), weapon::flags, weapon::DRAWN);
    set(secondary_at(R, 2), weapon::flags, weapon::DRAWN);
    // Next from the last secondary wraps; a reloading one blocks; an index at the count is refused.
    set(R, current_secondary, u8{2});
    gcall<entry::carried_items_select_secondary>(ctx, R, OWNER, 0xFFu);
    EXPECT_EQ(get(R, current_secondary), 0u);
    EXPECT_EQ(drawn(), (Keys{1, 3}));
    set(secondary_at(R, 0), weapon::state, 2);
    gcall<entry::carried_items_select_secondary>(ctx, R, OWNER, 1u);
    EXPECT_EQ(get(R, current_secondary), 0u);
    set(secondary_at(R, 0), weapon::state, 0);
    gcall<entry::carried_items_select_secondary>(ctx, R, OWNER, 3u);
    EXPECT_EQ(get(R, current_secondary), 0u);
    EXPECT_EQ(animated(), (Log{}));

    struct Case {
        GuestEntry fn;
        u32 index;
        u32 want;
        Keys hand;
    };
    const Case cases[] = {
        {entry::carried_items_set_primary, 1, 1, {2, 3}},
        {entry::carried_items_set_primary, 1, 1, {2, 3}},
        {entry::carried_items_set_primary, 2, 1, {2, 3}},
        {entry::carried_items_set_secondary, 2, 2, {2, 5}},
        {entry::carried_items_set_secondary, 7, 2, {2, 5}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(call_at(k.fn.addr, {R, 0u, k.index}), k.want);
        EXPECT_EQ(drawn(), k.hand);
    }
    EXPECT_EQ(animated(), (Log{"draw 2"})) << "only the primary change animates";
    lists({item(0)}, {});
    EXPECT_EQ(call_at(entry::carried_items_set_secondary.addr, {R, 0u, 0u}), 0u) << "no secondary item";
}

TEST_F(CarriedItems, RefillsAndTheirTest) {
    using namespace weapon;
    struct Case {
        const char* what;
        bool secondary;
        u32 flags;
        i32 mags, size, loaded, reserve;
        u32 count, force;
        i32 want_loaded, want_reserve;
        bool can;
    };
    const Case cases[] = {
        {"a primary item takes magazines up to its limit", false, RELOAD_FREE, 3, 10, 10, 0, 5, 0, 10, 30, true},
        {"count 0 changes nothing", false, RELOAD_FREE, 3, 10, 10, 0, 0, 0, 10, 0, true},
        {"force does not give a primary item magazines", false, 0, 3, 10, 10, 0, 5, 1, 10, 0, true},
        {"without force it is not refillable", false, 0, 3, 10, 10, 0, 5, 0, 10, 0, false},
        {"bit 0x10 never refills", false, RELOAD_FREE | IGNORE_COOLDOWN, 3, 10, 10, 0, 5, 1, 10, 0, false},
        {"unlimited magazines never refill", false, RELOAD_FREE, -1, 10, 10, 0, 5, 1, 10, 0, false},
        {"a secondary item is capped at its magazine", true, 0, 0, 10, 4, 0, 99, 1, 10, 0, true},
        {"a secondary item takes the count", true, RELOAD_FREE, 0, 10, 4, 0, 3, 0, 7, 0, true},
        {"a huge count still stops at the magazine", true, RELOAD_FREE, 0, 10, 4, 0, 0x7FFFFFFF, 0, 10, 0, true},
        {"a secondary item needs force or bit 0x20", true, 0, 0, 10, 4, 0, 3, 0, 4, 0, false},
        {"a full secondary item", true, RELOAD_FREE, 0, 10, 10, 0, 3, 0, 10, 0, false},
    };
    for (const Case& k : cases) {
        const u32 w = item(0);
        set(w, flags, k.flags);
        set(w, magazines, k.mags);
        set(w, magazine_size, k.size);
        set(w, loaded, k.loaded);
        set(w, reserve, k.reserve);
        if (k.secondary) lists({}, {w});
        else lists({w}, {});
        EXPECT_EQ(call_at(entry::carried_items_can_refill.addr, {R, k.force}), k.can ? 1u : 0u) << k.what;
        call_at(entry::carried_items_refill.addr, {R, k.count, k.force});
        EXPECT_EQ(get(w, loaded), k.want_loaded) << k.what;
        EXPECT_EQ(get(w, reserve), k.want_reserve) << k.what;
    }
    // The companion's answer replaces its primary item's, unless the secondary item of the slot can.
    const u32 p = item(0), c = item(1), s = item(2);
    for (const u32 w : {p, c}) {
        set(w, magazines, 3);
        set(w, magazine_size, 10);
    }
    set(p, flags, RELOAD_FREE);
    set(s, flags, RELOAD_FREE);
    set(s, magazine_size, 10);
    set(s, loaded, 10);
    lists({p}, {s});
    wr32(R + companion_slots, c);
    EXPECT_EQ(call_at(entry::carried_items_can_refill.addr, {R, 0u}), 0u);
    set(s, loaded, 3);
    EXPECT_EQ(call_at(entry::carried_items_can_refill.addr, {R, 0u}), 1u);
    lists({}, {});
    EXPECT_EQ(call_at(entry::carried_items_can_refill.addr, {R, 1u}), 0u) << "no items";
}

TEST_F(CarriedItems, HasDefinitionAsksForTheOwnersTeamVariant) {
    lists({item(0)}, {item(1)});
    EXPECT_EQ(call_at(entry::carried_items_has_definition.addr, {R, 2u}), 1u) << "a secondary item";
    EXPECT_EQ(call_at(entry::carried_items_has_definition.addr, {R, 1u}), 1u);
    EXPECT_EQ(call_at(entry::carried_items_has_definition.addr, {R, 3u}), 0u);
    wr32(R + companion_slots, item(2));
    EXPECT_EQ(call_at(entry::carried_items_has_definition.addr, {R, 3u}), 0u) << "companions are not looked at";
    set(R, owner, 0u);
    EXPECT_EQ(call_at(entry::carried_items_has_definition.addr, {R, 1u}), 0u) << "no owner";
}

TEST_F(CarriedItems, SpeedFactorOfTheItemsInHand) {
    using namespace weapon;
    struct Case {
        const char* what;
        bool primary, secondary;
        i32 p_state, s_state, s_counter;
        float want;
    };
    // Primary: busy 0.2, idle 1.5; secondary: busy 0.4, idle 0.9.
    const Case cases[] = {
        {"nothing in hand", false, false, 0, 0, 0, UNARMED},
        {"a secondary item lowers the constant", false, true, 0, 0, 0, UNARMED},
        {"a busy secondary item", false, true, 0, 1, 0, 0.4f},
        {"a primary item replaces the constant", true, false, 0, 0, 0, 1.5f},
        {"a primary item holding a use is busy", true, false, 4, 0, 0, 0.2f},
        {"a secondary item holding a use is not", true, true, 0, 4, 0, 0.9f},
        {"a secondary item with its counter running", true, true, 0, 0, 1, 0.4f},
    };
    for (const Case& k : cases) {
        const u32 p = item(0, k.p_state), s = item(1, k.s_state);
        set(p, speed_in_use, 0.2f);
        set(p, speed_idle, 1.5f);
        set(s, speed_in_use, 0.4f);
        set(s, speed_idle, 0.9f);
        set(s, counter, k.s_counter);
        lists(k.primary ? std::vector<u32>{p} : std::vector<u32>{}, k.secondary ? std::vector<u32>{s} : std::vector<u32>{});
        gcall<entry::carried_items_speed_factor>(ctx, R);
        EXPECT_EQ(ctx.getf(0), k.want) << k.what;
    }
}

TEST_F(CarriedItems, TimersLookUpAndCounters) {
    using namespace weapon;
    const u32 p = item(0, 0, 0x55), c = item(1, 0, 0x66), s = item(2, 0, 0x55);
    lists({p}, {s});
    wr32(R + companion_slots, c);
    set(p, timer, -1.0f);
    set(c, timer, 10.0f);
    set(s, timer, 2.0f);
    ctx.setf(12, 0.0f);
    gcall<entry::carried_items_advance_timers>(ctx, R);
    EXPECT_EQ(get(p, timer), 0.0f);
    EXPECT_EQ(get(c, timer), CEILING);
    EXPECT_EQ(get(s, timer), 2.0f);
    ctx.setf(12, 0.5f);
    gcall<entry::carried_items_advance_timers>(ctx, R);
    EXPECT_EQ(get(s, timer), 1.5f);

    EXPECT_EQ(call_at(entry::carried_items_find_by_kind.addr, {R, 0x55u}), p) << "the primary item first";
    EXPECT_EQ(call_at(entry::carried_items_find_by_kind.addr, {R, 0x66u}), 0u) << "companions are not searched";
    set(p, kind, 0u);
    EXPECT_EQ(call_at(entry::carried_items_find_by_kind.addr, {R, 0x55u}), s);

    for (const u32 w : {p, c, s}) {
        set(w, counter, 3);
        set(w, held_countdown, 1.0f);
        set(w, flags, USE_HELD);
    }
    call_at(entry::carried_items_reset_counters.addr, {R, 1u});
    EXPECT_EQ(get(s, counter), 0);
    EXPECT_EQ(get(s, held_countdown), 0.0f);
    EXPECT_EQ(get(p, counter), 3);
    call_at(entry::carried_items_reset_counters.addr, {R, 0u});
    EXPECT_EQ(get(p, counter) + get(c, counter), 0);
    EXPECT_EQ(get(c, held_countdown), 0.0f);

    gcall<entry::carried_items_release_use>(ctx, R);
    for (const u32 w : {p, c, s}) EXPECT_EQ(get(w, flags) & USE_HELD, 0u);
}

// Slots of a stale index or count past the lists' room read as empty.
TEST_F(CarriedItems, CountsAndIndexesPastTheRoomReadNothing) {
    const u32 w = item(0);
    lists({w}, {});
    set(R, primary_count, u8{200});
    set(R, secondary_count, u8{200});
    set(R, current_primary, u8{100});
    gcall<entry::carried_items_release_use>(ctx, R);
    ctx.setf(12, 1.0f);
    gcall<entry::carried_items_advance_timers>(ctx, R);
    EXPECT_EQ(call_at(entry::carried_items_find_by_kind.addr, {R, 0x77u}), 0u);
    gcall<entry::carried_items_select_primary>(ctx, R, OWNER, 0u);
    EXPECT_EQ(get(R, current_primary), 0u);
    EXPECT_EQ(animated(), (Log{"draw 1"}));
}

TEST_F(CarriedItems, KitReaderFillsTheSixKeys) {
    registry();
    image_table_put(entry::kit_item_slot_properties, {0x501u, 0x502u, 0x503u, 0x504u, 0u});
    for (u32 i = 0; i < 6; ++i) wr32(KEYS + 4 * i, 0xEE);
    call_at(entry::kit_read_item_keys.addr, {0x4B1u, KEYS});
    EXPECT_EQ(rd32(KEYS), DEF_A);
    EXPECT_EQ(rd32(KEYS + 4), 0u) << "the empty reference";
    EXPECT_EQ(rd32(KEYS + 8), 0xEEu) << "a missing property leaves the word";
    EXPECT_EQ(rd32(KEYS + 12), DEF_X);
    EXPECT_EQ(rd32(KEYS + 16), 0xEEu) << "past the list";
    call_at(entry::kit_read_item_keys.addr, {0x4FFu, KEYS});
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(KEYS + 4 * i), 0u) << "an unregistered kit zeroes slot " << i;
    EXPECT_EQ(rd32(KEYS + 16), 0xEEu);
}

// The saved references of a kit follow the image's switch table: a hash case reads its property,
// the shared read without a hash gives 0, one case leaves its word and one returns at once.
TEST_F(CarriedItems, SavedReferencesFollowTheImagesSwitch) {
    registry();
    constexpr u32 FIRST_HASH = 0x08AEE0B4u, NO_HASH = 0x08AEE0BCu, LEAVE = 0x08AEE0DCu, RETURN = 0x08AEE0F0u,
                  SECOND_HASH = 0x08AEE10Cu;
    image_table_put(entry::mode_preset_cases, {FIRST_HASH, LEAVE, NO_HASH, SECOND_HASH, FIRST_HASH, RETURN, FIRST_HASH,
                                               FIRST_HASH, FIRST_HASH, FIRST_HASH});
    const u32 set = KEYS;
    for (u32 i = 0; i < 12; ++i) wr32(set + 4 * i, 0xEE);
    call_at(entry::mode_preset_build.addr, {0x4B2u, set});
    const std::vector<u32> want{0xEE, 0x11, 0xEE, 0, 0, 0x11, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(rd32(set + 4 * i), want[i]) << "word " << i;
    call_at(entry::mode_preset_build.addr, {0x4FFu, set});
    for (u32 i = 1; i <= 10; ++i) EXPECT_EQ(rd32(set + 4 * i), 0u) << "an unregistered kit zeroes word " << i;
    EXPECT_EQ(rd32(set + 44), 0xEEu);
}

TEST_F(CarriedItems, TheFileStaticsScaleTheColours) {
    image_table_put(entry::carried_items_colour_scale.addr, {fbits(0.5f)});
    gcall<entry::carried_items_file_statics_init_ctor>(ctx);
    EXPECT_EQ(rdf(entry::carried_items_colours), 40.0f);
    EXPECT_EQ(rdf(entry::carried_items_colours + 16), 89.5f);
    EXPECT_EQ(rdf(entry::carried_items_colours + 44), 127.5f);
}
}  // namespace
}  // namespace weapons_carried_items_unit_test
