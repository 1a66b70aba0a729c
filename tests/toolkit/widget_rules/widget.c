/* The widget base's constructor in the shape of the image's own: the record cleared, its class
 * table, the four colour channels each 255 times the colour unit that another file of the game's
 * data defines (so the product is made at run time), the draw mode and the visibility set's own
 * constructor; and beside it the same constructor where the unit is a constant of its own file,
 * whose product the compiler makes itself. Built by make_bytes.sh for the PSP's CPU (MIPS II, one
 * float precision) by clang and by GCC. */
#define WIDGET_COLOUR_UNIT 0.00390625f
#define WIDGET_FOLDED_UNIT 0.0078125f
#ifndef WIDGET_RULES_VALUES_ONLY
struct condition_set {
    unsigned words[4];
};
struct widget {
    const void* vtable;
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
    w->vtable = widget_table;
    const float c = 255.0f * widget_colour_unit;
    for (int i = 0; i < 4; ++i) w->colour[i] = c;
    w->mode = 1;
    condition_set_init(&w->visibility);
}

static const float folded_unit = WIDGET_FOLDED_UNIT;
void widget_base_init_folded(struct widget* w) {
    unsigned* words = (unsigned*)w;
    for (unsigned i = 0; i < sizeof *w / 4; ++i) words[i] = 0;
    w->vtable = widget_table;
    const float c = 255.0f * folded_unit;
    for (int i = 0; i < 4; ++i) w->colour[i] = c;
    w->mode = 1;
    condition_set_init(&w->visibility);
}
#endif
