// The presence client on guest memory: its buffers, start and close, the front end's request
// words, the lists the profile client's callbacks fill, sign-in and account rules, the indexed
// reads, the session-location parser and single-file downloads. The profile client runs for real without an instance
// (its calls refuse), so each callback is handed the answer record the client would deliver.
#include <arpa/inet.h>
#include <algorithm>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/online/presence.h"
#include "game/netlib/entries.h"
#include "game/platform/heap_guard.h"
#include "game/session/online/entries.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"
#include "tests/netlayer/net_image_data.h"

namespace net_presence_unit_test {
namespace {
using namespace presence;
// The first two are guest code addresses at which SetUp registers doubles; the other three are
// scratch guest data. ANSWER and TEXT have 0x1000 bytes each before the next one starts, so a
// 2000-character message at TEXT cannot run into ENTRIES.
constexpr u32 NOTIFY = 0x08900400u, SEARCH_CB = 0x08900410u;
constexpr u32 ANSWER = 0x09300000u, TEXT = 0x09301000u, ENTRIES = 0x09302000u;

// The two arguments of each notify call, in call order. For a new request they are 0 and an index;
// for a message from a named stranger they are 2 and the message's time.
std::vector<std::pair<u32, u32>> g_notes;
struct Search {
    // The six array addresses arrive in a2, a3 and t0 to t3. They are kept as plain numbers: a
    // test may compare them with 0 but must not read through them after the callback.
    u32 user, n, arrays[6];
    u32 first_id, first_second_text;  // read while the arrays live
};
std::vector<Search> g_searches;
std::string g_converted;  // the last text the address conversion got

// Writes one 16-bit unit per character and then a zero unit, so the text takes 2 * (length + 1)
// bytes of guest memory.
void put_wide_text(u32 at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) wr16(at + 2 * (u32)i, s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
// Each unit is narrowed by a plain cast, which suits only the ASCII texts used here. The limit
// keeps a text with no terminator from being read on and on; a caller expecting a long text passes
// a higher one.
std::string wide_at(u32 at, u32 max = 64) {
    std::string s;
    for (u32 i = 0; i < max && rd16(at + 2 * i) != 0; ++i) s += (char)rd16(at + 2 * i);
    return s;
}

// Every test starts with a running client, no profile signed in, an empty note list and the notify
// double in place. Tests play the service by writing an answer record at ANSWER and calling the
// matching callback by hand.
class Presence : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        net_image_data_stand_in();
        use_real_heap();
        const char* imports[] = {"sceNetInetInetAddr", "sceRtcGetCurrentTick", "sceKernelGetThreadId", "sceKernelCreateSema",
                                 "sceKernelDeleteSema", "sceKernelWaitSema", "sceKernelSignalSema", "sceKernelDelayThread"};
        install_more_stubs("Presence", imports);
        // One fixed thread id and, below, a clock stuck at 1000000 make each run give the same
        // result. The tick is 64 bits wide and is written as two words, the low one first.
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), 1000000);
            wr32(c.a0() + 4, 0);
            c.v0() = 0;
        });
        // The text is recorded before it is converted, so a test can see exactly what the parser
        // cut out even when the conversion fails and returns 0xFFFFFFFF.
        hle_register_name("sceNetInetInetAddr", [](CpuContext& c) {
            std::string s;
            for (u32 i = 0; i < 64 && rd8(c.a0() + i) != 0; ++i) s += (char)rd8(c.a0() + i);
            g_converted = s;
            in_addr a{};
            c.v0() = inet_aton(s.c_str(), &a) != 0 ? a.s_addr : 0xFFFFFFFFu;
        });
        hle_resolve_stubs();
        // The formats, names and labels put from here on stand where the client reads its own
        // image data. They must be there before the client starts; the rejected names and the game
        // name are also what later tests match against.
        format_tables::put();
        format_tables::put_wide();
        put_string(entry::presence_narrow_format, "%s");
        put_string(entry::presence_wide_to_narrow_format, "%S");
        put_wide_text(entry::presence_narrow_to_wide_format, u"%S");
        put_wide_text(entry::presence_wide_format, u"%s");
        put_wide_text(image_data_stand_in(entry::console_text_format), u"%s");
        put_string(entry::presence_rejected_name_a, "Admin");
        put_string(entry::presence_rejected_name_b, "Guest");
        put_string(entry::location_marker_format, "<%s>");
        put_string(entry::online_game_name_text, "brassfall");
        wr16(entry::presence_empty_name, 0);
        g_notes.clear();
        g_searches.clear();
        // The lists are globals and outlive a test, so they are emptied above before a double can
        // add to them.
        register_double(NOTIFY, [](CpuContext& c, u32) { g_notes.push_back({c.a0(), c.a1()}); });
        register_double(SEARCH_CB, [](CpuContext& c, u32) {
            Search s{c.a0(), c.a1(), {c.a2(), c.a3(), c.t0(), c.t1(), c.t2(), c.t3()}, 0, 0};
            // With a count of 0 the arrays may have address 0, so the first elements are read only
            // when there is at least one result.
            if (c.a1() != 0) s.first_id = rd32(c.a2()), s.first_second_text = rd32(c.t0());
            g_searches.push_back(s);
        });
        // The order matters: the client works on buffers that must exist before it starts, and
        // TearDown goes the other way, closing it before the buffers are freed.
        entry::net_handle_word.set((u32)NO_PROFILE);
        gcall<entry::presence_buffers_alloc>(ctx);
        gcall<entry::presence_init>(ctx);
        gcall<entry::presence_notify_set>(ctx, NOTIFY);
    }
    void TearDown() override {
        // Some tests have closed the client already by now; a second close changes nothing, so
        // this needs no check.
        gcall<entry::presence_close>(ctx);
        gcall<entry::presence_buffers_free>(ctx);
        GuestFixture::TearDown();
    }
    // Neither this nor message_rec checks the index against the count, so a test can also form the
    // address of a slot past the end of the list.
    static u32 contact(u32 i) { return entry::contacts.get() + i * contact::size; }
    static u32 message_rec(u32 i) { return entry::messages.get() + i * message::size; }
    // A contact as a status answer leaves it.
    static void add_contact(u32 id, i32 status) {
        // The record is zeroed before its fields are set, so a name or address left by an earlier
        // contact cannot show through. The count goes up last and is not held against
        // CONTACTS_MAX; callers add only a few.
        const u32 n = entry::contact_count.get(), c = contact(n);
        guest_fill(c, 0, contact::size);
        set(c, contact::profile_id, id);
        set(c, contact::status, status);
        entry::contact_count.set(n + 1);
    }
    void request_from(u32 id, const std::string& text) {
        // A request answer has the profile id at +0 and its text inline from +8. A message answer,
        // below, has a time at +4 and at +8 the address of the text, not the text itself.
        wr32(ANSWER, id);
        put_string(ANSWER + 8, text);
        gcall<entry::presence_on_request>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    }
    void message_from(u32 id, u32 time, const std::string& text) {
        put_string(TEXT, text);
        wr32(ANSWER, id);
        wr32(ANSWER + 4, time);
        wr32(ANSWER + 8, TEXT);
        gcall<entry::presence_on_message>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    }
};

