// The turn mode's console texts stand in for the image's: each name row points at a UTF-16 name
// of ours, the help and usage rows at 8-bit texts, and the two amount bounds are set.
#pragma once
#include <string>

#include "game/teams/turnmode/entries.h"
#include "tests/support/image_table.h"

namespace turn_console_test {
// Text slots grow up from here, 18 of them ending at +0x480; the turn mode test writes the names
// it looks up at +0xF00, so the slots must stay below that.
constexpr u32 TEXTS = 0x09E80000u;
constexpr float AMOUNT_TOP = 100.0f, AMOUNT_TOP_LAST = 1000.0f;

// Slots are 0x40 bytes apart, so a UTF-16 name has room for 31 characters and its terminator; a
// longer one would run into the next slot.
inline u32 put_name(u32 slot, const std::u16string& name) {
    const u32 at = TEXTS + 0x40 * slot;
    image_text_put(at, name);
    return at;
}

// Must run before the console registration, which stops at the first name that is not set.
inline void turn_console_texts_put() {
    u32 slot = 0;
    entry::turn_console_reset_name.set(put_name(slot++, u"Turn.Reset"));
    entry::turn_console_active_name.set(put_name(slot++, u"Turn.Active"));
    entry::turn_console_select_name.set(put_name(slot++, u"Turn.Select"));
    const GuestVar<u32> switches[] = {entry::turn_console_switch1_name, entry::turn_console_switch2_name,
                                      entry::turn_console_switch3_name, entry::turn_console_switch4_name,
                                      entry::turn_console_switch5_name};
    const GuestVar<u32> amounts[] = {entry::turn_console_amount1_name, entry::turn_console_amount2_name,
                                     entry::turn_console_amount3_name, entry::turn_console_amount4_name,
                                     entry::turn_console_amount5_name, entry::turn_console_amount6_name,
                                     entry::turn_console_amount7_name};
    // The digit is one character, so this numbering holds up to 9; the last amount, i = 6, becomes
    // Turn.Amount7 in slot 14, at TEXTS + 0x380.
    for (u32 i = 0; i < 5; ++i) switches[i].set(put_name(slot++, u"Turn.Switch" + std::u16string(1, char16_t(u'1' + i))));
    for (u32 i = 0; i < 7; ++i) amounts[i].set(put_name(slot++, u"Turn.Amount" + std::u16string(1, char16_t(u'1' + i))));
    const u32 usage = TEXTS + 0x40 * slot++, help_a = TEXTS + 0x40 * slot++, help_s = TEXTS + 0x40 * slot++;
    image_text_put(usage, std::string("usage: reset the board"));
    image_text_put(help_a, std::string("the turn mode runs"));
    image_text_put(help_s, std::string("which record the turn mode takes"));
    entry::turn_console_reset_usage.set(usage);
    entry::turn_console_active_help.set(help_a);
    entry::turn_console_select_help.set(help_s);
    // Amount6 registers with this maximum, Amount7 with the larger one below, so a test can tell
    // the two bounds apart.
    entry::turn_console_amount_bound.set(AMOUNT_TOP);
    entry::turn_console_amount_bound_last.set(AMOUNT_TOP_LAST);
}
}  // namespace turn_console_test
