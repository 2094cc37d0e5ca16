// Configuration > Link speed of the window program: the operator's choice of the link speed,
// shown by the check mark of its menu and kept in linkspeed.txt.
#pragma once

// Menu callback of every Link speed item (MENU_LINK_SPEED_FIRST + speed index, and
// MENU_LINK_SPEED_AUTO): sets the download context's speed, checks the item, says so in the
// message list and writes linkspeed.txt (a line says when it cannot).
void LinkSpeedMenuPicked(int menuBar, int menuItem, void* callbackData, int panel);

// Checks the Link speed item of the download context's choice on a main menu bar; runs after
// every load of the bar (dwl52_SetMenuBarLoaded, with the other choices' marks).
void ShowLinkSpeedChoice(int menuBar);

// Start-up of the window program: the choice of linkspeed.txt into the download context, or
// 115200 baud when the file is missing, unreadable or bad (nothing is shown).
void RestoreLinkSpeedChoice();