TEST_F(Presence, InitAndCloseRunOnceAndCloseKeepsTheRequests) {
    EXPECT_EQ(entry::presence_up.get(), 1u);
    EXPECT_EQ(gcall<entry::net_status_get>(ctx), 0u) << "before any sign-in: the cleared error";
    request_from(7, "hi");
    // The 9 is a mark: a start that ran its body again would put the cleared error back in its
    // place.
    entry::presence_error.set(9);
    gcall<entry::presence_init>(ctx);
    EXPECT_EQ(entry::presence_error.get(), 9u) << "a second start changes nothing";
    gcall<entry::presence_close>(ctx);
    EXPECT_EQ(entry::presence_up.get(), 0u);
    EXPECT_EQ(entry::request_count.get(), 1u);
    // The 3 is planted with no contacts behind it, after the real close, so any work done by the
    // second close on this count would show.
    entry::contact_count.set(3);
    gcall<entry::presence_close>(ctx);
    EXPECT_EQ(entry::contact_count.get(), 3u) << "closing a closed client changes nothing";
}

TEST_F(Presence, TheConsoleItemsComeAndGoWithTheClient) {
    const struct {
        u32 name;
        std::u16string text;
    } names[] = {{entry::presence_cvar_name, u"PName"},        {entry::presence_cvar_email, u"PMail"},
                 {entry::presence_cvar_password, u"PPass"},    {entry::presence_cmd_login_name, u"PLogin"},
                 {entry::presence_cmd_register_name, u"PReg"}, {entry::presence_cmd_suggest_name, u"PSuggest"},
                 {entry::presence_cmd_print_name, u"PPrint"},  {entry::presence_cmd_pick_name, u"PPick"},
                 {entry::presence_cvar_busy, u"PBusy"},        {entry::presence_cvar_logged_in, u"PIn"},
                 {entry::presence_cvar_error, u"PErr"},        {entry::presence_cvar_requests, u"PReq"}};
    // The texts must be in memory before the items are registered, because the console finds an
    // item by the text at its name address. All twelve differ, so no lookup can hit the wrong
    // item.
    for (const auto& n : names) put_wide_text(n.name, n.text);
    gcall<entry::presence_console_register>(ctx);
    gcall<entry::presence_console_register_again>(ctx);  // a second registration adds nothing
    const struct {
        u32 name, handler, kind;
    } commands[] = {{entry::presence_cmd_login_name, guest_entry_address(entry::cmd_login), 0},
                    {entry::presence_cmd_register_name, guest_entry_address(entry::cmd_register), 0},
                    {entry::presence_cmd_suggest_name, guest_entry_address(entry::cmd_suggest), 0},
                    {entry::presence_cmd_print_name, guest_entry_address(entry::cmd_suggestion_print), 3},
                    {entry::presence_cmd_pick_name, guest_entry_address(entry::cmd_suggestion_pick), 3}};
    // A command record begins with its kind and then its handler's guest address. The print and
    // pick commands have kind 3 and the other three kind 0.
    for (const auto& c : commands) {
        const u32 cmd = gcall<entry::console_find_command>(ctx, c.name);
        ASSERT_NE(cmd, 0u);
        EXPECT_EQ(rd32(cmd), c.kind);
        EXPECT_EQ(rd32(cmd + 4), c.handler);
    }
    for (const u32 v : {u32{entry::presence_cvar_name}, u32{entry::presence_cvar_email}, u32{entry::presence_cvar_password},
                        u32{entry::presence_cvar_busy}, u32{entry::presence_cvar_logged_in}, u32{entry::presence_cvar_error},
                        u32{entry::presence_cvar_requests}})
        EXPECT_NE(gcall<entry::console_find>(ctx, v), 0u) << std::hex << v;
    // Taken away: the account texts and the commands; the four status words stay readable.
    gcall<entry::presence_console_unregister>(ctx);
    for (const u32 v : {u32{entry::presence_cvar_name}, u32{entry::presence_cvar_email}, u32{entry::presence_cvar_password}})
        EXPECT_EQ(gcall<entry::console_find>(ctx, v), 0u) << std::hex << v;
    for (const auto& c : commands) EXPECT_EQ(gcall<entry::console_find_command>(ctx, c.name), 0u);
    EXPECT_NE(gcall<entry::console_find>(ctx, u32{entry::presence_cvar_busy}), 0u);
    // Registering once more after the removal does bring the items back, unlike the repeated
    // registration above, so the client must note the removal too.
    gcall<entry::presence_console_register>(ctx);
    EXPECT_NE(gcall<entry::console_find_command>(ctx, u32{entry::presence_cmd_login_name}), 0u) << "back again";
}

