/* The picture command as a test image holds it, compiled by clang and by GCC: a switch over the
 * value whose jump table picks a picture's name or no action. Case 1 does nothing and the others
 * name a picture each (clang sets case 0's name before the dispatch, so its label has no code of
 * its own). */
extern const char customize_picture_0[], customize_picture_1[], customize_picture_2[], customize_picture_3[],
    customize_picture_4[], customize_usage_option[];
/* The image keeps the layer word out of gp's reach. */
extern unsigned ui_layer_object __attribute__((section(".bss")));
void console_printf(const char* format);
unsigned hash_path(const char* name);
unsigned* bank_find(unsigned key);
void screen_picture_add(unsigned layer, void* record);

struct picture {
    unsigned char mode;
    unsigned id;
    float rect[4];
    unsigned rest[4];
};

/* n the value; the console's no-argument and help flags. */
unsigned fe_picture_show(unsigned n, unsigned char no_value, unsigned char help) {
    const char* name;
    if (no_value || help) {
        console_printf(customize_usage_option);
        return 1;
    }
    switch (n) {
    case 0: name = customize_picture_2; break;
    case 1: return 1;
    case 2: name = customize_picture_0; break;
    case 3: name = customize_picture_4; break;
    case 4: name = customize_picture_1; break;
    default: return 0;
    }
    unsigned* bank = bank_find(hash_path(name));
    if (!bank) return 1;
    struct picture p;
    p.mode = 0;
    p.id = bank[3];
    for (int k = 0; k < 4; ++k) p.rect[k] = ((float*)bank)[4 + k];
    for (int k = 0; k < 4; ++k) p.rest[k] = 0;
    screen_picture_add(ui_layer_object, &p);
    return 1;
}
