// Gives the program runs a benchmark or window test starts a config folder of their own
// ($XDG_CONFIG_HOME, inherited by every process started after this), so that the user's kept
// choices and window size never change what is measured or checked, and nothing is written to
// the user's own.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace twinpane::bench {

class OwnConfig {
 public:
  // Makes a fresh folder under the system's temporary one and points XDG_CONFIG_HOME at it;
  // with `window_size`, the program's key file there opens the window at that size, and
  // `view_keys` ("key=value" lines) are the page's kept choices there.
  explicit OwnConfig(std::optional<std::pair<int, int>> window_size = std::nullopt,
                     const std::string& view_keys = {}) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "twinpane-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    if (window_size || !view_keys.empty()) {
      std::filesystem::create_directories(dir_ / "twinpane");
      std::ofstream file(settings_file());
      if (window_size) {
        file << "[window]\nwidth=" << window_size->first << "\nheight=" << window_size->second
             << "\n";
      }
      if (!view_keys.empty()) file << "[view]\n" << view_keys << "\n";
    }
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~OwnConfig() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  OwnConfig(const OwnConfig&) = delete;
  OwnConfig& operator=(const OwnConfig&) = delete;

  bool made() const { return !dir_.empty(); }
  // The program's key file in the folder (see src/shell/settings.h).
  std::filesystem::path settings_file() const { return dir_ / "twinpane" / "settings.ini"; }

 private:
  std::filesystem::path dir_;
};

}  // namespace twinpane::bench
