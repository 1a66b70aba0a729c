// Date and time on guest memory: calendar arithmetic against the host's calendar, ordering and
// distance of dates, parsing of "<month> <day> <year>" texts (with stray format directives in
// them) and the UTF-16 date texts chosen through the image's jump table.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/date_image.h"
#include "tests/engine/format_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/image_table.h"

namespace engine_date_time_unit_test {

namespace {
namespace dt = date_time;
// Fixed guest addresses for the tests' own data. A and B are the two date records that comparisons
// need, 16 bytes apart. The text areas lie 0x1000 bytes from each other, so a long test text in
// one does not run into the next.
constexpr u32 A = 0x08A00000u;
constexpr u32 B = 0x08A00010u;
constexpr u32 TEXT = 0x08A01000u;
constexpr u32 NAMES = 0x08A02000u;
constexpr u32 WEEKDAYS = 0x08A03000u;

// Month and day go in counted from zero: 5 March 2008 is (2008, 2, 4). Nothing is range-checked;
// the casts just keep the low 16 or 8 bits, which lets a test store a month such as 40. Arguments
// left out give midnight and weekday 0.
void put_date(u32 rec, u32 year, u32 month0, u32 day0, u32 h = 0, u32 m = 0, u32 s = 0, u32 wd = 0) {
    set(rec, dt::year, (u16)year);
    set(rec, dt::month0, (u8)month0);
    set(rec, dt::day0, (u8)day0);
    set(rec, dt::weekday, (u8)wd);
    set(rec, dt::hour, (u8)h);
    set(rec, dt::minute, (u8)m);
    set(rec, dt::second, (u8)s);
}

// Days from 1 January 1970 and the weekday by the host's calendar.
i32 host_days(int y, unsigned m1, unsigned d1) {
    using namespace std::chrono;
    // Month and day count from one here, unlike put_date, so callers mixing the two must shift by
    // one. Dates before 1970 come out negative.
    return (i32)sys_days(year_month_day(year(y), month(m1), day(d1))).time_since_epoch().count();
}
u32 host_weekday(int y, unsigned m1, unsigned d1) {
    using namespace std::chrono;
    // c_encoding counts from Sunday as 0 to Saturday as 6.
    return weekday(sys_days(year_month_day(year(y), month(m1), day(d1)))).c_encoding();
}

// The image's table of weekday names, each name a text of the test's at WEEKDAYS + 16 * day.
void weekday_names_put() {
    // Only the seven pointers are written here; the texts must be put separately, each at most 15
    // characters plus its terminator to stay within its 16 bytes.
    for (u32 i = 0; i < 7; ++i) wr32(entry::date_table7_b + 4 * i, WEEKDAYS + 16 * i);
}

class DateTimeTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        put_date_parser_image(NAMES);
    }
    // Overwrites record A, time and weekday included. The result is unsigned, so a day before 1970
    // has to be cast to i32 before it is compared.
    u32 days(u32 y, u32 m0, u32 d0) {
        put_date(A, y, m0, d0);
        return gcall<entry::datetime_day_number>(ctx, A);
    }
    void put_w(u32 addr, const std::u16string& s) {
        for (size_t i = 0; i < s.size(); ++i) wr16(addr + 2 * (u32)i, s[i]);
        wr16(addr + 2 * (u32)s.size(), 0);
    }
    std::u16string get_w(u32 addr) {
        std::u16string s;
        // The limit of 256 units ends the loop even when a text has lost its terminator.
        for (u32 i = 0; i < 256 && rd16(addr + 2 * i) != 0; ++i) s.push_back((char16_t)rd16(addr + 2 * i));
        return s;
    }
};

