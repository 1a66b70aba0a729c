// The display's global object lists (game/hud/object_lists.cpp): where each list reads the id
// and the being-removed bit of the objects it holds. Lists A and B take the virtual base that the
// word 16 bytes before an object's class table names, list C the one of the word 12 bytes before.
#pragma once
#include "game/objects/objects.h"

constexpr Flavour OBJECT_LIST_AB_FLAVOUR = Flavour::id_vbase;
constexpr Flavour OBJECT_LIST_C_FLAVOUR = Flavour::shared;
