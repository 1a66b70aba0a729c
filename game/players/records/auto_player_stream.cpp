// The automatic player record in level data and saved games: it always writes its newest layout
// (15) and reads every earlier one, filling what an old layout lacks from its start values or the
// image's default and turning the old forms (the u16 entity type, the separate name key, the old
// reference word) into today's fields.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/auto_player.h"

namespace {
using namespace aplayer;
constexpr u32 NO_ID = 999;
constexpr i32 VERSION = 15;
constexpr u32 NAME_GROUP = 0x1F026E4Bu;  // the text group of the records' names
constexpr VOff VT_SET_NAME = 0xA4_vb;
constexpr Field<u32, 36> old_reference;
// Old layouts list u16 values after the transform that nothing uses now. The count is read from
// the file: at most this many are passed over, and the pass stops where the stream runs dry.
constexpr u32 DROPPED_MAX = 0xFFFF;

struct Category {
    u16 type;
    u32 key;
};
constexpr Category CATEGORIES[] = {{0x8005, 0x203E217Du}, {0x8004, 0x05D04860u}, {0x8014, 0xD09A5036u}, {0x801D, 0x003634EAu}};

class Reader {
public:
    Reader(CpuContext& ctx, u32 s) : ctx_(ctx), s_(s), frame_(ctx, 4) {}
    // A word read into `at`; false (nothing stored) when the stream had no four bytes left.
    bool word_to(u32 at) { return gcall_virtual(ctx_, s_, stream_slot::read, 4u, at) == 4; }
    u32 word(u32 preset = 0) {
        wr32(frame_.at(0), preset);
        word_to(frame_.at(0));
        return rd32(frame_.at(0));
    }
    bool half() {
        wr32(frame_.at(0), 0);
        return gcall_virtual(ctx_, s_, stream_slot::read, 2u, frame_.at(0)) == 2;
    }
    u16 half_value() { return (u16)rd16(frame_.at(0)); }

private:
    CpuContext& ctx_;
    u32 s_;
    GuestFrame frame_;
};

void read(CpuContext& ctx, u32 r, u32 s) {
    Reader in(ctx, s);
    const i32 v = (i32)in.word(NO_ID);
    gcall<entry::object_base_read>(ctx, r, s);
    if (v < 0) return;
    in.word_to(options.at(r));
    if (v < 12) in.word_to(oroot::ref_name.at(r));
    for (u32 k = 0; k < 3; ++k) in.word_to(r + position + 4 * k);
    for (u32 k = 0; k < 9; ++k) in.word_to(r + orientation + 4 * k);
    const u32 dropped = in.word();
    for (u32 k = 0; k < dropped && k < DROPPED_MAX; ++k)
        if (!in.half()) break;
    if (v <= 10) {
        u32 flags = get(r, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT);
        if ((get(r, options) & OPT_LEGACY) != 0) flags |= oroot::STATE_ON;
        set(r, oroot::flags, flags);
    }
    if (v >= 1 && v <= 11) {
        u32 key = 0;
        if (in.half())
            for (const Category& c : CATEGORIES)
                if (c.type == in.half_value()) key = c.key;
        set(r, oroot::ref_category, key);
    }
    if (v >= 2) in.word_to(notify_node.at(r));
    if (v >= 3 && v <= 12 && in.word(1) == 0) in.word_to(old_reference.at(r));
    if (v >= 4 && v <= 14) in.word();
    if (v >= 5) in.word_to(soldier_word192.at(r));
    if (v <= 5) set(r, options, get(r, options) & ~OPT_RESET);
    if (v >= 7) in.word_to(entity_word20.at(r));
    if (v >= 8) in.word_to(entity_value120.at(r));
    else set(r, entity_value120, (get(r, options) & OPT_OLD_VALUE) != 0 ? 0.0f : entry::auto_player_value_default.get());
    if (v >= 9) {
        in.word_to(name_key.at(r));
        if (const u32 key = get(r, name_key); key != 0) {
            const u32 text = gcall<entry::named_table_lookup>(ctx, NAME_GROUP, key);
            gcall_virtual(ctx, r, VT_SET_NAME, text, 0u);
        }
    }
    if (v >= 10) in.word_to(prb::link_value.at(r));
    if (v >= 14) {
        in.word_to(entity_word156.at(r));
        in.word_to(entity_word160.at(r));
    }
    set(r, prb::flag_bits, get(r, prb::flag_bits) | prb::FLAG_PLACED);
}

void write(CpuContext& ctx, u32 r, u32 s) {
    auto word = [&](u32 w) { gcall<entry::stream_write_u32>(ctx, s, w); };
    word((u32)VERSION);
    gcall<entry::object_base_write>(ctx, r, s);
    word(get(r, options));
    for (u32 k = 0; k < 3; ++k) word(rd32(r + position + 4 * k));
    for (u32 k = 0; k < 9; ++k) gcall<entry::stream_write_f32>(ctx, s, rdf(r + orientation + 4 * k));
    word(0u);
    word(get(r, notify_node));
    word(get(r, soldier_word192));
    word(get(r, entity_word20));
    gcall<entry::stream_write_f32>(ctx, s, get(r, entity_value120));
    word(get(r, name_key));
    word(get(r, prb::link_value));
    word(get(r, entity_word156));
    word(get(r, entity_word160));
}
}  // namespace

// a0 this, a1 stream. The labels lie between the layout steps, where nothing says which registers
// hold the record, the stream and the version.
GUEST_REGION(auto_player_read, 0x08A00540, 0x08A005A4, 0x08A00630, 0x08A0063C, 0x08A0064C, 0x08A0065C, 0x08A00668, 0x08A0068C, 0x08A006B8, 0x08A006C4, 0x08A006D0, 0x08A006E0, 0x08A00814) {
    using L = auto_player_read_label;
    switch (const L at = GUEST_LABEL(auto_player_read)) {
    case L::at_08A00540:
        read(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08A005A4:
    case L::at_08A00630:
    case L::at_08A0063C:
    case L::at_08A0064C:
    case L::at_08A0065C:
    case L::at_08A00668:
    case L::at_08A0068C:
    case L::at_08A006B8:
    case L::at_08A006C4:
    case L::at_08A006D0:
    case L::at_08A006E0:
    case L::at_08A00814:
        label_fatal(ctx, at);
    }
}

// a0 this, a1 stream.
GUEST_FUNCTION(auto_player_write, 0x08A00870) { write(ctx, ctx.a0(), ctx.a1()); }
