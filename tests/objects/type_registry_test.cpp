// The type-id registries: registration, lookup, the schema request, message routing with the
// refusal reply and its repeat filter, and the two loader paths, with class functions of the test
// and the real message pool and dispatch of a hosting machine (what they carry is recorded by
// tests/support/object_message_log.h).
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/registry.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/object_message_log.h"

namespace objects_type_registry_test {

namespace {
using engine_test::fmt;
constexpr u32 RECORDS = 0x09300000u;  // static class records, 32 bytes apart
constexpr u32 FN = 0x09310000u;       // class functions
constexpr u32 MSG = 0x09320000u;
constexpr u32 NEW_OBJ = 0x09330000u;
constexpr u32 OBJ_VTABLE = 0x09330100u;

// The addresses are 4 apart so that each one can carry its own double. They serve as plain
// function pointers in the class records, where 0 stands for a function the class does not have.
enum : u32 { F_CREATE = FN, F_CREATE_NULL = FN + 4, F_SCHEMA = FN + 8, F_HANDLER_YES = FN + 12, F_HANDLER_NO = FN + 16,
             F_LOADER = FN + 20, F_INIT = FN + 24 };

// Doubles and the recording host write to this one log, so comparing it with an expected list
// checks the order of calls as well as their arguments.
void note(const std::string& s) { calls().push_back(s); }

class TypeRegistries : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        register_double(F_CREATE, [](CpuContext& c, u32) {
            note(fmt("create %x", c.a0()));
            c.v0() = NEW_OBJ;
        });
        // Logs the same text as F_CREATE but returns null, so a test can tell a creation that was
        // tried and failed from one that was not tried.
        register_double(F_CREATE_NULL, [](CpuContext& c, u32) {
            note(fmt("create %x", c.a0()));
            c.v0() = 0;
        });
        register_double(F_SCHEMA, [](CpuContext& c, u32) { note(fmt("schema %u %x", c.a0(), c.a1())); });
        register_double(F_HANDLER_YES, [](CpuContext& c, u32) {
            note("handler");
            c.v0() = 1;
        });
        register_double(F_HANDLER_NO, [](CpuContext& c, u32) {
            note("handler");
            c.v0() = 0;
        });
        // Leaves the result register alone; the tests read what the loader was given from the log.
        register_double(F_LOADER, [](CpuContext& c, u32) { note(fmt("loader %x %x", c.a0(), c.a1())); });
        // Logs the second argument, since the first is the object itself in a virtual call.
        register_double(F_INIT, [](CpuContext& c, u32) { note(fmt("init %x", c.a1())); });
        entry::net_no_local_player.set(0);  // this machine's player, as the session names it
        entry::net_local_player_id.set(4242);
    }
    // The machine hosts a session: a reply goes through the real message pool and dispatch to the
    // recording host, and is noted in the call log as it arrives.
    void host(CpuContext& ctx) {
        // The last argument is the number of records in the message pool; the routing test counts
        // them again at its end to see that none was kept.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 16);
        // The route field holds the receiver and the id field the sender, so a reply reads "to
        // 1000003 from 4242" when machine 4242 refuses sender 1000003.
        object_message_log::g_also = [](const object_message_log::Sent& m) {
            note(fmt("reply %u type %x", m.kind, m.flags) + fmt(" to %u from %u", m.route, m.id));
        };
    }
    static u32 pool_free() {
        return get(u32{entry::net_msg_pool_record}, netpool::capacity) - get(u32{entry::net_msg_pool_record}, netpool::in_use);
    }
    // The stride matches the record spacing: rec(2) is 0x09300040. Each index must stay with one
    // class within a test, because registering writes into the record.
    static u32 rec(u32 i) { return RECORDS + 32 * i; }
    // The descriptor is made from the index, so a record read back shows which registration filled
    // it.
    static void reg_a(CpuContext& ctx, u32 i, u32 id, u32 create, u32 schema) {
        gcall<entry::type_id_register3>(ctx, rec(i), id, 0x08C00000u + i, create, schema);
    }
    static void reg_b(CpuContext& ctx, u32 i, u32 id, u32 mcreate, u32 handler, u32 loader) {
        gcall<entry::type_id_register4>(ctx, rec(i), id, 0x08C00000u + i, mcreate, handler, loader);
    }
    // Each call reuses the same block, so all 32 bytes are cleared first to keep fields of the
    // previous case out. The fixed address is also why creations by message log "create 9320000":
    // the class function is handed the message itself.
    static u32 message(u16 kind, u16 type, u32 id) {
        for (u32 off = 0; off < 32; off += 4) wr32(MSG + off, 0);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::id, id);
        return MSG;
    }
    // Empties the log as it returns it, so each check sees just the calls made since the previous
    // one.
    static std::vector<std::string> take() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
};
using Calls = std::vector<std::string>;

