// WallClock: a saved event trigger that follows the console's local time. It looks at the time
// once per poll period and fires events on the transitions since its last look: the quarters,
// the hour (with a series of chimes striking it), and an alarm time. It turns an hour hand and a
// minute hand (simulation objects found by id) to the time.
#include <cmath>
#include "game/engine/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/math/transform.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff VT_HAND_ROTATION = 0x18_vb, VT_HAND_SET_ROTATION = 0x30_vb;
constexpr u32 SLOT_QUARTER = 0, SLOT_HALF = 1, SLOT_THREE_QUARTERS = 2, SLOT_HOUR = 3, SLOT_CHIME = 4, SLOT_ALARM = 5;
constexpr u32 RECORD_WITH_HANDS = 1, RECORD_WITHOUT_HANDS = 0;
constexpr u32 DIAL_HOURS = 12;
constexpr float HALF_PI = 1.57079632679f;

u8 seen_byte(u32 obj, u32 i) { return rd8(obj + wclock::seen + i); }
void keep_time(u32 obj, u32 now) {
    for (u32 i = 0; i < wclock::DATE_TIME_BYTES; ++i) wr8(obj + wclock::seen + i, rd8(now + i));
}
void fire(CpuContext& ctx, u32 obj, u32 slot) { gcall<entry::wall_clock_fire>(ctx, obj, slot); }
// The record part after the version word: the 28 bytes every version has, the hand ids from
// version 1.
void record_read(u32 obj, u32 cursor, bool hands) {
    set(obj, wclock::events, cursor_take32(cursor));
    set(obj, wclock::chime_enable, static_cast<u8>(cursor_take(cursor, 1)));
    cursor_skip(cursor, 3);
    cursor_copy_out(cursor, wclock::chime_interval.at(obj), 4);
    cursor_copy_out(cursor, wclock::spare.at(obj), 4);
    set(obj, wclock::alarm_hour, cursor_take32(cursor));
    set(obj, wclock::alarm_minute, cursor_take32(cursor));
    set(obj, wclock::alarm_second, cursor_take32(cursor));
    if (hands) {
        set(obj, wclock::hour_hand, cursor_take32(cursor));
        set(obj, wclock::minute_hand, cursor_take32(cursor));
    }
    for (u32 i = 0; i < wclock::SLOT_COUNT; ++i) wr16(obj + wclock::slots + 2 * i, cursor_take16(cursor));
}
// The hand `id` turned to `angle` about its own z axis, its pitch and yaw kept.
void hand_turn(CpuContext& ctx, u32 id, float angle) {
    if (id == OBJECT_ID_NONE) return;
    const u32 hand = gcall<entry::id_table_find_b>(ctx, entry::object_list, id, 1u);
    if (hand == 0) return;
    const u32 r = gcall_virtual(ctx, hand, VT_HAND_ROTATION);
    const Mat3 rm = mat3_at(r);
    const float r2 = rm.m[2], r5 = rm.m[5], r8 = rm.m[8];
    float x, y;
    if (r5 > -1.0f && r5 < 1.0f) {
        x = std::asin(-r5);
        y = std::atan2(r2, r8);
    } else if (r5 >= 1.0f) {
        x = -HALF_PI;
        y = 0.0f;
    } else {
        x = HALF_PI;
        y = 0.0f;
    }
    const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(angle), sz = std::sin(angle);
    const float n[9] = {cy * cz + sx * sy * sz, sx * sy * cz - cy * sz, cx * sy, cx * sz, cx * cz, -sx,
                        sx * cy * sz - sy * cz, sy * sz + sx * cy * cz, cx * cy};
    GuestFrame frame(ctx, 36);
    for (u32 i = 0; i < 9; ++i) wrf(frame.at(4 * i), n[i]);
    gcall_virtual(ctx, hand, VT_HAND_SET_ROTATION, frame.at(0));
    gcall<entry::objmgr_idset_add>(ctx, object_root_of(hand, Flavour::shared));
}
}  // namespace

