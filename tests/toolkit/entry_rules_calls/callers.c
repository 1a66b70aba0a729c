/* Routines of the image that the game's entry rules read, each shaped as the routine is known to
 * run (its calls in that order, its branches), built by make_bytes.sh for the PSP's CPU with each
 * routine at its known entry. The routines the rules look for and the others called here are in
 * routines.c, another file, so that no call is folded away.
 *
 * VARIANT 1 and 2 change one point of a routine: the call a rule counts made through a pointer
 * loaded from memory, or one call more. Each rule refuses there. A routine that grows past the
 * next one's entry leaves that one out of its variant (VARIANT 1 has no single_view_node_load
 * and no model_registry_module_shutdown; VARIANT 2 changes those two). */
typedef unsigned u32;
typedef struct { float r, g, b, a; } colour;

#ifndef VARIANT
#define VARIANT 0
#endif

/* The called routines (routines.c). */
void handler_node_base_disable(char* node);
int node_query_cached_state(char* node);
void single_view_flag_post(int on);
void render_single_view_set(int on);
void record_base_load(char* node, char* header, int file);
int file_read(int file, void* to, u32 size);
void record_base_save_file(char* node, int file);
void file_write(int file, const void* from, u32 size);
void file_flush(int file);
void record_base_write_stream(char* node, int stream);
void stream_write_u32_b(int stream, u32 w);
void tint_node_base_ctor(char* node, int owner);
u32 record_base_size2(char* node);
u32 record_extra_size(char* node);
void stream_write_u32(int stream, u32 w);
void stream_write_f32(int stream, float f);
void record_base_write_stream2(char* node, int stream);
void record_base_load2(char* node, char* header, int file);
void tint_node_base_apply(char* node);
int owner_record_flag76(char* node);
int item_definition_team(char* owner);
void team_colour_pair(char* owner, int team, colour* c1, colour* c2);
int texture_find_by_key(u32 key);
u32 texture_palette_make_adjusted(u32 c1, u32 c2, int texture);
void typed_props_hook_init(void);
void models_hook_init(void);
void tree_hook_extra(void);
void tree_free_subtree(char* node);
void model_registry_destruct(char* registry);
void context_node_free(char* node);
void deferred_release(void* array);
void typed_props_hook_shutdown(void);
void models_hook_shutdown(void);
void context_tree_shutdown(void);
void vehicle_clear_inputs(char* vehicle);
void vehicle_aim_reset(char* vehicle);
void sound_play_at(int cue, const float* pos, float a, float b, float c, float d);
void sound_cue_note(int cue);
void objmgr_reset(void);
void event_dispatch_clear_queue(void);
void fx_manager_clear_held(void);
void effects_clear_all(void);
void fxreg_reset(void);
void sound_defs_reset_handles(u32 table);
void sound_stream_release_all(void);
void session_msg_reset_hook(void);
void handle_pool_reset(void);
void object_base_ctor(char* obj, int id);
void objmgr_schedule_restore(char* obj, int when);
void objmgr_mark_dirty(char* obj);
void object_colour_set(char* component, u32 colour);
void modelcomp_refresh(char* component);
char* model_find_event_def(char* inst, int key);
char* clip_find_event_def(char* clip, int key);
char* sound_bank_find(u32 bank, int voice);
void sound_play_def(char* s, int handle, const float* pos, float v, float w);
void model_event_stream_start(char* inst, int key, char* clip, int stream);
char* sound_registry_lookup(int cue);
void sound_cue_play(char* cue, const float* pos, int a, int b, int c, int d);
void render_view_select(u32 view);
void sound_streams_release_detached(void);
void music_stream_stop(int fade);
void music_stream_note(void);
void gfx_predraw_hook(void);
float sequence_bar_fraction(void);
void sprite2d_set_rect(char* sprite, float x, float y, float w, float h);
void sprite2d_draw(char* sprite, int flag);

