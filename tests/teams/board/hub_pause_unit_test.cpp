// The hub's screens pause and resume the board through the hub: opening the turn banner pauses
// the hub's board view and closing it resumes it, and neither touches the view record past its
// own pause byte.
#include <gtest/gtest.h>
#include "game/teams/hub/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/ui/entries.h"
#include "tests/teams/board/board_fixture.h"
#include "tests/ui/objects/ui_probe.h"

namespace teams_board_hub_pause_unit_test {
namespace {
using namespace board_test;
constexpr u32 VIEW = S + 0x9A00;

class HubPause : public BoardFixture {
protected:
    void SetUp() override {
        BoardFixture::SetUp();
        guest_fill(HUB, 0, hub::size);
        entry::manager_singleton.set(HUB);
        guest_fill(VIEW, 0xEE, 0x200);
        set(VIEW, board_view::paused, u8{0});
        set(u32{HUB}, hub::board_view, u32{VIEW});
        ui_probe::start_queue(ctx);
    }
    void TearDown() override {
        ui_probe::stop_queue(ctx);
        BoardFixture::TearDown();
    }
};

TEST_F(HubPause, TheBannerPausesAndResumesTheHubsBoardView) {
    gcall<entry::turn_banner_open>(ctx);
    EXPECT_EQ(get(VIEW, board_view::paused), 1u);
    gcall<entry::turn_banner_close>(ctx);
    EXPECT_EQ(get(VIEW, board_view::paused), 0u);
    // The rest of the view record is as it was (the pause once wrote past it, into +248).
    for (u32 off = 0; off < 0x200; off += 4) {
        if (off == board_view::paused.offset - board_view::paused.offset % 4) continue;
        EXPECT_EQ(rd32(VIEW + off), 0xEEEEEEEEu) << off;
    }
}
}  // namespace
}  // namespace teams_board_hub_pause_unit_test