TEST_F(DateTimeTest, LeapYears) {
    struct Case {
        u32 year, leap;
    };
    // 1900 and 2100 are divisible by 100 but not by 400, so they are common years; 2000 and 2400
    // are divisible by 400 and stay leap years.
    for (const Case& c : {Case{2000, 1}, Case{1900, 0}, Case{2004, 1}, Case{2005, 0}, Case{2100, 0}, Case{2400, 1}})
        EXPECT_EQ(gcall<entry::datetime_is_leap_year>(ctx, c.year), c.leap) << c.year;
    EXPECT_EQ(gcall<entry::datetime_is_leap_year>(ctx, 0x10000u + 2004u), 1u) << "only the low 16 bits count";
    // The count includes the year asked for: 2000/4 - 2000/100 + 2000/400 = 500 - 20 + 5 = 485.
    // For 1972 it is 493 - 19 + 4 = 478.
    EXPECT_EQ(gcall<entry::datetime_leap_days_through>(ctx, 2000u), 485u);
    EXPECT_EQ(gcall<entry::datetime_leap_days_through>(ctx, 1972u), 478u);

    struct Around {
        u32 y, m0, d0, next, prev;
    };
    // The turning point is the end of 29 February. On that day in 2004 the next leap year is still
    // 2004 and the previous one 2000; on 1 March they become 2008 and 2004. From 1900, a common
    // year, the neighbours are 1904 and 1896.
    const Around around[] = {
        {2004, 1, 28, 2004, 2000}, {2004, 2, 0, 2008, 2004}, {2004, 0, 0, 2004, 2000},
        {2004, 1, 27, 2004, 2000}, {2005, 6, 1, 2008, 2004}, {1900, 5, 0, 1904, 1896},
    };
    for (const Around& a : around) {
        put_date(A, a.y, a.m0, a.d0);
        EXPECT_EQ(gcall<entry::datetime_next_leap_year>(ctx, A), a.next) << a.y << "/" << a.m0 << "/" << a.d0;
        EXPECT_EQ(gcall<entry::datetime_prev_leap_year>(ctx, A), a.prev) << a.y << "/" << a.m0 << "/" << a.d0;
    }
}

TEST_F(DateTimeTest, DayNumbersAndWeekdaysFollowTheHostCalendar) {
    EXPECT_EQ(days(1970, 0, 0), 0u);
    EXPECT_EQ(days(1971, 0, 0), 365u);
    // 1 March 1972 comes after two common years, a January and a leap February: 365 + 365 + 31 +
    // 29 = 790.
    EXPECT_EQ(days(1972, 2, 0), 790u);
    EXPECT_EQ((i32)days(1968, 0, 0), -731);
    // Every 13th day from 1900 to 2100.
    using namespace std::chrono;
    // 13 and 7 share no factor, so the steps pass through all weekdays as well as varying the day
    // of the month.
    for (sys_days d = sys_days(year(1900) / 1 / 1); d < sys_days(year(2100) / 12 / 31); d += std::chrono::days{13}) {
        const year_month_day ymd(d);
        const int y = (int)ymd.year();
        const unsigned m = (unsigned)ymd.month(), dd = (unsigned)ymd.day();
        put_date(A, (u32)y, m - 1, dd - 1);
        ASSERT_EQ((i32)gcall<entry::datetime_day_number>(ctx, A), host_days(y, m, dd)) << y << "-" << m << "-" << dd;
        ASSERT_EQ(gcall<entry::datetime_weekday>(ctx, A), host_weekday(y, m, dd)) << y << "-" << m << "-" << dd;
    }
    // Day of the year with and without the leap table.
    put_date(A, 2004, 2, 0);
    // The count starts at zero: 31 + 29 days precede 1 March 2004. The last argument allows the
    // leap table, and 2005 below gives 59 even with it set.
    EXPECT_EQ(gcall<entry::datetime_day_of_year>(ctx, A, 1u), 60u);
    EXPECT_EQ(gcall<entry::datetime_day_of_year>(ctx, A, 0u), 59u);
    put_date(A, 2005, 2, 0);
    EXPECT_EQ(gcall<entry::datetime_day_of_year>(ctx, A, 1u), 59u);
    put_date(A, 2005, 40, 3);
    // 334 days precede December in a common year, and the zero-based day 3 is added to them.
    EXPECT_EQ(gcall<entry::datetime_day_of_year>(ctx, A, 0u), 334u + 3u) << "a month past December counts as December";
}