TEST_F(Presence, RequestsAreKeptOncePerProfileUpToEightAndEndAtALineBreak) {
    // The text is cut at the line break, so "a\nb" is kept as "a".
    request_from(7, "a\nb");
    EXPECT_EQ(wide_at(request::text.at(entry::requests.get())), "a");
    request_from(7, "again");
    EXPECT_EQ(entry::request_count.get(), 1u);
    // Profile 7 holds index 0, so ids 8 to 14 take indexes 1 to 7 and fill the list. Id 15 is the
    // ninth profile and finds no room, yet it still causes a note.
    for (u32 id = 8; id < 16; ++id) request_from(id, "x");
    EXPECT_EQ(entry::request_count.get(), REQUESTS_MAX);
    const std::vector<std::pair<u32, u32>> want = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 7}};
    EXPECT_EQ(g_notes, want) << "no note for the repeat; the ninth is dropped with index 7";
    EXPECT_EQ(gcall<entry::request_profile_id_get>(ctx, 1u), 8u);
    // Index 8 is one past the last request. The reads answer it with id 0 and the address of a
    // fixed empty text, not with whatever lies after the list.
    EXPECT_EQ(gcall<entry::request_profile_id_get>(ctx, 8u), 0u);
    EXPECT_EQ(gcall<entry::request_text_get>(ctx, 8u), u32{entry::presence_empty_request_text});
}

TEST_F(Presence, TheFrameStepCarriesOutRequestWordsOnce) {
    // With no requests, accept and refuse wait.
    entry::request_accept_word.set(0);
    // Both words hold an index, here 0, and -1 means nothing is asked. They stay at 0 through a
    // frame with an empty list and act on the first request that arrives.
    entry::request_refuse_word.set(0);
    gcall<entry::presence_update>(ctx);
    EXPECT_EQ(entry::request_accept_word.get(), 0);
    request_from(7, "a");
    request_from(8, "b");
    gcall<entry::presence_update>(ctx);
    // Both words named index 0. The accept takes out profile 7, which moves profile 8 to index 0;
    // had the refuse run as well, it would have removed a request it was not meant for. It is
    // cleared unused instead.
    EXPECT_EQ(entry::request_count.get(), 1u) << "only the accept ran";
    EXPECT_EQ(entry::request_accept_word.get(), -1);
    EXPECT_EQ(entry::request_refuse_word.get(), -1);
    EXPECT_EQ(gcall<entry::request_profile_id_get>(ctx, 0u), 8u);
    // Removal of contact 0 of three moves the last into the gap; an index past the end does nothing.
    for (u32 id : {1u, 2u, 3u}) add_contact(id, 1);
    entry::contact_remove_word.set(0);
    gcall<entry::presence_update>(ctx);
    EXPECT_EQ(entry::contact_count.get(), 2u);
    // The list 1, 2, 3 becomes 3, 2: the order of contacts changes on a removal, so an index held
    // from before may now name another contact.
    EXPECT_EQ(gcall<entry::contact_profile_id_get>(ctx, 0u), 3u);
    EXPECT_EQ(gcall<entry::contact_profile_id_get>(ctx, 1u), 2u);
    // Only indexes 0 and 1 exist now. The word still goes back to -1, so a bad index is not tried
    // again in each frame.
    entry::contact_remove_word.set(5);
    gcall<entry::presence_update>(ctx);
    EXPECT_EQ(entry::contact_count.get(), 2u);
    EXPECT_EQ(entry::contact_remove_word.get(), -1);
    // A player list the service refuses returns to 0 in the same frame.
    entry::player_list_request.set(1);
    gcall<entry::presence_update>(ctx);
    EXPECT_EQ(entry::player_list_request.get(), 0u);
}

