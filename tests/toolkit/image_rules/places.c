/* Routines that read the image's data at fixed places (MIPS II, -G 0: each place reached through
 * lui), for the check of a found place against what else the image keeps there: a byte two bytes
 * into a word whose row gives its image address, the third word of a table of code addresses the
 * start-up reads words of, a word of a read-only section named like a data section, and a word of
 * plain data that nothing else claims. The four places are symbols the script gives (outside the
 * bytes checked in); the test's image has sections there. Built by make_bytes.sh. */
#ifndef IMAGE_RULES_VALUES_ONLY
extern volatile unsigned char places_known_word[4];
extern void (*volatile places_actions[6])(void);
extern volatile int places_relro[2];
extern volatile int places_plain[2];

unsigned char places_word_byte(void) { return places_known_word[2]; }
void* places_action_word(void) { return (void*)places_actions[2]; }
int places_relro_word(void) { return places_relro[0]; }
int places_plain_word(void) { return places_plain[1]; }
#endif