TEST_F(DateTimeTest, OrderingAndDaysBetween) {
    struct Case {
        u32 ay, am, ad, ah;
        u32 by, bm, bd, bh;
        u32 later, between;
    };
    // The distance is zero unless A is later, never negative: 28 February to 1 March 2004 gives 2
    // one way and 0 the other. It counts whole calendar days, so an hour's difference on one day
    // makes A later with a distance of 0.
    const Case cases[] = {
        {2004, 2, 0, 0, 2004, 1, 27, 0, 1, 2},
        {2005, 0, 0, 0, 2004, 11, 30, 0, 1, 1},
        {2004, 1, 27, 0, 2004, 2, 0, 0, 0, 0},
        {2004, 5, 5, 10, 2004, 5, 5, 9, 1, 0},
        {2004, 5, 5, 9, 2004, 5, 5, 10, 0, 0},
        {2010, 6, 15, 0, 1999, 1, 3, 0, 1, (u32)(host_days(2010, 7, 16) - host_days(1999, 2, 4))},
    };
    for (const Case& c : cases) {
        put_date(A, c.ay, c.am, c.ad, c.ah);
        put_date(B, c.by, c.bm, c.bd, c.bh);
        EXPECT_EQ(gcall<entry::datetime_is_later>(ctx, A, B), c.later) << c.ay << "/" << c.am << "/" << c.ad;
        EXPECT_EQ(gcall<entry::datetime_days_between>(ctx, A, B), c.between) << c.ay << "/" << c.am << "/" << c.ad;
    }
    // The weekday byte plays no part in the order.
    put_date(A, 2004, 3, 3, 1, 2, 3, 5);
    put_date(B, 2004, 3, 3, 1, 2, 3, 6);
    // Neither record being later than the other is how equality shows.
    EXPECT_EQ(gcall<entry::datetime_is_later>(ctx, A, B), 0u);
    EXPECT_EQ(gcall<entry::datetime_is_later>(ctx, B, A), 0u);
    put_date(B, 2004, 3, 3, 1, 2, 4);
    EXPECT_EQ(gcall<entry::datetime_is_later>(ctx, B, A), 1u) << "seconds count";
}

TEST_F(DateTimeTest, MinutesSince1970IgnoreTheSeconds) {
    put_date(A, 2008, 4, 9, 13, 45, 59);
    // Minutes are built in 64 bits and compared as the low 32. The 59 seconds are dropped, not
    // rounded up: 14009 days, 13 hours and 45 minutes make 20173785.
    const i64 want = ((i64)host_days(2008, 5, 10) * 24 + 13) * 60 + 45;
    EXPECT_EQ(gcall<entry::datetime_to_minutes>(ctx, A), (u32)want);
}

TEST_F(DateTimeTest, LocalTimeNowHandsOutTheClockRecord) {
    // The system's local time answers 3 February 2009, 14:25:36.
    std::vector<StubEntry> rows;
    // The rows already present are copied first, so the table installed below keeps them beside
    // the added clock import.
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    add_stub(rows, "sceRtc", "sceRtcGetCurrentClockLocalTime");
    install_stubs(rows);
    hle_register_name("sceRtcGetCurrentClockLocalTime", [](CpuContext& c) {
        // The system's month and day count from one, so the record is expected to hold 1 and 2 for
        // them.
        const u16 f[6] = {2009, 2, 3, 14, 25, 36};
        for (u32 i = 0; i < 6; ++i) wr16(c.a0() + 2 * i, f[i]);
        wr32(c.a0() + 12, 0);
        c.v0() = 0;
    });
    hle_resolve_stubs();
    // Every field differs from the clock's answer, so one left unwritten would fail its check.
    put_date(entry::clock_date_time, 1999, 9, 9, 9, 9, 9);  // a stale record
    EXPECT_EQ(gcall<entry::local_time_now>(ctx), entry::clock_date_time);
    EXPECT_EQ(get(entry::clock_date_time, dt::year), 2009);
    EXPECT_EQ(get(entry::clock_date_time, dt::month0), 1);
    EXPECT_EQ(get(entry::clock_date_time, dt::day0), 2);
    EXPECT_EQ(get(entry::clock_date_time, dt::hour), 14);
    EXPECT_EQ(get(entry::clock_date_time, dt::minute), 25);
    EXPECT_EQ(get(entry::clock_date_time, dt::second), 36);
}

