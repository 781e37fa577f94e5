#pragma once

#include <string>
#include <string_view>

namespace courier::testing {

// The folder for test artifacts (snapshots, logs): $COURIER_ARTIFACT_DIR,
// else <temp>/courier-artifacts; created when missing.
std::string artifactDir();
// artifactDir() + "/" + name, with the folders on the way created.
std::string artifactPath(std::string_view name);
// The repository root: $COURIER_SOURCE_DIR, else the folder the build was
// configured from.
std::string sourceDir();

}  // namespace courier::testing
