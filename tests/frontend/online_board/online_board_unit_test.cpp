// The online board on the real request channel and HTTP client (nothing leaves the machine: a
// request is only queued until the client's frame step, which no test runs), with replies
// delivered through the channel's own completion routine as the client delivers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/frontend/online_board/entries.h"
#include "game/frontend/online_board/online_board.h"
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlib/entries.h"
#include "game/netlib/http.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/frontend/online_board/board_image.h"

namespace frontend_online_board_unit_test {
namespace {
constexpr float FRAME = 0.5f;
constexpr u32 PROFILE_ID = 4242;

// Replies as the service writes them (formed by a short Python script): a tab after every field,
// a line feed after every line, the header line first.
const std::string THREE =
    "BOARDv01\t\n1\tab\tLong Name\tx\t12.5\t3725\t7\t\n2\tcd\tSecond\tx\t-\t0\t-4\t\n3\tef\tThird\tx\t-3.5\t359999\t90\t\n";
const std::string EMPTY_FIELDS = "BOARDv01\t\n\t\t\t\t-\t\t\t\n";
const std::string LONG_FIELDS = "BOARDv01\t\n9\tABCDEFGHIJKLMNOPQRST\tabcdefghijklmnopqrstuvwxyz0123456789ABCD\tx\t1\t61\t1\t\n";
const std::string BAD_FLOAT = "BOARDv01\t\n1\tab\tcd\tx\tabc\t5\t5\t\n";
const std::string BAD_TAG = "BOARDv02\t\n1\tab\tcd\tx\t1\t5\t5\t\n";
const std::string HEADER_ONLY = "BOARDv01\t\n";
// The last line's final tab is the block's last byte (the one the parser overwrites), so the
// line feed that should follow it is not inside the reply.
const std::string CUT_LAST_LINE = "BOARDv01\t\n1\tab\tcd\tx\t1\t5\t5\t";

std::string rows(u32 n) {
    std::string s = "BOARDv01\t\n";
    for (u32 i = 0; i < n; ++i) s += std::to_string(i) + "\ts\tl\tx\t1\t" + std::to_string(i) + "\t" + std::to_string(i) + "\t\n";
    return s;
}

class OnlineBoardTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        format_tables::put();
        board_test::board_image_put();
        entry::net_handle_word.set(PROFILE_ID);
        entry::frame_time.set(FRAME);
    }
    void TearDown() override {
        if (entry::online_board_pointer.get() != 0) gcall<entry::online_board_destroy>(ctx);
        GuestFixture::TearDown();
    }
    u32 board() { return entry::online_board_pointer.get(); }
    i32 state() { return get(board(), board::state); }
    void step() { gcall<entry::online_board_frame_step>(ctx); }
    // The URL of the open request, as the HTTP client holds it.
    std::string request() {
        const u32 c = gcall<entry::http_conn_from_id>(ctx, entry::download_request.get());
        return c == 0 ? std::string() : get_string(get(c, http_conn::url));
    }
    void reply(const std::string& text, i32 extra = 1, char after = 0) { board_test::board_reply(ctx, text, extra, after); }
};

std::string text_of(u32 at) {
    std::string s;
    for (u32 i = 0; i < 64 && rd8(at + i) != 0; ++i) s.push_back((char)rd8(at + i));
    return s;
}

struct Record {
    std::string short_text, long_text;
    u32 h, m, s;
    i32 value;
    float score;
};

void expect_record(u32 r, const Record& e, const char* name) {
    EXPECT_EQ(text_of(board_entry::short_text.at(r)), e.short_text) << name;
    EXPECT_EQ(text_of(board_entry::long_text.at(r)), e.long_text) << name;
    EXPECT_EQ(get(r, board_entry::hours), e.h) << name;
    EXPECT_EQ(get(r, board_entry::minutes), e.m) << name;
    EXPECT_EQ(get(r, board_entry::seconds), e.s) << name;
    EXPECT_EQ(get(r, board_entry::value), e.value) << name;
    EXPECT_EQ(get(r, board_entry::score), e.score) << name;
}

