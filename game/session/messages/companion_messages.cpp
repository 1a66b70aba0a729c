// Records of the companions, the simulated objects that stand beside every controllable entity:
// the root companion layer (on top of the body layer), the soldier's and the vehicles' layers,
// and one class per companion type with its id table and maker.
//
// A companion may own a logic part whose state only that part can read or write, so its bytes
// carry no length. When a record says the part's bytes follow but this side has no companion or
// no part to take them, nothing can find where they end: the reader then gives up the rest of
// that stream (it moves to the stream's end and logs), since every later record would be read
// from the wrong byte. The layers above the root one learn of this from its result (v0 = 0) and
// store nothing more.
#include "game/entities/starfighter/entries.h"
#include "game/entities/companion/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/walker/entries.h"
#include "game/logic/core/entries.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/engine/streams.h"
#include "runtime/core/log.h"

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_no_reader_log("session messages: companion state without a reader");
}  // namespace

namespace {
const MsgObjects SOLDIER_COMPANIONS{entry::member_table, Flavour::id_vbase};
const MsgObjects TYPE8006_COMPANIONS{entry::type8006_companion_table, Flavour::id_vbase};
const MsgObjects FLYER_COMPANIONS{entry::flyer_companions_by_id, Flavour::id_vbase};
const MsgObjects VEHICLE_B_COMPANIONS{entry::vehicle_b_companions_by_id, Flavour::id_vbase};
const MsgObjects GROUND_VEHICLE_COMPANIONS{entry::ground_vehicle_companions_by_id, Flavour::id_vbase};
const MsgObjects WALKER_COMPANIONS{entry::walker_companions_by_id, Flavour::id_vbase};

// The root companion layer's fields.
namespace comp {
constexpr Field<u32, 32> word32;
constexpr Field<float, 36> float36;
constexpr Field<u32, 40> vector;  // three words
constexpr Field<float, 52> floats52;  // four floats
constexpr Field<float, 92> float92;
constexpr Field<float, 96> float96;
constexpr Field<u32, 100> word100;
constexpr Field<u32, 104> word104;
constexpr Field<u32, 108> word108;
constexpr Field<float, 120> float120;
constexpr Field<u32, 192> flags;
constexpr Field<u32, 200> owned_part;  // 0 for none
constexpr Field<u32, 228> slot_words;  // six words
constexpr u32 size = 252;
static_assert(fields_fit(size, word32, float36, vector, floats52, float92, float96, word100, word104, word108, float120, flags,
                         owned_part, slot_words));
constexpr u32 VECTOR_WORDS = 3;
constexpr u32 FLOATS52 = 4;
constexpr u32 SLOT_WORDS = 6;
// Bit 0 of the flag word locks it: a locked companion ignores the sender's word. Otherwise a
// sent word that has bit 0 is stored without that bit and the companion hears of it; from a
// sent word with bit 0 clear, only bit 2 is kept.
constexpr u32 FLAGS_LOCKED = 1u << 0;
constexpr u32 FLAGS_KEPT = 1u << 2;
constexpr u32 FLAG_SOLDIER7 = 1u << 7;
}  // namespace comp

namespace comp_slot {
inline constexpr VOff flag_word_taken = 0x8C_vb;  // (companion, 1)
inline constexpr VOff soldier_word = 0xBC_vb;  // -> the soldier's word
inline constexpr VOff set_soldier_word = 0xC0_vb;  // (companion, word)
inline constexpr VOff set_word312 = 0xF0_vb;  // (companion, word)
inline constexpr VOff ground_flag1 = 0x10C_vb;  // -> 0 or 1
inline constexpr VOff ground_flag4 = 0x14_vb;  // -> 0 or 1
}  // namespace comp_slot

// The owned logic part's stream methods: (part, stream).
namespace owned_slot {
inline constexpr VOff read = 0x1C_vb;
inline constexpr VOff write = 0x20_vb;
}  // namespace owned_slot

namespace soldier {
constexpr Field<u32, 252> word252;
constexpr Field<u32, 256> selection;  // the selection record, 0 for none
constexpr Field<u8, 304> linked;
constexpr Field<u32, 312> link_word;
constexpr Field<float, 388> floats;  // four floats
constexpr Field<u32, 404> word404;
constexpr u32 FLOATS = 4;
}  // namespace soldier
// The selection record: the two chosen indexes lead it.
namespace selrec {
constexpr Field<u8, 0> index_a;
constexpr Field<u8, 1> index_b;
}  // namespace selrec

namespace vehicle {
constexpr Field<u32, 256> word256;
constexpr Field<float, 276> float276;
constexpr Field<u32, 288> flags288;
constexpr Field<u32, 292> flags292;
constexpr Field<u32, 296> flags296;
constexpr Field<u32, 300> word300;
constexpr Field<u32, 304> word304;
constexpr Field<u32, 308> word308;
constexpr Field<u32, 312> word312;
constexpr Field<float, 416> float416;
constexpr u32 FLAG288_17 = 1u << 17;
constexpr u32 FLAG_BIT2 = 1u << 2;
constexpr u32 FLAG_BIT3 = 1u << 3;
}  // namespace vehicle

namespace flyer {
constexpr Field<u32, 668> word668;
constexpr Field<float, 672> float672;
constexpr Field<u32, 676> word676;
constexpr Field<u32, 680> words680;  // three words
constexpr Field<u32, 692> word692;
constexpr u32 WORDS680 = 3;
}  // namespace flyer

namespace ground {
constexpr Field<u32, 668> flags;
constexpr Field<u8, 672> byte672;
constexpr Field<u32, 688> word688;
constexpr Field<u32, 692> word692;
constexpr u32 FLAG1 = 1u << 1;
constexpr u32 FLAG2 = 1u << 2;
constexpr u32 FLAG4 = 1u << 4;
}  // namespace ground

// The made companions' sizes.
constexpr u32 TYPE8006_SIZE = 392;
constexpr u32 FLYER_SIZE = 836;
constexpr u32 VEHICLE_B_SIZE = 812;
constexpr u32 GROUND_VEHICLE_SIZE = 868;
constexpr u32 WALKER_SIZE = 836;

u32 root_of(u32 companion) { return object_root_of(companion, Flavour::id_vbase); }

u32 with_bit(u32 word, u32 bit, bool on) { return on ? word | bit : word & ~bit; }

// Moves a reader to the end of its stream: skips of falling powers of two, each tried once,
// reach the end of any memory or file stream shorter than 32 MB (a skip past the end moves
// nothing).
constexpr u32 DRAIN_SKIP_BITS = 25;
void drain_stream(CpuContext& ctx, u32 stream) {
    for (u32 k = DRAIN_SKIP_BITS; k-- > 0;) gcall_virtual(ctx, stream, stream_slot::skip, 1u << k);
}

// The layer above a base layer's read: the companion it may store into (0 once the stream gave up).
u32 still_aligned(CpuContext& ctx, u32 companion) { return ctx.v0() != 0 ? companion : 0u; }
}  // namespace

