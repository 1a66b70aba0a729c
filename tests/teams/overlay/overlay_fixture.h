// Test support for the board overlay: real location and team twins (the replicated graph's
// receiving sides, made by their first state message), a hub with its view words, a view record
// that projects a world point onto a chosen pixel, and test widgets that keep their box in their
// bounds words and note every draw and update.
#pragma once
#include <bit>
#include <vector>
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/graph/graph.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/overlay/entries.h"
#include "game/teams/overlay/overlay.h"
#include "game/text/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/image_table.h"
#include "tests/teams/overlay/overlay_board.h"
#include "tests/support/assumed_c_image_data.h"

namespace overlay_test {
constexpr u32 S = 0x09B80000u;
// The node class's tables (own, model part, root), the owner's (own, root), the test methods.
constexpr u32 WT = S + 0x1000, MT = S + 0x1400, RT = S + 0x1800, OT = S + 0x2000, ORT = S + 0x2200;
constexpr u32 FN = S + 0x2400, M_ZERO = FN, M_NONE = FN + 0x10, M_POSITION = FN + 0x20, M_TEAM = FN + 0x30;
constexpr u32 W_DRAW = FN + 0x40, W_UPDATE = FN + 0x50, W_SET_RECT = FN + 0x70, W_SET_POS = FN + 0x80,
              W_COUNT = FN + 0x90, W_AT = FN + 0xA0;
constexpr u32 MSG = S + 0x2900, PAY = S + 0x2A00, NAME = S + 0x2E00;
constexpr u32 HUB = S + 0x3000;
constexpr u32 WVT = S + 0x3800;        // the test widgets' class table
constexpr u32 WIDGETS = S + 0x4000;    // test widgets, 0x100 bytes apart
constexpr u32 KIDS = S + 0x8000;       // child arrays, 0x40 bytes apart
using overlay_board::SCREEN_W, overlay_board::SCREEN_H;

inline u32 bits(float f) { return std::bit_cast<u32>(f); }

struct Noted {
    u32 widget;
    float x, y;  // its box's top-left corner when it was drawn or updated
};
inline std::vector<Noted> g_draws, g_updates;

inline u32 widget_n(u32 i) { return WIDGETS + 0x100 * i; }
inline float wx(u32 w) { return rdf(w + widget::bounds); }
inline float wy(u32 w) { return rdf(w + widget::bounds + 4); }
inline bool hidden(u32 w) { return (get(w, widget::flags) & overlay::HIDE) != 0; }

class OverlayFixture : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_draws.clear();
        g_updates.clear();
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::owner_replica_descriptor);
        gcall<entry::owner_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::link_node_replica_descriptor);
        gcall<entry::link_node_replica_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::node_link_replica_descriptor);
        gcall<entry::node_link_replica_statics_ctor>(ctx);
        gcall<entry::board_view_statics_ctor>(ctx);
        // The node and owner classes' tables: image words not known here.
        model_object_test::vtt_put(model_object_test::VttClass{MT, RT, image_data_stand_in(entry::link_node_replica_model_vtt), lnrep::MODEL_AT,
                                                               lnrep::ROOT_AT, lnrep::SIZE});
        put_word(WT - 12, lnrep::MODEL_AT);
        put_word(WT - 16, lnrep::ROOT_AT);
        put_words(image_data_stand_in(entry::link_node_replica_ctable), {WT, MT, RT});
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ZERO);
        put_word(WT + wobj::vslot::after_flush.bytes, M_NONE);
        put_word(WT + wobj::vslot::team_code.bytes, M_TEAM);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(OT - 12, ownrep::ROOT_AT);
        put_words(image_data_stand_in(entry::owner_replica_vtt), {OT, ORT});
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_NONE, [](CpuContext&, u32) {});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + placed::position; });
        register_double(M_TEAM, [](CpuContext& c, u32) { c.v0() = get(c.a0(), wobj::team); });
        widgets_put();
        view_put();
        overlay_board::hub_put(HUB, 999u, 999u);
        entry::board_marker_round.set(0.5f);
        entry::game_delta.set(0.1f);
        entry::frame_time.set(0.05f);
        rect_put(0.0f, 0.0f, SCREEN_W, SCREEN_H);
    }
    void TearDown() override {
        gcall<entry::map_camera_destroy>(ctx);
        gcall<entry::node_link_replica_statics_dtor>(ctx);
        gcall<entry::link_node_replica_statics_dtor>(ctx);
        gcall<entry::owner_replica_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }

    // The screen rectangle as the board view's start leaves it.
    static void rect_put(float x0, float y0, float x1, float y1) {
        const float r[4] = {x0, y0, x1, y1};
        for (u32 i = 0; i < 4; ++i) wrf(entry::board_screen_rect + 4 * i, r[i]);
    }

    static void view_put() { overlay_board::view_put(); }
    static void projection_put() { overlay_board::projection_put(); }

    // Test widgets: their box lives in the bounds words; moving one keeps its size.
    void widgets_put() {
        put_word(WVT + overlay::W_DRAW.bytes, W_DRAW);
        put_word(WVT + overlay::W_UPDATE.bytes, W_UPDATE);
        put_word(WVT + overlay::W_RECT.bytes, guest_entry_address(entry::widget_bounds_ptr));
        put_word(WVT + overlay::W_SET_RECT.bytes, W_SET_RECT);
        put_word(WVT + overlay::W_SET_POSITION.bytes, W_SET_POS);
        put_word(WVT + overlay::W_CHILD_COUNT.bytes, W_COUNT);
        put_word(WVT + overlay::W_CHILD_AT.bytes, W_AT);
        register_double(W_DRAW, [](CpuContext& c, u32) { g_draws.push_back({c.a0(), wx(c.a0()), wy(c.a0())}); });
        register_double(W_UPDATE, [](CpuContext& c, u32) { g_updates.push_back({c.a0(), wx(c.a0()), wy(c.a0())}); });
        register_double(W_SET_RECT, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 4; ++i) wr32(c.a0() + widget::bounds + 4 * i, rd32(c.a1() + 4 * i));
        });
        register_double(W_SET_POS, [](CpuContext& c, u32) {
            const u32 b = c.a0() + widget::bounds;
            const float w = rdf(b + 8) - rdf(b), h = rdf(b + 12) - rdf(b + 4);
            const float x = rdf(c.a1()), y = rdf(c.a1() + 4);
            wrf(b, x), wrf(b + 4, y), wrf(b + 8, x + w), wrf(b + 12, y + h);
        });
        register_double(W_COUNT, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::child_count); });
        register_double(W_AT, [](CpuContext& c, u32) { c.v0() = rd32(get(c.a0(), widget::children) + 4 * c.a1()); });
    }
    // Test widget i with a box, key and type (no children).
    static u32 widget(u32 i, float x0, float y0, float x1, float y1, u32 key = 0, u32 type = 0) {
        const u32 w = widget_n(i);
        guest_fill(w, 0, 0x100);
        set(w, widget::vtable, WVT);
        set(w, widget::type_id, type);
        set(w, widget::key, key);
        const float b[4] = {x0, y0, x1, y1};
        for (u32 k = 0; k < 4; ++k) wrf(w + widget::bounds + 4 * k, b[k]);
        return w;
    }
    static void children(u32 parent, u32 slot, std::initializer_list<u32> kids) {
        const u32 a = KIDS + 0x40 * slot;
        u32 n = 0;
        for (const u32 k : kids) {
            wr32(a + 4 * n, k);
            if (k != 0) set(k, widget::parent, parent);
            ++n;
        }
        set(parent, widget::children, a);
        set(parent, widget::child_count, static_cast<u16>(n));
    }

    // A state message of `bytes` for an object of `type`.
    static u32 message(u32 bytes, u16 type) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::flags, type);
        set(MSG, netmsg::time, bits(2.0f));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, PAY);
        guest_fill(PAY, 0, bytes);
        return MSG;
    }
    u32 create(const GuestEntry& fn, u32 id) {
        entry::creating_object_id.set(id);
        return gcall_addr(ctx, guest_entry_address(fn), u32{MSG});
    }
    // A team twin: team code, flag word bit 0 (its sides swapped).
    u32 team(u32 id, u32 code, u32 flag = 0) {
        message(ownmsg::size, graph::TYPE_OWNER);
        set(PAY, ownmsg::team, code);
        set(PAY, ownmsg::owner_flag, flag);
        return create(entry::owner_replica_create, id) - ownrep::ROOT_AT;
    }
    // A location twin of team code `code` whose world position projects onto pixel (px, py) at
    // `depth` (a depth of 0 or less puts it behind the camera). Its count word is `count`.
    u32 location(u32 id, float px, float py, float depth = 1.0f, u32 code = 4, i32 count = 0) {
        message(lnrec::size, graph::TYPE_NODE);
        wrf(PAY + pose::rotation + 12, 1.0f);
        set(PAY, lnrec::owner_id, 999u);
        set(PAY, lnrec::value, count);
        const u32 n = create(entry::link_node_replica_create, id) - lnrep::ROOT_AT;
        set(n, wobj::team, code);
        place(n, px, py, depth);
        return n;
    }
    static void place(u32 twin, float px, float py, float depth) {
        const float x = (2.0f * px / SCREEN_W - 1.0f) * depth, y = (2.0f * py / SCREEN_H - 1.0f) * depth;
        vec3_put(wobj::model_of(twin) + placed::position, Vec3{x, y, depth});
    }
    static void removing(u32 twin) {
        const u32 root = wobj::root_of(twin);
        set(root, oroot::flags, get(root, oroot::flags) | oroot::REMOVING);
    }
};
}  // namespace overlay_test