TEST_F(Presence, MessagesReplaceTheOldestAndStrangersAreNotedOnceNamed) {
    add_contact(40, 1);
    put_wide_text(contact::name.at(contact(0)), u"Kim");
    // Four messages fill the list, with times 30, 10, 20 and 40 at indexes 0 to 3. The fifth, with
    // time 50, must replace the 10 at index 1, which shows that age goes by the time stamp and not
    // by position.
    const u32 times[] = {30, 10, 20, 40};
    for (u32 t : times) message_from(40, t, "hello");
    EXPECT_EQ(entry::message_count.get(), MESSAGES_MAX);
    EXPECT_EQ(wide_at(message::name.at(message_rec(0))), "Kim");
    // Drops the notes of the contact's own messages, so what is found later can only come from the
    // stranger.
    g_notes.clear();
    // Profile 77 is no contact, so its name has to be asked for. The 2000 characters are cut to
    // 1023, which with the terminator makes 1024 bytes.
    message_from(77, 50, std::string(2000, 'm'));
    EXPECT_EQ(get(message_rec(1), message::sender), 77u) << "the smallest time stamp went";
    EXPECT_EQ(get_string(message::text.at(message_rec(1))).size(), 1023u) << "the text ends inside its field";
    EXPECT_TRUE(g_notes.empty()) << "no note before the name arrives";
    // The name answer has the profile id at +4 and the name inline from +8. The message is found
    // by that id, and only then is the note sent, with the message's time 50.
    wr32(ANSWER + 4, 77);
    put_string(ANSWER + 8, "Lee");
    gcall<entry::presence_message_name_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    EXPECT_EQ(wide_at(message::name.at(message_rec(1))), "Lee");
    EXPECT_EQ(g_notes, (std::vector<std::pair<u32, u32>>{{2, 50}}));
}

TEST_F(Presence, TheLoadedHistoryKeepsSixteenAndReplacesTheOldest) {
    // A message that comes before the history is loaded goes to the message list alone and does
    // not count in the history.
    message_from(40, 5, "before the history loaded");
    EXPECT_EQ(entry::history_count.get(), 0u);
    entry::history_loaded.set(1);
    // The first sixteen leave times 1, 2, 100, 4 and so on up to 16. Time 17 then replaces the 1
    // at index 0 and time 18 the 2 at index 1, while the third message, stamped 100, stays at
    // index 2.
    for (u32 t = 1; t <= 18; ++t) message_from(40, t == 3 ? 100 : t, "m");
    EXPECT_EQ(entry::history_count.get(), HISTORY_MAX);
    const u32 h = entry::history.get();
    EXPECT_EQ(get(h, message::time), 17u) << "the two oldest went, the first of them first";
    EXPECT_EQ(get(h + message::size, message::time), 18u);
    EXPECT_EQ(get(h + 2 * message::size, message::time), 100u);
}

TEST_F(Presence, PlayerListsAndSearchesStayInBounds) {
    // A list answer has a result at +0, where 0 is success, a count at +4 and the address of the
    // entries at +8. It offers 60 entries for a list of 50, so the last ten must be dropped.
    wr32(ANSWER, 0);
    wr32(ANSWER + 4, 60);
    wr32(ANSWER + 8, ENTRIES);
    for (u32 i = 0; i < 60; ++i) {
        wr32(ENTRIES + i * profile_entry::size, 1000 + i);
        put_string(ENTRIES + i * profile_entry::size + 4, "p" + std::to_string(i));
    }
    // The real request is refused without an instance, so the busy bit is set by hand to show that
    // the callback clears it.
    entry::presence_busy.set(BUSY_PLAYER_LIST);
    gcall<entry::presence_player_list_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    EXPECT_EQ(entry::player_count.get(), CONTACTS_MAX);
    EXPECT_EQ(entry::presence_busy.get(), 0u);
    // Index 49 is the last one kept, with id 1000 + 49. The read past it gives -1, unlike the
    // request read, which gives 0.
    EXPECT_EQ(gcall<entry::player_profile_id_get>(ctx, 49u), 1049u);
    EXPECT_EQ(gcall<entry::player_profile_id_get>(ctx, 50u), (u32)-1);
    EXPECT_EQ(wide_at(contact::name.at(entry::players.get() + 49 * contact::size)), "p49");
    // Any result but 0 is a failure; 3 is used here, and the list is then marked as not good.
    wr32(ANSWER, 3);
    gcall<entry::presence_player_list_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    EXPECT_EQ(entry::player_list_ok.get(), 0u);

    EXPECT_EQ(gcall<entry::presence_find_profiles>(ctx, 0u, 0u, 0u, 0u, 0u, 0u), REFUSED) << "no search callback";
    gcall<entry::presence_set_search_callback>(ctx, SEARCH_CB);
    // The search answer has its entries' address at +12, not +8. The last count is chosen to
    // overflow: 2^30 elements of 4 bytes are 2^32 bytes, which is 0 in 32 bits. The callback is
    // still called for it, with no results, so whoever searches gets an end.
    for (u32 count : {0u, 2u, 1u << 30}) {
        wr32(ANSWER + 4, count);
        wr32(ANSWER + 12, ENTRIES);
        gcall<entry::presence_find_done>(ctx, entry::presence_handle.addr, ANSWER, 5u);
    }
    ASSERT_EQ(g_searches.size(), 3u);
    EXPECT_EQ(g_searches[0].n, 0u);
    EXPECT_EQ(g_searches[0].arrays[0], 0u);
    EXPECT_EQ(g_searches[1].n, 2u);
    EXPECT_EQ(g_searches[1].user, 5u);
    EXPECT_EQ(g_searches[1].first_id, 1000u);
    // The entry has a 4-byte id and then a 31-byte first text, so the second text begins at 4 + 31
    // = 35. The array holds an address inside the answer itself, not a copy.
    EXPECT_EQ(g_searches[1].first_second_text, ENTRIES + 35) << "the second text of the first entry";
    EXPECT_EQ(g_searches[2].n, 0u) << "a count no page holds sizes nothing";
    EXPECT_EQ(g_searches[2].arrays[5], 0u);
}

