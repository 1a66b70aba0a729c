// Choosing a member's carried item: the general-purpose choice while a target is listed, the
// two fixed-class choices, the slot the item code settles on and the events that announce it.
// The secondary choice is the carried-items record's own (its selection byte shows it) and the
// events are read as the host receives them; the loadout search is the class side's real one, and
// the entry it settles on shows in the chosen byte.
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/carried_items.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/rules/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/object_message_log.h"

namespace logic_carried_item_select_unit_test {
namespace {
constexpr u32 AREA = 0x09A00000u;
constexpr u32 MEMBER = AREA;             // the entity of the member table
constexpr u32 CARRIER = AREA + 0x400;    // its object of the carrier table
constexpr u32 TARGET = AREA + 0x800;     // a target of table P
constexpr u32 SPOT = AREA + 0xC00;       // a target of table X (its id on itself)
constexpr u32 LOADOUT = AREA + 0x1000;   // the member's loadout record
constexpr u32 ITEMS = AREA + 0x1100;     // the carrier's carried items
constexpr u32 ENTRIES = AREA + 0x1200;   // loadout entries, 0x80 apart
constexpr u32 VT = AREA + 0x2000;        // the class table of the virtual-base objects
constexpr u32 VBASE = 0x100;             // where their id lies (both base words name it)
constexpr u32 MEMBER_ID = 4711, TARGET_ID = 812, SPOT_ID = 813;

std::vector<std::string> g_log;
std::string log_text() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

// The item events as the host receives them: set, amount, carrier; set, carrier.
void item_event(const object_message_log::ItemEvent& e) {
    const std::string set = std::to_string(e.item_set), id = std::to_string(e.carrier_id);
    if (e.kind == 0x807E) g_log.push_back("807e " + set + " " + std::to_string(e.amount) + " " + id);
    if (e.kind == 0x8080) g_log.push_back("8080 " + set + " " + id);
}

class CarriedItemSelectTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        object_message_log::host_open(ctx, [this](u32 a, GuestFn f) { register_double(a, f); });
        object_message_log::listen(ctx, MEMBER_ID);
        object_message_log::on_item_event(item_event);
        for (const u32 t : {u32{entry::member_table}, u32{entry::lod_entity_table}, u32{entry::entity_id_table}, u32{entry::spot_table}})
            id_table_init(ctx, t, 2);
        put_word(VT - 16, VBASE);
        put_word(VT - 12, VBASE);
        vbase_object(MEMBER, MEMBER_ID, entry::member_table);
        vbase_object(CARRIER, MEMBER_ID, entry::lod_entity_table);
        vbase_object(TARGET, TARGET_ID, entry::entity_id_table);
        for (u32 o = 0; o < 0x40; o += 4) put_word(SPOT + o, 0);
        put_word(SPOT + 4, SPOT_ID);
        id_table_push(ctx, entry::spot_table, SPOT, SPOT_ID);
        set(MEMBER, member_obj::loadout, LOADOUT);
        set(CARRIER, carrier_obj::items, ITEMS);
        for (u32 o = 0; o < 0x100; o += 4) put_word(LOADOUT + o, 0);
        for (u32 o = 0; o < 0x80; o += 4) put_word(ITEMS + o, 0);
        set(LOADOUT, loadout::chosen, (u8)0xEE);
        set(ITEMS, carried_items::count, (u8)6);
        set(ITEMS, carried_items::current, (u8)0);
    }
    void vbase_object(u32 o, u32 id, u32 table) {
        for (u32 off = 0; off < 0x200; off += 4) put_word(o + off, 0);
        put_word(o, VT);
        put_word(o + VBASE + 4, id);
        id_table_push(ctx, table, o, id);
    }
    // Fresh memory and tables for the next case of a table.
    void fresh() {
        TearDown();
        SetUp();
    }
    static void removing(u32 o) { wr16(o + VBASE + 10, 1); }
    // The loadout: one class per entry, 0 for an empty entry.
    void loadout_classes(std::initializer_list<u32> classes) {
        u32 i = 0;
        for (const u32 c : classes) {
            const u32 e = c != 0 ? ENTRIES + 0x80 * i : 0u;
            if (e != 0) set(e, loadout_entry::item_class, c);
            put_word(LOADOUT + loadout::entries + 4 * i++, e);
        }
    }
    void for_target(u32 target) { call(carried_item_select_for_target, entry::carried_item_select_for_target.addr, {0xBAD, MEMBER_ID, target}); }
    u8 chosen() { return get(LOADOUT, loadout::chosen); }
};

struct TargetCase {
    const char* what;
    std::initializer_list<u32> classes;
    void (*prepare)(CarriedItemSelectTest&);
    u32 target;
    const char* log;
    u8 chosen;
};

