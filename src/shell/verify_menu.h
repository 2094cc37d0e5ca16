// Configuration > Verify after download of the window program: whether a download reads every
// sector it wrote back and compares it with the software file, shown by the item's check mark.
// The choice lasts until the program ends; config.txt does not carry it.
#pragma once

// Menu callback of the item (MENU_VERIFY_AFTER_DOWNLOAD): turns the download context's verify
// on or off, shows it by the check mark and says so in the message list.
void VerifyMenuPicked(int menuBar, int menuItem, void* callbackData, int panel);

// Sets the item's check mark on a main menu bar as the download context has it.
void ShowVerifyChoice(int menuBar);
