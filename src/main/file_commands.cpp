/*
 * Turns the page's load and save requests into calls on the compared files, and their results into
 * replies. Each handler resolves the side's name first, so an unknown side ends the command before
 * a file is read or written. Failures travel as plain text from the file layer into an error
 * reply.
 */
#include "main/file_commands.h"

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/protocol_commands.h"

namespace twinpane {
namespace {

using Json = nlohmann::ordered_json;
using shell::CommandReply;

// The side names in the message are fixed text, so they must be kept in step with side_from_name.
CommandReply unknown_side(std::string_view command, std::string_view side_arg,
                          const std::string& given) {
  return shell::mistyped_argument(command, side_arg,
                                  "unknown side `" + given + "`; the sides are source, other");
}

}  // namespace

std::vector<shell::Command> file_commands(ComparedFiles& files) {
  using protocol::LoadFile;
  using protocol::SaveFile;
  return {
      shell::make_command<LoadFile>(
          LoadFile::DECL,
          [&files](const LoadFile& args, const std::atomic<bool>&) {
            const std::optional<Side> side = side_from_name(args.side);
            if (!side) return unknown_side(LoadFile::DECL.name, LoadFile::SIDE, args.side);
            auto loaded = files.load(*side, args.path);
            if (auto* error = std::get_if<std::string>(&loaded)) return CommandReply::error(*error);
            // A reference into the variant, so that the path and a possibly large text can be
            // moved into the answer instead of copied.
            LoadedFile& file = std::get<LoadedFile>(loaded);
            Json answer;
            answer["side"] = args.side;
            answer["path"] = std::move(file.path);
            answer["text"] = std::move(file.text);
            answer["language"] = file.language ? Json(*file.language) : Json(nullptr);
            // A path need not be UTF-8; the page gets U+FFFD where it is not.
            return CommandReply::json(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
          }),
      shell::make_command<SaveFile>(
          SaveFile::DECL,
          [&files](const SaveFile& args, const std::atomic<bool>&) {
            const std::optional<Side> side = side_from_name(args.side);
            if (!side) return unknown_side(SaveFile::DECL.name, SaveFile::SIDE, args.side);
            // A value here means failure: save returns the reason, or nothing when the file was
            // written.
            if (auto failed = files.save(*side, args.path, args.text.view())) {
              return CommandReply::error(*failed);
            }
            return CommandReply::json("null");
          }),
  };
}

}  // namespace twinpane
