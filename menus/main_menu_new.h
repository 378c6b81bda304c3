#pragma once
// The main menu's controller (declared in full further down as the menu grows).
class MainMenuNew {
 public:
  // Set by the level when the player leaves it with "next" / for the weapon shop;
  // the menu opens the level list / the shop as soon as it starts, then clears them.
  static bool isNextPressed;
  static bool isWeaponPressed;
};