TEST_F(CarriedItemSelectTest, ForTargetChoosesTheFirstGeneralClassItem) {
    const TargetCase cases[] = {
        {"no entry of class 1, 2 or 5", {3, 4, 0, 6}, nullptr, TARGET_ID, "", 0xEE},
        {"an empty entry is passed over, not a stop", {0, 2, 6, 1}, nullptr, TARGET_ID, "807e 1 1 4711", 3},
        {"class 2 before class 5", {5, 3, 2}, nullptr, TARGET_ID, "807e 1 1 4711", 2},
        {"class 5 last", {3, 0, 5}, nullptr, TARGET_ID, "807e 1 1 4711", 2},
        {"a target of table X; the current slot is asked for", {1}, nullptr, SPOT_ID, "807e 1 1 4711", 0},
        {"the current slot again", {0, 1},
         [](CarriedItemSelectTest&) { set(ITEMS, carried_items::current, (u8)1); }, TARGET_ID, "807e 1 1 4711", 1},
        {"no slots: slot 0 is kept, and its entry is empty", {0, 1},
         [](CarriedItemSelectTest&) { set(ITEMS, carried_items::count, (u8)0); }, TARGET_ID, "", 0},
        {"an index past the slots: the current one stays", {3, 4, 2},
         [](CarriedItemSelectTest&) { set(ITEMS, carried_items::count, (u8)2); }, TARGET_ID, "807e 1 1 4711", 0},
        {"no target id", {1}, nullptr, 999, "", 0xEE},
        {"an unknown target", {1}, nullptr, 555, "", 0xEE},
        {"a target being removed", {1}, [](CarriedItemSelectTest&) { removing(TARGET); }, TARGET_ID, "", 0xEE},
        {"a member being removed", {1}, [](CarriedItemSelectTest&) { removing(MEMBER); }, TARGET_ID, "", 0xEE},
        {"a carrier being removed", {1}, [](CarriedItemSelectTest&) { removing(CARRIER); }, TARGET_ID, "", 0xEE},
        {"no loadout", {1}, [](CarriedItemSelectTest&) { set(MEMBER, member_obj::loadout, 0u); }, TARGET_ID, "", 0xEE},
        {"no carried items", {1}, [](CarriedItemSelectTest&) { set(CARRIER, carrier_obj::items, 0u); }, TARGET_ID, "", 0xEE},
    };
    for (const TargetCase& c : cases) {
        fresh();
        loadout_classes(c.classes);
        if (c.prepare) c.prepare(*this);
        for_target(c.target);
        EXPECT_EQ(log_text(), c.log) << c.what;
        EXPECT_EQ(chosen(), c.chosen) << c.what;
        if (c.chosen != 0xEE) {
            EXPECT_EQ(get(ITEMS, carried_items::current), c.chosen) << c.what << ": the record's selection";
        }
    }
}

TEST_F(CarriedItemSelectTest, FixedClassChoicesAnnounceTheSpecialItemFirst) {
    struct Case {
        const char* what;
        bool class4;
        std::initializer_list<u32> classes;
        u32 slots;
        bool member_removing;
        const char* log;
        u8 chosen;
    } cases[] = {
        {"class 4", true, {1, 3, 0, 4}, 6, false, "8080 1 4711,807e 1 1 4711", 3},
        {"class 3", false, {1, 3, 0, 4}, 6, false, "8080 1 4711,807e 1 1 4711", 1},
        {"no class 4", true, {1, 3}, 6, false, "", 0xEE},
        {"class 3 past the slot count: slot 0 stays, and it is empty", false, {0, 0, 0, 3}, 3, false, "", 0},
        {"a member being removed", true, {4}, 6, true, "", 0xEE},
    };
    for (const Case& c : cases) {
        fresh();
        loadout_classes(c.classes);
        set(ITEMS, carried_items::count, (u8)c.slots);
        if (c.member_removing) removing(MEMBER);
        if (c.class4) call(carried_item_select_class4, entry::carried_item_select_class4.addr, {0xBAD, MEMBER_ID});
        else call(carried_item_select_class3, entry::carried_item_select_class3.addr, {0xBAD, MEMBER_ID});
        EXPECT_EQ(log_text(), c.log) << c.what;
        EXPECT_EQ(chosen(), c.chosen) << c.what;
        if (c.chosen != 0xEE) {
            EXPECT_EQ(get(ITEMS, carried_items::current), c.chosen) << c.what << ": the record's selection";
        }
    }
}

TEST_F(CarriedItemSelectTest, UnusedRoutineAndStaticsRunAtTheirEntries) {
    call_at(guest_entry_address(entry::carried_item_select_unused));
    entry::carried_item_colour_scale.set(2.0f);
    gcall<entry::carried_item_select_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::carried_item_colours), 160.0f);
    EXPECT_EQ(rdf(entry::carried_item_colours + 16 * 2 + 12), 510.0f);
    EXPECT_EQ(log_text(), "");
}
}  // namespace
}  // namespace logic_carried_item_select_unit_test
