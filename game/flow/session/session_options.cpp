// The session option word and the 108-byte session description exchanged between machines: the
// current record's key, the option word, a size marker and two texts (record name, game-type
// name). A description comes from another machine, so its readers never trust its texts to end.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/platform/entries.h"
#include "runtime/shell/server_hooks.h"

namespace {
namespace sinfo {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> options;
constexpr Field<u32, 8> marker;
// The two byte fields overlay the upper half of the option word: byte 6 is its bits 16 to 23 and
// byte 7 its bits 24 to 31. That overlap is why they are not in the list given to fields_fit.
constexpr Field<u8, 6> game_type_byte;
constexpr Field<u8, 7> mode_word_byte;
constexpr u32 name = 12, name_size = 64;
// The texts follow the marker without a gap: 12 + 64 = 76, and 76 + 32 = 108, the whole size.
constexpr u32 type_name = 76, type_name_size = 32;
constexpr u32 size = 108;
static_assert(fields_fit(size, key, options, marker));
}  // namespace sinfo
constexpr u32 RECORD_KEY_OFFSET = 32;
constexpr u32 RECORD_STEM_OFFSET = 4;
constexpr u32 BIT28 = 1u << 28, BIT29 = 1u << 29, BIT30 = 1u << 30;

// Bits 0 to 15 take the mode flags, 16 the game type, 24 the mode word, and 28 and 29 the two
// switches. Flags 2, type 3, mode word 1 and switch a on give 0x11030002. Nothing is masked, so a
// mode word must stay within 0 to 15 to keep clear of bit 28.
u32 pack_options(CpuContext& ctx) {
    const u32 w = entry::mode_flags.get() | ((u32)entry::session_game_type.get() << 16) |
                  ((u32)entry::global_mode_word.get() << 24) | ((u32)entry::option_switch_a.get() << 28) |
                  ((u32)entry::option_switch_b.get() << 29);
    // The hook takes the word in v0 and may change it there, so the result is read back from v0
    // and not from w.
    ctx.v0() = w;
    dedicated_slot_flag_hook(ctx);
    return ctx.v0();
}

void build_info(CpuContext& ctx, u32 dest, u32 record, u32 options) {
    set(dest, sinfo::marker, sinfo::size);
    // With no record the key and options become zero and the texts are left as they were. The
    // marker is already set, so session_info_is_valid still answers 1.
    if (record == 0) {
        set(dest, sinfo::key, 0u);
        set(dest, sinfo::options, 0u);
        return;
    }
    set(dest, sinfo::key, rd32(record + RECORD_KEY_OFFSET));
    set(dest, sinfo::options, options);
    gcall<entry::text_printf>(ctx, dest + sinfo::name, entry::session_info_format, sinfo::name_size, 1u,
                              rd32(record + RECORD_STEM_OFFSET));
    // The type comes from the word passed in, not from the live setting, so the text agrees with
    // the packed options: 0x11030002 gives type 3.
    const u32 type_name = gcall<entry::game_type_name>(ctx, (options >> 16) & 0xFFu);
    gcall<entry::text_printf>(ctx, dest + sinfo::type_name, entry::session_info_format, sinfo::type_name_size, 1u,
                              type_name);
}

// A received text field may fill its space without a terminator: the last byte becomes one.
u32 bounded_text(u32 info, u32 offset, u32 size) {
    if (get(info, sinfo::marker) != sinfo::size) return entry::session_info_fallback;
    // This writes into the caller's description, at byte 75 for the record name and byte 107 for
    // the type name. A wrong marker returns earlier, before anything is written.
    wr8(info + offset + size - 1, 0);
    return info + offset;
}
}  // namespace

GUEST_FUNCTION(session_options_pack, 0x089F0DFC) { ctx.v0() = pack_options(ctx); }

GUEST_FUNCTION(session_info_build_current, 0x089F0E58) {
    const u32 dest = ctx.a0();
    const u32 options = pack_options(ctx);
    build_info(ctx, dest, entry::cfg_record_current.get(), options);
}

GUEST_REGION(session_info_build, 0x089F0E9C, 0x089F0F20) {
    switch (GUEST_LABEL(session_info_build)) {
    case session_info_build_label::at_089F0E9C:
        build_info(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case session_info_build_label::at_089F0F20:  // the epilogue: nothing is left to do
        break;
    }
}

GUEST_FUNCTION(session_info_mode_flags, 0x089F0F48) { ctx.v0() = get(ctx.a0(), sinfo::options) & 0xFu; }
GUEST_FUNCTION(session_info_game_type, 0x089F0F54) { ctx.v0() = get(ctx.a0(), sinfo::game_type_byte); }
// The mask drops bits 28 to 30, which share this byte with the mode word.
GUEST_FUNCTION(session_info_mode_word, 0x089F0F5C) { ctx.v0() = get(ctx.a0(), sinfo::mode_word_byte) & 0xFu; }
GUEST_FUNCTION(session_info_bit28, 0x089F0F68) { ctx.v0() = (get(ctx.a0(), sinfo::options) & BIT28) != 0 ? 1u : 0u; }
GUEST_FUNCTION(session_info_bit29, 0x089F0F74) { ctx.v0() = (get(ctx.a0(), sinfo::options) & BIT29) != 0 ? 1u : 0u; }
GUEST_FUNCTION(session_info_bit30, 0x089F0F80) { ctx.v0() = (get(ctx.a0(), sinfo::options) & BIT30) != 0 ? 1u : 0u; }
GUEST_FUNCTION(session_info_is_valid, 0x089F1048) { ctx.v0() = get(ctx.a0(), sinfo::marker) == sinfo::size ? 1u : 0u; }
GUEST_FUNCTION(session_info_key, 0x089F1058) { ctx.v0() = get(ctx.a0(), sinfo::key); }

GUEST_FUNCTION(session_info_name, 0x089F1060) { ctx.v0() = bounded_text(ctx.a0(), sinfo::name, sinfo::name_size); }

GUEST_FUNCTION(session_info_game_type_name, 0x089F109C) {
    ctx.v0() = bounded_text(ctx.a0(), sinfo::type_name, sinfo::type_name_size);
}

// Only a record this machine already knows can be selected; the rest follows only then.
GUEST_FUNCTION(session_info_apply, 0x089F0F8C) {
    const u32 info = ctx.a0();
    // An unknown key returns here, before any session setting below is touched.
    if (gcall<entry::cfg_record_select_by_key>(ctx, get(info, sinfo::key)) == 0) return;
    const u32 options = get(info, sinfo::options);
    const u32 mode = options & 0xFu;
    const bool authority = (options & BIT30) != 0;
    // With bit 30 set and mode 1, the current mode flags stay as they are. Any other mode is
    // passed on, including 0.
    if (!(authority && mode == 1)) gcall<entry::mode_flags_set>(ctx, mode);
    entry::session_authority_flag.set(authority ? 1 : 0);
    entry::option_switch_b.set((options & BIT29) != 0 ? 1 : 0);
    entry::global_mode_word.set(get(info, sinfo::mode_word_byte) & 0xF);
    const u8 type = get(info, sinfo::game_type_byte);
    // A type above 5 keeps the previous game type, as apply_entry does for a rotation entry.
    if (type <= 5) entry::session_game_type.set(type);
    entry::option_switch_a.set((options & BIT28) != 0 ? 1 : 0);
}
