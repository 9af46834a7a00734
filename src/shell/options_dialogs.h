// The option dialogs of the "Optionen" menu: colour palette, mouse speed,
// signal tone and the operating-system shell, each in a file of its own
// (palette_dialog.cpp, mouse_speed_dialog.cpp, signal_tone_dialog.cpp,
// shell_dialog.cpp), all in the dialog frame and loop of dialog_frame.h.
#pragma once

#include <functional>
#include <string>

#include "kit/kit.h"
#include "shell/dialog_frame.h"

namespace wolbrin {

// "#Farbpalette": returns the palette current when the dialog closes (also
// left in the settings).
std::uint16_t paletteDialog(kit::Kit& kit);

// The mouse driver's speed for a step of 1 to 20: horizontal movement units
// per 8 pixels; the vertical ratio is twice that.
int mouseRatio(int step);
// What the dialog sends to the mouse driver. A terminal has no driver speed,
// so the program passes nothing and the value is only stored.
using MouseSpeedSink = std::function<void(int horizontal, int vertical)>;

// "#Mausgeschwindigkeit".
void mouseSpeedDialog(kit::Kit& kit, const MouseSpeedSink& sink = {});

// "#Signalton".
void signalToneDialog(kit::Kit& kit);

// "#Betriebssystem". Runs the interpreter between suspending and resuming
// the terminal; `run` is replaceable for tests and returns 0 or the errno of
// a failed start.
using ShellRunner = std::function<int()>;
void shellDialog(kit::Kit& kit, const std::string& programPath, const ShellRunner& run = {});

// The interpreter: COMSPEC, else SHELL, else /bin/sh.
std::string shellInterpreter();
// Starts the interpreter with no arguments and waits for it; 0 or the errno
// of a failed start.
int runShellInterpreter();

}  // namespace wolbrin