// ---- CompanionMessage ------------------------------------------------------------------------------

// a0 stream, a1 companion, a2 low byte: with the header.
GUEST_FUNCTION(companion_msg_write, 0x08B40354) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    gcall<entry::body_object_msg_write>(ctx, stream, c, 0u);
    out_word(ctx, stream, get(c, comp::word32));
    out_word(ctx, stream, get(c, comp::flags));
    out_float(ctx, stream, get(c, comp::float92));
    out_word(ctx, stream, get(c, comp::word100));
    out_word(ctx, stream, get(c, comp::word104));
    out_word(ctx, stream, get(c, comp::word108));
    out_float(ctx, stream, get(c, comp::float96));
    out_float(ctx, stream, get(c, comp::float120));
    out_float(ctx, stream, get(c, comp::float36));
    out_words_at(ctx, stream, comp::vector.at(c), comp::VECTOR_WORDS);
    out_words_at(ctx, stream, comp::floats52.at(c), comp::FLOATS52);
    out_words_at(ctx, stream, comp::slot_words.at(c), comp::SLOT_WORDS);
    const u32 part = get(c, comp::owned_part);
    const bool with_part = part != 0 && gcall<entry::node_has_kind_5>(ctx, part) != 0;
    out_byte(ctx, stream, with_part ? 1u : 0u);
    if (with_part) gcall_virtual(ctx, part, owned_slot::write, stream);
}

