/* The routines callers.c calls, the ones the entry rules look for among them, and the beam
 * node's class table, built by make_bytes.sh into one block of the image. Each body does a little
 * (a store, a call) so that none is empty for the compiler that builds the callers.
 *
 * VARIANT 1: each slot of the class table that a rule reads holds an address eight bytes into
 * its method instead of the method's start. */
typedef unsigned u32;
typedef struct { float r, g, b, a; } colour;

#ifndef VARIANT
#define VARIANT 0
#endif

volatile u32 sink;
unsigned char console_flag, hook_enabled;
u32 hook_word, view_index, view_count, sound_definition_table, sound_default_bank;
float tint_write_scale = 1.0f, tint_colour_scale = 1.0f, event_oneshot_param = 0.5f, cue_param_a = 1.0f, cue_param_b = 2.0f;
char* context_root;
void* context_deferred;
u32 context_count, context_current;

__attribute__((noinline)) void note(u32 what);

#define LEAF(name, ...) \
    void name(__VA_ARGS__) { sink = __LINE__; }
#define NOTES(name, ...) \
    void name(__VA_ARGS__) {   \
        note(__LINE__);        \
        sink = __LINE__;       \
    }

/* The routines the rules look for. */
NOTES(handler_node_base_disable, char* node)
NOTES(record_base_load, char* node, char* header, int file)
NOTES(record_base_save_file, char* node, int file)
LEAF(file_write, int file, const void* from, u32 size)
NOTES(record_base_write_stream, char* node, int stream)
NOTES(tint_node_base_ctor, char* node, int owner)
u32 record_base_size2(char* node) { return *(u32*)(node + 16) + 8; }
NOTES(record_base_write_stream2, char* node, int stream)
NOTES(record_base_load2, char* node, char* header, int file)
NOTES(tint_node_base_apply, char* node)
int owner_record_flag76(char* node) { return *(unsigned char*)(*(char**)(node + 4) + 76) & 1; }
void models_hook_init(void) {}
void models_hook_shutdown(void) {}
NOTES(vehicle_clear_inputs, char* vehicle)
void sound_play_at(int cue, const float* pos, float a, float b, float c, float d) { note(cue + (int)(pos[0] * a + b * c + d)); }
NOTES(event_dispatch_clear_queue, void)
NOTES(sound_defs_reset_handles, u32 table)
NOTES(sound_stream_release_all, void)
NOTES(objmgr_schedule_restore, char* obj, int when)
LEAF(object_colour_set, char* component, u32 colour)
void sound_cue_play(char* cue, const float* pos, int a, int b, int c, int d) { note((u32)(cue + a + b + c + d) + (u32)pos[1]); }
NOTES(music_stream_stop, int fade)

/* The beam node's methods. */
NOTES(effect_beam_dtor, char* node)
NOTES(effect_beam_delete, char* node)
NOTES(effect_beam_sync_effect, char* node)
NOTES(effect_beam_refresh_effect, char* node)
NOTES(effect_beam_stop_effect, char* node)
u32 effect_beam_trace(char* node, float* point, u32* id) {
    if (*(u32*)(node + 80) == 0) return 0;
    note(*(u32*)(node + 84));
    *id = *(u32*)(node + 88);
    point[0] = point[1] = point[2] = 0.0f;
    return 1;
}
NOTES(anim_node_method, char* node)

#if VARIANT == 1
#define SLOT(fn) (void*)((char*)(fn) + 8)
#else
#define SLOT(fn) (void*)(fn)
#endif
__attribute__((section(".effect_beam_vtable"))) void* const effect_beam_vtable[24] = {
    SLOT(effect_beam_dtor), SLOT(effect_beam_delete), anim_node_method, anim_node_method, SLOT(effect_beam_sync_effect),
    anim_node_method, anim_node_method, anim_node_method, anim_node_method, anim_node_method, anim_node_method,
    anim_node_method, anim_node_method, anim_node_method, anim_node_method, anim_node_method, anim_node_method,
    anim_node_method, anim_node_method, anim_node_method, anim_node_method, SLOT(effect_beam_refresh_effect),
    SLOT(effect_beam_stop_effect), SLOT(effect_beam_trace),
};

/* The other routines the callers call. */
int node_query_cached_state(char* node) { return *(u32*)(node + 72) & 1; }
NOTES(single_view_flag_post, int on)
NOTES(render_single_view_set, int on)
LEAF(file_read, int file, void* to, u32 size)
NOTES(file_flush, int file)
NOTES(stream_write_u32_b, int stream, u32 w)
u32 record_extra_size(char* node) { return *(u32*)(node + 20); }
NOTES(stream_write_u32, int stream, u32 w)
void stream_write_f32(int stream, float f) { note(stream + (int)f); }
int item_definition_team(char* owner) { return *(int*)(owner + 8); }
void team_colour_pair(char* owner, int team, colour* c1, colour* c2) { c1->r = c2->g = (float)team; }
int texture_find_by_key(u32 key) { return (int)key - 1; }
u32 texture_palette_make_adjusted(u32 c1, u32 c2, int texture) { return c1 ^ c2 ^ (u32)texture; }
NOTES(typed_props_hook_init, void)
NOTES(tree_hook_extra, void)
NOTES(tree_free_subtree, char* node)
NOTES(model_registry_destruct, char* registry)
NOTES(context_node_free, char* node)
NOTES(deferred_release, void* array)
NOTES(typed_props_hook_shutdown, void)
NOTES(context_tree_shutdown, void)
NOTES(vehicle_aim_reset, char* vehicle)
NOTES(sound_cue_note, int cue)
NOTES(objmgr_reset, void)
NOTES(fx_manager_clear_held, void)
NOTES(effects_clear_all, void)
NOTES(fxreg_reset, void)
NOTES(session_msg_reset_hook, void)
NOTES(handle_pool_reset, void)
NOTES(object_base_ctor, char* obj, int id)
NOTES(objmgr_mark_dirty, char* obj)
NOTES(modelcomp_refresh, char* component)
char* model_find_event_def(char* inst, int key) { return *(char**)(inst + 4 * key); }
char* clip_find_event_def(char* clip, int key) { return *(char**)(clip + 68 + 4 * key); }
char* sound_bank_find(u32 bank, int voice) { return (char*)(bank + 16 * (u32)voice); }
void sound_play_def(char* s, int handle, const float* pos, float v, float w) { note((u32)(s + handle) + (u32)(pos[0] * v * w)); }
NOTES(model_event_stream_start, char* inst, int key, char* clip, int stream)
char* sound_registry_lookup(int cue) { return (char*)(cue * 32); }
NOTES(render_view_select, u32 view)
NOTES(sound_streams_release_detached, void)
NOTES(music_stream_note, void)
u32 hook_answer_one(void) { return 1; }
void note(u32 what) { sink = what; }

/* Pointers the variants call through. */
void (*call_through)(char* node) = handler_node_base_disable;
void (*load_through)(char* node, char* header, int file) = record_base_load;
void (*save_through)(char* node, int file) = record_base_save_file;
void (*write_through)(char* node, int stream) = record_base_write_stream;
void (*ctor_through)(char* node, int owner) = tint_node_base_ctor;
int (*flag_through)(char* node) = owner_record_flag76;
void (*hook_through)(void) = models_hook_shutdown;
