// The printers behind the roster rows of the team screens: a row's player name (row 0 also
// titles its side), its status, its class picture and one of its three counters. Each works on
// row n of the own side's roster (side byte 1) or the other side's (0) and answers 0 for a row
// the roster does not have.
#include "game/frontend/ingame/cmds/team_cmds.h"
#include "game/frontend/ingame/cmds/roster_rows.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/player_replica.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/frontend/ingame/entries.h"

namespace {
using namespace team_cmds;

constexpr Field<i16, 20> counter_b;
constexpr Field<i16, 22> counter_c;
constexpr Field<i16, 24> counter_a;
constexpr Field<u32, 84> class_index;
// Flag bit 1: the name starts with a 4-byte tag to leave out, and the class picture is the
// shared one.
constexpr u32 F_TAGGED = 1u << 1;
constexpr u32 TAG_UNITS = 2;
constexpr u32 TAGGED_CLASS = 10;
constexpr u32 MODE_SHIFT = 5, MODE_MASK = 0xF;
// The unit's health (in the base its class table names) and its flag word.
constexpr Field<float, 84> unit_health;
constexpr Field<u32, 384> unit_flags;
constexpr u32 UNIT_F40 = 0x40;
constexpr u32 SKIP_REMOVED = 1;
constexpr u32 HEADING_UNITS = 256, STAT_UNITS = 4;
constexpr u32 FORMAT_COPY = 1;
// The picture record the UI layer takes.
namespace picture_rec {
constexpr Field<u32, 4> picture;
constexpr u32 coords = 8;  // four floats
constexpr u32 size = 40;
}  // namespace picture_rec
constexpr Field<u32, 12> bank_picture;
constexpr u32 bank_coords = 16;

u32 row(CpuContext& ctx, u32 n, u32 side) {
    return sorted_list_row(gcall<entry::roster_for_local_team>(ctx, side & 0xFFu), (i32)n);
}

void write_heading(CpuContext& ctx, u32 c, u32 side) {
    const u32 s = gcall<entry::screen_current_get>(ctx);
    if (s == 0) return;
    const u32 key = byte_set(side) ? entry::roster_heading_key_own.get() : entry::roster_heading_key_other.get();
    const u32 h = gcall<entry::widget_find_by_key>(ctx, s, key);
    if (h == 0) return;
    const u32 team = get(c, prep::team);
    const u32 value = gcall<entry::side_score_get>(ctx, gcall<entry::team_to_side>(ctx, team));
    GuestFrame frame(ctx, 2 * HEADING_UNITS);
    const u32 out = frame.at(0);
    if (gcall<entry::game_type_is_team_mode>(ctx) != 0) {
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::roster_heading_team_format}, HEADING_UNITS, FORMAT_COPY, value);
    } else {
        const u32 active = gcall<entry::team_objective_count_get>(ctx, team, 0u);
        const u32 total = gcall<entry::objective_count_get>(ctx, 0u);
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::roster_heading_format}, HEADING_UNITS, FORMAT_COPY, value,
                                      u32{entry::roster_heading_text}, active, total);
    }
    gcall<entry::widget_text_set_wide>(ctx, h, out);
}

// The name without its tag. A name shorter than the tag is shown as it is rather than read
// past its end.
u32 shown_name(u32 c, u32 text) {
    if ((get(c, prep::state_flags) & F_TAGGED) == 0) return text;
    for (u32 i = 0; i < TAG_UNITS; ++i)
        if (rd16(text + 2 * i) == 0) return text;
    return text + 2 * TAG_UNITS;
}

u32 status_text(CpuContext& ctx, u32 c) {
    const u32 id = get(c, prep::entity);
    const u32 u = id != NO_ID ? gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED) : 0u;
    const u32 modes = guest_srl(get(c, prep::state_flags), MODE_SHIFT) & MODE_MASK;
    if (u != 0) {
        if (get(object_root_of(u, Flavour::shared), unit_health) <= 0.0f) return entry::roster_status_down;
        if ((get(u, unit_flags) & UNIT_F40) != 0) return entry::roster_status_flag40;
        if (gcall<entry::object_scan_found>(ctx, u) != 0) return entry::roster_status_scanned;
    } else if ((modes & entry::mode_flags.get()) != 0) {
        return entry::roster_status_down;
    }
    if (entry::session_authority_flag.get() != 0) return gcall<entry::mode_bit_text>(ctx, modes, 1u, 1u);
    return entry::roster_status_default;
}
}  // namespace

