// Toasts, the confirmation dialog and the guard for long actions.
import { escapeHtml } from "./format.js";
import { state } from "./state.js";
import { invokeCommand } from "./bridge.js";
import { dispatch } from "./dispatch.js";

export function showToast(text, isError = false) {
  let box = document.querySelector("body > .toasts");
  if (!box) {
    box = document.createElement("div");
    box.className = "toasts";
    box.setAttribute("role", "status");
    box.setAttribute("aria-live", "polite");
    document.body.appendChild(box);
  }
  const toast = document.createElement("div");
  toast.className = isError ? "toast err" : "toast";
  toast.textContent = text;
  box.appendChild(toast);
  setTimeout(() => toast.remove(), isError ? 8000 : 4000);
}

export function confirmDialog(title, text, yesLabel, danger = false, noLabel = "Cancel") {
  return new Promise((resolve) => {
    const dialog = document.createElement("dialog");
    dialog.className = "confirm";
    dialog.innerHTML =
      `<h2>${escapeHtml(title)}</h2><p class="muted">${escapeHtml(text)}</p>` +
      `<div class="row end"><button class="btn" data-no>${escapeHtml(noLabel)}</button>` +
      `<button class="btn ${danger ? "danger" : "primary"}" data-yes>${escapeHtml(yesLabel)}</button></div>`;
    let answered = false;
    const answer = (value) => {
      if (answered) return;
      answered = true;
      dialog.close();
      dialog.remove();
      resolve(value);
    };
    dialog.querySelector("[data-yes]").addEventListener("click", () => answer(true));
    dialog.querySelector("[data-no]").addEventListener("click", () => answer(false));
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      answer(false);
    });
    // A web view may close a modal dialog without a cancel event; the
    // question must still end.
    dialog.addEventListener("close", () => answer(false));
    document.body.appendChild(dialog);
    dialog.showModal();
    dialog.querySelector("[data-no]").focus();
  });
}

export function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}

// A click handler on the element with this id, when there is one; a failure
// becomes an error toast.
export function onClick(id, handler) {
  const element = document.getElementById(id);
  if (!element) return;
  element.addEventListener("click", async (event) => {
    try {
      await handler(event);
    } catch (error) {
      showToast(messageOf(error), true);
    }
  });
}

export function focusById(id) {
  const element = document.getElementById(id);
  if (element) element.focus();
}

export async function busyGuard(action) {
  if (state.longActionRunning) return;
  state.longActionRunning = true;
  // Drawn at once, so the guarded buttons show that they wait.
  dispatch("redraw");
  try {
    await action();
  } finally {
    state.longActionRunning = false;
    dispatch("redraw");
  }
}

export function appElement() {
  return document.getElementById("app");
}

// Links in rendered notes open in the browser, never in the page. A middle
// click fires no click event, only auxclick, and would open the address in
// a window of the web view.
export function bindExternalLinks(root) {
  for (const link of root.querySelectorAll("a.ext")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      invokeCommand("open_url", { url: link.getAttribute("href") }).catch((error) => showToast(messageOf(error), true));
    });
    link.addEventListener("auxclick", (event) => event.preventDefault());
  }
}
