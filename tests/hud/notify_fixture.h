// A notification panel on the real game heap, over the image's data of notify_image.h.
#pragma once
#include <string>
#include "tests/hud/notify_image.h"
#include "tests/support/guest_fixture.h"

namespace notify_test {
// Builds panels at fixed guest addresses and drives them through the game's own entries: build
// constructs one, post and showing go through the routing calls, and frame advances time. Pool and
// slot read guest memory directly, so they need a built panel.
class NotifyFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // Needs the real heap from the line above, because the named text group is allocated
        // there.
        ASSERT_TRUE(notify_image_put(ctx, next_text_));
        entry::game_delta.set(0.0f);
    }

    // Each call uses up 0x100 bytes, so earlier texts stay intact; 127 units plus the terminator
    // is the most that fits.
    u32 text(const std::u16string& t) { return put_text(next_text_, t); }

    u32 build(u32 panel = PANEL) {
        gcall<entry::notify_panel_construct>(ctx, panel);
        return panel;
    }
    static u32 pool(u32 panel, u32 channel) { return rd32(get(panel, npanel::channel_data) + 4 * channel); }
    static u32 slot(u32 pool, u32 i) { return get(pool, npool::slots) + i * nslot::size; }
    void post(u32 panel, u32 kind, u32 text_at, u32 key_a = 0, u32 key_b = 0, float seconds = 0.0f, u32 key_c = 0) {
        // The entry takes key_c before key_b, unlike this helper's own parameters.
        gcall<entry::hud_route_text>(ctx, panel, kind, text_at, key_a, key_c, key_b, 1u, seconds);
    }
    bool showing(u32 panel, u32 kind, u32 key_a = 0, u32 key_b = 0) {
        return gcall<entry::hud_route_by_kind>(ctx, panel, kind, key_a, key_b) != 0;
    }
    void frame(u32 panel, float delta) {
        // The delta stays set afterwards, so a later direct slot tick advances by it too.
        entry::game_delta.set(delta);
        gcall<entry::notify_panel_update>(ctx, panel);
    }

private:
    u32 next_text_ = TEXTS;
};
}  // namespace notify_test