// The console's row commands make two calls each, the usage line's and then the printer's; a
// wrapper laid out the other way round names the console's routine there, and the rule then
// finds nothing.
// a0 row, a1 side byte: v0 1 when the row was there and its name went out.
GUEST_ENTRY_RULE(roster_entry_name_print, call cmd_roster_name_own 2, call cmd_roster_name_own -1, call cmd_roster_name_other 2, call cmd_roster_name_other -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(roster_entry_name_print) {
    const u32 n = ctx.a0(), side = ctx.a1();
    const u32 c = row(ctx, n, side);
    if (c == 0) return void(ctx.v0() = 0);
    if (n == 0) write_heading(ctx, c, side);
    const u32 text = gcall<entry::display_text_select>(ctx, c, entry::roster_name_time.get());
    gcall<entry::console_write_raw>(ctx, shown_name(c, text));
    ctx.v0() = 1;
}

// a0 row, a1 side byte: v0 1 when a status text went out.
GUEST_ENTRY_RULE(roster_entry_status_print, call cmd_roster_status_own 2, call cmd_roster_status_own -1, call cmd_roster_status_other 2, call cmd_roster_status_other -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(roster_entry_status_print) {
    const u32 c = row(ctx, ctx.a0(), ctx.a1());
    if (c == 0) return void(ctx.v0() = 0);
    // A zone without a name gives no text: nothing is written then, and the row answers 0.
    const u32 text = status_text(ctx, c);
    if (text != 0) gcall<entry::console_write_raw>(ctx, text);
    ctx.v0() = text != 0 ? 1u : 0u;
}

// a0 row, a1 side byte: v0 1 when the row's class picture went to the UI layer.
GUEST_ENTRY_RULE(roster_entry_icon_draw, call cmd_roster_icon_own 2, call cmd_roster_icon_own -1, call cmd_roster_icon_other 2, call cmd_roster_icon_other -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(roster_entry_icon_draw) {
    const u32 c = row(ctx, ctx.a0(), ctx.a1());
    if (c == 0) return void(ctx.v0() = 0);
    const u32 cls = (get(c, prep::state_flags) & F_TAGGED) != 0 ? TAGGED_CLASS : get(c, class_index);
    const u32 b = gcall<entry::bank_find>(ctx, gcall<entry::small_table_get>(ctx, cls));
    if (b == 0) return void(ctx.v0() = 0);
    GuestFrame frame(ctx, picture_rec::size);
    const u32 rec = frame.at(0);
    guest_fill(rec, 0, picture_rec::size);
    set(rec, picture_rec::picture, get(b, bank_picture));
    for (u32 i = 0; i < 4; ++i) wr32(rec + picture_rec::coords + 4 * i, rd32(b + bank_coords + 4 * i));
    gcall<entry::screen_picture_add>(ctx, entry::ui_layer_object.get(), rec);
    ctx.v0() = 1;
}

// a0 row, a1 side byte, a2 which counter (0, 1, 2; any other prints 0): v0 1 when it went out.
GUEST_ENTRY_RULE(roster_entry_stat_print, call cmd_roster_stat_a_own 2, call cmd_roster_stat_a_own -1, call cmd_roster_stat_c_other 2, call cmd_roster_stat_c_other -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(roster_entry_stat_print) {
    const u32 which = ctx.a2();
    const u32 c = row(ctx, ctx.a0(), ctx.a1());
    if (c == 0) return void(ctx.v0() = 0);
    const i32 v = which == 0 ? get(c, counter_a) : which == 1 ? get(c, counter_b) : which == 2 ? get(c, counter_c) : 0;
    GuestFrame frame(ctx, 2 * STAT_UNITS);
    const u32 out = frame.at(0);
    gcall<entry::text_printf_alt>(ctx, out, u32{entry::roster_stat_format}, STAT_UNITS, FORMAT_COPY, (u32)v);
    gcall<entry::console_write_raw>(ctx, out);
    ctx.v0() = 1;
}
