// What crosses the window's bridge, as the program's own build reads it:
// one file for both sides, so a name changed there changes on both.
import protocol from "../../src/shell/protocol.json";

export default protocol;

// Each command by its name: { name, args: { argName: argName }, types: { argName: type } }.
export const COMMANDS = Object.freeze(
  Object.fromEntries(
    protocol.commands.map((command) => [
      command.name,
      Object.freeze({
        name: command.name,
        args: Object.freeze(Object.fromEntries(command.args.map((arg) => [arg.name, arg.name]))),
        types: Object.freeze(Object.fromEntries(command.args.map((arg) => [arg.name, arg.type]))),
      }),
    ]),
  ),
);