TEST_F(TypeRegistries, RegistrationsAreFoundAndTheLastOneWins) {
    run([&](CpuContext& ctx) {
        reg_a(ctx, 0, 0x8005, F_CREATE, F_SCHEMA);
        reg_a(ctx, 1, 0x07, F_CREATE, 0);
        reg_a(ctx, 2, 0x1803C, 0, 0);  // only the low 16 bits count
        const u32 a = gcall<entry::type_registry_a>(ctx);
        EXPECT_EQ(gcall<entry::type_registry_find>(ctx, a, 0x8005u), rec(0));
        EXPECT_EQ(gcall<entry::type_registry_find>(ctx, a, 0x803Cu), rec(2));
        EXPECT_EQ(get(rec(2), typerec::type_id), 0x803Cu);
        EXPECT_EQ(get(rec(0), typerec::descriptor), 0x08C00000u);
        EXPECT_EQ(gcall<entry::type_registry_find>(ctx, a, 0x8006u), 0u);
        // The two registries are separate: an id registered in A is not found in B.
        EXPECT_EQ(gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), 0x8005u), 0u);
        EXPECT_EQ(rd32(a + 4), 3u);
        // Inserting under a taken id replaces the record and leaves the count at 3. The id is
        // passed separately, so rec(5) needs no registration of its own here.
        EXPECT_EQ(gcall<entry::type_registry_a_insert>(ctx, 0x8005u, rec(5)), 1u);
        EXPECT_EQ(gcall<entry::type_registry_find>(ctx, a, 0x8005u), rec(5));
        EXPECT_EQ(rd32(a + 4), 3u);
    });
}

TEST_F(TypeRegistries, SchemaRequestAndLoaderPaths) {
    run([&](CpuContext& ctx) {
        reg_a(ctx, 0, 0x8005, F_CREATE, F_SCHEMA);
        reg_a(ctx, 1, 0x8003, 0, 0);
        reg_a(ctx, 2, 0x8011, F_CREATE_NULL, 0);
        reg_b(ctx, 3, 0x33, 0, 0, F_LOADER);
        // The first word of the new object is its vtable address, through which the loader path
        // finds the init function. Without these two words the successful creation below could not
        // reach F_INIT.
        put_word(NEW_OBJ, OBJ_VTABLE);
        put_word(OBJ_VTABLE + VT_INIT_FROM_LOADER.bytes, F_INIT);
        EXPECT_EQ(gcall<entry::type_id_dispatch>(ctx, 108u, 0x8005u), 1u);
        EXPECT_EQ(gcall<entry::type_id_dispatch>(ctx, 108u, 0x8003u), 1u);  // no builder: still true
        EXPECT_EQ(gcall<entry::type_id_dispatch>(ctx, 108u, 0x8004u), 0u);
        // Three requests leave one entry: 0x8003 is known but has no schema function, and 0x8004
        // is not registered.
        EXPECT_EQ(take(), (Calls{"schema 108 8005"}));
        // The two loader arguments part ways: 0x77 goes to the create function and 0x99 to the
        // init call on the object it returned.
        EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, 0x8005u, 0x77u, 0x99u), 1u);
        EXPECT_EQ(take(), (Calls{"create 77", "init 99"}));
        // Three ways to fail: no create function, a create function that returns null, and an
        // unknown id. The single log entry comes from 0x8011, and no init follows a null object.
        for (u32 id : {0x8003u, 0x8011u, 0x9999u}) EXPECT_EQ(gcall<entry::type_id_create_a>(ctx, id, 0x77u, 0x99u), 0u);
        EXPECT_EQ(take(), (Calls{"create 77"}));
        // Registry B hands both arguments to the class's loader, and the expected result is 0
        // although the loader ran.
        EXPECT_EQ(gcall<entry::type_id_create_b>(ctx, 0x33u, 5u, 6u), 0u);
        EXPECT_EQ(take(), (Calls{"loader 5 6"}));
    });
}

