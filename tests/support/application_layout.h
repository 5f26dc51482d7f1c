// The application laid out as an installation has it, for tests that run the
// real executable: a folder with the executable, the files it finds beside
// itself, and a Bundle folder of the test's own.
#pragma once

#include <filesystem>
#include <functional>

namespace tavrone::testing {

// Copies `executable` into `folder` as "tavrone", with each file of its build
// folder that `take` accepts; by default the platform libraries (*.so).
void CopyApplication(std::filesystem::path const& executable, std::filesystem::path const& folder,
                     std::function<bool(std::filesystem::path const&)> take = {});

}  // namespace tavrone::testing
