// The pictures CSS names: the url(...) values of a stylesheet, a <style>
// block or a style attribute (not those of @import rules, which name
// stylesheets). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// The references as written (quotes and white space taken off), in order.
std::vector<std::string> cssPictureReferences(std::string_view css);

}  // namespace platform::ui