// a0 stream, a1 companion or 0, a2 header; v0 = 1, or 0 when the owned part's bytes could not
// be taken and the stream was given up.
GUEST_FUNCTION(companion_msg_read, 0x08B404C0) {
    const u32 stream = ctx.a0(), c = ctx.a1(), header = ctx.a2();
    gcall<entry::body_object_msg_read>(ctx, stream, c, header);
    GuestFrame frame(ctx, 4 * comp::SLOT_WORDS);
    const u32 slots = frame.base();
    FieldReader in(ctx, stream);
    const u32 word32 = in.word(), flags = in.word(), float92 = in.word();
    const u32 word100 = in.word(), word104 = in.word(), word108 = in.word();
    const u32 float96 = in.word(), float120 = in.word(), float36 = in.word();
    u32 vector[comp::VECTOR_WORDS], floats52[comp::FLOATS52];
    for (u32& w : vector) w = in.word();
    for (u32& w : floats52) w = in.word();
    in.words_into(slots, comp::SLOT_WORDS);
    bool aligned = true;
    if (in.flag() != 0) {
        const u32 part = c != 0 ? get(c, comp::owned_part) : 0u;
        if (part != 0) {
            gcall_virtual(ctx, part, owned_slot::read, stream);
        } else {
            g_no_reader_log.printf("session messages: companion %u: its owned part's state has no reader here; the rest of the stream is not applied",
                       get(header, msghdr::id));
            drain_stream(ctx, stream);
            aligned = false;
        }
    }
    if (c != 0) {
        set(c, comp::word32, word32);
        set(c, comp::word100, word100);
        const u32 mine = get(c, comp::flags);
        if ((mine & comp::FLAGS_LOCKED) == 0) {
            if ((flags & comp::FLAGS_LOCKED) != 0) {
                set(c, comp::flags, flags & ~comp::FLAGS_LOCKED);
                gcall_virtual(ctx, c, comp_slot::flag_word_taken, 1u);
            } else {
                set(c, comp::flags, flags & comp::FLAGS_KEPT);
            }
        }
        wr32(comp::float92.at(c), float92);
        set(c, comp::word104, word104);
        set(c, comp::word108, word108);
        wr32(comp::float96.at(c), float96);
        wr32(comp::float120.at(c), float120);
        wr32(comp::float36.at(c), float36);
        for (u32 i = 0; i < comp::VECTOR_WORDS; ++i) wr32(comp::vector.at(c) + 4 * i, vector[i]);
        for (u32 i = 0; i < comp::FLOATS52; ++i) wr32(comp::floats52.at(c) + 4 * i, floats52[i]);
        gcall<entry::slot_words6_copy>(ctx, c, slots);
    }
    ctx.v0() = aligned ? 1u : 0u;
}

// ---- SoldierCompanionMessage (type 0x8005) -----------------------------------------------------------

// a0 stream, a1 companion, a2 low byte: with the header. The link's words go only with a link.
GUEST_FUNCTION(soldier_companion_msg_write, 0x08B406C4) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    gcall<entry::companion_msg_write>(ctx, stream, c, 0u);
    out_byte(ctx, stream, gcall<entry::soldier_select_index_a>(ctx, c));
    out_byte(ctx, stream, gcall<entry::soldier_select_index_b>(ctx, c));
    const u8 linked = get(c, soldier::linked);
    out_byte(ctx, stream, linked);
    if (linked != 0) {
        out_word(ctx, stream, get(c, soldier::link_word));
        const u32 target = gcall<entry::resolve_id300>(ctx, c);
        out_word(ctx, stream, target != 0 ? get(target, oroot::id) : OBJECT_ID_NONE);
    }
    out_word(ctx, stream, gcall_virtual(ctx, c, comp_slot::soldier_word));
    out_byte(ctx, stream, (get(c, comp::flags) & comp::FLAG_SOLDIER7) != 0 ? 1u : 0u);
    out_word(ctx, stream, get(c, soldier::word404));
    out_word(ctx, stream, get(c, soldier::word252));
    out_words_at(ctx, stream, soldier::floats.at(c), soldier::FLOATS);
}

