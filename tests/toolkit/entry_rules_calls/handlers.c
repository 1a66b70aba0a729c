/* Routines of the image whose own entries the game finds by rules, shaped as they run, with the
 * routines that lead to them: the chunk dispatcher at chunk_dispatch's known entry (each tag
 * compared with its word, the fixed part read, then the handler called), the chunk handlers, the
 * playback node's update (its class table's word 0x20), the variants' tunables loader (the one
 * routine that asks param_get_float for its first hash) and the board's start, whose first step
 * the test places through a table word of its own. Built by make_bytes.sh with callers.c.
 *
 * Each routine stays a routine of its own (noinline), as in the image.
 *
 * VARIANT 1 and 2 change one point of a routine as in callers.c: the call a rule counts made
 * through a pointer loaded from memory, or one call more. */
typedef unsigned u32;

#ifndef VARIANT
/* With no value given by the build this is 0 and no changed arm is compiled. VARIANT 2 touches
   only ui_entry_size_set here; the other changed points belong to VARIANT 1. */
#define VARIANT 0
#endif

/* The first letter goes in the lowest byte, so a word read from the file on this little-endian CPU
   compares directly: TAG('A', 'T', 'B', 'L') is 0x4C425441, whose bytes in memory are A, T, B, L. */
#define TAG(a, b, c, d) ((u32)(a) | (u32)(b) << 8 | (u32)(c) << 16 | (u32)(d) << 24)
/* The cast to char* makes the offset count bytes whatever pointer type is passed, including the
   incomplete struct stream. */
#define FIELD(p, off, type) (*(type*)((char*)(p) + (off)))

struct stream;
/* The handlers fill this by position, as {file_stream_ops, 0, 0, handle}, so the order of the
   members must stay as it is. */
struct file_stream {
    const void* ops;
    int state;
    int position;
    int handle;
};
extern const char file_stream_ops[];

int chunk_read_tag(struct stream* s, u32* buf);
int chunk_read_payload(struct stream* s, u32* buf, u32 size);
int chunk_skip(struct stream* s);
extern u32 current_chunk_tag;

/* What the handlers call (routines.c). */
int sound_cue_list_load(u32* fixed, struct file_stream* s, int lookup, int* count, void** array, void* name);
void ui_sounds_load(struct file_stream* s);
int anim_table_read(u32* header, struct file_stream* s);
void file_stream_drop(struct file_stream* s);
int file_read(int handle, void* to, u32 size);
void file_skip(int handle, u32 size);
char* keyed_tree_find_v68(char* set, u32 key, int parents);
char* anim_table_create(char* set, u32 key, u32 rows, u32 columns);
u32 anim_table_slot_from_hash(u32 hash);
void anim_table_set_cell(char* table, u32 value, u32 slot, u32 row, u32 column);
unsigned char* anim_table_bytes_get(char* table, u32 slot);
void vfpu_block_fill(void* to, int byte, u32 size);
void anim_table_note(char* table);
char* cutscene_attachment_create(char* actor, u32 kind);
char** cutscene_free_attachment_slot(void);
void cutscene_note(char* object);
char* subclass_factory27(u32 kind, char* cutscene);
int stream_read_u32(struct file_stream* s, u32* to);
void stream_read_cstring(struct file_stream* s, char* to, u32 size);
u32 hash_path(const char* name);
char* widget_anim_curve_find(u32 hash);
int widget_anim_curve_skip(struct file_stream* s);
char* operator_new(u32 size);
void widget_anim_curve_create(char* anim, const char* name);
int widget_anim_curve_read(char* anim, struct file_stream* s);
void ui_anim_note(void);
int sound_stream_has_duration(int handle);
int sound_music_current_busy(void);
void sound_stream_resume(int handle);
void sequence_node_apply_volume(char* node, int force);
float sound_stream_duration(int handle);
void sequence_node_fit_stream(char* node);
void logic_tuning_load(void);
void spawn_tunables_read(void);
char* registry_entry_at(u32 type, u32 index);
float param_get_float(char* table, u32 hash, float fallback);
void turn_frame_update(void);
void hub_resources_load(void);
void ui_entry_size_set(float w, float h);
void voice_queue_flush(int all);
void turn_hub_views_reset(char* hub);
void turn_hub_pick_own_object(char* hub);
void board_view_destroy(char* hub);
void board_view_ctor(char* view);
void board_view_start(char* view);
void ui_entry_rect_set(const float* rect);
void ui_entry_note(void);

