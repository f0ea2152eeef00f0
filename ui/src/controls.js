// Controls of the running install shared by the game page and the dock.
import { state } from "./state.js";
import { invokeCommand } from "./bridge.js";
import { dispatch } from "./dispatch.js";
import { confirmDialog, focusById } from "./ui.js";

export async function togglePause(focusId) {
  state.paused = !state.paused;
  await invokeCommand("pause_install", { paused: state.paused });
  dispatch("redraw");
  if (focusId) focusById(focusId);
}

// The end comes as an install-error event with `cancelled` set.
export async function stopDownload() {
  const yes = await confirmDialog(
    "Stop this download?",
    "Progress stays in the download cache. Automatic updates stay off for this game until you press Install or Update.",
    "Stop download",
    true,
  );
  if (yes) await invokeCommand("cancel_install");
}