TEST_F(Presence, AccountRulesRefuseBeforeAnythingIsSent) {
    // INVALID goes with an error from the client's own rules. REFUSED with error 0 means that the
    // texts passed every rule and only the profile client, having no instance, turned the call
    // down.
    struct Case {
        std::u16string name, email, password;
        u32 send, result, error;
    };
    // The names fail in turn for having 2 characters, for having 21, for starting with a digit,
    // for starting with an at sign and for a space. In the e-mail pair, 2 + 49 characters use up
    // all 51 before the full stop, while with 2 + 47 the full stop is character 50 and counts.
    const Case cases[] = {
        {u"ab", u"a@b.c", u"pw", 1, INVALID, ERR_BAD_NAME},
        {u"abcdefghijklmnopqrstu", u"a@b.c", u"pw", 1, INVALID, ERR_BAD_NAME},
        {u"1abc", u"a@b.c", u"pw", 1, INVALID, ERR_BAD_NAME},
        {u"@abc", u"a@b.c", u"pw", 1, INVALID, ERR_BAD_NAME},
        {u"ab c", u"a@b.c", u"pw", 1, INVALID, ERR_BAD_NAME},
        {u"abc", u"a@bc", u"pw", 1, INVALID, ERR_EMAIL},
        // Only the first 51 characters of the e-mail text count: here the full stop lies beyond.
        {u"abc", u"a@" + std::u16string(49, u'b') + u".c", u"pw", 0, INVALID, ERR_EMAIL},
        {u"abc", u"a@" + std::u16string(47, u'b') + u".c", u"pw", 0, REFUSED, 0},
        {u"abc", u"a@b.c", u"", 1, INVALID, ERR_NO_PASSWORD},
        {u"abc", u"a@b.c", u"pw", 0, REFUSED, 0},
    };
    const u32 name = TEXT, email = TEXT + 0x100, password = TEXT + 0x200;
    for (const Case& c : cases) {
        // The error is cleared for each case, so a case that should leave 0 cannot inherit the
        // error of the one before.
        entry::presence_error.set(0);
        put_wide_text(name, c.name);
        put_wide_text(email, c.email);
        put_wide_text(password, c.password);
        EXPECT_EQ(gcall<entry::presence_register>(ctx, name, email, password, c.send), c.result) << wide_at(name);
        EXPECT_EQ(entry::presence_error.get(), c.error) << wide_at(name);
        // No path may leave the register bit set, or the client would stay busy with a request
        // that was not sent.
        EXPECT_EQ(entry::presence_busy.get() & BUSY_REGISTER, 0u);
    }
    EXPECT_EQ(get_string(entry::net_player_label_text), "abc");
    // Only the name is emptied; the e-mail and password still hold the last case's good texts, so
    // the error can come from the name alone.
    put_wide_text(name, u"");
    EXPECT_EQ(gcall<entry::presence_login>(ctx, name, email, password), INVALID);
    EXPECT_EQ(gcall<entry::net_status_get>(ctx), ERR_NO_NAME);
}

TEST_F(Presence, SignInSetsTheIdAndARejectedNameSignsOut) {
    // The id 11 differs from the 12 that signs in below, which is what makes the client drop the
    // waiting requests.
    entry::previous_profile_id.set(11);
    request_from(7, "a");
    wr32(ANSWER, 0);
    // A sign-in answer has its result at +0, the profile id at +4 and the address of the name at
    // +8.
    wr32(ANSWER + 4, 12);
    wr32(ANSWER + 8, TEXT);
    put_string(TEXT, "Kim");
    gcall<entry::presence_login_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    EXPECT_EQ(entry::net_handle_word.get(), 12u);
    EXPECT_EQ(entry::logged_in.get(), 1u);
    EXPECT_EQ(entry::net_conn_byte.get(), 1u);
    EXPECT_EQ(entry::attempt_finished.get(), 1u);
    EXPECT_EQ(entry::request_count.get(), 0u) << "another profile: the requests go";
    EXPECT_EQ(entry::previous_profile_id.get(), 12);

    // The return value tells whether there was a profile to sign out: 1 the first time and 0 when
    // it is repeated.
    EXPECT_EQ(gcall<entry::presence_logout>(ctx, 1u), 1u);
    EXPECT_EQ(entry::presence_error.get(), ERR_SIGNED_OUT);
    EXPECT_EQ(gcall<entry::presence_logout>(ctx, 1u), 0u) << "not signed in";

    // The answer record still points at TEXT, so rewriting the text is enough. The service reports
    // success again, but the name equals one of the two rejected names from SetUp, and the client
    // signs out by itself.
    put_string(TEXT, "Guest");
    gcall<entry::presence_login_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    EXPECT_EQ(entry::presence_error.get(), ERR_NAME_REJECTED);
    EXPECT_EQ(entry::net_handle_word.get(), (u32)NO_PROFILE);
    EXPECT_EQ(entry::name_accepted.get(), 0u);
}