extern char *anim_table_current_set, *current_cutscene, *current_cutscene_actor, *own_hub;
extern int cutscene_event_count, sequence_free_running;
extern float game_delta, variant_a_zero, variant_a_other, variant_a_two, hub_width, hub_height;
extern unsigned char anim_table_default_byte;
extern int (*has_duration_through)(int handle);
extern void (*spawn_through)(void);
int anim_table_slot_chunk_handler(u32* header, int handle);
int anim_table_chunk_handler(u32* header, int handle);
int hsnd_chunk_load(u32* fixed, int handle);
int cutscene_attachment_chunk_handler(u32* header, int handle);
int cutscene_event_chunk_load(u32* header, int handle);
int ui_anim_chunk_load(u32* header, int handle);
int ui_sound_chunk_load(u32* header, int handle);
void turn_hub_enter_map(char* hub);

/* The dispatcher: the tag read into a buffer of its frame, then one way per tag. */
int chunk_dispatch(struct stream* s) {
    u32 buf[64];
    /* The handle comes from the stream itself, through the word at byte 28 of its table, and is
       taken before the tag is read. The handlers get this handle and not the stream. */
    const int handle = (*(int (**)(struct stream*))(FIELD(s, 0, char*) + 28))(s);
    if (!chunk_read_tag(s, buf)) return 0;
    const u32 tag = buf[0];
    /* Set before the switch, so it also holds a tag that no case knows. */
    current_chunk_tag = tag;
    /* The handlers' results are dropped: a chunk that its handler refuses still goes on to
       chunk_skip, and that call alone decides the answer once a tag has been read. */
    switch (tag) {
    /* The sizes fit the words the handlers use. header[5], used for ATBL and CTEV, ends at byte
       24, and header[4], the last one used for CTAT, ends at byte 20. */
    case TAG('A', 'T', 'B', 'L'): chunk_read_payload(s, buf, 24); anim_table_slot_chunk_handler(buf, handle); break;
    case TAG('A', 'T', 'E', 'X'): chunk_read_payload(s, buf, 16); anim_table_chunk_handler(buf, handle); break;
    case TAG('H', 'S', 'N', 'D'): chunk_read_payload(s, buf, 16); hsnd_chunk_load(buf, handle); break;
    case TAG('C', 'T', 'A', 'T'): chunk_read_payload(s, buf, 20); cutscene_attachment_chunk_handler(buf, handle); break;
    case TAG('C', 'T', 'E', 'V'): chunk_read_payload(s, buf, 24); cutscene_event_chunk_load(buf, handle); break;
    case TAG('U', 'I', 'A', 'N'): chunk_read_payload(s, buf, 16); ui_anim_chunk_load(buf, handle); break;
    case TAG('U', 'I', 'A', 'U'): chunk_read_payload(s, buf, 16); ui_sound_chunk_load(buf, handle); break;
    default: break;
    }
    return chunk_skip(s);
}