/* Words of the image these routines read and write. */
extern unsigned char console_flag, hook_enabled;
extern u32 hook_word, view_index, view_count, sound_definition_table, sound_default_bank;
extern float tint_write_scale, tint_colour_scale, event_oneshot_param, cue_param_a, cue_param_b;
extern void (*call_through)(char* node);
extern void (*load_through)(char* node, char* header, int file);
extern void (*save_through)(char* node, int file);
extern void (*write_through)(char* node, int stream);
extern void (*ctor_through)(char* node, int owner);
extern int (*flag_through)(char* node);
extern void (*hook_through)(void);
extern void (*predraw_through)(void);
extern char sequence_bar_sprite[];
extern int screen_width, screen_height;
u32 hook_answer_one(void);

#define FIELD(p, off, type) (*(type*)((p) + (off)))

/* The single-view node: the base first, then what it gave back. */
void single_view_node_disable(char* node) {
#if VARIANT == 1
    call_through(node);
#else
    handler_node_base_disable(node);
#endif
    if (node_query_cached_state(node) == 0) return;
    if (FIELD(node, 224, unsigned char)) {
        console_flag = 0;
        FIELD(node, 224, unsigned char) = 0;
    }
    single_view_flag_post(0);
    render_single_view_set(0);
    if (FIELD(node, 226, unsigned char)) {
        hook_word = FIELD(node, 240, u32);
        FIELD(node, 226, unsigned char) = 0;
        FIELD(node, 240, u32) = 0;
    }
}

#if VARIANT != 1
void single_view_node_load(char* node, char* header, int file) {
#if VARIANT == 2
    load_through(node, header, file);
#else
    record_base_load(node, header, file);
#endif
    if (FIELD(header, 8, u32) < 18) return;
    u32 n = 0;
    file_read(file, &n, 4);
    file_read(file, node + 220, 4);
    if (n >= 1) file_read(file, node + 232, 4);
    if (n >= 3) file_read(file, node + 236, 4);
}
#endif

void single_view_node_save(char* node, int file) {
#if VARIANT == 1
    save_through(node, file);
#else
    record_base_save_file(node, file);
#endif
    u32 w = 3;
    file_write(file, &w, 4);
    file_write(file, node + 220, 4);
    file_write(file, node + 232, 4);
    file_write(file, node + 236, 4);
#if VARIANT == 2
    file_flush(file);
#endif
}

void single_view_node_write(char* node, int stream) {
#if VARIANT == 1
    write_through(node, stream);
#else
    record_base_write_stream(node, stream);
#endif
    stream_write_u32_b(stream, 3);
    stream_write_u32_b(stream, FIELD(node, 220, u32));
    stream_write_u32_b(stream, FIELD(node, 232, u32));
    stream_write_u32_b(stream, FIELD(node, 236, u32));
}

/* The tint node. */
void tint_node_ctor(char* node, int owner) {
#if VARIANT == 1
    ctor_through(node, owner);
#else
    tint_node_base_ctor(node, owner);
#endif
    FIELD(node, 0, u32) = 0x08C31D88u;
    FIELD(node, 60, float) = 255.0f * tint_colour_scale;
    FIELD(node, 52, float) = 0.0f;
    FIELD(node, 56, float) = 0.0f;
    FIELD(node, 64, float) = 1.0f;
    FIELD(node, 76, u32) = 0;
    FIELD(node, 68, float) = 2.0f;
    FIELD(node, 48, float) = 255.0f * tint_colour_scale;
    FIELD(node, 72, u32) = 0;
}

u32 tint_node_size(char* node) {
#if VARIANT == 1
    return record_base_size2(node) + record_extra_size(node);
#else
    return record_base_size2(node) + 20;
#endif
}

static u32 pack(const float* c, float scale) {
    return (((((u32)(int)(c[3] * scale) << 8) + (u32)(int)(c[0] * scale)) << 8) + (u32)(int)(c[1] * scale)) << 8 |
           (u32)(int)(c[2] * scale);
}

