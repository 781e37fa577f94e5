// Which installed family draws a web page's text, as desktop browsers on
// Debian choose: the generic serif and sans-serif families and the common
// faces pages name (Times New Roman, Arial, Courier New and their kin) in
// faces of the same metrics, generic monospace in the system's monospace
// face, a face that is not installed passed over for the next in the
// list, and serif where none is left.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// The family drawing text whose CSS `font-family` is `families` (a comma
// separated list, names quoted or not; a comma inside quotes is the name's,
// white space in a name is collapsed).
std::string webFontFamily(std::string_view families);

}  // namespace platform::ui