TEST_F(DateTimeTest, ParseMonthDayYear) {
    struct Case {
        const char* text;
        u32 result;
        u32 month0, day, year;  // the record afterwards (defaults: 0, 0, 2008)
    };
    // Spaces, commas and slashes all separate, month names ignore case, and numbers may be
    // hexadecimal: 0x7D5 is 2005. Missing parts keep their defaults and still succeed. A failure
    // keeps what was stored before it: "June x 2000" returns 0 with the month already set to 5.
    // The day is expected as the number written, the month counted from zero.
    const Case cases[] = {
        {"January 15 2008", 1, 0, 15, 2008},
        {"march,3,0x7D5", 1, 2, 3, 2005},
        {"December/31", 1, 11, 31, 2008},
        {"May", 1, 4, 0, 2008},
        {"", 1, 0, 0, 2008},
        {" , ", 1, 0, 0, 2008},
        {"Smarch 1 2000", 0, 0, 0, 2008},
        {"June 1 2000 extra", 0, 5, 1, 2000},
        {"June x 2000", 0, 5, 0, 2008},
        {"July 4 %d", 1, 6, 4, 0},        // the directive reads a zero word, not the stack
        {"July %s 1999", 0, 6, 0, 2008},  // "(null)" is no day
        {"August %n%n 9 2001", 1, 7, 9, 2001},
    };
    // Words that a stray directive would find if it read the stack below the parser.
    for (u32 a = TEST_STACK_TOP - 0x1000; a < TEST_STACK_TOP; a += 4) put_word(a, 0x41414141u);
    for (const Case& c : cases) {
        put_string(TEXT, c.text);
        // Reset for each case, so leftovers of the previous text cannot pass for defaults.
        put_date(A, 2008, 0, 0);
        EXPECT_EQ(gcall<entry::datetime_parse>(ctx, TEXT, A), c.result) << c.text;
        EXPECT_EQ(get(A, dt::month0), c.month0) << c.text;
        EXPECT_EQ(get(A, dt::day0), c.day) << c.text;
        EXPECT_EQ(get(A, dt::year), c.year) << c.text;
    }
    // More directives than any date holds: refused without formatting.
    put_string(TEXT, "May " + std::string(200, '%'));
    EXPECT_EQ(gcall<entry::datetime_parse>(ctx, TEXT, A), 0u);
}

TEST_F(DateTimeTest, FormatStylesThroughTheJumpTable) {
    weekday_names_put();
    const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (u32 i = 0; i < 7; ++i) put_string(WEEKDAYS + 16 * i, days[i]);
    put_w(entry::date_format_short, u"%d/%d/%02d");
    put_w(entry::date_format_long, u"%d.%d.%d");
    put_w(entry::date_format_iso, u"%d-%02d-%02d");
    put_w(entry::date_format_short_weekday, u"%S %d/%d/%02d");
    put_w(entry::date_format_long_weekday, u"%S %d.%d.%d");
    put_w(entry::date_format_iso_weekday, u"%S %d-%02d-%02d");
    // The formatter's tables: d goes to an integer handler, S and the rest to the general one.
    format_tables::put_wide();

    using L = datetime_format_label;
    struct Case {
        L block;
        const char16_t* want;
    };
    // Day 5, month 3 and year 08 are all different, so each text reveals its field order. The
    // first six blocks cover three short orders, two long ones and the year-first form; the other
    // six repeat them with a weekday.
    const Case cases[] = {
        {L::at_08855F88, u"5/3/08"},       {L::at_08856010, u"3/5/08"},       {L::at_08856038, u"8/3/05"},
        {L::at_08855FE8, u"5.3.2008"},     {L::at_0885602C, u"3.5.2008"},     {L::at_0885607C, u"2008-03-05"},
        {L::at_088560CC, u"Wed 5/3/08"},   {L::at_08856168, u"Wed 3/5/08"},   {L::at_088561B0, u"Wed 8/3/05"},
        {L::at_08856130, u"Wed 5.3.2008"}, {L::at_08856194, u"Wed 3.5.2008"}, {L::at_08856204, u"Wed 2008-03-05"},
    };
    // The weekday byte stays 0, which would name Sunday; expecting "Wed" shows that the name is
    // worked out from the date.
    put_date(A, 2008, 2, 4);  // Wednesday 5 March 2008
    for (const Case& c : cases) {
        // All six entries lead to the block under test, so the fixed style 3 reaches it.
        for (u32 style = 0; style < 6; ++style) image_table_put(entry::datetime_format_table + 4 * style, {(u32)c.block});
        EXPECT_EQ(gcall<entry::datetime_format>(ctx, A, 3u), entry::datetime_text);
        EXPECT_EQ(get_w(entry::datetime_text), c.want);
    }
    put_w(entry::datetime_text, u"kept");
    // Styles 0 to 5 have table entries. Style 6 still returns the text buffer's address but leaves
    // its contents alone.
    EXPECT_EQ(gcall<entry::datetime_format>(ctx, A, 6u), entry::datetime_text);
    EXPECT_EQ(get_w(entry::datetime_text), u"kept");
    // A table word that is none of the blocks is fatal.
    image_table_put(entry::datetime_format_table, {entry::datetime_format});
    // Only entry 0 was replaced, with an address that is no block, so style 0 must be the one
    // requested.
    EXPECT_THROW(gcall<entry::datetime_format>(ctx, A, 0u), FatalError);
}
}  // namespace

}  // namespace engine_date_time_unit_test
