// Windows that block their owner stay above it whatever the window manager does to them
// (platform layer; on X11 desktops, nothing elsewhere).
//
// A modal window shown as a window of its own (so that the window manager maximises it) is,
// to the window manager, unrelated to the window it blocks: rolled up (shaded) or lowered,
// it drops under its owner once the owner is clicked, and the owner, blocked, takes no
// click and no key. The user sees a program that answers nothing. And a modal dialog whose
// owner is not shown (the settings window belongs to the login window, hidden behind the
// main window) is marked by Qt as transient for that hidden window, which a window manager
// takes for "transient for the whole window group": xfwm4 then keeps the dialog above every
// window of the program, the windows opened from it included, which open beneath it. So:
//   - a modal window is marked transient for the window it is opened from (the window shown
//     modally before it, which it blocks; else its owner's window), a dialog from its first
//     appearance, a window of its own as soon as it is shown (Qt clears the mark on a window
//     of that kind when it shows it): the window manager keeps it above that window and hands
//     it the focus that window would get;
//   - a click, a key or the focus on a blocked window brings the windows blocking it forward:
//     unrolled, raised and active, so the next key or scan reaches them;
//   - a later start of the program brings every window it shows back (bringProgramBack), to
//     the virtual desktop shown and unrolled: a window manager minimises a window's transient
//     windows with it, hides them all for "show desktop" and keeps them on the desktop they
//     were opened on, so showing the top window alone leaves the windows under it hidden, and
//     the one the user returns to once it closes blocked with nothing above it.
#pragma once

class QWidget;

// Before window, a top-level window, is shown over opener, the window it is opened from:
// opener becomes its transient parent, which Qt writes on a dialog before the window appears.
// Does nothing off X11.
void showAbove(QWidget& window, const QWidget& opener);

// Marks window, a top-level window of its own just shown over the window given to showAbove
// (else its owner's window), as transient for that window. Does nothing when that window is
// not shown, or off X11.
void keepAboveOwner(QWidget& window);

// Brings back every window the program shows (the main window and every window shown over
// it; not the windows it has hidden itself) to the virtual desktop shown, each in its place in
// the stacking order and in its own state (a maximised window stays maximised) but unrolled,
// with the window the user was at on top and active: the top modal window, else fallback when
// it is shown. Leaves "show desktop".
void bringProgramBack(QWidget* fallback);

// Starts watching the application's windows (called once by Application): from then on a
// click, a key or the focus on a window blocked by a modal window brings that modal window,
// and the modal windows under it up to the one clicked, forward.
void bringBlockingWindowsForward();