void tint_node_write_stream(char* node, int stream) {
    stream_write_u32(stream, 1);
#if VARIANT == 1
    write_through(node, stream);
#else
    record_base_write_stream2(node, stream);
#endif
    stream_write_u32(stream, pack((const float*)(node + 48), tint_write_scale));
    stream_write_f32(stream, FIELD(node, 64, float));
    stream_write_f32(stream, FIELD(node, 68, float));
    stream_write_u32(stream, FIELD(node, 72, u32));
}

void tint_node_load(char* node, char* header, int file) {
    u32 version = 0;
    file_read(file, &version, 4);
#if VARIANT == 1
    load_through(node, header, file);
#else
    record_base_load2(node, header, file);
#endif
    u32 c = 0xFFFFFFFFu;
    file_read(file, &c, 4);
    FIELD(node, 56, float) = (float)(c & 0xFF) * tint_colour_scale;
    FIELD(node, 52, float) = (float)(c >> 8 & 0xFF) * tint_colour_scale;
    FIELD(node, 48, float) = (float)(c >> 16 & 0xFF) * tint_colour_scale;
    FIELD(node, 60, float) = (float)(c >> 24) * tint_colour_scale;
    file_read(file, node + 64, 4);
    file_read(file, node + 68, 4);
    if (version != 0) file_read(file, node + 72, 4);
}

void tint_node_apply(char* node) {
#if VARIANT == 1
    call_through(node);
#else
    tint_node_base_apply(node);
#endif
#if VARIANT == 2
    if (flag_through(node) != 0) return;
#else
    if (owner_record_flag76(node) != 0) return;
#endif
    char* owner = FIELD(node, 4, char*);
    if (owner == 0) return;
    char* record = FIELD(node, 44, char*);
    if (FIELD(owner, 4, u32) == 2 && record == 0) return;
    int team = item_definition_team(owner);
    if (team == 4) return;
    colour c1, c2;
    team_colour_pair(owner, team, &c1, &c2);
    u32 key = FIELD(record, 20, u32);
    if (key == 0) return;
    int texture = texture_find_by_key(key);
    if (texture == -1) return;
    u32 p = texture_palette_make_adjusted(pack(&c1.r, tint_colour_scale), pack(&c2.r, tint_colour_scale), texture);
    FIELD(record, 164, u32) = 0x08B5D028u;
    FIELD(record, 160, u32) = p;
}

/* The model registry's module hooks. */
void model_registry_module_init(void) {
    typed_props_hook_init();
    models_hook_init();
#if VARIANT == 1
    tree_hook_extra();
#endif
}

extern char* context_root;
extern void* context_deferred;
extern u32 context_count, context_current;
#if VARIANT != 1
void model_registry_module_shutdown(void) {
    if (context_root) {
        tree_free_subtree(FIELD(context_root, 0, char*));
        tree_free_subtree(FIELD(context_root, 4, char*));
        model_registry_destruct(FIELD(context_root, 12, char*));
        context_node_free(context_root);
    }
    deferred_release(context_deferred);
    context_count = 0, context_current = 0, context_root = 0, context_deferred = 0;
    typed_props_hook_shutdown();
#if VARIANT == 2
    hook_through();
#else
    models_hook_shutdown();
#endif
    context_tree_shutdown();
}
#endif

/* The starfighter's control reset. */
void flyer_controls_reset(char* self) {
    vehicle_clear_inputs(self);
#if VARIANT == 1
    vehicle_aim_reset(self);
#endif
    FIELD(self, 1176, u32) &= ~32u;
}

/* A replicated sound cue: the model's place, then the sound. */
typedef const float* (*place_fn)(char* obj);
void sound_cue_replica_play_cue(char* obj, int i) {
    int cue = FIELD(obj, 200 + 4 * i, int);
    if (cue == 0) return;
    const float* pos = (*(place_fn*)(FIELD(obj, 0, char*) + 28))(obj);
    sound_play_at(cue, pos, cue_param_a, cue_param_a, cue_param_b, cue_param_b);
#if VARIANT == 1
    sound_cue_note(cue);
#endif
}