/* ATBL: the cells of one slot, then what the base table lends. */
__attribute__((noinline)) int anim_table_slot_chunk_handler(u32* header, int handle) {
    /* 24 is also the size the dispatcher asks for with this tag. Such a chunk counts as done
       before anything is read through the handle. */
    if (header[1] == 24) return 1;
    u32 key, marker, base_key, hash, value;
    if (!file_read(handle, &key, 4)) return 0;
    /* Several chunks can fill one table: the first to name a key creates it with the header's rows
       and columns, and later ones find it and add their slot. */
    char* table = keyed_tree_find_v68(anim_table_current_set, key, 1);
    if (table == 0) {
        table = anim_table_create(anim_table_current_set, key, header[4], header[5]);
        if (table == 0) return 0;
    }
    if (!file_read(handle, &marker, 4)) return 0;
    char* base = 0;
    /* The base key is optional in the data. Only after this marker does a base key follow; after
       another word the next one is already the slot's hash. A base key that finds no table leaves
       base null, which is then treated as no base. */
    if (marker == 0x068721D7u) {
        if (!file_read(handle, &base_key, 4)) return 0;
        base = keyed_tree_find_v68(anim_table_current_set, base_key, 1);
    }
    if (!file_read(handle, &hash, 4)) return 0;
    const u32 slot = anim_table_slot_from_hash(hash);
    u32** cells = FIELD(table, 16, u32**);
    /* A slot that already has cells is refused, so a second chunk for the same slot cannot
       overwrite the first. */
    if (slot < FIELD(table, 12, u32) && cells[slot] != 0) return 0;
    /* Taken from the table and not the header, since a table found by its key keeps the dimensions
       it was created with. */
    const u32 rows = FIELD(table, 4, u32), columns = FIELD(table, 8, u32);
    /* Values come row by row. One that cannot be read leaves its cell unset and the loop goes on. */
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < columns; ++c)
            if (file_read(handle, &value, 4)) anim_table_set_cell(table, value, slot, r, c);
    int own_bytes = 0;
    const u32 size = header[4] * header[5];
    /* The byte block is present only from 5 upwards in header[2], compared as signed, and with the
       low bit of header[3] set. */
    if ((int)header[2] >= 5 && (header[3] & 1)) {
        file_read(handle, anim_table_bytes_get(table, slot), size);
        /* The block is padded to a whole word: 2 rows of 5 give 10 bytes, 10 % 4 is 2, so 2 more
           are skipped and 12 are passed in all. */
        if (size % 4) file_skip(handle, 4 - size % 4);
        own_bytes = 1;
    }
    if (base == 0) return 1;
    const u32 base_rows = FIELD(base, 4, u32), base_columns = FIELD(base, 8, u32);
    /* The base must fit inside the table in both directions, because the loop below walks the
       base's rows and columns and writes to the same places in the table. The cells read above
       stay set even when this returns 0. */
    if (rows < base_rows || columns < base_columns) return 0;
    /* The base has no such slot and so nothing to lend, which counts as success. */
    if (slot >= FIELD(base, 12, u32)) return 1;
    if (!own_bytes && FIELD(base, 20, char*) != 0) vfpu_block_fill(anim_table_bytes_get(table, slot), 0, size);
    u32* base_cells = FIELD(base, 16, u32**)[slot];
    for (u32 r = 0; r < base_rows; ++r)
        for (u32 c = 0; c < base_columns; ++c) {
            u32* own = &cells[slot][r * columns + c];
            /* Only cells holding 48 take a value from the base; the chunk's other values stand. */
            if (*own != 48) continue;
            /* Each table is indexed by its own width. With 5 columns here and 4 in the base, row 1
               column 2 is cell 7 here and cell 6 there. A base without cells for this slot lends
               0, which the next line turns into 3507. */
            const u32 lent = base_cells ? base_cells[r * base_columns + c] : 0;
            anim_table_set_cell(table, lent ? lent : 3507, slot, r, c);
            unsigned char* bytes = FIELD(table, 20, unsigned char**) ? FIELD(table, 20, unsigned char**)[slot] : 0;
            if (bytes) bytes[r * header[5] + c] = anim_table_default_byte;
        }
#if VARIANT == 1
    anim_table_note(table);
#endif
    return 1;
}

