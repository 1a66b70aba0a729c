// The tests a sound definition passes before it may take or reuse a voice, shared by the play
// path and the emitters, and the handle operations our own code calls directly.
#pragma once
#include "game/sound/entries.h"
#include "game/sound/manager/manager.h"
#include "game/toolkit/toolkit.h"

// The chance draw (only below 100 percent) and the free device channels it needs.
bool sound_def_may_play(u32 def);
// Fewer voices of its instance key sound than its limit (or the default limit) allows.
bool sound_def_under_limit(u32 def);
// The device channels no cue holds: the total less what the two channel pools have handed out
// (nothing is counted while the first pool is not made).
i32 sound_free_channels();

// The handle operations for our own callers, the same as the guest routines they stand behind: a
// handle that names no voice (or any handle while the manager is down) reads as stopped, with
// no reach and the image's default volume and pitch, and takes no changes.
// The three reads are inline: a step that eases a voice asks them every frame.
inline u32 sound_handle_status(i32 handle) {
    const u32 v = sound_voice_of(handle);
    return v != 0 ? get(v, svoice::active) : 0u;
}
inline float sound_handle_volume(i32 handle) {
    const u32 v = sound_voice_of(handle);
    return v != 0 ? get(v, svoice::volume) : entry::sound_voice_volume_default.get();
}
inline float sound_handle_pitch(i32 handle) {
    const u32 v = sound_voice_of(handle);
    return v != 0 ? get(v, svoice::pitch) : entry::sound_voice_pitch_default.get();
}
// The reach and the three puts are inline too, for the same step.
inline float sound_handle_reach(i32 handle) {
    const u32 v = sound_voice_of(handle);
    return v != 0 ? sound_voice_far_reach(v) : 0.0f;
}
inline void sound_handle_set_position(CpuContext& ctx, i32 handle, u32 position) {
    if (const u32 v = sound_voice_of(handle)) sound_voice_put_position(ctx, v, position);
}
inline void sound_handle_set_volume(CpuContext& ctx, i32 handle, float volume) {
    if (const u32 v = sound_voice_of(handle)) sound_voice_put_volume(ctx, v, volume);
}
inline void sound_handle_set_pitch(CpuContext& ctx, i32 handle, float pitch) {
    if (const u32 v = sound_voice_of(handle)) sound_voice_put_pitch(ctx, v, pitch);
}
