// The camera events fired through the real factory's class tables at real camera actors made by
// the actor factory in a playing node: the active camera, the look-at by name, the shake blend
// and the move of the two free-look limits (measured from the event's time).
#include <vector>
#include "game/libcxx/entries.h"
#include "game/resources/cutscene/cutscene.h"
#include "game/sequence_objects/actors.h"
#include "game/sequence_objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/kernel_harness.h"

namespace sequence_objects_camera_events_unit_test {
namespace {
constexpr u32 NODE = 0x09100000u, ACTORS = 0x09102000u, NAME = 0x09103000u;
constexpr u32 B = cut_event::size;

class CameraEvents : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(NODE, 0, cutscene::size);
        set(NODE, cutscene::actors, ACTORS);
        set(NODE, cutscene::playing, u8{1});
        set(NODE, cutscene::event_slot_mask, 0xFFFFFFFFu);
        // The image's default text and the camera events' default constants, stood in for: no rule can
        // find them (their readers have no known entry, or are reached where no call position names
        // them), so a real run stops at their first read. A text, a target id of none, unit weights
        // and rates, as the image's would be shaped.
        put_string(image_data_stand_in(entry::sequence_event_default_name), "none");
        entry::camera_actor_default_target.set(0u);
        entry::camera_actor_fov_default.set(0.5f);
        entry::camera_offset_full_weight.set(1.0f);
        for (const GuestVar<float>* v : {&entry::camera_params_default_rate, &entry::camera_params_default_amplitude,
                                         &entry::camera_params_default_amplitude_z, &entry::camera_params_default_scale,
                                         &entry::camera_params_default_floor, &entry::camera_params_full_weight})
            v->set(1.0f);
        // A real run: scene_actor_create_hook logs once that it is not built and goes on with 0 here.
        stand_in_placeholder("scene_actor_create_hook", [](CpuContext& c, u32) { c.v0() = 0; });
    }
    u32 actor(u32 kind) {
        const u32 a = gcall<entry::cutscene_actor_create>(ctx, kind, 0u, NODE);
        const u32 n = get(NODE, cutscene::actor_capacity);
        wr32(ACTORS + 4 * n, a);
        set(NODE, cutscene::actor_capacity, n + 1);
        return a;
    }
    u32 event(u32 type, u32 target, float time = 0.0f) {
        const u32 ev = gcall<entry::subclass_factory27>(ctx, type, NODE);
        set(ev, cut_event::actor, target);
        set(ev, cut_event::time, time);
        gcall_virtual(ctx, ev, 0x0C_vb, NODE);
        return ev;
    }
    void tick(u32 ev, float now) {
        set(NODE, cutscene::elapsed, now);
        gcall<entry::sequence_event_tick>(ctx, ev, NODE);
    }
};

TEST_F(CameraEvents, ActiveCameraAndLookAt) {
    const u32 cam = actor(0), path = actor(1);
    tick(event(17, path), 0.0f);
    EXPECT_EQ(get(NODE, cutscene::active_camera), 0u) << "a path actor is no camera";
    tick(event(17, cam), 0.0f);
    EXPECT_EQ(get(NODE, cutscene::active_camera), cam);

    // The look-at: by the name of an actor of the camera's node; an unknown name clears it.
    heap_string_set(ctx, path + cut_actor::name, entry::sequence_event_default_name);
    put_string(NAME, "none");
    const u32 look = event(18, cam);
    heap_string_set(ctx, look + B, NAME);
    tick(look, 0.0f);
    EXPECT_EQ(get(cam, camactor::target), path);
    put_string(NAME, "nobody");
    heap_string_set(ctx, look + B, NAME);
    gcall_virtual(ctx, look, 0x0C_vb, NODE);
    tick(look, 0.0f);
    EXPECT_EQ(get(cam, camactor::target), 0u);
    gcall_virtual(ctx, look, 0x04_vb);
}

TEST_F(CameraEvents, OffsetMovesTheLimitsFromTheEventsTime) {
    const u32 cam = actor(0);
    set(cam, camactor::x_limit, 0.0f);
    set(cam, camactor::y_limit, 2.0f);
    // Duration 0: set in the fire.
    const u32 now = event(24, cam);
    wrf(now + B, 4.0f);
    wrf(now + B + 4, 6.0f);
    tick(now, 0.0f);
    EXPECT_EQ(get(cam, camactor::x_limit), 4.0f);
    EXPECT_EQ(get(cam, camactor::y_limit), 6.0f);
    // Duration 1 at time 5: halfway at 5.5, the end after 6 and the event inactive again.
    set(cam, camactor::x_limit, 0.0f);
    set(cam, camactor::y_limit, 2.0f);
    const u32 ev = event(24, cam, 5.0f);
    wrf(ev + B, 4.0f);
    wrf(ev + B + 4, 6.0f);
    wrf(ev + B + 8, 1.0f);
    tick(ev, 5.0f);
    tick(ev, 5.5f);
    EXPECT_EQ(get(cam, camactor::x_limit), 2.0f);
    EXPECT_EQ(get(cam, camactor::y_limit), 4.0f);
    tick(ev, 6.5f);
    EXPECT_EQ(get(cam, camactor::x_limit), 4.0f);
    EXPECT_EQ(get(cam, camactor::y_limit), 6.0f);
    EXPECT_EQ(get(ev, cut_event::fired), 0u);
}

TEST_F(CameraEvents, ShakeBlendsOnlyACameraAndDoesNotActivate) {
    const u32 cam = actor(0), path = actor(1);
    const u32 ev = event(22, cam);
    wrf(ev + B + 4, 3.5f);  // a changed parameter of the new shake
    gcall_virtual(ctx, ev, 0x14_vb, NODE);
    EXPECT_EQ(get(ev, cut_event::fired), 0u);
    EXPECT_EQ(rdf(cam + camactor::target_shake + 4), 3.5f);
    for (const u32 other : {path, 0u}) gcall_virtual(ctx, event(22, other), 0x14_vb, NODE);
}
}  // namespace
}  // namespace sequence_objects_camera_events_unit_test
