// Commands to a native view: there is no native view, so each is a no-op.
export default function codegenNativeCommands({ supportedCommands = [] } = {}) {
  const commands = {};
  for (const name of supportedCommands) commands[name] = () => {};
  return commands;
}
