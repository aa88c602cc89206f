#pragma once

class QApplication;

namespace tp::platform::qt {

// One font for every window, sized like the classic 9-point CJK UI font the
// window tables were laid out for.
void apply_app_style(QApplication& app);

}  // namespace tp::platform::qt
