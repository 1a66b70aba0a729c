/* The widget base's constructor in the shape of the image's own: the record cleared, its class
 * table, the four colour channels each 255 times the colour unit that another file of the game's
 * data defines (so the product is made at run time), the draw mode and the visibility set's own
 * constructor; and beside it the same constructor where the unit is a constant of its own file,
 * whose product the compiler makes itself. Then the slider's draw: each arrow's colour packed,
 * a flashing arrow given the highlight, the control's draw, and each arrow's packed colour given
 * back through the arrow's own colour setter, a slot of its class table. Built by make_bytes.sh
 * for the PSP's CPU (MIPS II, one float precision) by clang and by GCC. */
#define WIDGET_COLOUR_UNIT 0.00390625f
#define WIDGET_FOLDED_UNIT 0.0078125f
#define WIDGET_COLOUR_SET_SLOT 0x44
#ifndef WIDGET_RULES_VALUES_ONLY
struct condition_set {
    unsigned words[4];
};
struct widget;
typedef void (*colour_set_fn)(struct widget* w, unsigned packed);
struct widget_ops {
    void (*before[WIDGET_COLOUR_SET_SLOT / 4])(void);
    colour_set_fn colour_set_packed;
};
struct widget {
    const struct widget_ops* vtable;
    unsigned type_id;
    float colour[4];
    unsigned more[8];
    unsigned mode;
    struct condition_set visibility;
    unsigned tail[20];
};
extern const float widget_colour_unit;
extern const unsigned widget_table[];
void condition_set_init(struct condition_set* set);

void widget_base_init(struct widget* w) {
    unsigned* words = (unsigned*)w;
    for (unsigned i = 0; i < sizeof *w / 4; ++i) words[i] = 0;
    w->vtable = (const struct widget_ops*)widget_table;
    const float c = 255.0f * widget_colour_unit;
    for (int i = 0; i < 4; ++i) w->colour[i] = c;
    w->mode = 1;
    condition_set_init(&w->visibility);
}

static const float folded_unit = WIDGET_FOLDED_UNIT;
void widget_base_init_folded(struct widget* w) {
    unsigned* words = (unsigned*)w;
    for (unsigned i = 0; i < sizeof *w / 4; ++i) words[i] = 0;
    w->vtable = (const struct widget_ops*)widget_table;
    const float c = 255.0f * folded_unit;
    for (int i = 0; i < 4; ++i) w->colour[i] = c;
    w->mode = 1;
    condition_set_init(&w->visibility);
}

struct slider {
    struct widget base;
    unsigned more[27];
    float highlight[4];
    float dec_flash, inc_flash;
    unsigned options;
    struct widget* dec_arrow;
    struct widget* inc_arrow;
};
void widget_colour_set_floats(struct widget* w, const float* colour);
void ui_control_draw(struct slider* s, unsigned flags);
static unsigned packed_colour(const struct widget* w) {
    unsigned packed = 0;
    for (int i = 0; i < 4; ++i) packed = packed << 8 | ((unsigned)(int)(w->colour[i] * 255.0f + 0.5f) & 0xFFu);
    return packed;
}
void slider_draw(struct slider* s, unsigned flags) {
    struct widget* dec = s->dec_arrow;
    struct widget* inc = s->inc_arrow;
    const unsigned dec_colour = dec ? packed_colour(dec) : 0, inc_colour = inc ? packed_colour(inc) : 0;
    if (dec && s->dec_flash > 0.0f) widget_colour_set_floats(dec, s->highlight);
    if (inc && s->inc_flash > 0.0f) widget_colour_set_floats(inc, s->highlight);
    ui_control_draw(s, flags);
    if (dec) dec->vtable->colour_set_packed(dec, dec_colour);
    if (inc) inc->vtable->colour_set_packed(inc, inc_colour);
}
#endif
