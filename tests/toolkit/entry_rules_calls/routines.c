/* The routines callers.c and handlers.c call, the ones the entry rules look for among them, the
 * beam node's and the playback node's class tables and the table word through which the test
 * places the board's start, built by make_bytes.sh into one block of the image. Each body does a little
 * (a store, a call) so that none is empty for the compiler that builds the callers, and each
 * stays a routine of its own (noinline), as in the image.
 *
 * VARIANT 1: each slot of the class table that a rule reads holds an address eight bytes into
 * its method instead of the method's start. */
typedef unsigned u32;
/* team_colour_pair below writes r at byte 0 and g at byte 4, so the type its callers use must keep
   the same field order. */
typedef struct { float r, g, b, a; } colour;

#ifndef VARIANT
/* Only the value 1 changes anything in this file: it shifts the words wrapped in SLOT. With 2 the
   tables here come out as with 0. */
#define VARIANT 0
#endif

/* Volatile, so the compiler must emit every store to it, even where a second store follows at once
   or nothing reads the value. Without that the bodies below could shrink to nothing. */
volatile u32 sink;
unsigned char console_flag, hook_enabled;
u32 hook_word, view_index, view_count, sound_definition_table, sound_default_bank;
char sequence_bar_sprite[96];
int screen_width = 480, screen_height = 272;
/* Neither const nor static, so code in other files has to load these values at run time and cannot
   take the initial ones for granted. */
float tint_write_scale = 1.0f, tint_colour_scale = 1.0f, event_oneshot_param = 0.5f, cue_param_a = 1.0f, cue_param_b = 2.0f;
/* Starts null. cutscene_free_attachment_slot returns it as it is, while operator_new and
   registry_entry_at add their arguments to it, so until it is set those two yield just the small
   sums themselves. */
char* context_root;
void* context_deferred;
u32 context_count, context_current;

/* Declared ahead of its definition near the end because the bodies made by NOTES call it. It must
   stay noinline: inlined, it would take the call out of each of those bodies. */
__attribute__((noinline)) void note(u32 what);

/* A body with one store and no call. __LINE__ is the line where the macro is used, so each routine
   stores a constant of its own. Keep one use to a line: two on the same line would have equal
   bodies, which a compiler may merge into one routine. */
#define LEAF(name, ...) \
    __attribute__((noinline)) void name(__VA_ARGS__) { sink = __LINE__; }
/* A body with one real call. The volatile store after it keeps the compiler from turning the call
   into a tail jump, so the routine has to save its return address and come back. The constant
   differs from use to use, as in LEAF. */
