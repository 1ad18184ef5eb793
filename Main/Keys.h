#pragma once
// The window's keys as `rot3d --help` prints them and F1 shows them: one
// list, so that the two never disagree.

// Each line: the key or gesture, padded to column 27, then what it does.
inline constexpr const char* WindowKeys =
    "  drag over the left view  select the part of the picture to turn\n"
    "  Escape                   cancel the drag, keeping the previous selection\n"
    "  the first three sliders  turn the selection about X, Y and Z (degrees)\n"
    "  Tab, arrows, Page Up/Down, Home, End  move between and step the sliders\n"
    "                           (in a grown window the depth pages by 10, and a\n"
    "                           box beside each slider takes a typed value:\n"
    "                           Return takes it, Escape drops it)\n"
    "  Ctrl+O                   open a picture (or drop one onto the window)\n"
    "  Ctrl+S                   save the turned selection at the picture's full size\n"
    "                           (JPEG and WebP ask their quality)\n"
    "  Ctrl+C                   copy the turned selection at full size (as PNG)\n"
    "  Ctrl+Shift+C             copy the rot3d-render command that writes the same file\n"
    "                           (by full path when rot3d-render is not on PATH)\n"
    "  Ctrl+P                   switch the perspective projection on or off: the\n"
    "                           depth slider then places the eye (off at every start)\n"
    "  Ctrl+A                   select the whole picture\n"
    "  Ctrl+R                   reset the turn: all three angles to 0\n"
    "  Ctrl+Z, Ctrl+Shift+Z     undo, redo: selections, angles, projection, pictures\n"
    "  F1                       show these keys\n"
    "  Ctrl+Q                   quit\n"
    "  right-click on a view, Shift+F10 or the Menu key  the same as a menu\n"
    "  Large pictures open, save and copy while the window keeps drawing; after\n"
    "  half a second a dialog shows the work and offers Cancel.\n";