TEST_F(Presence, SuggestionsKeepTenAndTheCommandsPickThem) {
    // The answer holds the address of a list of text addresses. Twelve texts at 16 bytes each end
    // at TEXT + 0xC0, well before the list at TEXT + 0x400.
    const u32 list = TEXT + 0x400;
    for (u32 i = 0; i < 12; ++i) {
        put_string(TEXT + 16 * i, "s" + std::to_string(i));
        wr32(list + 4 * i, TEXT + 16 * i);
    }
    wr32(ANSWER, 0);
    wr32(ANSWER + 4, 12);
    wr32(ANSWER + 8, list);
    // The bit set by hand makes the next request return BUSY, and the answer then clears it. Of
    // the twelve names, the first ten are kept.
    entry::presence_busy.set(BUSY_SUGGEST);
    EXPECT_EQ(gcall<entry::presence_suggest_names>(ctx, TEXT), BUSY);
    gcall<entry::presence_suggest_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    EXPECT_EQ(entry::suggestion_count.get(), SUGGESTIONS_MAX);
    EXPECT_EQ(entry::presence_busy.get(), 0u);
    // The first argument is the index and the second a flag. Index 9 is the last kept name; 10
    // returns 0 and leaves the console name as it was.
    EXPECT_EQ(gcall<entry::cmd_suggestion_pick>(ctx, 9u, 0u, 0u), 1u);
    EXPECT_EQ(wide_at(entry::console_name.get()), "s9");
    EXPECT_EQ(gcall<entry::cmd_suggestion_pick>(ctx, 10u, 0u, 0u), 0u);
    EXPECT_EQ(wide_at(entry::console_name.get()), "s9");
    // With the flag set the command returns 1 without using the index, even though 10 is out of
    // range.
    EXPECT_EQ(gcall<entry::cmd_suggestion_pick>(ctx, 10u, 1u, 0u), 1u) << "a flag only asks";
}

// The account texts at their longest (31, 51 and 31 characters) come back whole and nothing is
// written past the end of their buffers: the setters and a picked suggestion leave marked bytes
// just after each buffer (in the slack of its heap block, which the heap hands out with it) as
// they were. Longer texts are cut to the same lengths.
TEST_F(Presence, FullLengthAccountTextsStayInsideTheirBuffers) {
    constexpr u32 GUARD = 4;
    constexpr u8 MARK = 0xA5;
    struct Buffer {
        u32 at, chars;
    };
    const Buffer buffers[] = {{entry::console_name.get(), CONSOLE_NAME_CHARS},
                              {entry::console_email.get(), CONSOLE_EMAIL_CHARS},
                              {entry::console_password.get(), CONSOLE_PASSWORD_CHARS}};
    // With the heap's guards on, the blocks carry no slack and the guards themselves catch a write
    // past their end (at the latest when the test ends): the marks are then left out.
    const bool marks = !heap_guard_active();
    for (const Buffer& b : buffers) {
        if (!marks) break;
        // A block handed out is its chunk + 8; its room runs to the chunk's end + 4.
        const u32 usable = (rd32(b.at - 4) & ~3u) - 4;
        // This checks the test's own footing: if the slack were too small, the marks would
        // overwrite the next block's header and damage the heap.
        ASSERT_GE(usable, console_text_bytes(b.chars) + GUARD) << "the marks lie inside the block's own slack";
        guest_fill(b.at + console_text_bytes(b.chars), MARK, GUARD);
    }
    // Reads the marks back after a step and names the step, so a failure tells which writer went
    // past which buffer. Without marks it does nothing.
    const auto marks_kept = [&](const char* step) {
        if (!marks) return;
        for (const Buffer& b : buffers) {
            for (u32 i = 0; i < GUARD; ++i) {
                EXPECT_EQ(rd8(b.at + console_text_bytes(b.chars) + i), MARK) << step << ": byte " << i << " after a buffer of "
                                                                               << b.chars << " characters";
            }
        }
    };
    const u32 name = TEXT, email = TEXT + 0x100, password = TEXT + 0x200;
    // With 0 extra characters each text fits exactly, the case where a terminator could land one
    // unit too far. With 9 more, the texts have 40, 60 and 40 characters and must come back as 31,
    // 51 and 31.
    for (const u32 extra : {0u, 9u}) {
        put_wide_text(name, std::u16string(31 + extra, u'n'));
        put_wide_text(email, std::u16string(51 + extra, u'e'));
        put_wide_text(password, std::u16string(31 + extra, u'p'));
        gcall<entry::console_texts_set>(ctx, name, email, password);
        // The read limit of 128 lies above the longest input of 60, so a text that was not cut
        // would be seen in full and fail.
        EXPECT_EQ(wide_at(entry::console_name.get(), 128), std::string(31, 'n')) << extra;
        EXPECT_EQ(wide_at(entry::console_email.get(), 128), std::string(51, 'e')) << extra;
        EXPECT_EQ(wide_at(entry::console_password.get(), 128), std::string(31, 'p')) << extra;
        marks_kept("the account texts");
    }
    // A suggestion fills its own 31 units; picking it keeps the name within its buffer as well.
    const u32 list = TEXT + 0x400, suggested = TEXT + 0x300;
    // The 40 characters are cut twice over: the suggestion keeps 30 and a terminator in its 31
    // units, so the picked name is one character shorter than the console name buffer would allow.
    put_string(suggested, std::string(40, 's'));
    wr32(list, suggested);
    wr32(ANSWER, 0);
    wr32(ANSWER + 4, 1);
    wr32(ANSWER + 8, list);
    entry::presence_busy.set(BUSY_SUGGEST);
    EXPECT_EQ(gcall<entry::presence_suggest_names>(ctx, TEXT), BUSY);
    gcall<entry::presence_suggest_done>(ctx, entry::presence_handle.addr, ANSWER, 0u);
    ASSERT_EQ(entry::suggestion_count.get(), 1u);
    EXPECT_EQ(gcall<entry::cmd_suggestion_pick>(ctx, 0u, 0u, 0u), 1u);
    EXPECT_EQ(wide_at(entry::console_name.get(), 128), std::string(NAME_UNITS - 1, 's'));
    marks_kept("the picked suggestion");
}