#define NOTES(name, ...)                               \
    __attribute__((noinline)) void name(__VA_ARGS__) { \
        note(__LINE__);                                \
        sink = __LINE__;                               \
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
void gfx_predraw_hook(void) {}
/* With cue_param_a at its initial 1.0f this gives 0.125f. */
float sequence_bar_fraction(void) { return cue_param_a * 0.125f; }
/* Every argument goes into the noted value, so none is unused. The floats are summed before the
   cast: 1, 2, 3 and 4 add 10 to the address. The sum must not be negative, since C leaves the
   conversion of such a float to unsigned undefined. */
void sprite2d_set_rect(char* sprite, float x, float y, float w, float h) { note((u32)sprite + (u32)(x + y + w + h)); }
NOTES(sprite2d_draw, char* sprite, int flag)
NOTES(vehicle_clear_inputs, char* vehicle)
void sound_play_at(int cue, const float* pos, float a, float b, float c, float d) { note(cue + (int)(pos[0] * a + b * c + d)); }
/* The void passes through __VA_ARGS__ and makes a prototype without parameters. Empty parentheses
   in C before C23 would leave the arguments unchecked. */
NOTES(event_dispatch_clear_queue, void)
NOTES(sound_defs_reset_handles, u32 table)
NOTES(sound_stream_release_all, void)
NOTES(objmgr_schedule_restore, char* obj, int when)
LEAF(object_colour_set, char* component, u32 colour)
void sound_cue_play(char* cue, const float* pos, int a, int b, int c, int d) { note((u32)(cue + a + b + c + d) + (u32)pos[1]); }
NOTES(music_stream_stop, int fade)

struct file_stream;
/* struct file_stream stays incomplete, which is enough for pointers. Its declaration at file scope
   is needed: in C a struct first named inside a parameter list is a type known only there, and the
   prototypes would not match each other. */
NOTES(sound_cue_list_load, u32* fixed, struct file_stream* s, int lookup, int* count, void** array, void* name)
NOTES(ui_sounds_load, struct file_stream* s)
NOTES(anim_table_read, u32* header, struct file_stream* s)
NOTES(anim_table_set_cell, char* table, u32 value, u32 slot, u32 row, u32 column)
char* cutscene_attachment_create(char* actor, u32 kind) { return actor + kind; }
char** cutscene_free_attachment_slot(void) { return (char**)context_root; }
/* Address arithmetic in bytes, with no read: kind 27 gives cutscene + 108. */
char* subclass_factory27(u32 kind, char* cutscene) { return cutscene + 4 * kind; }
/* Keeps bits 4 to 15, so the result is a multiple of 16 below 0x10000: 0x12345678 gives 0x5670,
   and a hash with none of those bits set gives null. */
char* widget_anim_curve_find(u32 hash) { return (char*)(hash & 0xFFF0u); }
/* The test for -1 must come first, as it answers 1 without touching memory. Any other handle picks
   a float in steps of 16 bytes: handle 2 reads 0x08C60020. The address is fixed, so the read works
   only where that memory is mapped. */
int sound_stream_has_duration(int handle) { return handle == -1 || *(float*)(0x08C60000u + 16 * (u32)handle) > 0.0f; }
NOTES(spawn_tunables_read, void)
NOTES(ui_entry_rect_set, const float* rect)

/* The beam node's methods. */
NOTES(effect_beam_dtor, char* node)
NOTES(effect_beam_delete, char* node)
NOTES(effect_beam_sync_effect, char* node)
NOTES(effect_beam_refresh_effect, char* node)
NOTES(effect_beam_stop_effect, char* node)
NOTES(effect_beam_attach_transform, char* node, float* point, float* rotation)
u32 effect_beam_trace(char* node, float* point, u32* id) {
    float rotation[9];
    /* Called before the word at 80 is tested, so this call is made on both ways through the
       routine. */
    effect_beam_attach_transform(node, point, rotation);
    /* On this way out the result is 0 and neither *id nor point has been written. */
    if (*(u32*)(node + 80) == 0) return 0;
    note(*(u32*)(node + 84) + (u32)rotation[4]);
    *id = *(u32*)(node + 88);
    /* Reached only when 1 is returned. The caller's point must have room for three floats. */
    point[0] = point[1] = point[2] = 0.0f;
    return 1;
}
/* Fills the slots of both class tables that have no method named for them. It is never wrapped in
   SLOT, so these words hold its start in every variant. The fillers keep the named methods in
   place: in the beam table slots 0, 1, 4 and 21 to 23, so adding or dropping one moves all that
   follow. */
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

/* Declared only so that the tables below can hold the two addresses, which the linker fills in. */
extern void turn_start_enter(void);
extern void sequence_node_update(char* node, float dt);
/* sequence_node_update must stay at index 8, byte 32 with four-byte pointers. No word here uses
   SLOT, so the table is the same in each variant. The section of its own lets the link place it
   apart from other data. */
__attribute__((section(".playback_node_vtable"))) void* const playback_node_vtable[12] = {
    anim_node_method, anim_node_method, anim_node_method, anim_node_method, anim_node_method, anim_node_method,
    anim_node_method, anim_node_method, sequence_node_update, anim_node_method, anim_node_method, anim_node_method,
};
/* The test's own table word: where its rule finds the board's start. */
__attribute__((section(".board_start_table"))) void* const board_start_table[1] = {turn_start_enter};

/* The other routines the callers call. */
int node_query_cached_state(char* node) { return *(u32*)(node + 72) & 1; }
NOTES(single_view_flag_post, int on)
NOTES(render_single_view_set, int on)
NOTES(file_flush, int file)
NOTES(stream_write_u32_b, int stream, u32 w)
u32 record_extra_size(char* node) { return *(u32*)(node + 20); }
NOTES(stream_write_u32, int stream, u32 w)
void stream_write_f32(int stream, float f) { note(stream + (int)f); }
int item_definition_team(char* owner) { return *(int*)(owner + 8); }
/* Writes one field of each colour and leaves the others as they were: team 3 sets c1->r and c2->g
   to 3.0f. */
void team_colour_pair(char* owner, int team, colour* c1, colour* c2) { c1->r = c2->g = (float)team; }
/* Key 0 gives -1 and key 5 gives 4. */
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
/* The words start at byte 68 of clip, so key 2 reads byte 76. The word is returned unchecked and
   may be null. */
char* clip_find_event_def(char* clip, int key) { return *(char**)(clip + 68 + 4 * key); }
char* sound_bank_find(u32 bank, int voice) { return (char*)(bank + 16 * (u32)voice); }
/* Reads only pos[0]. Its product with v and w must not be negative, for the same conversion to
   unsigned as in sprite2d_set_rect. */
void sound_play_def(char* s, int handle, const float* pos, float v, float w) { note((u32)(s + handle) + (u32)(pos[0] * v * w)); }
NOTES(model_event_stream_start, char* inst, int key, char* clip, int stream)
char* sound_registry_lookup(int cue) { return (char*)(cue * 32); }
NOTES(render_view_select, u32 view)
NOTES(sound_streams_release_detached, void)
NOTES(music_stream_note, void)
u32 hook_answer_one(void) { return 1; }
/* Without an initialiser this is valid C and gives 128 zero bytes. C++ rejects such a const array,
   so the file has to be compiled as C. */
const char file_stream_ops[128];
u32 current_chunk_tag;
char *anim_table_current_set, *current_cutscene, *current_cutscene_actor, *own_hub;
int cutscene_event_count, sequence_free_running;
float game_delta, variant_a_zero, variant_a_other, variant_a_two, hub_width, hub_height;
unsigned char anim_table_default_byte;
NOTES(file_stream_drop, struct file_stream* s)
int file_read(int handle, void* to, u32 size) { return *(int*)to = handle + (int)size; }
NOTES(file_skip, int handle, u32 size)
char* keyed_tree_find_v68(char* set, u32 key, int parents) { return set + key + (u32)parents; }
/* Reserves no memory: the result is computed from the arguments alone, so key 8 with 3 rows and 4
   columns gives set + 20. */
char* anim_table_create(char* set, u32 key, u32 rows, u32 columns) { return set + key + rows * columns; }
/* The result lies between 0 and 11, as the hash is unsigned: 25 gives 1. */
u32 anim_table_slot_from_hash(u32 hash) { return hash % 12; }
unsigned char* anim_table_bytes_get(char* table, u32 slot) { return (unsigned char*)table + slot; }
NOTES(vfpu_block_fill, void* to, int byte, u32 size)
NOTES(anim_table_note, char* table)
NOTES(cutscene_note, char* object)
int stream_read_u32(struct file_stream* s, u32* to) { return (int)(*to = (u32)s); }
NOTES(stream_read_cstring, struct file_stream* s, char* to, u32 size)
u32 hash_path(const char* name) { return (u32)name[0] * 31u + (u32)name[1]; }
int widget_anim_curve_skip(struct file_stream* s) { return s != 0; }
/* Reserves nothing either; two calls with the same size return the same address while context_root
   stays unchanged. */
char* operator_new(u32 size) { return (char*)context_root + size; }
NOTES(widget_anim_curve_create, char* anim, const char* name)
int widget_anim_curve_read(char* anim, struct file_stream* s) { return anim != (char*)s; }
NOTES(ui_anim_note, void)
int sound_music_current_busy(void) { return (int)hook_word; }
NOTES(sound_stream_resume, int handle)
NOTES(sequence_node_apply_volume, char* node, int force)
float sound_stream_duration(int handle) { return (float)handle; }
NOTES(sequence_node_fit_stream, char* node)
NOTES(logic_tuning_load, void)
char* registry_entry_at(u32 type, u32 index) { return (char*)context_root + type + index; }
NOTES(turn_frame_update, void)
NOTES(hub_resources_load, void)
NOTES(voice_queue_flush, int all)
NOTES(turn_hub_views_reset, char* hub)
NOTES(turn_hub_pick_own_object, char* hub)
NOTES(board_view_destroy, char* hub)
NOTES(board_view_ctor, char* view)
NOTES(board_view_start, char* view)
NOTES(ui_entry_note, void)
NOTES(arms_lead, char* self)
NOTES(arms_when_none, char* self)
NOTES(arms_when_owned, char* owner)
NOTES(arms_tail, char* self)
NOTES(join_lead, char* self)
NOTES(join_maybe, char* self)
NOTES(join_after, char* self)
NOTES(loop_lead, char* self)
NOTES(loop_maybe, char* self)
NOTES(loop_each, char* self, int round)
NOTES(loop_done, char* self)
NOTES(loop_arm_a, char* self)
NOTES(loop_arm_b, char* self, int round)
NOTES(long_step, char* self, int k)
NOTES(long_maybe, char* self)
NOTES(long_after, char* self)
NOTES(switch_lead, char* self)
NOTES(switch_case_a, char* self)
NOTES(switch_case_b, char* self)
NOTES(switch_case_c, char* self, int k)
NOTES(switch_case_d, char* self)
NOTES(switch_case_e, char* self, int k)
NOTES(switch_tail, char* self)
NOTES(count_lead, char* self)
NOTES(count_even, char* self, int k)
NOTES(count_odd, char* self, int k)
NOTES(count_tail, char* self)
void note(u32 what) { sink = what; }

/* Pointers the variants call through. */
void (*call_through)(char* node) = handler_node_base_disable;
/* Like its neighbours, a plain variable that other files may change, so a call through it loads
   the address and jumps through a register. It starts out as the very routine a direct call would
   reach, so only the form of the call differs. For the routines held here the test expects the
   refusal "goes through a register". */
void (*load_through)(char* node, char* header, int file) = record_base_load;
void (*save_through)(char* node, int file) = record_base_save_file;
void (*write_through)(char* node, int stream) = record_base_write_stream;
void (*ctor_through)(char* node, int owner) = tint_node_base_ctor;
int (*flag_through)(char* node) = owner_record_flag76;
void (*hook_through)(void) = models_hook_shutdown;
void (*predraw_through)(void) = gfx_predraw_hook;
/* The type repeats the routine's int result and int argument, so a caller can test the answer just
   as after a direct call. */
int (*has_duration_through)(int handle) = sound_stream_has_duration;
void (*spawn_through)(void) = spawn_tunables_read;
