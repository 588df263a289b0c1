#pragma once
// The colour pairs the screens are drawn in, DOS colours: foreground 0-15 on background 0-7.

struct Colours {
    int foreground;
    int background;
};

// The screens' own: light grey on blue.
constexpr Colours screenColours{7, 1};
// A screen's title in its top frame line: white on red.
constexpr Colours titleColours{15, 4};
// The highlight bar of a menu (the main menu, the slot choice menu), and the file chooser's
// "Drive Error": white on cyan.
constexpr Colours highlightColours{15, 3};
// The highlight bar of a list (the editor's slots, the sound list, the chooser's panes):
// white on green.
constexpr Colours listHighlightColours{15, 2};
// The sound's name atop the slot choice menu: blue on light grey.
constexpr Colours menuTitleColours{1, 7};
