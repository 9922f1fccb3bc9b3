/*
 * Each side has a path and a line end, both guarded by one mutex. A load reads the file and
 * detects its language before anything changes, then goes through the same step that shows text
 * read elsewhere. A save copies what it needs under the lock and writes after releasing it, so
 * slow file work does not hold up other callers.
 */
#include "main/compared_files.h"

#include <array>
#include <utility>

#include "main/app_config.h"
#include "main/save_file.h"
#include "main/startup.h"
#include "shell/protocol.h"

namespace twinpane {
namespace {

size_t index_of(Side side) {
  return side == Side::Source ? 0 : 1;
}

}  // namespace

std::optional<Side> side_from_name(std::string_view name) {
  if (name == protocol::SIDE_SOURCE) return Side::Source;
  if (name == protocol::SIDE_OTHER) return Side::Other;
  return std::nullopt;
}

std::string_view side_name(Side side) {
  return side == Side::Source ? protocol::SIDE_SOURCE : protocol::SIDE_OTHER;
}

ComparedFiles::ComparedFiles(const FileNames* names, const InitialSetup* record) {
  if (names != nullptr) {
    panes_[0].path = names->source_path;
    panes_[1].path = names->other_path;
  }
  if (record != nullptr) take_line_ends(*record);
}

void ComparedFiles::take_line_ends(const InitialSetup& record) {
  const std::lock_guard lock(mutex_);
  // A side without text in the record keeps the line end it has, "\n" if nothing has set another.
  if (record.source_input) panes_[0].line_end = first_line_end(*record.source_input);
  if (record.other_input) panes_[1].line_end = first_line_end(*record.other_input);
}

std::variant<LoadedFile, std::string> ComparedFiles::load(Side side, const std::string& path) {
  auto read = read_text_file(path);
  if (auto* error = std::get_if<ReadError>(&read)) return std::move(error->description);
  LoadedFile loaded{path, std::move(std::get<std::string>(read)), std::nullopt};
  auto language = detect_language(path, loaded.text);
  if (auto* error = std::get_if<std::string>(&language)) return std::move(*error);
  loaded.language = std::get<std::optional<std::string>>(std::move(language));
  // Must come after both checks above, as it replaces the side's path and line end.
  show(side, path, loaded.text);
  return loaded;
}

void ComparedFiles::show(Side side, const std::string& path, std::string_view text) {
  std::string title;
  {
    const std::lock_guard lock(mutex_);
    Pane& pane = panes_[index_of(side)];
    pane.path = path;
    pane.line_end = first_line_end(text);
    title = title_locked(APP_CONFIG.product_name);
  }
  // Called with the lock released: the mutex is not recursive, so a listener that asks for path()
  // or title() would otherwise deadlock.
  if (listener_) listener_(side, path, title);
}

std::optional<std::string> ComparedFiles::save(Side side, const std::string& target,
                                               std::string_view text) {
  // Copies, so a load that lands during the write changes neither the protected paths nor the line
  // end of this save.
  std::array<std::string, 2> shown;
  std::string line_end;
  {
    const std::lock_guard lock(mutex_);
    shown = {panes_[0].path, panes_[1].path};
    line_end = panes_[index_of(side)].line_end;
  }
  return save_text_file(target, with_line_ends(text, line_end), shown);
}

std::string ComparedFiles::path(Side side) const {
  const std::lock_guard lock(mutex_);
  return panes_[index_of(side)].path;
}

std::string ComparedFiles::title(std::string_view product_name) const {
  const std::lock_guard lock(mutex_);
  return title_locked(product_name);
}

std::string ComparedFiles::title_locked(std::string_view product_name) const {
  if (panes_[0].path.empty() && panes_[1].path.empty()) return std::string(product_name);
  const auto shown = [](const Pane& pane) {
    return pane.path.empty() ? std::string("(empty)") : base_name(pane.path);
  };
  // window_title takes the base name again, which leaves a bare name and "(empty)" as they are:
  // "a/b.py" facing no file gives "b.py ↔ (empty)".
  const FileNames names{shown(panes_[0]), shown(panes_[1])};
  return window_title(&names, product_name);
}

}  // namespace twinpane
