// The n-th active entry of an owner: the active objects of the host's or the client's set first
// (objects being removed passed over), then the owner's own list below its count, then the
// default records.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/netlayer/messages/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_active_entries_unit_test {

namespace {
constexpr u32 VT = 0x09000000u;        // vtable; the word 12 bytes before it is 0 (no base offset)
constexpr u32 OBJS = 0x09000100u;      // 0x100-byte objects; word +4 says whether active
constexpr u32 NODES = 0x09001000u;
constexpr u32 BUCKETS = 0x09001100u;
constexpr u32 OWNER = 0x09001200u;
constexpr u32 LIST = 0x09001300u;
constexpr u32 ACTIVE_FN = 0x09F80000u;

class ActiveEntriesTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        register_double(ACTIVE_FN, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 4); });
        put_words(VT - 12, {0, 0, 0});
        put_word(VT + 0x38, ACTIVE_FN);
        put_word(VT + 0x3C, ACTIVE_FN);
        entry::default_entry_drop.set(2.5f);
    }
    // Three objects in one bucket: inactive, active, active but being removed.
    void fill(u32 table) {
        for (u32 i = 0; i < 3; ++i) {
            const u32 o = OBJS + 0x100 * i;
            put_words(o, {VT, i == 0 ? 0u : 1u, 0});
            wr16(o + 10, i == 2 ? 1 : 0);
            put_words(NODES + 12 * i, {o, i < 2 ? NODES + 12 * (i + 1) : 0u, 0});
        }
        put_words(BUCKETS, {NODES});
        put_words(table, {BUCKETS, 1, 0, 3, 0, 0});
    }
};

TEST_F(ActiveEntriesTest, SetThenOwnerListThenDefault) {
    struct Case {
        u32 host, n, owner_count;
        bool pos;
        u32 want;
    };
    const u32 obj1 = OBJS + 0x100;
    // The default records' guard bytes are set only once a default is handed out.
    entry::default_entry_position_guard.set(0);
    entry::default_entry_matrix_guard.set(0);
    for (const Case& c : {Case{1, 0, 0, true, obj1 + 60}, Case{1, 0, 0, false, obj1 + 72},
                          Case{0, 0, 0, true, obj1 + 8}, Case{0, 0, 0, false, obj1 + 20},
                          Case{1, 1, 2, true, LIST + 52}, Case{1, 1, 2, false, LIST + 52 + 12},
                          Case{1, 5, 2, true, entry::default_entry_position},
                          Case{0, 1, 0, false, entry::default_entry_matrix}}) {
        entry::net_host_handler.set(c.host);
        fill(c.host ? entry::active_set_host : entry::active_set_client);
        put_words(OWNER + 20, {c.owner_count, LIST});
        const u32 got = c.pos ? gcall<entry::nth_active_entry_get>(ctx, OWNER, c.n)
                              : gcall<entry::nth_active_entry_matrix>(ctx, OWNER, c.n);
        EXPECT_EQ(got, c.want) << c.host << " " << c.n << " " << c.pos;
        const bool position_handed_out = c.want == entry::default_entry_position;
        const bool matrix_handed_out = c.want == entry::default_entry_matrix;
        if (position_handed_out) {
            EXPECT_EQ(entry::default_entry_position_guard.get(), 1u);
        }
        if (matrix_handed_out) {
            EXPECT_EQ(entry::default_entry_matrix_guard.get(), 1u);
        }
        if (!position_handed_out && !matrix_handed_out) {
            EXPECT_EQ(entry::default_entry_position_guard.get() + entry::default_entry_matrix_guard.get(), 0u)
                << "no default handed out yet";
        }
        EXPECT_EQ(rd32((c.host ? entry::active_set_host : entry::active_set_client) + 8), 0u);  // walk ended
    }
    EXPECT_FLOAT_EQ(rdf(entry::default_entry_position + 4), -2.5f);
    EXPECT_FLOAT_EQ(rdf(entry::default_entry_position), 0.0f);
    for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(rdf(entry::default_entry_matrix + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);
}
}  // namespace

}  // namespace flow_active_entries_unit_test