// a0 object, a1 object id, a2 cursor address: the loader's record constructor (its creation
// routine 12). A record of another version than 0 or 1 holds no clock fields: the six event
// slots are then left empty (0xFFFF) rather than unset.
GUEST_ENTRY_RULE(placed_object_create_12, calls * local_time_now * local_time_now * *)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_12) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_slots_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::wall_clock_vtable);
    set(obj, wclock::countdown, 0.0f);
    keep_time(obj, gcall<entry::local_time_now>(ctx));
    set(obj, oroot::type_id, wclock::TYPE_ID);
    set(obj, wclock::minute_hand, OBJECT_ID_NONE);
    set(obj, wclock::chime_state, wclock::CHIME_IDLE);
    set(obj, wclock::chimes_left, u8{0});
    set(obj, wclock::chime_timer, 0.0f);
    set(obj, wclock::events, 0u);
    set(obj, wclock::chime_enable, u8{0});
    set(obj, wclock::chime_interval, 0.0f);
    set(obj, wclock::spare, 0.0f);
    set(obj, wclock::alarm_hour, 0u);
    set(obj, wclock::alarm_minute, 0u);
    set(obj, wclock::alarm_second, 0u);
    set(obj, wclock::hour_hand, OBJECT_ID_NONE);
    for (u32 i = 0; i < wclock::SLOT_COUNT; ++i) wr16(obj + wclock::slots + 2 * i, saved_slots::NO_EVENT);
    const u32 version = cursor_take32(cursor);
    if (version == RECORD_WITH_HANDS || version == RECORD_WITHOUT_HANDS) record_read(obj, cursor, version == RECORD_WITH_HANDS);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
    const u32 now = gcall<entry::local_time_now>(ctx);
    gcall<entry::wall_clock_set_hour_hand>(ctx, obj, static_cast<u32>(rd8(now + wclock::HOUR)));
    gcall<entry::wall_clock_set_minute_hand>(ctx, obj, static_cast<u32>(rd8(now + wclock::MINUTE)));
}

