// How many days the game's build is past a fixed reference date: the image's build-date text
// parsed into a date record, measured against the record the file's static initialiser fills.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/platform/platform.h"
#include "game/players/entries.h"

namespace {
namespace dt = date_time;
constexpr u16 BUILD_YEAR = 2008;
// The reference as the date parser would store "September 16 2008": month 8 counted from
// January = 0, the day byte as written.
constexpr u8 REFERENCE_MONTH = 8, REFERENCE_DAY = 16;

void fill_date(u32 rec, u16 year, u8 month, u8 day) {
    set(rec, dt::year, year);
    set(rec, dt::month0, month);
    set(rec, dt::day0, day);
    set(rec, dt::hour, 0);
    set(rec, dt::minute, 0);
    set(rec, dt::second, 0);
}
}  // namespace

// v0 the day count; 0 when the build-date text is not a date the parser takes.
GUEST_REGION(build_date_days, 0x089F1B80, 0x089F1BC8) {
    using L = build_date_days_label;
    switch (const L at = GUEST_LABEL(build_date_days)) {
    case L::at_089F1B80: {
        GuestFrame fr(ctx, dt::size);
        const u32 rec = fr.at(0);
        fill_date(rec, BUILD_YEAR, 0, 0);
        if (gcall<entry::datetime_parse>(ctx, u32{entry::build_date_text}, rec) == 0) {
            ctx.v0() = 0;
            return;
        }
        ctx.v0() = gcall<entry::datetime_days_between>(ctx, rec, u32{entry::build_date_reference});
        break;
    }
    case L::at_089F1BC8:  // nothing tells what the registers carry here
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(build_date_statics, 0x089F1BE8, 0x089F1C34, -) {
    if (construct) fill_date(entry::build_date_reference, BUILD_YEAR, REFERENCE_MONTH, REFERENCE_DAY);
}
