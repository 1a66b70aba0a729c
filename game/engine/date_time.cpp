// Calendar dates in the game's 8-byte record: the local time, Gregorian leap years, day of the
// year, days since 1 January 1970, weekdays, ordering and distance of two dates, minutes since
// 1970, parsing "<month name> <day> <year>" and the UTF-16 date texts.
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libc/entries.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace dt = date_time;

constexpr u16 EPOCH_YEAR = 1970;
constexpr u16 REFERENCE_YEAR = 2004;  // 1 January 2004 was a Thursday
constexpr i32 REFERENCE_WEEKDAY = 4;
constexpr u32 MONTHS = 12;
constexpr u32 LAST_MONTH = 11;
constexpr u32 FEBRUARY = 1;
constexpr u32 LEAP_DAY_INDEX = 28;  // 0-based day of 29 February
constexpr u32 PARSE_BUFFER = 256;
constexpr u32 TEXT_UNITS = 64;
constexpr u32 STYLE_LAST = 5;
// Every '%' of a parsed text can make the formatter read at most five argument words (two
// asterisks, an alignment word and a double).
constexpr u32 WORDS_PER_DIRECTIVE = 5;
constexpr u32 PARSE_DIRECTIVES_MAX = 64;

bool is_leap(u16 y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
i32 leap_days_through(u16 y) { return y / 4 + y / 400 - y / 100; }

// 1 January of `year`, 00:00:00; the weekday byte is left as it is.
void build_new_year(u32 rec, u16 year) {
    set(rec, dt::year, year);
    set(rec, dt::month0, 0);
    set(rec, dt::day0, 0);
    set(rec, dt::hour, 0);
    set(rec, dt::minute, 0);
    set(rec, dt::second, 0);
}

// True when the record's date is in January, or in February up to `last_day` (0-based).
bool before_march_day(u32 rec, u32 last_day) {
    const u32 m = get(rec, dt::month0);
    return m == 0 || (m == FEBRUARY && get(rec, dt::day0) <= last_day);
}

u16 next_leap_year(u32 rec) {
    u16 y = get(rec, dt::year);
    if (!before_march_day(rec, LEAP_DAY_INDEX)) ++y;
    while (!is_leap(y)) ++y;  // a leap year comes within eight years
    return y;
}

u16 prev_leap_year(u32 rec) {
    u16 y = get(rec, dt::year);
    if (before_march_day(rec, LEAP_DAY_INDEX)) --y;
    while (!is_leap(y)) --y;
    return y;
}

i32 day_of_year(u32 rec, bool leap_flag) {
    const u32 table = leap_flag && is_leap(get(rec, dt::year)) ? entry::month_days_leap : entry::month_days_common;
    u32 m = get(rec, dt::month0);
    if (m > LAST_MONTH) m = LAST_MONTH;
    u32 days = 0;
    for (u32 i = 0; i < m; ++i) days += rd32(table + 4 * i);
    return (i32)(days + get(rec, dt::day0));
}

i32 day_number(u32 rec) {
    const u32 epoch = entry::datetime_epoch;
    if (!entry::datetime_epoch_built.get()) {
        build_new_year(epoch, EPOCH_YEAR);
        entry::datetime_epoch_built.set(1);
    }
    const i32 first = leap_days_through(next_leap_year(epoch));
    const i32 last = leap_days_through(prev_leap_year(rec));
    return ((i32)get(rec, dt::year) - EPOCH_YEAR) * 365 + (last - first + 1) + day_of_year(rec, false);
}

i32 weekday(u32 rec) {
    const u32 ref = entry::datetime_reference;
    if (!entry::datetime_reference_built.get()) {
        build_new_year(ref, REFERENCE_YEAR);
        entry::datetime_reference_built.set(1);
    }
    const i32 ref_day = day_number(ref);
    const i32 rec_day = day_number(rec);
    const i32 d = ref_day - rec_day;
    if (d < 0) return (REFERENCE_WEEKDAY - d) % 7;
    return (7 - (d + 7 - REFERENCE_WEEKDAY) % 7) % 7;
}

bool is_later(u32 a, u32 b) {
    const u32 ka[6] = {get(a, dt::year), get(a, dt::month0), get(a, dt::day0), get(a, dt::hour), get(a, dt::minute), get(a, dt::second)};
    const u32 kb[6] = {get(b, dt::year), get(b, dt::month0), get(b, dt::day0), get(b, dt::hour), get(b, dt::minute), get(b, dt::second)};
    for (u32 i = 0; i < 6; ++i)
        if (ka[i] != kb[i]) return ka[i] > kb[i];
    return false;
}
}  // namespace

