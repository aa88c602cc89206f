#pragma once

class QApplication;

namespace tp::platform::qt {

// The program's name, its icon for every window, and the desktop file that
// describes it, by which a Wayland compositor matches its windows to the
// menu entry.
void set_program_identity(QApplication& app);

}  // namespace tp::platform::qt