// a0 stream, a1 companion or 0, a2 header.
GUEST_FUNCTION(soldier_companion_msg_read, 0x08B40820) {
    const u32 stream = ctx.a0(), given = ctx.a1(), header = ctx.a2();
    gcall<entry::companion_msg_read>(ctx, stream, given, header);
    const u32 c = still_aligned(ctx, given);
    FieldReader in(ctx, stream);
    const u8 index_a = in.byte(), index_b = in.byte();
    const bool linked = in.flag() != 0;
    u32 link_word = 0, linked_id = OBJECT_ID_NONE;
    if (linked) {
        link_word = in.word();
        linked_id = in.word();
    }
    const u32 word = in.word();
    const u8 flag7 = in.byte();
    const u32 word404 = in.word(), word252 = in.word();
    u32 floats[soldier::FLOATS];
    for (u32& w : floats) w = in.word();
    if (c == 0) return;
    if (const u32 sel = get(c, soldier::selection)) {
        set(sel, selrec::index_a, index_a);
        set(sel, selrec::index_b, index_b);
    }
    gcall<entry::soldier_link_set>(ctx, c, 0u, OBJECT_ID_NONE, 0u);
    if (linked) gcall<entry::soldier_link_set>(ctx, c, 1u, linked_id, link_word);
    gcall_virtual(ctx, c, comp_slot::set_soldier_word, word);
    gcall<entry::soldier_flag7_set>(ctx, c, (u32)flag7, 0u);
    set(c, soldier::word404, word404);
    for (u32 i = soldier::FLOATS; i-- > 0;) wr32(soldier::floats.at(c) + 4 * i, floats[i]);
    set(c, soldier::word252, word252);
}

GUEST_FUNCTION(soldier_companion_msg_write_by_id, 0x08BF8564) { msg_write_by_id_with<entry::soldier_companion_msg_write>(ctx, SOLDIER_COMPANIONS); }
GUEST_FUNCTION(soldier_companion_msg_read_by_header, 0x08BF85B0) { msg_read_by_header_with<entry::soldier_companion_msg_read>(ctx, SOLDIER_COMPANIONS); }
// a0 this, a1 header: the soldier's maker allocates and builds in one step.
GUEST_FUNCTION(soldier_companion_msg_create, 0x08BF8634) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::soldier_companion_create>(c, id); });
}

// ---- Type8006CompanionMessage ------------------------------------------------------------------------

