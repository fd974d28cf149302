#pragma once

// Lists the open pop-up menus among the application's children in the accessibility tree (the
// toolkit names the application as their parent but leaves them out of its children, so a screen
// reader walking the tree never meets an open menu). Call it before the first window is shown.
void installApplicationAccessible();