GUEST_FUNCTION(local_time_now, 0x08855E84) {
    gcall<entry::clock_local_time>(ctx);
    ctx.v0() = entry::clock_date_time;
}

GUEST_FUNCTION(datetime_is_leap_year, 0x08856310) { ctx.v0() = is_leap((u16)ctx.a0()) ? 1u : 0u; }
GUEST_FUNCTION(datetime_leap_days_through, 0x08856380) { ctx.v0() = (u32)leap_days_through((u16)ctx.a0()); }
GUEST_FUNCTION(datetime_next_leap_year, 0x0885623C) { ctx.v0() = next_leap_year(ctx.a0()); }
GUEST_FUNCTION(datetime_prev_leap_year, 0x088562A8) { ctx.v0() = prev_leap_year(ctx.a0()); }
GUEST_FUNCTION(datetime_day_of_year, 0x088563AC) { ctx.v0() = (u32)day_of_year(ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
GUEST_FUNCTION(datetime_day_number, 0x08856460) { ctx.v0() = (u32)day_number(ctx.a0()); }
GUEST_FUNCTION(datetime_weekday, 0x0885652C) { ctx.v0() = (u32)weekday(ctx.a0()); }
GUEST_FUNCTION(datetime_is_later, 0x08BA6A98) { ctx.v0() = is_later(ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 = the later date, a1 = the earlier one; 0 when a1 is in fact later.
GUEST_FUNCTION(datetime_days_between, 0x08856770) {
    const u32 a = ctx.a0(), b = ctx.a1();
    if (is_later(b, a)) {
        ctx.v0() = 0;
        return;
    }
    i32 days = 0;
    for (u32 y = get(b, dt::year); y < get(a, dt::year); ++y) days += is_leap((u16)y) ? 366 : 365;
    ctx.v0() = (u32)(days + day_of_year(a, true) - day_of_year(b, true));
}

GUEST_FUNCTION(datetime_to_minutes, 0x088568A4) {
    const u32 rec = ctx.a0();
    const i32 days = day_number(rec);
    const i32 hours = guest_add_i32(guest_mul_i32(days, 24), get(rec, dt::hour));
    const i32 minutes = guest_add_i32(guest_mul_i32(hours, 60), get(rec, dt::minute));
    const i32 result = (i32)((u32)minutes - gcall<entry::clock_bias_minutes>(ctx));
    gcall<entry::clock_seconds_hook>(ctx, rec, guest_mul_i32(result, 60));
    ctx.v0() = (u32)result;
}

// a0 = text, a1 = record. The text is first run through the formatter as a format. Its directives
// read only from a zero-filled argument block sized for them, never from stray stack words; a
// text with more directives than any date could hold is refused.
GUEST_FUNCTION(datetime_parse, 0x0885662C) {
    const u32 text = ctx.a0(), rec = ctx.a1();
    u32 percents = 0;
    if (text != 0) {
        const u32 n = guest_strnlen(text, GUEST_MEM_SIZE);
        const u8* p = gptr(text);
        for (u32 i = 0; i < n && percents <= PARSE_DIRECTIVES_MAX; ++i) percents += p[i] == '%';
    }
    if (percents > PARSE_DIRECTIVES_MAX) {
        ctx.v0() = 0;
        return;
    }
    const u32 arg_words = WORDS_PER_DIRECTIVE * percents + 2;
    GuestFrame fr(ctx, PARSE_BUFFER + 4 * arg_words);
    const u32 buf = fr.at(0);
    const u32 args = fr.at(PARSE_BUFFER);  // 8-aligned: the frame and the buffer are
    guest_fill(args, 0, 4 * arg_words);
    gcall<entry::text_vprintf>(ctx, buf, text, args, PARSE_BUFFER, 1u);

    const u32 sep = entry::datetime_separators;
    u32 tok = gcall<entry::libc_strtok>(ctx, buf, sep);
    if (tok == 0) {
        ctx.v0() = 1;
        return;
    }
    u32 month = 0;
    while (month < MONTHS && gcall<entry::libc_strcasecmp>(ctx, tok, rd32(entry::month_names + 4 * month)) != 0) ++month;
    if (month == MONTHS) {
        ctx.v0() = 0;
        return;
    }
    set(rec, dt::month0, (u8)month);

    // The number parser writes its result into a word of this frame.
    GuestFrame num(ctx, 4);
    const u32 value = num.at(0);
    for (u32 i = 1; i <= 3; ++i) {
        tok = gcall<entry::libc_strtok>(ctx, 0u, sep);
        if (tok == 0) {
            ctx.v0() = 1;
            return;
        }
        if (i == 3 || gcall<entry::str_parse_int>(ctx, tok, value, 0u) == 0) {
            ctx.v0() = 0;
            return;
        }
        if (i == 1) {
            set(rec, dt::day0, (u8)rd32(value));  // the day as written, not made 0-based
        } else {
            set(rec, dt::year, (u16)rd32(value));
        }
    }
}

// a0 = record, a1 = style 0 to 5; v0 = the text buffer. The style picks a block through the
// image's jump table; each block formats the date with one of the image's UTF-16 formats.
GUEST_REGION(datetime_format, 0x08855EA8, 0x08855F88, 0x08855FE8, 0x08856010, 0x0885602C, 0x08856038, 0x0885607C, 0x088560CC, 0x08856130, 0x08856168, 0x08856194, 0x088561B0, 0x08856204) {
    using L = datetime_format_label;
    if (GUEST_LABEL(datetime_format) != L::at_08855EA8) region_label_fatal(ctx, entry::datetime_format, entry);
    const u32 rec = ctx.a0(), style = ctx.a1();
    const u32 buf = entry::datetime_text;
    gcall<entry::date_format_group>(ctx);  // always the same group of formats
    if (style > STYLE_LAST) {
        ctx.v0() = buf;
        return;
    }
    const u32 day = get(rec, dt::day0) + 1u, month = get(rec, dt::month0) + 1u;
    const u32 year = get(rec, dt::year), yy = year % 100;
    auto name = [&] { return gcall<entry::weekday_name>(ctx, (u32)weekday(rec)); };
    auto print = [&](u32 fmt, auto... args) { gcall<entry::text_printf_alt>(ctx, buf, fmt, TEXT_UNITS, 1u, args...); };
    switch (GUEST_LABEL_AT(datetime_format, entry::datetime_format_table, style)) {
    case L::at_08855EA8: region_label_fatal(ctx, entry::datetime_format, entry::datetime_format);
    case L::at_08855F88: print(entry::date_format_short, day, month, yy); break;
    case L::at_08856010: print(entry::date_format_short, month, day, yy); break;
    case L::at_08856038: print(entry::date_format_short, yy, month, day); break;
    case L::at_08855FE8: print(entry::date_format_long, day, month, year); break;
    case L::at_0885602C: print(entry::date_format_long, month, day, year); break;
    case L::at_0885607C: print(entry::date_format_iso, year, month, day); break;
    case L::at_088560CC: print(entry::date_format_short_weekday, name(), day, month, yy); break;
    case L::at_08856168: print(entry::date_format_short_weekday, name(), month, day, yy); break;
    case L::at_088561B0: print(entry::date_format_short_weekday, name(), yy, month, day); break;
    case L::at_08856130: print(entry::date_format_long_weekday, name(), day, month, year); break;
    case L::at_08856194: print(entry::date_format_long_weekday, name(), month, day, year); break;
    case L::at_08856204: print(entry::date_format_iso_weekday, name(), year, month, day); break;
    }
    ctx.v0() = buf;
}

// The source file's static initialiser has nothing to build; its constructor wrapper calls it
// with the construct pair.
GUEST_FUNCTION(datetime_static_init, 0x0885691C) {}
GUEST_FUNCTION(datetime_static_init_call, 0x08856924) {
    gcall<entry::datetime_static_init>(ctx, 1u, GUEST_STATICS_PRIORITY);
}
