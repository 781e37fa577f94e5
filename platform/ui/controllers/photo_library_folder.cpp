#include "platform/ui/controllers/photo_library_folder.h"

#include <glib.h>

#include <cstdlib>

namespace platform::ui {

std::string photoLibraryFolder() {
  if (const char* env = std::getenv("COURIER_PHOTO_LIBRARY"); env && *env) return env;
  const char* home = std::getenv("HOME");
  // xdg-user-dirs writes the home itself for a folder the user turned off.
  if (const gchar* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
      pictures && *pictures && !(home && std::string(pictures) == home)) {
    return pictures;
  }
  if (home && *home) return std::string(home) + "/Pictures";
  return {};
}

}  // namespace platform::ui
