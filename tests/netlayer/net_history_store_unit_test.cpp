// The stored message history: the block it packs to and unpacks from (a bad block changes
// nothing), the messages that join a fetched history, the write-back that waits for a fetch that
// succeeded, and the store link's states over a tally link that is not up.
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/online/presence.h"
#include "game/netlib/entries.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/netlayer/net_image_data.h"

namespace net_history_store_unit_test {
namespace {
using namespace presence;
constexpr u32 BLOCK = 0x09300000u;
constexpr u32 CALLBACK = 0x08900420u;

std::vector<std::vector<u32>> g_calls;

void put_wide_text(u32 at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) wr16(at + 2 * (u32)i, s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
std::string wide_at(u32 at) {
    std::string s;
    for (u32 i = 0; i < NAME_UNITS && rd16(at + 2 * i) != 0; ++i) s += (char)rd16(at + 2 * i);
    return s;
}
std::string text_at(u32 at) {
    std::string s;
    for (u32 i = 0; i < MESSAGE_TEXT_BYTES && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}

// A block built word by word: u32 values and raw texts.
struct Block {
    std::vector<u8> b;
    Block& w(u32 v) {
        for (u32 i = 0; i < 4; ++i) b.push_back((u8)(v >> 8 * i));
        return *this;
    }
    Block& s(const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    Block& record(u32 sender, u32 time, const std::string& name, const std::string& text) {
        return w(sender).w(time).w((u32)name.size()).s(name).w((u32)text.size()).s(text);
    }
};

class HistoryStore : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        use_real_heap();
        log_capture_start();
        const char* imports[] = {"sceNetInetInetAddr", "sceRtcGetCurrentTick", "sceNetInetShutdown", "sceNetInetClose"};
        install_more_stubs("HistoryStore", imports);
        hle_resolve_stubs();
        format_tables::put();
        format_tables::put_wide();
        put_string(entry::presence_wide_to_narrow_format, "%S");
        put_wide_text(entry::presence_narrow_to_wide_format, u"%S");
        put_string(entry::online_game_name_text, "brassfall");
        put_string(entry::store_server_name, "store.example.test");
        // The library's memory hooks as the image's table starts out.
        wr32(entry::net_mem_hooks + 0, guest_entry_address(entry::net_default_alloc));
        wr32(entry::net_mem_hooks + 4, guest_entry_address(entry::net_default_free));
        wr32(entry::net_mem_hooks + 8, guest_entry_address(entry::net_default_realloc));
        wr32(entry::net_mem_hooks + 12, guest_entry_address(entry::net_default_alloc_aligned));
        g_calls.clear();
        register_double(CALLBACK, [](CpuContext& c, u32) { g_calls.push_back({c.a0(), c.a1(), c.a2(), c.a3()}); });
        gcall<entry::presence_history_alloc>(ctx);
        entry::messages.set(gcall<entry::cxx_operator_new_array>(ctx, MESSAGES_MAX * message::size));
        entry::message_count.set(0);
        entry::net_handle_word.set(4242);
    }
    void TearDown() override {
        gcall<entry::cxx_operator_delete_array>(ctx, entry::messages.get());
        entry::messages.set(0);
        gcall<entry::presence_history_free>(ctx);
        GuestFixture::TearDown();
    }
    static u32 rec(u32 base, u32 i) { return base + i * message::size; }
    static u32 hist(u32 i) { return rec(entry::history.get(), i); }
    static void fill(u32 r, u32 sender, u32 time, const std::u16string& name, const std::string& text) {
        guest_fill(r, 0, message::size);
        set(r, message::sender, sender);
        set(r, message::time, time);
        put_wide_text(message::name.at(r), name);
        guest_write_bytes(message::text.at(r), text.c_str(), (u32)text.size() + 1);
    }
    // A history of `n` records with time stamps from `times`.
    static void history_of(const std::vector<u32>& times) {
        for (u32 i = 0; i < times.size(); ++i) fill(hist(i), 100 + i, times[i], u"Old", "old " + std::to_string(i));
        entry::history_count.set((u32)times.size());
    }
    static void waiting(u32 n) {
        for (u32 i = 0; i < n; ++i) fill(rec(entry::messages.get(), i), 900 + i, 1000 + i, u"New", "new " + std::to_string(i));
        entry::message_count.set(n);
    }
    static std::vector<u8> history_bytes() { return guest_bytes(entry::history.get(), HISTORY_MAX * message::size); }
    static std::vector<u8> guest_bytes(u32 at, u32 n) {
        std::vector<u8> v(n);
        guest_read_bytes(at, v.data(), n);
        return v;
    }
    u32 unpack(const Block& k) {
        put_bytes(BLOCK, k.b.data(), (u32)k.b.size());
        return gcall<entry::history_unpack>(ctx, BLOCK, (u32)k.b.size());
    }
    // Whether a write-back was asked of the store since the callback word was cleared.
    static bool wrote_back() { return entry::store_put_cb.get() == guest_entry_address(entry::history_saved_cb); }
};

TEST_F(HistoryStore, PackedHistoriesComeBackWholeAndABadBlockChangesNothing) {
    EXPECT_EQ(gcall<entry::history_packed_size>(ctx), 8u);
    gcall<entry::history_pack>(ctx, BLOCK);
    EXPECT_EQ(guest_bytes(BLOCK, 8), std::vector<u8>(8, 0)) << "an empty history";

    fill(hist(0), 11, 500, u"Ann", "hello");
    fill(hist(1), 12, 400, std::u16string(30, u'n'), std::string(1023, 't'));
    fill(hist(2), 13, 600, u"", "");
    entry::history_count.set(3);
    const u32 size = gcall<entry::history_packed_size>(ctx);
    EXPECT_EQ(size, 8u + 3 * 16 + 3 + 5 + 30 + 1023);
    gcall<entry::history_pack>(ctx, BLOCK);
    const std::vector<u8> packed = guest_bytes(BLOCK, size);
    guest_fill(entry::history.get(), 0, HISTORY_MAX * message::size);
    entry::history_count.set(0);
    EXPECT_EQ(gcall<entry::history_unpack>(ctx, BLOCK, size), 1u);
    EXPECT_EQ(entry::history_count.get(), 3u);
    EXPECT_EQ(get(hist(0), message::sender), 11u);
    EXPECT_EQ(get(hist(0), message::time), 500u);
    EXPECT_EQ(wide_at(message::name.at(hist(0))), "Ann");
    EXPECT_EQ(text_at(message::text.at(hist(0))), "hello");
    EXPECT_EQ(wide_at(message::name.at(hist(1))), std::string(30, 'n'));
    EXPECT_EQ(text_at(message::text.at(hist(1))), std::string(1023, 't'));
    EXPECT_EQ(get(hist(2), message::time), 600u);
    gcall<entry::history_pack>(ctx, BLOCK);
    EXPECT_EQ(guest_bytes(BLOCK, size), packed) << "packing again gives the same block";

    // Bad blocks, each after a good first record: nothing of the history changes.
    const std::vector<u8> before = history_bytes();
    Block truncated;
    truncated.w(0).w(2).record(1, 2, "Bob", "x").w(3).w(4).w(3).s("Cy");
    struct Case {
        const char* what;
        Block block;
    };
    const Case cases[] = {
        {"a count of 17", Block().w(0).w(17).record(1, 2, "Bob", "x")},
        {"a format other than 0", Block().w(1).w(1).record(1, 2, "Bob", "x")},
        {"a name of 31", Block().w(0).w(2).record(1, 2, "Bob", "x").record(3, 4, std::string(31, 'n'), "y")},
        {"a text of 1024", Block().w(0).w(2).record(1, 2, "Bob", "x").record(3, 4, "Cy", std::string(1024, 'y'))},
        {"a block that ends early", truncated},
        {"a text length past the block", Block().w(0).w(2).record(1, 2, "Bob", "x").w(3).w(4).w(2).s("Cy").w(0xFFFFFFFFu)},
        {"nothing at all", Block()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpack(c.block), 0u) << c.what;
        EXPECT_EQ(entry::history_count.get(), 3u) << c.what;
        EXPECT_EQ(history_bytes(), before) << c.what << ": the records read before it stay as they were";
    }
    EXPECT_TRUE(log_contains("was not accepted"));
}

TEST_F(HistoryStore, WaitingMessagesJoinTheFetchedHistory) {
    struct Case {
        const char* what;
        std::vector<u32> times;
        u32 waiting;
        std::vector<u32> new_slots;
        u32 count;
    };
    std::vector<u32> full(16), fifteen(15);
    for (u32 i = 0; i < 16; ++i) full[i] = 50 + i;
    full[5] = 10;  // the oldest, then the one after it
    for (u32 i = 0; i < 15; ++i) fifteen[i] = 50 + i;
    std::vector<u32> equal = full;
    equal[9] = 10;  // as old as slot 5: the lower index goes first
    const Case cases[] = {
        {"16 + 2 overwrite the oldest and the one after it", full, 2, {5, 6}, 16},
        {"15 + 3 fill 15, 0 and 1", fifteen, 3, {15, 0, 1}, 16},
        {"equal oldest: the lower index", equal, 1, {5}, 16},
        {"3 + 2 go after them", {5, 6, 7}, 2, {3, 4}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The history comes from the store as a block of its records.
        history_of(c.times);
        const u32 n = gcall<entry::history_packed_size>(ctx);
        gcall<entry::history_pack>(ctx, BLOCK);
        guest_fill(entry::history.get(), 0, HISTORY_MAX * message::size);
        entry::history_count.set(0);
        entry::history_loaded.set(0);
        waiting(c.waiting);
        gcall<entry::history_loaded_cb>(ctx, 1u, BLOCK, n, 0u);
        EXPECT_EQ(entry::history_loaded.get(), 1);
        EXPECT_EQ(entry::history_count.get(), c.count);
        for (u32 t = 0; t < c.new_slots.size(); ++t) EXPECT_EQ(get(hist(c.new_slots[t]), message::time), 1000 + t) << t;
        u32 kept = 0;
        for (u32 i = 0; i < c.count; ++i) kept += get(hist(i), message::time) < 1000 ? 1u : 0u;
        EXPECT_EQ(kept, c.count - c.waiting) << "every other record is the fetched one";
    }
}

TEST_F(HistoryStore, OnlyAFetchThatSucceededIsWrittenBack) {
    // The link is not up: the fetch asked in the ready state waits on it, and fails when it closes.
    history_of({1, 2});
    waiting(1);
    entry::store_state.set(3);
    entry::store_put_cb.set(0);
    EXPECT_EQ(gcall<entry::store_get>(ctx, 0x0C50E7FEu, guest_entry_address(entry::history_loaded_cb), 1u, 0u), 1u);
    EXPECT_EQ(entry::history_loaded.get(), 0);
    gcall<entry::store_close>(ctx);
    EXPECT_EQ(entry::history_loaded.get(), 1);
    EXPECT_EQ(entry::history_count.get(), 3u) << "the waiting message is kept here";
    EXPECT_FALSE(wrote_back()) << "a failed fetch writes nothing back";
    EXPECT_TRUE(log_contains("could not be fetched"));
    // A message received later is kept, and still not written.
    entry::store_state.set(3);
    fill(BLOCK, 77, 3000, u"Lee", "later");
    gcall<entry::presence_history_add>(ctx, BLOCK);
    EXPECT_EQ(entry::history_count.get(), 4u);
    EXPECT_FALSE(wrote_back());
    // A fetch that succeeds (here: an empty history) is written back with the waiting message.
    Block empty;
    empty.w(0).w(0);
    put_bytes(BLOCK, empty.b.data(), 8);
    entry::history_count.set(0);
    gcall<entry::history_loaded_cb>(ctx, 1u, BLOCK, 8u, 0u);
    EXPECT_EQ(entry::history_count.get(), 1u);
    EXPECT_TRUE(wrote_back());
    EXPECT_EQ(entry::store_state.get(), 6u) << "the write waits on the link";
    // A new sign-in forgets the fetch (the waiting write fails with the closing link).
    gcall<entry::store_close>(ctx);
    EXPECT_EQ(entry::store_state.get(), 0u);
    entry::store_state.set(3);
    entry::store_put_cb.set(0);
    gcall<entry::history_save>(ctx);
    EXPECT_FALSE(wrote_back());
}

TEST_F(HistoryStore, TheLinkAsksOnlyWhenReadyAndTakesOnlyItsOwnCompletions) {
    // A start refused by the library changes no state; the settings are the game's.
    entry::store_state.set(0);
    EXPECT_EQ(gcall<entry::store_start>(ctx), 0u);
    EXPECT_EQ(entry::store_state.get(), 0u);
    EXPECT_EQ(text_at(entry::tally_game_name), "brassfall");
    EXPECT_EQ(text_at(entry::tally_host).substr(0, 18), "store.example.test");
    EXPECT_EQ(gcall<entry::store_step>(ctx), 0u) << "closed";
    // A start poll that fails closes it.
    entry::store_state.set(1);
    EXPECT_EQ(gcall<entry::store_step>(ctx), 0u);
    EXPECT_EQ(entry::store_state.get(), 0u);
    // The sign-in's answer.
    gcall<entry::store_login_cb>(ctx, 0u, 4242u, 1u);
    EXPECT_EQ(entry::store_state.get(), 3u);
    gcall<entry::store_login_cb>(ctx, 0u, 4242u, 0u);
    EXPECT_EQ(entry::store_state.get(), 4u);
    // Not ready: nothing is asked.
    EXPECT_EQ(gcall<entry::store_get>(ctx, 1u, CALLBACK, 1u, 7u), 0u);
    EXPECT_EQ(gcall<entry::store_put>(ctx, 1u, BLOCK, 8u, CALLBACK, 1u, 7u), 0u);
    EXPECT_EQ(entry::store_state.get(), 4u);
    // A completion in another state is dropped.
    entry::store_get_cb.set(CALLBACK);
    entry::store_state.set(3);
    gcall<entry::store_get_done>(ctx, 0u, 0u, 0u, 0u, 1u, 0u, BLOCK, 8u, 7u);
    gcall<entry::store_put_done>(ctx, 0u, 0u, 0u, 0u, 1u, 0u, 7u);
    EXPECT_TRUE(g_calls.empty());
    // Ready: a fetch over the link that is down waits, and comes back failed with no data when
    // the link closes.
    EXPECT_EQ(gcall<entry::store_get>(ctx, 1u, CALLBACK, 1u, 7u), 1u);
    EXPECT_EQ(entry::store_state.get(), 5u);
    EXPECT_EQ(gcall<entry::store_get>(ctx, 1u, CALLBACK, 1u, 7u), 0u) << "one at a time";
    EXPECT_TRUE(g_calls.empty());
    gcall<entry::store_close>(ctx);
    EXPECT_EQ(entry::store_state.get(), 0u);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], (std::vector<u32>{0, 0, 0, 7}));
    // A fetch that completes: success, the data and the user value.
    entry::store_state.set(5);
    gcall<entry::store_get_done>(ctx, 0u, 0u, 0u, 0u, 1u, 0u, BLOCK, 8u, 7u);
    EXPECT_EQ(g_calls.back(), (std::vector<u32>{1, BLOCK, 8, 7}));
    entry::store_put_cb.set(CALLBACK);
    entry::store_state.set(6);
    gcall<entry::store_put_done>(ctx, 0u, 0u, 0u, 0u, 1u, 0u, 9u);
    EXPECT_EQ(g_calls.back()[0], 1u);
    EXPECT_EQ(g_calls.back()[1], 9u) << "the write's callback: success and the user value";
    EXPECT_EQ(entry::store_state.get(), 3u);
}

}  // namespace
}  // namespace net_history_store_unit_test