/* The world services' reset, in its order. */
void world_services_reset(void) {
    objmgr_reset();
    event_dispatch_clear_queue();
    fx_manager_clear_held();
    effects_clear_all();
    fxreg_reset();
    sound_defs_reset_handles(sound_definition_table);
    sound_stream_release_all();
#if VARIANT == 1
    handle_pool_reset();
#endif
    session_msg_reset_hook();
}

/* The value signal's constructor. */
void value_signal_ctor(char* obj, int id) {
    object_base_ctor(obj, id);
    FIELD(obj, 0, u32) = 0x08C2A000u;
    FIELD(obj, 8, u32) = (FIELD(obj, 8, u32) & ~0xFFu) | 0x1Du;
    FIELD(obj, 60, float) = 1.0f;
    FIELD(obj, 64, u32) = 0;
    FIELD(obj, 68, u32) = 0;
    objmgr_schedule_restore(obj, 0);
#if VARIANT == 1
    objmgr_mark_dirty(obj);
#endif
}

/* The model object's tint. */
void model_object_set_tint(char* obj, u32 colour, int enable) {
    object_colour_set(obj + 92, colour);
#if VARIANT == 1
    modelcomp_refresh(obj + 92);
#endif
    FIELD(obj, 92 + 4, u32) = (FIELD(obj, 92 + 4, u32) & ~1u) | (enable != 0);
}

/* An animation event fires: its sound, its stream and its cue. */
void anim_event_fire(char* inst, int key, char* clip, const float* pos) {
    char* def = model_find_event_def(inst, key);
    if (def == 0) def = clip_find_event_def(clip, key);
    if (def == 0) return;
    if (FIELD(def, 24, int) != 0) {
        char* s = sound_bank_find(sound_default_bank, FIELD(def, 24, int));
        if (s != 0 && FIELD(s, 13, unsigned char) == 0) sound_play_def(s, 0, pos, event_oneshot_param, event_oneshot_param);
    }
    if (FIELD(def, 28, int) != 0) model_event_stream_start(inst, key, clip, FIELD(def, 28, int));
    char* cue = sound_registry_lookup(FIELD(def, 4, int));
    if (cue != 0) {
        u32 view = view_index;
        sound_cue_play(cue, pos, FIELD(def, 16, int), FIELD(def, 12, int), FIELD(def, 8, int), FIELD(def, 20, int));
#if VARIANT == 1
        render_view_select(view);
#else
        if (view < view_count && view != view_index) {
            view_index = view;
            FIELD((char*)0x08C68EE4u, 284 * view, unsigned char) = 1;
            *(unsigned char*)0x08C5B3ACu = 1;
        }
#endif
    }
}

/* The sound start hook. */
u32 sound_start_hook(char* def, int word, int object_id) {
    if (object_id == 999) {
        sound_streams_release_detached();
        music_stream_stop(0);
#if VARIANT == 1
        music_stream_note();
#endif
    }
    return 1;
}

/* The handler tree's overlay: the render device's pre-draw hook, then a band at the top of the
 * screen and one at the bottom, each the bar fraction of its height. */
void handler_tree_overlay_draw(void) {
#if VARIANT == 1
    predraw_through();
#else
    gfx_predraw_hook();
#endif
    float f = sequence_bar_fraction();
    float h = (float)screen_height, w = (float)screen_width;
    sprite2d_set_rect(sequence_bar_sprite, 0.0f, 0.0f, w, f * h);
    sprite2d_draw(sequence_bar_sprite, 1);
    sprite2d_set_rect(sequence_bar_sprite, 0.0f, (1.0f - f) * h, w, f * h);
    sprite2d_draw(sequence_bar_sprite, 1);
}

/* A caller of the test's own whose two arms exclude each other: the owner's pointer picks one. Both
 * compilers lay the second arm out first, so the first arm's call stands at the higher address. */
void arms_lead(char* self);
void arms_when_none(char* self);
void arms_when_owned(char* owner);
void arms_tail(char* self);
void arms_caller(char* self) {
    arms_lead(self);
    char* owner = FIELD(self, 4, char*);
    if (owner == 0)
        arms_when_none(self);
    else
        arms_when_owned(owner);
    arms_tail(self);
}

