/* The game data the widget base's constructor reads: its colour unit and its class table. */
#define WIDGET_RULES_VALUES_ONLY
#include "widget.c"
const float widget_colour_unit = WIDGET_COLOUR_UNIT;
const unsigned widget_table[4] = {0, 0, 0, 0};
