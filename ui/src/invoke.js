// The page's one door to the core. In the application window the shell
// registers a script message handler with reply named "twinpane"; anywhere
// else (the browser test host) commands go over HTTP to the page's own
// origin with the run's token. Callers see the same promise either way:
// the answer on success, the error text on failure.

export function invoke(command, args = {}) {
  const bridge = globalThis.window?.webkit?.messageHandlers?.twinpane;
  const call = bridge ? bridge.postMessage({ command, args }) : invokeOverHttp(command, args);
  return Promise.resolve(call).catch((error) => {
    throw errorText(error);
  });
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

async function invokeOverHttp(command, args) {
  const token = new URLSearchParams(window.location.search).get("token") ?? "";
  const response = await fetch("/command", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Twinpane-Token": token },
    body: JSON.stringify({ command, args }),
  });
  const reply = await response.json();
  if (!reply.ok) throw reply.error;
  return reply.value;
}
