/*
 * Keeps the operator's link speed choice in the shared download context, on the menu's check mark
 * and in the link speed file. A pick sets either automatic mode or a speed index, checks the
 * matching item and saves both values. At start-up, RestoreLinkSpeedChoice fills the context from
 * the file, falling back to a default-built context's values.
 */
#include "shell/link_speed_menu.h"

#include <cstdio>

#include "display/dwl52display.h"
#include "files/link_speed_file.h"
#include "link/dwl12pclib.h"
#include "platform/ui/ui.h"
#include "records/context.h"
#include "records/mmi_uir.h"

void LinkSpeedMenuPicked(int menuBar, int menuItem, void*, int) {
    DownloadContext& context = sg_DownloadContext;
    // For example, the item MENU_LINK_SPEED_FIRST + 2 gives index 2, the third entry of
    // a_PCSpeedValue.
    const int index = menuItem - MENU_LINK_SPEED_FIRST;
    char line[COMMENT_SIZE];
    if (menuItem == MENU_LINK_SPEED_AUTO) {
        // The fallback starts at the fastest rate whatever the index, which is left as it is.
        context.linkSpeedAuto = true;
        std::snprintf(line, sizeof line, "Link speed chosen: the fastest that works");
    } else if (index >= 0 && index < SPEED_INDEX_COUNT) {
        context.linkSpeedAuto = false;
        context.speedIndex = index;
        std::snprintf(line, sizeof line, "Link speed chosen: %u baud", a_PCSpeedValue[index]);
    } else {
        // An item outside the range changes nothing and writes no file.
        return;
    }
    ShowLinkSpeedChoice(menuBar);
    dwl52_AddMessageLine(line);
    // Both fields are saved, so the index chosen before automatic mode survives a restart.
    if (!WriteLinkSpeedFile({context.speedIndex, context.linkSpeedAuto})) {
        std::snprintf(line, sizeof line, "The link speed could not be saved in %s",
                      LINK_SPEED_FILE);
        dwl52_AddMessageLine(line);
    }
}

void ShowLinkSpeedChoice(int menuBar) {
    const DownloadContext& context = sg_DownloadContext;
    int item = MENU_LINK_SPEED_AUTO;
    if (!context.linkSpeedAuto) {
        // With automatic mode off and a bad index, no item gets a check mark.
        if (context.speedIndex < 0 || context.speedIndex >= SPEED_INDEX_COUNT) return;
        item = MENU_LINK_SPEED_FIRST + context.speedIndex;
    }
    SetMenuBarAttribute(menuBar, item, ATTR_CHECKED, 1);
}

void RestoreLinkSpeedChoice() {
    DownloadContext& context = sg_DownloadContext;
    const DownloadContext defaults{};
    LinkSpeedChoice choice = {defaults.speedIndex, defaults.linkSpeedAuto};
    ReadLinkSpeedFile(&choice); // a file that cannot be read leaves the default
    context.speedIndex = choice.speedIndex;
    context.linkSpeedAuto = choice.automatic;
}
