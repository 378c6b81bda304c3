#include "menus/main_menu_new.h"

bool MainMenuNew::isNextPressed = false;
bool MainMenuNew::isWeaponPressed = false;