TEST_F(Presence, ContactStatusReadsGiveTheSessionOnlyInAGame) {
    add_contact(5, 3);
    set(contact(0), contact::address, 0x01020304u);
    set(contact(0), contact::port, u16{3658});
    set(contact(0), contact::previous_status, 2);
    add_contact(6, -1);
    const u32 out = TEXT;
    struct Case {
        u32 index;
        i32 status;
        u32 address;
        u16 port;
        bool text;
    };
    // Contact 0 gives its session only with status 2; with 3 the address and port are written as 0
    // although the record has both. Contact 6, with status -1, also gets zeros. Index 2 is past
    // the end and returns -1 without writing anything.
    const Case cases[] = {{0, 3, 0, 0, true}, {0, 2, 0x01020304u, 3658, true}, {1, -1, 0, 0, false}, {2, -1, 0xAAAAAAAAu, 0xAAAA, false}};
    for (const Case& c : cases) {
        if (c.index == 0) set(contact(0), contact::status, c.status);
        // Filling the outputs first makes a written 0 and an output left alone look different: the
        // latter reads back as 0xAAAAAAAA or 0xAAAA.
        guest_fill(out, 0xAA, 16);
        EXPECT_EQ((i32)gcall<entry::contact_status_get>(ctx, c.index, out, out + 4, out + 8, out + 12), c.status) << c.index;
        EXPECT_EQ(rd32(out), c.address) << c.index << " " << c.status;
        EXPECT_EQ(rd16(out + 4), c.port);
        EXPECT_EQ(rd32(out + 12) == contact::status_text.at(contact(c.index)), c.text);
    }
    // A read past the end gives the address of the fixed empty name, so a caller can show it
    // without a check.
    EXPECT_EQ(gcall<entry::contact_name_get>(ctx, 2u), u32{entry::presence_empty_name});
    EXPECT_EQ(gcall<entry::presence_contact_index>(ctx, 6u), 1u);
    EXPECT_EQ(gcall<entry::presence_contact_index>(ctx, 9u), NOT_A_CONTACT);
}