TEST_F(TypeRegistries, MessagesAreRoutedByKindAndUnservedCreationsRefused) {
    run([&](CpuContext& ctx) {
        host(ctx);
        // The clock stands still for the whole table, so both 0x8014 creations fall into the same
        // refusal window.
        entry::unit_count.set(10);
        reg_a(ctx, 0, 0x8005, F_CREATE, 0);        // only in registry A
        reg_b(ctx, 1, 0x8004, F_CREATE, F_HANDLER_YES, 0);
        reg_b(ctx, 2, 0x8014, F_CREATE_NULL, F_HANDLER_NO, 0);
        // Without a handler a failed creation counts as not taken and sends no refusal, unlike
        // 0x8014, which differs in having one.
        reg_b(ctx, 3, 0x8009, F_CREATE_NULL, 0, 0);
        struct Case {
            u16 kind, type;
            u32 id;
            u32 taken;
            Calls seen;
        };
        // The order matters, since the repeat filter carries over from case to case. Kind 108 goes
        // to the create function, kind 109 to the handler, whose result becomes the answer, and
        // kind 110 to neither.
        const Case cases[] = {
            {108, 0x8005, 1000001, 0, {}},
            {108, 0x8004, 1000002, 1, {"create 9320000"}},
            {108, 0x8014, 1000003, 1, {"create 9320000", "reply 112 type 8014 to 1000003 from 4242"}},
            {108, 0x8014, 1000003, 1, {"create 9320000"}},  // same sender: silent
            {108, 0x8009, 1000004, 0, {"create 9320000"}},
            // A creation about id 999 goes to the class like any other.
            {108, 0x8004, 999, 1, {"create 9320000"}},
            {109, 0x8004, 1000005, 1, {"handler"}},
            {109, 0x8014, 1000005, 0, {"handler"}},
            {110, 0x8004, 1000005, 0, {}},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, message(c.kind, c.type, c.id)), c.taken) << c.kind << " " << c.type;
            EXPECT_EQ(take(), c.seen) << c.kind << " " << std::hex << c.type << " " << std::dec << c.id;
        }
        EXPECT_EQ(pool_free(), 16u) << "the reply went back to the pool";
        // The sender id is a fresh one, so the missing reply comes from the empty pool and not
        // from the repeat filter.
        net_message_pool_open(0);  // no reply possible: still taken
        EXPECT_EQ(gcall<entry::type_id_dispatch_message>(ctx, message(108, 0x8014, 1000009)), 1u);
        EXPECT_EQ(take(), (Calls{"create 9320000"}));
    });
}

TEST_F(TypeRegistries, RefusalWindowsSilenceASenderForOneToTwoSpans) {
    run([&](CpuContext& ctx) {
        auto admit = [&](u32 id) { return gcall<entry::refusal_window_admit>(ctx, id) != 0; };
        entry::unit_count.set(5);
        EXPECT_TRUE(admit(1));  // window 1 now current until 1005
        EXPECT_FALSE(admit(1));
        // With id 1 these fill all 64 places of the window.
        for (u32 id = 2; id <= 64; ++id) EXPECT_TRUE(admit(id));
        EXPECT_TRUE(admit(65));  // the 65th is answered but not recorded
        EXPECT_TRUE(admit(65));
        // The first window opened at 5 and lasts 1000 units, so 1005 is the first time at which
        // the switch happens.
        entry::unit_count.set(1005);  // switch: 1 stays silent through the older window
        EXPECT_FALSE(admit(1));
        EXPECT_TRUE(admit(70));
        entry::unit_count.set(2005);  // second switch: 1 is forgotten, 70 still silent
        // The refused check at 1005 did not record id 1 anew; otherwise it would sit in the now
        // older window and still be silent. Recorded at 5 and free at 2005, it was silenced for
        // two full spans, while a sender recorded just before a switch gets little more than one.
        EXPECT_TRUE(admit(1));
        EXPECT_FALSE(admit(70));
    });
}
}  // namespace

}  // namespace objects_type_registry_test