/* The handlers that read through a file stream of their own frame. */
__attribute__((noinline)) int anim_table_chunk_handler(u32* header, int handle) {
    /* The stream lives in this frame and is gone on return, so what reads through it must not keep
       its address. */
    struct file_stream fs = {file_stream_ops, 0, 0, handle};
    const int result = anim_table_read(header, &fs);
#if VARIANT == 1
    file_stream_drop(&fs);
#endif
    fs.ops = file_stream_ops + 64;
    return result;
}

__attribute__((noinline)) int hsnd_chunk_load(u32* fixed, int handle) {
    struct file_stream fs = {file_stream_ops, 0, 0, handle};
    /* Null is passed for the count, array and name, so only the int result comes back here. */
    const int result = sound_cue_list_load(fixed, &fs, 1, 0, 0, 0);
#if VARIANT == 1
    file_stream_drop(&fs);
#endif
    fs.ops = file_stream_ops + 64;
    return result;
}

__attribute__((noinline)) int ui_sound_chunk_load(u32* header, int handle) {
    /* Sounds are loaded only when header[2], taken as signed, is zero or below. The result is 0
       either way and does not tell whether a load took place. */
    if ((int)header[2] <= 0) {
        struct file_stream fs = {file_stream_ops, 0, 0, handle};
        ui_sounds_load(&fs);
#if VARIANT == 1
        file_stream_drop(&fs);
#endif
        fs.ops = file_stream_ops + 64;
    }
    return 0;
}

__attribute__((noinline)) int ui_anim_chunk_load(u32* header, int handle) {
    if ((int)header[2] > 0) return 0;
    struct file_stream fs = {file_stream_ops, 0, 0, handle};
    char name[256];
    /* Starting from 0 means that a count the read does not fill in gives no rounds and a result of
       1. */
    u32 n = 0;
    int result = 1;
    stream_read_u32(&fs, &n);
    /* The first curve that fails to read or skip ends the loop, since the place of the next name
       is then unknown. */
    for (u32 i = 0; i < n && result; ++i) {
        stream_read_cstring(&fs, name, 256);
        const u32 h = hash_path(name);
        /* A curve already known by its path's hash is not made twice, but its data must still be
           passed over so that the next name is read from the right place. */
        if (widget_anim_curve_find(h) != 0) {
            result = widget_anim_curve_skip(&fs);
        } else {
            char* anim = operator_new(80);
            widget_anim_curve_create(anim, name);
            result = widget_anim_curve_read(anim, &fs);
        }
    }
#if VARIANT == 1
    ui_anim_note();
#endif
    fs.ops = file_stream_ops + 64;
    return result;
}

/* The cutscene's attachment and event chunks: each object reads itself through its table. */
typedef void (*read_file_fn)(char* self, u32* header, int handle);
__attribute__((noinline)) int cutscene_attachment_chunk_handler(u32* header, int handle) {
    /* Without a running cutscene nothing is made or read, and the dispatcher still moves past the
       chunk. */
    if (current_cutscene == 0) return 0;
    /* header[4] picks the kind. The object first reads itself through the word at byte 16 of its
       table and is put in a slot only afterwards. */
    char* made = cutscene_attachment_create(current_cutscene_actor, header[4]);
    if (made == 0) return 0;
    (*(read_file_fn*)(FIELD(made, 0, char*) + 16))(made, header, handle);
    *cutscene_free_attachment_slot() = made;
#if VARIANT == 1
    cutscene_note(made);
#endif
    return 1;
}

__attribute__((noinline)) int cutscene_event_chunk_load(u32* header, int handle) {
    if (current_cutscene == 0) return 0;
    char* event = subclass_factory27(header[4], current_cutscene);
    if (event == 0) return 0;
    /* Stored before the event reads itself, so its read routine can already use it. */
    FIELD(event, 8, u32) = header[5];
    (*(read_file_fn*)(FIELD(event, 0, char*) + 16))(event, header, handle);
    /* Appended at the count, which then rises: with two events held, the new one goes to index 2
       and the count becomes 3. */
    FIELD(current_cutscene, 40, char**)[cutscene_event_count++] = event;
#if VARIANT == 1
    cutscene_note(event);
#endif
    return 1;
}