/* Callers of the test's own for its calls lists. In join_caller the last call follows the join of
 * the ways past an `if`: GCC makes it at the end of each way, so that in address order it stands
 * both before and after the call on the one way. VARIANT 1 runs the two calls in the other order
 * on one of the ways. */
void join_lead(char* self);
void join_maybe(char* self);
void join_after(char* self);
int join_caller(char* self) {
    join_lead(self);
#if VARIANT == 1
    if (FIELD(self, 8, int) != 0) {
        join_maybe(self);
        join_after(self);
    } else {
        join_after(self);
        join_maybe(self);
    }
#else
    if (FIELD(self, 8, int) != 0) join_maybe(self);
    join_after(self);
#endif
    return FIELD(self, 12, int);
}

/* A loop whose round makes a call on some rounds only, then one on each: both compilers lay the
 * rare call out past the other (GCC copies the other into both ways). */
void loop_lead(char* self);
void loop_maybe(char* self);
void loop_each(char* self, int round);
void loop_done(char* self);
void loop_caller(char* self) {
    loop_lead(self);
    for (int i = 0; i < FIELD(self, 16, int); ++i) {
        if (FIELD(self, 20, u32) >> i & 1u) loop_maybe(self);
        loop_each(self, i);
    }
    loop_done(self);
}

/* A loop whose round makes one of two calls: over the rounds the two run in any order. */
void loop_arm_a(char* self);
void loop_arm_b(char* self, int round);
void loop_arms_caller(char* self) {
    for (int i = 0; i < FIELD(self, 16, int); ++i) {
        if (FIELD(self, 20, u32) >> i & 1u) loop_arm_a(self);
        else loop_arm_b(self, i);
    }
}

/* Sixteen calls in a row before the shape of join_caller: eighteen calls in its list. */
void long_step(char* self, int k);
void long_maybe(char* self);
void long_after(char* self);
#define LONG_STEPS(k) long_step(self, k), long_step(self, k + 1), long_step(self, k + 2), long_step(self, k + 3)
int long_caller(char* self) {
    LONG_STEPS(0), LONG_STEPS(4), LONG_STEPS(8), LONG_STEPS(12);
    if (FIELD(self, 8, int) != 0) long_maybe(self);
    long_after(self);
    return FIELD(self, 12, int);
}

/* A switch over a word, made by both compilers as a jump through a table: which way reaches its
 * cases the code's words do not say. */
void switch_lead(char* self);
void switch_case_a(char* self);
void switch_case_b(char* self);
void switch_case_c(char* self, int k);
void switch_case_d(char* self);
void switch_case_e(char* self, int k);
void switch_tail(char* self);
int switch_caller(char* self) {
    switch_lead(self);
    switch (FIELD(self, 24, int)) {
    case 0: switch_case_a(self); break;
    case 1: switch_case_b(self); break;
    case 2: switch_case_c(self, 2); break;
    case 3: switch_case_d(self); break;
    case 4: switch_case_e(self, 4); break;
    case 5: switch_case_c(self, 5); break;
    default: break;
    }
    switch_tail(self);
    return FIELD(self, 28, int);
}

/* A switch through a table whose default way returns at once, so that GCC keeps every case before
 * the routine's last word (no return ends its body early): the cases' calls exclude each other. */
void count_lead(char* self);
void count_even(char* self, int k);
void count_odd(char* self, int k);
void count_tail(char* self);
int count_switch_caller(char* self) {
    count_lead(self);
    switch (FIELD(self, 24, int)) {
    case 0: count_even(self, 0); break;
    case 1: count_odd(self, 1); break;
    case 2: count_even(self, 2); break;
    case 3: count_odd(self, 3); break;
    case 4: count_even(self, 4); break;
    case 5: count_odd(self, 5); break;
    default: return 0;
    }
    count_tail(self);
    return FIELD(self, 28, int);
}