// a0 stream, a1 companion, a2 low byte: with the header; the root companion layer alone.
GUEST_FUNCTION(type8006_companion_msg_write, 0x08B409B4) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    gcall<entry::companion_msg_write>(ctx, stream, c, 0u);
}
// a0 stream, a1 companion or 0, a2 header.
GUEST_FUNCTION(type8006_companion_msg_read, 0x08B40A24) { gcall<entry::companion_msg_read>(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

GUEST_FUNCTION(type8006_companion_msg_write_by_id, 0x08BF8404) { msg_write_by_id_with<entry::type8006_companion_msg_write>(ctx, TYPE8006_COMPANIONS); }
GUEST_FUNCTION(type8006_companion_msg_read_by_header, 0x08BF8450) { msg_read_by_header_with<entry::type8006_companion_msg_read>(ctx, TYPE8006_COMPANIONS); }
GUEST_FUNCTION(type8006_companion_msg_create, 0x08BF84D4) { msg_create_sized<entry::free_flight_companion_ctor>(ctx, TYPE8006_SIZE); }

// ---- VehicleCompanionMessage -------------------------------------------------------------------------

// a0 stream, a1 companion, a2 low byte: with the header. Bit 17 of the flag word goes alone in
// front of the whole word, then the root layer, then the vehicle's fields.
GUEST_FUNCTION(vehicle_companion_msg_write, 0x08B40A40) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    const u32 flags288 = get(c, vehicle::flags288);
    out_byte(ctx, stream, (flags288 & vehicle::FLAG288_17) != 0 ? 1u : 0u);
    out_word(ctx, stream, flags288);
    gcall<entry::companion_msg_write>(ctx, stream, c, 0u);
    out_word(ctx, stream, get(c, vehicle::word256));
    out_word(ctx, stream, get(c, vehicle::word312));
    out_word(ctx, stream, gcall<entry::companion_ring_size_get>(ctx, c));
    out_word(ctx, stream, gcall<entry::word304_get>(ctx, c));
    out_word(ctx, stream, gcall<entry::word308_get>(ctx, c));
    const u32 flags292 = get(c, vehicle::flags292);
    out_byte(ctx, stream, (flags292 & vehicle::FLAG_BIT3) != 0 ? 1u : 0u);
    out_byte(ctx, stream, (flags292 & vehicle::FLAG_BIT2) != 0 ? 1u : 0u);
    out_float(ctx, stream, get(c, vehicle::float416));
    out_float(ctx, stream, get(c, vehicle::float276));
    out_byte(ctx, stream, (get(c, vehicle::flags296) & vehicle::FLAG_BIT3) != 0 ? 1u : 0u);
}

// a0 stream, a1 companion or 0, a2 header; v0 as the root layer's.
GUEST_FUNCTION(vehicle_companion_msg_read, 0x08B40B68) {
    const u32 stream = ctx.a0(), given = ctx.a1(), header = ctx.a2();
    {
        FieldReader in(ctx, stream);
        in.flag();  // bit 17 again: the whole word follows
        const u32 flags288 = in.word();
        if (given != 0) set(given, vehicle::flags288, flags288);
    }
    gcall<entry::companion_msg_read>(ctx, stream, given, header);
    const u32 aligned = ctx.v0();
    const u32 c = still_aligned(ctx, given);
    FieldReader in(ctx, stream);
    const u32 word256 = in.word(), word312 = in.word();
    const u32 word300 = in.word(), word304 = in.word(), word308 = in.word();
    const bool bit3 = in.flag() != 0, bit2 = in.flag() != 0;
    const u32 float416 = in.word(), float276 = in.word();
    const bool bit3_296 = in.flag() != 0;
    if (c != 0) {
        set(c, vehicle::word256, word256);
        gcall_virtual(ctx, c, comp_slot::set_word312, word312);
        set(c, vehicle::word300, word300);
        set(c, vehicle::word304, word304);
        set(c, vehicle::word308, word308);
        set(c, vehicle::flags292, with_bit(with_bit(get(c, vehicle::flags292), vehicle::FLAG_BIT3, bit3), vehicle::FLAG_BIT2, bit2));
        wr32(vehicle::float416.at(c), float416);
        wr32(vehicle::float276.at(c), float276);
        set(c, vehicle::flags296, with_bit(get(c, vehicle::flags296), vehicle::FLAG_BIT3, bit3_296));
    }
    ctx.v0() = aligned != 0 ? 1u : 0u;
}

// The vehicle-B and walker classes add nothing to the vehicle layer: a0 stream, a1 companion,
// a2 low byte: with the header.
GUEST_COPIES(plain_vehicle_companion_msg_write, 0x08B40E54, 0x08B41078) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    gcall<entry::vehicle_companion_msg_write>(ctx, stream, c, 0u);
}
// a0 stream, a1 companion or 0, a2 header.
GUEST_COPIES(plain_vehicle_companion_msg_read, 0x08B40EC4, 0x08B410E8) {
    gcall<entry::vehicle_companion_msg_read>(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

GUEST_FUNCTION(vehicle_b_companion_msg_write_by_id, 0x08BF8144) { msg_write_by_id_with<entry::plain_vehicle_companion_msg_write>(ctx, VEHICLE_B_COMPANIONS); }
GUEST_FUNCTION(vehicle_b_companion_msg_read_by_header, 0x08BF8190) { msg_read_by_header_with<entry::plain_vehicle_companion_msg_read>(ctx, VEHICLE_B_COMPANIONS); }
GUEST_FUNCTION(vehicle_b_companion_msg_create, 0x08BF8214) { msg_create_sized<entry::vehicle_b_companion_init>(ctx, VEHICLE_B_SIZE); }

GUEST_FUNCTION(walker_companion_msg_write_by_id, 0x08BF7E84) { msg_write_by_id_with<entry::plain_vehicle_companion_msg_write>(ctx, WALKER_COMPANIONS); }
GUEST_FUNCTION(walker_companion_msg_read_by_header, 0x08BF7ED0) { msg_read_by_header_with<entry::plain_vehicle_companion_msg_read>(ctx, WALKER_COMPANIONS); }
GUEST_FUNCTION(walker_companion_msg_create, 0x08BF7F54) { msg_create_sized<entry::walker_companion_init>(ctx, WALKER_SIZE); }

// ---- FlyerCompanionMessage (type 0x8004) -------------------------------------------------------------

// a0 stream, a1 companion, a2 low byte: with the header. The float +276 goes a second time.
GUEST_FUNCTION(flyer_companion_msg_write, 0x08B40CC0) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    gcall<entry::vehicle_companion_msg_write>(ctx, stream, c, 0u);
    out_words_at(ctx, stream, flyer::words680.at(c), flyer::WORDS680);
    out_word(ctx, stream, get(c, flyer::word676));
    out_word(ctx, stream, get(c, flyer::word668));
    out_float(ctx, stream, get(c, flyer::float672));
    out_word(ctx, stream, get(c, flyer::word692));
    out_float(ctx, stream, get(c, vehicle::float276));
}

// a0 stream, a1 companion or 0, a2 header.
GUEST_FUNCTION(flyer_companion_msg_read, 0x08B40D94) {
    const u32 stream = ctx.a0(), given = ctx.a1(), header = ctx.a2();
    gcall<entry::vehicle_companion_msg_read>(ctx, stream, given, header);
    const u32 c = still_aligned(ctx, given);
    FieldReader in(ctx, stream);
    u32 words680[flyer::WORDS680];
    for (u32& w : words680) w = in.word();
    const u32 word676 = in.word(), word668 = in.word(), float672 = in.word(), word692 = in.word(), float276 = in.word();
    if (c == 0) return;
    for (u32 i = 0; i < flyer::WORDS680; ++i) wr32(flyer::words680.at(c) + 4 * i, words680[i]);
    set(c, flyer::word676, word676);
    set(c, flyer::word668, word668);
    wr32(flyer::float672.at(c), float672);
    set(c, flyer::word692, word692);
    wr32(vehicle::float276.at(c), float276);
}

GUEST_FUNCTION(flyer_companion_msg_write_by_id, 0x08BF82A4) { msg_write_by_id_with<entry::flyer_companion_msg_write>(ctx, FLYER_COMPANIONS); }
GUEST_FUNCTION(flyer_companion_msg_read_by_header, 0x08BF82F0) { msg_read_by_header_with<entry::flyer_companion_msg_read>(ctx, FLYER_COMPANIONS); }
GUEST_FUNCTION(flyer_companion_msg_create, 0x08BF8374) { msg_create_sized<entry::flyer_companion_init>(ctx, FLYER_SIZE); }

// ---- GroundVehicleCompanionMessage (type 0x801e) ----------------------------------------------------

// a0 stream, a1 companion, a2 low byte: with the header.
GUEST_FUNCTION(ground_vehicle_companion_msg_write, 0x08B40EE0) {
    const u32 stream = ctx.a0(), c = ctx.a1();
    out_head(ctx, stream, root_of(c), ctx.a2());
    gcall<entry::vehicle_companion_msg_write>(ctx, stream, c, 0u);
    out_byte(ctx, stream, gcall_virtual(ctx, c, comp_slot::ground_flag1));
    out_byte(ctx, stream, (get(c, ground::flags) & ground::FLAG2) != 0 ? 1u : 0u);
    out_byte(ctx, stream, gcall_virtual(ctx, c, comp_slot::ground_flag4));
    out_word(ctx, stream, get(c, ground::word688));
    out_word(ctx, stream, get(c, ground::word692));
    out_byte(ctx, stream, get(c, ground::byte672));
}

// a0 stream, a1 companion or 0, a2 header.
GUEST_FUNCTION(ground_vehicle_companion_msg_read, 0x08B40FC4) {
    const u32 stream = ctx.a0(), given = ctx.a1(), header = ctx.a2();
    gcall<entry::vehicle_companion_msg_read>(ctx, stream, given, header);
    const u32 c = still_aligned(ctx, given);
    FieldReader in(ctx, stream);
    const bool flag1 = in.flag() != 0, flag2 = in.flag() != 0, flag4 = in.flag() != 0;
    const u32 word688 = in.word(), word692 = in.word();
    const u8 byte672 = in.flag();
    if (c == 0) return;
    set(c, ground::flags, with_bit(with_bit(with_bit(get(c, ground::flags), ground::FLAG1, flag1), ground::FLAG2, flag2), ground::FLAG4, flag4));
    set(c, ground::word688, word688);
    set(c, ground::word692, word692);
    set(c, ground::byte672, byte672);
}

GUEST_FUNCTION(ground_vehicle_companion_msg_write_by_id, 0x08BF7FE4) { msg_write_by_id_with<entry::ground_vehicle_companion_msg_write>(ctx, GROUND_VEHICLE_COMPANIONS); }
GUEST_FUNCTION(ground_vehicle_companion_msg_read_by_header, 0x08BF8030) { msg_read_by_header_with<entry::ground_vehicle_companion_msg_read>(ctx, GROUND_VEHICLE_COMPANIONS); }
GUEST_FUNCTION(ground_vehicle_companion_msg_create, 0x08BF80B4) { msg_create_sized<entry::vehicle_companion_init>(ctx, GROUND_VEHICLE_SIZE); }
