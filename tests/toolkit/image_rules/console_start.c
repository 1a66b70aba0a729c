/* The console's start in the shape the image's has: it hands the network layer's flag and
 * milliseconds word to the console, then calls the four registrations of other modules. Built for
 * the PSP's CPU (MIPS II) by make_bytes.sh at console_init's entry; the start-up finds where this
 * image keeps the two globals from the addresses it hands over. */
#ifndef IMAGE_RULES_VALUES_ONLY
void console_add_bool(const unsigned short* name, unsigned char* at, int a, int b);
void console_add_int(const unsigned short* name, int* at, int lo, int hi, int a, int b);
void render_console_register(void);
void objects_b_console_register(void);
void text_zone_register_console(void);
void objects_c_console_register_b(void);
unsigned char net_flag_of_image;
int net_millis_of_image;
static const unsigned short net_flag_name[] = {'N', 'e', 't', 'F', 'l', 'a', 'g', 0};
static const unsigned short net_millis_name[] = {'N', 'e', 't', 'M', 'i', 'l', 'l', 'i', 's', 0};
void console_init(void) {
    console_add_bool(net_flag_name, &net_flag_of_image, 0, 0);
    console_add_int(net_millis_name, &net_millis_of_image, 0, 0x7FFFFFFF, 0, 0);
    render_console_register();
    objects_b_console_register();
    text_zone_register_console();
    objects_c_console_register_b();
}
#endif