/* The playback node's step: a waiting stream holds the clock until its length is known. */
__attribute__((noinline)) void sequence_node_update(char* node, float dt) {
    const int h = FIELD(node, 60, int);
    /* The stream is waiting while byte 64 is set and byte 65 is clear; a handle of -1 means there
       is no stream. */
    if (h != -1 && FIELD(node, 64, unsigned char) && !FIELD(node, 65, unsigned char)) {
#if VARIANT == 1
        const int known = has_duration_through(h);
#else
        const int known = sound_stream_has_duration(h);
#endif
        /* A known length is not enough: byte 66 must be set and no music busy, otherwise the
           stream stays waiting and is tried again at the next update. */
        if (known && FIELD(node, 66, unsigned char) && !sound_music_current_busy()) {
            sound_stream_resume(h);
            /* Ends the wait, so later updates pass over this whole block. */
            FIELD(node, 64, unsigned char) = 0;
            sequence_node_apply_volume(node, 1);
            if ((FIELD(node, 48, u32) & 0x1000) && sound_stream_duration(h) > 0.0f) sequence_node_fit_stream(node);
        }
        /* This also runs in the update that resumes the stream, so the clock first moves in the
           following one, unless sequence_free_running is set. */
        if (!sequence_free_running) dt = 0.0f;
    }
    /* A negative step asks for the game's own delta. The held step is exactly 0 and so is not
       replaced: a dt of -1 adds nothing while waiting and game_delta otherwise. */
    if (dt < 0.0f) dt = game_delta;
    FIELD(node, 20, float) += dt;
}

/* The variants' tunables: the logic tuning, the spawn values, then each value by its hash. */
__attribute__((noinline)) void variant_tunables_load(void) {
    logic_tuning_load();
#if VARIANT == 1
    spawn_through();
#else
    spawn_tunables_read();
#endif
    char* table = registry_entry_at(3112, 0);
    /* Without the table the three values keep what they had, though the two loads above have
       already run. */
    if (table == 0) return;
    /* Each value is passed as its own fallback, so getting the fallback back leaves it unchanged. */
    variant_a_zero = param_get_float(table, 0x1315F93Au, variant_a_zero);
    variant_a_other = param_get_float(table, 0xB59CE41Fu, variant_a_other);
    variant_a_two = param_get_float(table, 0x13175623u, variant_a_two);
}

/* The board opens: the start's second step, then the hub's steps. */
__attribute__((noinline)) void turn_start_enter(void) {
    turn_frame_update();
    /* With no hub of its own, only the frame update runs. */
    if (own_hub) turn_hub_enter_map(own_hub);
}

__attribute__((noinline)) void turn_hub_enter_map(char* hub) {
    *(u32*)0x08C60000u = 3;
    hub_resources_load();
    ui_entry_size_set(hub_width * 2.0f, hub_height * 2.0f);
    voice_queue_flush(1);
    turn_hub_views_reset(hub);
    turn_hub_pick_own_object(hub);
    /* The old view goes before the new one is made and takes its place at byte 32 of the hub. */
    board_view_destroy(hub);
    char* view = operator_new(96);
    board_view_ctor(view);
    /* Stored before the view starts, so code run by the start can already reach it through the
       hub. */
    FIELD(hub, 32, char*) = view;
    if (view) board_view_start(view);
#if VARIANT == 1
    ui_entry_note();
#endif
    /* Cleared after the start, so 0 is what remains even if the start sets this byte. */
    if (view) FIELD(view, 40, unsigned char) = 0;
}

__attribute__((noinline)) void ui_entry_size_set(float w, float h) {
    /* The rectangle begins at the origin, so the size alone fixes it: the hub passes twice its
       width and height, and 100 by 50 gives {0, 0, 200, 100}. */
    float rect[4] = {0.0f, 0.0f, w, h};
    ui_entry_rect_set(rect);
#if VARIANT == 2
    ui_entry_note();
#endif
}