// a0 object: once per poll period the time is compared with the last poll's.
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_update) {
    const u32 obj = ctx.a0();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return;
    const float left = get(obj, wclock::countdown) - entry::game_delta.get();
    set(obj, wclock::countdown, left);
    if (!(left > 0.0f)) {
        set(obj, wclock::countdown, left + entry::wall_clock_poll_period.get());
        const u32 now = gcall<entry::local_time_now>(ctx);
        const u8 hour = rd8(now + wclock::HOUR), minute = rd8(now + wclock::MINUTE), second = rd8(now + wclock::SECOND);
        const u8 was_hour = seen_byte(obj, wclock::HOUR), was_minute = seen_byte(obj, wclock::MINUTE);
        const u8 was_second = seen_byte(obj, wclock::SECOND);
        auto on = [&](u32 bit) { return (get(obj, wclock::events) & bit) != 0; };
        if (on(wclock::QUARTER) && minute == 15 && was_minute == 14) fire(ctx, obj, SLOT_QUARTER);
        if (on(wclock::HALF) && minute == 30 && was_minute == 29) fire(ctx, obj, SLOT_HALF);
        if (on(wclock::THREE_QUARTERS) && minute == 45 && was_minute == 44) fire(ctx, obj, SLOT_THREE_QUARTERS);
        if (on(wclock::HOURLY) && hour != was_hour) {
            fire(ctx, obj, SLOT_HOUR);
            if (get(obj, wclock::chime_enable) != 0) {
                const u32 strikes = hour % DIAL_HOURS;
                set(obj, wclock::chime_state, wclock::CHIME_FIRST);
                set(obj, wclock::chimes_left, static_cast<u8>(strikes == 0 ? DIAL_HOURS : strikes));
                set(obj, wclock::chime_timer, get(obj, wclock::chime_interval));
            }
        }
        if (on(wclock::ALARM)) {
            const u32 ah = get(obj, wclock::alarm_hour), am = get(obj, wclock::alarm_minute), as = get(obj, wclock::alarm_second);
            const bool was = was_hour != ah || was_minute != am || was_second != as;
            const bool is = hour == ah && minute == am && second == as;
            if (was && is) fire(ctx, obj, SLOT_ALARM);
        }
        if (hour != was_hour) gcall<entry::wall_clock_set_hour_hand>(ctx, obj, static_cast<u32>(hour));
        if (minute != was_minute) gcall<entry::wall_clock_set_minute_hand>(ctx, obj, static_cast<u32>(minute));
        keep_time(obj, now);
    }
    gcall<entry::wall_clock_chime_update>(ctx, obj);
}
// a0 object: a pending chime strikes when its timer runs out; the next follows one interval on.
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_chime_update) {
    const u32 obj = ctx.a0();
    const u32 state = get(obj, wclock::chime_state);
    if (state != wclock::CHIME_FIRST && state != wclock::CHIME_MORE) return;
    const float t = get(obj, wclock::chime_timer) - entry::game_delta.get();
    set(obj, wclock::chime_timer, t);
    if (t > 0.0f) return;
    fire(ctx, obj, SLOT_CHIME);
    const u8 left = get(obj, wclock::chimes_left);
    set(obj, wclock::chimes_left, static_cast<u8>(left - 1));
    if (left == 1) {
        set(obj, wclock::chime_state, wclock::CHIME_IDLE);
        return;
    }
    set(obj, wclock::chime_state, wclock::CHIME_MORE);
    set(obj, wclock::chime_timer, get(obj, wclock::chime_timer) + get(obj, wclock::chime_interval));
}
// a0 object, a1 slot 0..5: the slot's event, if it has one.
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_fire) {
    const u32 obj = ctx.a0();
    const u16 id = rd16(obj + wclock::slots + 2 * ctx.a1());
    if (id == saved_slots::NO_EVENT) return;
    gcall<entry::event_fire_id>(ctx, entry::timed_event_dispatch, static_cast<u32>(id), get(obj, oroot::id), 0.0f);
}
// a0 object, a1 hour byte / minute byte.
GUEST_ENTRY_RULE(wall_clock_set_hour_hand, call placed_object_create_12 5, call placed_object_create_12 -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_set_hour_hand) {
    const u32 obj = ctx.a0();
    const float angle = static_cast<float>((ctx.a1() & 0xFFu) % DIAL_HOURS) * entry::wall_clock_hour_factor.get();
    hand_turn(ctx, get(obj, wclock::hour_hand), angle);
}
GUEST_ENTRY_RULE(wall_clock_set_minute_hand, call placed_object_create_12 6, call placed_object_create_12 -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_set_minute_hand) {
    const u32 obj = ctx.a0();
    const float angle = static_cast<float>(ctx.a1() & 0xFFu) * entry::wall_clock_minute_factor.get();
    hand_turn(ctx, get(obj, wclock::minute_hand), angle);
}

// a0 object; v0 the bytes of the saved form.
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_saved_size) {
    ctx.v0() = gcall<entry::saved_slots_saved_size>(ctx, ctx.a0()) + wclock::OWN_BYTES;
}
// a0 object, a1 cursor address: the trigger's part, version 1, the record, the six slots.
GUEST_FUNCTION_ENTRY_UNKNOWN(wall_clock_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_slots_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, RECORD_WITH_HANDS);
    cursor_put32(cursor, get(obj, wclock::events));
    cursor_put(cursor, get(obj, wclock::chime_enable), 1);
    cursor_put(cursor, 0u, 3);
    cursor_copy_in(cursor, wclock::chime_interval.at(obj), 4);
    cursor_copy_in(cursor, wclock::spare.at(obj), 4);
    cursor_put32(cursor, get(obj, wclock::alarm_hour));
    cursor_put32(cursor, get(obj, wclock::alarm_minute));
    cursor_put32(cursor, get(obj, wclock::alarm_second));
    cursor_put32(cursor, get(obj, wclock::hour_hand));
    cursor_put32(cursor, get(obj, wclock::minute_hand));
    for (u32 i = 0; i < wclock::SLOT_COUNT; ++i) cursor_put(cursor, rd16(obj + wclock::slots + 2 * i), 2);
}

// The words of the class's table at the frame update and the saved size and raw write.
GUEST_IMAGE_SLOT(wall_clock_vtable, 0x10, wall_clock_update)
GUEST_IMAGE_SLOT(wall_clock_vtable, 0x50, wall_clock_saved_size)
GUEST_IMAGE_SLOT(wall_clock_vtable, 0x54, wall_clock_write_raw)
