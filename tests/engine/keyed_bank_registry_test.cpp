// The bank slot record and the keyed bank registry with its listeners.
#include "game/engine/bank_slot.h"
#include "tests/engine/engine_fixture.h"

namespace engine_keyed_bank_registry_test {

namespace {
class RegistryTest : public EngineFixture {};

// Sets up the id map and then the registry. Both tests run it before they touch a slot or a
// registry.
void start(CpuContext& ctx) {
    gcall_fn(ctx, idmap_statics, 0, 1u, 0xFFFFu);
    gcall<entry::idmap_init>(ctx);
    gcall_fn(ctx, keyed_registry_statics, 0, 1u, 0xFFFFu);
}

TEST_F(RegistryTest, BankSlotAssignKeepsOrReplacesTheNameCopyAndClearReleasesTheBank) {
    run([&](CpuContext& ctx) {
        start(ctx);
        const u32 slot = gcall<entry::cxx_operator_new>(ctx, bslot::size);
        // The slot starts as zeros because assign deals with an earlier name copy, and a stray
        // value in the name word could pass for one.
        for (u32 off = 0; off < bslot::size; off += 4) wr32(slot + off, 0);
        const u32 name = guest_text(ctx, "level1");
        gcall<entry::bank_slot_assign>(ctx, slot, 0x11u, name, 6u);
        const u32 copy = get(slot, bslot::name);
        EXPECT_EQ(get_string(copy), "level1");
        EXPECT_EQ(get(slot, bslot::name_len), 6u);
        // Six letters and the closing zero.
        EXPECT_EQ(get(slot, bslot::name_size), 7u);
        // Assigning a slot also makes its bank the id map's current one.
        EXPECT_EQ(entry::idmap_current_bank.get(), 6);
        // The slot's own copy is passed back as the name. It has to survive the call, while the
        // key and the bank still change.
        gcall<entry::bank_slot_assign>(ctx, slot, 0x12u, copy, 7u);
        EXPECT_EQ(get(slot, bslot::name), copy) << "the same address keeps the copy";
        EXPECT_EQ(get(slot, bslot::key), 0x12u);
        EXPECT_EQ(get(slot, bslot::bank), 7);
        gcall<entry::bank_slot_assign>(ctx, slot, 0x12u, guest_text(ctx, "ab"), 7u);
        EXPECT_EQ(get(slot, bslot::name_len), 2u);
        // A name of 0 drops the copy. The three words are joined with OR, so one comparison shows
        // that each of them is 0.
        gcall<entry::bank_slot_assign>(ctx, slot, 0x12u, 0u, 7u);
        EXPECT_EQ(get(slot, bslot::name) | get(slot, bslot::name_len) | get(slot, bslot::name_size), 0u);

        const i32 s = (i32)gcall<entry::idmap_acquire_by_name>(ctx, guest_text(ctx, "t"), 7u, 0u);
        // The owner table has one 4-byte word per id map slot. Writing 7 ties slot s to the bank
        // that the bank slot now holds, which is what makes the clear below release it.
        wr32(entry::idmap_owner_bank + 4u * (u32)s, 7);
        const Texture tex = texture_in(ctx, (u32)s);
        gcall<entry::bank_slot_clear>(ctx, slot);
        EXPECT_TRUE(texture_released((u32)s, tex)) << "the bank's slot and its texture went";
        EXPECT_EQ(get(slot, bslot::bank), 7) << "key and bank stay";
    });
}

// Listeners: objects with their key at +16 and the removal method in table slot 3.
std::vector<std::string> g_heard;
// 0 switches either one off. The test sets both for a single removal and resets them afterwards.
u32 g_self_removing = 0, g_late = 0;
// Runs in the middle of the listener walk, with the listener in a0 and the removed key in a1.
// Removing itself answers 1 although the node stays until the walk ends; adding is refused with 0
// while the walk is on, and is tried again on each call.
void heard(CpuContext& ctx, u32) {
    const u32 me = ctx.a0();
    g_heard.push_back(engine_test::fmt("%u hears %u", rd32(me + 16), ctx.a1()));
    if (me == g_self_removing) {
        EXPECT_EQ(gcall<entry::bank_listener_remove>(ctx, me), 1u);
    }
    if (g_late != 0) {
        EXPECT_EQ(gcall<entry::bank_listener_add>(ctx, g_late), 0u) << "refused during the walk";
    }
}
constexpr u32 LISTENER_METHOD = test_entry(2);
constexpr u32 LISTENER_TABLE = 0x08A00000u;

// Just the table word and the key at +16 are written; the 12 bytes between them stay as the
// allocation left them.
u32 listener(CpuContext& ctx, u32 key) {
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, 20u);
    wr32(obj, LISTENER_TABLE);
    wr32(obj + 16, key);
    return obj;
}

TEST_F(RegistryTest, RemovalTellsEveryListenerInKeyOrderAndDefersSelfRemoval) {
    register_double(LISTENER_METHOD, heard);
    put_vtable(LISTENER_TABLE, {0, 0, 0, LISTENER_METHOD});
    run([&](CpuContext& ctx) {
        start(ctx);
        gcall<entry::keyed_registry_remove>(ctx, 0x42u);  // no listeners: no walk
        EXPECT_EQ(get(entry::listener_registry, ktree::busy_word), 0u);
        // The adding order tells the walks apart: parents first would be heard as 30, 10, 20 and
        // children first as 20, 10, 30, so 10, 20, 30 can come from key order alone.
        const u32 a = listener(ctx, 30), b = listener(ctx, 10), c = listener(ctx, 20);
        for (u32 l : {a, b, c}) EXPECT_EQ(gcall<entry::bank_listener_add>(ctx, l), 1u);
        EXPECT_EQ(gcall<entry::bank_listener_add>(ctx, a), 0u) << "duplicate key";

        EXPECT_EQ(gcall<entry::keyed_registry_insert>(ctx, 0x42u, guest_text(ctx, "lvl"), 6u), 1u);
        // A refused insert changes nothing: the current bank is still 6 afterwards, not 2.
        EXPECT_EQ(gcall<entry::keyed_registry_insert>(ctx, 0x42u, guest_text(ctx, "other"), 2u), 0u);
        EXPECT_EQ(entry::bank_registry_last_key.get(), 0x42u);
        EXPECT_EQ(entry::idmap_current_bank.get(), 6);

        g_self_removing = c;
        // This listener is made but not added. Its key 5 would sort before 10, so an add that
        // slipped through would show in the count of 2 below.
        g_late = listener(ctx, 5);
        gcall<entry::keyed_registry_remove>(ctx, 0x42u);
        EXPECT_EQ(g_heard, (std::vector<std::string>{"10 hears 66", "20 hears 66", "30 hears 66"}));
        EXPECT_EQ(get(entry::bank_registry, ktree::count), 0);
        EXPECT_EQ(get(entry::listener_registry, ktree::count), 2) << "the self-removal happened at the end";
        EXPECT_EQ(get(entry::listener_registry, ktree::busy_word), 0u);
        EXPECT_EQ(get(entry::listener_registry, ktree::deferred), 0u);

        g_self_removing = 0;
        g_late = 0;
        g_heard.clear();
        gcall<entry::keyed_registry_remove>(ctx, 0x77u);  // absent key: still told
        // The listeners with keys 30 and 10 are left.
        EXPECT_EQ(g_heard.size(), 2u);
        // c already left when the earlier walk ended, so a second removal finds nothing and
        // answers 0.
        EXPECT_EQ(gcall<entry::bank_listener_remove>(ctx, c), 0u);
        // Two listeners are still registered here, so the shutdown has to empty the tree itself.
        gcall<entry::keyed_registry_shutdown>(ctx);
        EXPECT_EQ(get(entry::listener_registry, ktree::root), 0u);
        EXPECT_EQ(get(entry::listener_registry, ktree::count), 0);
    });
}
}  // namespace

}  // namespace engine_keyed_bank_registry_test