TEST_F(Presence, LocationTextsGiveTheSessionAddressAndPort) {
    struct Case {
        std::string text;
        std::string address;  // what the conversion gets; empty: not called, 0
        u32 port;
    };
    // In the address column "-" stands for no conversion at all and gives address 0. An empty text
    // is different: the conversion is called with it and fails, which gives 0xFFFFFFFF. The
    // address is cut at 31 characters, a colon before the marker does not count, and the port
    // keeps its low 16 bits: 70000 - 65536 = 4464.
    const Case cases[] = {
        {"x<brassfall>192.0.2.20:3658", "192.0.2.20", 3658},
        {"<brassfall>:3658", "", 3658},
        {"<brassfall>" + std::string(40, '1') + ":5", std::string(31, '1'), 5},
        {"1.2.3.4:9 <brassfall>1.2.3.4", "-", 0},
        {"<brassfall>10.0.0.1:70000", "10.0.0.1", 4464},
        {"nothing", "-", 0},
    };
    const u32 out = TEXT + 0x400;
    for (const Case& c : cases) {
        put_string(TEXT, c.text);
        // The double overwrites this, so finding "-" afterwards proves that the conversion was not
        // called.
        g_converted = "-";
        gcall<entry::session_location_parse>(ctx, TEXT, out, out + 4);
        in_addr a{};
        // The expected value comes from the same conversion as in the double, so it has the same
        // byte order and the same answer for a text that is no address.
        const u32 want = c.address == "-" ? 0u : inet_aton(c.address.c_str(), &a) != 0 ? a.s_addr : 0xFFFFFFFFu;
        EXPECT_EQ(g_converted, c.address) << c.text;
        EXPECT_EQ(rd32(out), want) << c.text;
        EXPECT_EQ(rd16(out + 4), c.port) << c.text;
    }
    // A 256-byte text without a terminator: the search stops at its end.
    guest_fill(TEXT, 'z', 256);
    // A complete location begins right after the 256 bytes. A search that read on would find its
    // marker and return an address and port 1.
    put_string(TEXT + 256, "<brassfall>1.2.3.4:1");
    gcall<entry::session_location_parse>(ctx, TEXT, out, out + 4);
    EXPECT_EQ(rd32(out), 0u);
    EXPECT_EQ(rd16(out + 4), 0u);
}
TEST_F(Presence, DownloadsRunOneAtATimeAndKeepTheirBytesUntilReleased) {
    // The download frees finished buffers through these hooks, so they must be set before the
    // first allocation. Buffers handed to it below come from the same hook for that reason.
    gcall<entry::net_set_mem_hooks>(ctx, guest_entry_address(entry::net_default_alloc), guest_entry_address(entry::net_default_free),
                                    guest_entry_address(entry::net_default_realloc),
                                    guest_entry_address(entry::net_default_alloc_aligned));
    // The three values are read from image data, so the test puts them there: -1 for an unknown
    // total, -2 for a total of 0 and 1 for a finished download.
    entry::download_progress_unknown.set(-1.0f);
    entry::download_progress_empty.set(-2.0f);
    entry::download_progress_done.set(1.0f);
    gcall<entry::download_init>(ctx);
    EXPECT_EQ(entry::download_ready.get(), 1u);
    // An earlier failure, then a start: not failed while it runs; a second start changes nothing.
    EXPECT_EQ(gcall<entry::download_start>(ctx, 0u), 0u) << "no URL: refused";
    EXPECT_EQ(entry::download_result.get(), 1u);
    EXPECT_EQ(gcall<entry::download_failed>(ctx), 1u);
    // Names under .invalid are reserved and do not resolve, so no real server can answer.
    put_string(TEXT, "http://example.invalid/file");
    EXPECT_EQ(gcall<entry::download_start>(ctx, TEXT), 1u);
    // The id is kept to show that the refused second start leaves the running request in place.
    const u32 id = entry::download_request.get();
    EXPECT_EQ(gcall<entry::download_failed>(ctx), 0u);
    EXPECT_EQ(gcall<entry::download_start>(ctx, TEXT), 0u);
    EXPECT_EQ(entry::download_request.get(), id);
    struct Case {
        u32 received;
        i32 total;
        float progress;
    };
    // The last two arguments are the bytes received and the total. A total of -1 or 0 cannot be
    // divided by and selects a fixed value; 5 of 20 gives 0.25.
    for (const Case& c : {Case{5, -1, -1.0f}, Case{5, 0, -2.0f}, Case{5, 20, 0.25f}}) {
        gcall<entry::download_progress_cb>(ctx, 0u, 0u, 0u, 0u, c.received, (u32)c.total);
        EXPECT_EQ(entry::download_progress.get(), c.progress) << c.total;
    }
    const u32 buffer = gcall<entry::net_alloc_through_hook>(ctx, 32u);
    // The arguments are the request, a result of 0 for success, the buffer and its size. From here
    // on the download owns the buffer and has to free it.
    EXPECT_EQ(gcall<entry::download_done_cb>(ctx, id, 0u, buffer, 32u), 0u);
    EXPECT_EQ(gcall<entry::download_idle>(ctx), 1u);
    EXPECT_EQ(gcall<entry::download_failed>(ctx), 0u);
    EXPECT_EQ(gcall<entry::download_data_get>(ctx), buffer);
    EXPECT_EQ(gcall<entry::download_size_get>(ctx), 32u);
    EXPECT_EQ(entry::download_progress.get(), 1.0f);
    // A second download ends while the first one's bytes are still held: those are freed.
    const auto live = [](u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    };
    // Without this check, the later one that the block is gone would also pass if the heap had not
    // listed it at all.
    ASSERT_TRUE(live(buffer));
    ASSERT_EQ(gcall<entry::download_start>(ctx, TEXT), 1u);
    // This is allocated while the first buffer is still held, so the two addresses differ and the
    // first can be told apart once it is freed.
    const u32 second = gcall<entry::net_alloc_through_hook>(ctx, 16u);
    gcall<entry::download_done_cb>(ctx, entry::download_request.get(), 0u, second, 16u);
    EXPECT_FALSE(live(buffer)) << "the first download's bytes are not lost";
    EXPECT_EQ(gcall<entry::download_data_get>(ctx), second);
    EXPECT_EQ(gcall<entry::download_size_get>(ctx), 16u);
    gcall<entry::download_release>(ctx);
    EXPECT_FALSE(live(second));
    // The first release clears the address and size, so a repeated one finds nothing to free.
    gcall<entry::download_release>(ctx);
    EXPECT_EQ(entry::download_data.get(), 0u);
    EXPECT_EQ(entry::download_size.get(), 0u);
    // A cancel records 15.
    gcall<entry::http_cancel>(ctx, id);
    ASSERT_EQ(gcall<entry::download_start>(ctx, TEXT), 1u);
    gcall<entry::download_cancel>(ctx);
    // A cancel counts as a failure, just as the refused start did with its result of 1.
    EXPECT_EQ(entry::download_result.get(), 15u);
    EXPECT_EQ(gcall<entry::download_failed>(ctx), 1u);
    // Giving up the reference shuts the download part down, and another download_init would be
    // needed before further use.
    gcall<entry::online_release_download_ref>(ctx);
    EXPECT_EQ(entry::download_ready.get(), 0u);
}
}  // namespace
}  // namespace net_presence_unit_test
