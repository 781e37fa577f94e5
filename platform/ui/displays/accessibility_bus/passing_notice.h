// Words for a screen reader that listens for no announcements (Orca 43
// hears notifications that show, and nothing else it is not focused on):
// each is told as a notification of its own that shows, named by the words,
// held by the application but not among its children. Main thread only.
#pragma once

#include <string>

namespace platform::ui::accessibility_bus {

void showPassingNotice(const std::string& text);
// Lets every notice go (the bridge stops).
void dropPassingNotices();

// Whether the newest notice still waits for its reader: none has asked it for
// its words since it was told, or one is still asking (a question about it
// came within `quietSeconds`). False when none was shown.
bool newestNoticeBeingRead(double quietSeconds);

}  // namespace platform::ui::accessibility_bus
