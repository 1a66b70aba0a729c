/* The console's text view as the game's rules read it: the console's start creates the view
 * first; the create allocates it, constructs it and sets a colour through the view's table; the
 * constructor stores the address of the class table, whose words are the view's operations, and
 * the three constants the view starts with (its margin, text scale and hidden time of the cursor); the
 * draw acquires the background texture by its name. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh, with console_preinit at its entry. */
#ifndef IMAGE_RULES_VALUES_ONLY
struct view;
typedef void (*op)(struct view*);
struct view {
    const op* table;
    unsigned char open, shown;
    float height, target;
    int scroll;
    float margin;
    int texture;
    unsigned background;
    int font_slot;
    const char* font_name;
    float scale;
    float cursor_off, cursor_on;
};
void* operator_new(unsigned size);
void operator_delete(void* p);
int idmap_acquire_by_name(const char* name, int bank, unsigned char* added);
void idmap_flush_dirty(void);
void console_lines_reset(void);
extern int idmap_current_bank;
extern const char console_background_text[];
const char console_background_text[] = "console_back";

extern int screen_height;
extern float frame_time;
extern char console_background_sprite[];
extern const unsigned short console_edit_text[];
float font_line_height(void);
void sprite2d_set_uv_rect(void* sprite, float u, float v, float du, float dv);
void text_draw_printf_wide(unsigned colour, unsigned flags, const unsigned short* format, const unsigned short* edit, float y);
extern const unsigned short console_prompt_text[], console_cursor_mark[];
const unsigned short console_prompt_text[] = {'>', ' ', '%', 's', 0};
const unsigned short console_cursor_mark[] = {'_', 0};

extern struct view* console_view_kept;
struct view* console_view_create(void);
void console_view_ctor(struct view* v);

void console_preinit(void) {
    console_view_kept = console_view_create();
    console_lines_reset();
}

void console_view_default(struct view* v) { v->open = 0; }
void console_view_reset(struct view* v) {
    if (v->texture != -1) v->texture = -2;
    v->target = 0.0f;
}
/* The slide moves the height towards the target at a speed of the image, the draw passes the
 * background's texture span, sets the edit line below a spacing of the image and draws it with
 * the prompt's format, then the cursor's text, and the show opens to a height of the image. */
void console_view_update(struct view* v) {
    const float dt = frame_time;
    if (v->target < v->height) {
        const float h = v->height - dt * 680.0f;
        v->height = v->target > h ? v->target : h;
    } else if (v->target > v->height) {
        const float h = v->height + dt * 680.0f;
        v->height = v->target < h ? v->target : h;
    }
}
void console_view_draw(struct view* v) {
    if (v->height == 0.0f) return;
    if (v->texture == -2) {
        unsigned char added = 0;
        v->texture = idmap_acquire_by_name(console_background_text, idmap_current_bank, &added);
        if (added) idmap_flush_dirty();
    }
    const float shown = v->height / (float)screen_height;
    sprite2d_set_uv_rect(console_background_sprite, 0.0f, 1.0f - shown, 1.0f, shown);
    const float lh = v->scale * font_line_height();
    const float y = v->height - (4.0f + lh);
    text_draw_printf_wide(0xFFFFFFFFu, 0x1002u, console_prompt_text, console_edit_text, y);
    if (v->cursor_on != 0.0f) text_draw_printf_wide(0xFFEF2222u, 2u, console_cursor_mark, console_edit_text, y);
}
void console_view_show(struct view* v, unsigned char open) {
    const float sh = (float)screen_height;
    const float h = sh < 136.0f ? sh : 136.0f;
    v->open = open;
    v->target = open ? h : 0.0f;
}
void console_view_scroll(struct view* v) { v->scroll += 1; }
void console_view_set_colour(struct view* v) { v->background = 0xAA000000u; }

void console_view_delete(struct view* v);
void console_view_set_margin(struct view* v, float f);
float console_view_get_margin(struct view* v);
void console_view_set_scale(struct view* v, float f);
float console_view_get_scale(struct view* v);
void console_view_set_texture(struct view* v, int t);
unsigned console_view_set_int(struct view* v, int s);

extern const op console_view_table[27];
const op console_view_table[27] = {
    console_view_default,        console_view_delete,         console_view_reset,
    console_view_update,         console_view_draw,           console_view_default,
    (op)console_view_show,       console_view_default,        console_view_default,
    console_view_default,        console_view_default,        console_view_default,
    console_view_default,        console_view_scroll,         (op)console_view_set_margin,
    (op)console_view_get_margin, (op)console_view_set_scale,  (op)console_view_get_scale,
    (op)console_view_set_texture, console_view_set_colour,    console_view_default,
    (op)console_view_set_int,
};

__attribute__((noinline)) struct view* console_view_create(void) {
    struct view* v = (struct view*)operator_new(sizeof(struct view));
    console_view_ctor(v);
    v->table[19](v);
    return v;
}

__attribute__((noinline)) void console_view_ctor(struct view* v) {
    v->table = console_view_table;
    v->open = v->shown = 0;
    v->height = v->target = 0.0f;
    v->scroll = 0;
    v->margin = 0.5f;
    v->texture = -2;
    v->background = 0xC0FFFFFFu;
    v->font_slot = -1;
    v->font_name = 0;
    v->scale = 1.25f;
    v->cursor_off = 0.375f;
    v->cursor_on = 0.0f;
}

/* The operations the text view keeps from its base class, at their slots of the table above. */
void console_view_delete(struct view* v) { operator_delete(v); }
void console_view_set_margin(struct view* v, float f) { v->margin = f; }
float console_view_get_margin(struct view* v) { return v->margin; }
void console_view_set_scale(struct view* v, float f) { v->scale = f; }
float console_view_get_scale(struct view* v) { return v->scale; }
void console_view_set_texture(struct view* v, int t) { v->texture = t; }
unsigned console_view_set_int(struct view* v, int s) {
    v->scroll = s;
    return 1;
}
#endif
