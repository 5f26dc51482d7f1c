#include "tests/support/application_layout.h"

namespace tavrone::testing {

void CopyApplication(std::filesystem::path const& executable, std::filesystem::path const& folder,
                     std::function<bool(std::filesystem::path const&)> take) {
  namespace fs = std::filesystem;
  if (!take) take = [](fs::path const& file) { return file.extension() == ".so"; };
  fs::create_directories(folder);
  fs::copy_file(executable, folder / "tavrone");
  for (auto const& entry : fs::directory_iterator(executable.parent_path())) {
    if (entry.is_regular_file() && take(entry.path())) fs::copy_file(entry.path(), folder / entry.path().filename());
  }
}

}  // namespace tavrone::testing