TEST_F(OnlineBoardTest, RepliesParseIntoRecordsOrAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        i32 extra;
        bool own;
        u32 result;
        i32 count;
        std::vector<Record> records;
    };
    const Case cases[] = {
        {"three records", THREE, 1, false, 1, 3,
         {{"ab", "Long Name", 1, 2, 5, 7, 12.5f}, {"cd", "Second", 0, 0, 0, -4, 0.0f}, {"ef", "Third", 99, 59, 59, 90, -3.5f}}},
        {"empty fields", EMPTY_FIELDS, 1, false, 1, 1, {{"", "", 0, 0, 0, 0, 0.0f}}},
        {"fields longer than their texts are cut", LONG_FIELDS, 1, false, 1, 1,
         {{"ABCDEFGH", "abcdefghijklmnopqrstuvwxyz0123", 0, 1, 1, 1, 1.0f}}},
        {"a page without records", HEADER_ONLY, 1, false, 1, 0, {}},
        {"the page stops at fifty records", rows(53), 1, false, 1, 50, {}},
        {"the own record", THREE, 1, true, 1, 9, {{"ab", "Long Name", 1, 2, 5, 7, 12.5f}}},
        {"a malformed number", BAD_FLOAT, 1, false, 0, 0, {}},
        {"a wrong header", BAD_TAG, 1, false, 0, 9, {}},
        {"the last line feed outside the reply", CUT_LAST_LINE, 0, false, 0, 0, {}},
        {"an empty reply", "", 0, false, 0, 9, {}},
    };
    for (const Case& c : cases) {
        gcall<entry::online_board_create>(ctx);
        const u32 b = board();
        set(b, board::count, 9);
        // Past the block stands a line feed: a parser that looked one byte too far would take it.
        reply(c.text, c.extra, '\n');
        EXPECT_EQ(gcall<entry::online_board_reply_parse>(ctx, b, c.own ? 1u : 0u), c.result) << c.name;
        EXPECT_EQ(get(b, board::count), c.count) << c.name;
        EXPECT_EQ(get(b, board::own_valid), c.own && c.result ? 1u : 0u) << c.name;
        for (u32 i = 0; i < c.records.size(); ++i)
            expect_record(c.own ? board::own_record(b) : board::page_record(b, i), c.records[i], c.name);
        if (c.count == 50) {
            EXPECT_EQ(get(board::page_record(b, 49), board_entry::value), 49) << c.name;
        }
        // A parsed reply is given back at once and the reply words cleared; a refused one keeps
        // its bytes (and the words that point into them) until the next request stops it.
        if (c.result == 1) {
            EXPECT_EQ(entry::download_data.get(), 0u) << c.name;
            EXPECT_EQ(get(b, board::reply_start), 0u) << c.name;
            EXPECT_EQ(get(b, board::cursor), 0u) << c.name;
        } else if (!c.text.empty()) {
            EXPECT_NE(entry::download_data.get(), 0u) << c.name;
            EXPECT_EQ(get(b, board::reply_start), entry::download_data.get()) << c.name;
        }
        gcall<entry::online_board_destroy>(ctx);
    }
}

TEST_F(OnlineBoardTest, TheStepAsksForTheOwnRecordThenPagesAndTurnsThem) {
    gcall<entry::online_board_create>(ctx);
    step();
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(request(), "online.host/board?id=12&me=4242");
    step();  // still waiting
    EXPECT_EQ(state(), 4);
    EXPECT_EQ(get(board(), board::timer), FRAME);
    reply(THREE);
    step();
    EXPECT_EQ(state(), 3);
    EXPECT_NE(gcall<entry::online_board_own_entry_get>(ctx, board()), 0u);
    step();
    EXPECT_EQ(state(), 5);
    EXPECT_EQ(request(), "online.host/board?id=12&from=0&n=5");
    // No page turns while a request is open.
    EXPECT_EQ(gcall<entry::online_board_page_next>(ctx, board()), 0u);
    reply(THREE);
    step();
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(entry::online_board_state_mirror.get(), 1);
    EXPECT_EQ(gcall<entry::online_board_entry_get>(ctx, board(), 2u), board::page_record(board(), 2));
    EXPECT_EQ(gcall<entry::online_board_entry_get>(ctx, board(), 3u), 0u);
    // At the first page there is no previous one; the next one is asked for.
    EXPECT_EQ(gcall<entry::online_board_page_prev>(ctx, board()), 0u);
    EXPECT_EQ(gcall<entry::online_board_page_next>(ctx, board()), 1u);
    step();
    EXPECT_EQ(request(), "online.host/board?id=12&from=5&n=5");
    // A page past the end comes back empty: the board starts again from the first page.
    reply(HEADER_ONLY);
    step();
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(get(board(), board::page_start), 0);
    // The previous page from 3, 5 and 7.
    for (const auto& [from, to] : {std::pair<i32, i32>{3, 0}, {5, 0}, {7, 2}}) {
        gcall<entry::online_board_state_set>(ctx, board(), 1u);
        set(board(), board::page_start, from);
        EXPECT_EQ(gcall<entry::online_board_page_prev>(ctx, board()), 1u);
        EXPECT_EQ(get(board(), board::page_start), to) << from;
    }
    // A new mode starts over; the same mode again leaves the records alone.
    step();
    EXPECT_EQ(state(), 5);
    gcall<entry::online_board_mode_set>(ctx, board(), 0u);
    EXPECT_EQ(state(), 5);
    gcall<entry::online_board_mode_set>(ctx, board(), 2u);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(entry::download_busy.get(), 0u) << "the open request is cancelled";
    step();
    EXPECT_EQ(request(), "online.host/board?id=11&me=4242");
    // Stopping gives the request up.
    gcall<entry::online_board_stop>(ctx, board());
    EXPECT_EQ(entry::download_busy.get(), 0u);
}

TEST_F(OnlineBoardTest, FailuresPauseAndStartOver) {
    gcall<entry::online_board_create>(ctx);
    struct Case {
        const char* name;
        i32 frames;  // frames the request stays open
        const char* text;
        u32 status;
    };
    for (const Case& c : {Case{"time-out", 11, nullptr, 0}, Case{"failed request", 0, "", 7}, Case{"bad reply", 0, "BOARDv02\t\n", 0}}) {
        gcall<entry::online_board_state_set>(ctx, board(), 0u);
        step();
        ASSERT_EQ(state(), 4) << c.name;
        for (i32 i = 0; i < c.frames; ++i) step();
        if (c.text != nullptr) {
            board_test::board_reply(ctx, c.text, 1, 0, c.status);
            step();
        }
        EXPECT_EQ(state(), 6) << c.name;
        // A late request stays open through the pause (the next request stops it); a failed
        // request's bytes and a refused reply's stay until then too.
        if (c.text == nullptr) {
            EXPECT_EQ(entry::download_busy.get(), 1u) << c.name;
            EXPECT_EQ(request(), "online.host/board?id=12&me=4242") << c.name;
        } else {
            EXPECT_EQ(entry::download_busy.get(), 0u) << c.name;
        }
        if (c.status == 0 && c.text != nullptr) {
            EXPECT_NE(entry::download_data.get(), 0u) << c.name;
        }
        // The pause runs on the real frame time, then the board starts over.
        for (i32 i = 0; i < 4; ++i) step();
        EXPECT_EQ(state(), 6) << c.name;
        step();
        EXPECT_EQ(state(), 0) << c.name;
    }
}

TEST_F(OnlineBoardTest, ASecondBoardReplacesTheFirst) {
    gcall<entry::online_board_create>(ctx);
    const u32 first = board();
    step();
    ASSERT_EQ(entry::download_busy.get(), 1u);
    gcall<entry::online_board_create>(ctx);
    EXPECT_NE(board(), 0u);
    EXPECT_EQ(state(), 0);
    EXPECT_EQ(entry::download_busy.get(), 0u) << "the first board's request is given up";
    // The first board's block was freed before the second was made (which may take it again).
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_TRUE(board() == first || std::count(live.begin(), live.end(), first) == 0);
    gcall<entry::online_board_destroy>(ctx);
    EXPECT_EQ(board(), 0u);
    EXPECT_EQ(entry::download_ready.get(), 0u);
}
}  // namespace
}  // namespace frontend_online_board_unit_test
