// Keyboard and controller navigation: spatial focus moves between the
// visible controls, pressing, going back, switching pages and playing.

// The best control to move to from `from` in the direction (dx, dy), as an
// index into `centres`, or -1. A diagonal move counts as horizontal.
export function bestFocus(from, centres, dx, dy) {
  let best = -1;
  let bestScore = Infinity;
  centres.forEach((centre, index) => {
    if (centre === from) return;
    const offX = centre.x - from.x;
    const offY = centre.y - from.y;
    const along = dx !== 0 ? offX * dx : offY * dy;
    if (along <= 4) return;
    const across = dx !== 0 ? Math.abs(offY) : Math.abs(offX);
    const score = along + 2.5 * across;
    if (score < bestScore) {
      bestScore = score;
      best = index;
    }
  });
  return best;
}

export const stickThreshold = 0.6;
export const firstRepeat = 320;
export const nextRepeat = 140;
const buttonsOfInterest = [0, 1, 4, 5, 9];

export const idlePad = () => ({ previous: [], repeatAt: 0 });

// One animation frame of a controller: what to do, and the memory for the
// next frame. `pad` is {buttons: [bool], axes: [number]}.
export function padStep(memory, pad, time) {
  const pressed = (pad.buttons || []).map(Boolean);
  const axes = pad.axes || [];
  const up = pressed[12] || axes[1] < -stickThreshold;
  const down = pressed[13] || axes[1] > stickThreshold;
  const left = pressed[14] || axes[0] < -stickThreshold;
  const right = pressed[15] || axes[0] > stickThreshold;
  let repeatAt = memory.repeatAt;
  let move = null;
  if (up || down || left || right) {
    if (time >= repeatAt) {
      move = { dx: right ? 1 : left ? -1 : 0, dy: down ? 1 : up ? -1 : 0 };
      repeatAt = time + (memory.previous.some(Boolean) ? nextRepeat : firstRepeat);
    }
  } else {
    repeatAt = 0;
  }
  const presses = buttonsOfInterest.filter((index) => pressed[index] && !memory.previous[index]);
  return { memory: { previous: pressed, repeatAt }, move, presses };
}

const focusableSelector = 'button:not([disabled]), select:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

function visible(element) {
  return element.offsetWidth > 0 || element.offsetHeight > 0 || element.getClientRects().length > 0;
}

function focusables() {
  const dialog = document.querySelector("dialog[open]");
  return [...(dialog || document).querySelectorAll(focusableSelector)].filter(visible);
}

export function padFocus(element) {
  for (const marked of document.querySelectorAll(".pad-focus")) marked.classList.remove("pad-focus");
  element.focus();
  element.classList.add("pad-focus");
  element.scrollIntoView({ block: "nearest", inline: "nearest" });
}

function centreOf(element) {
  const box = element.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
}

export function moveFocus(dx, dy) {
  const controls = focusables();
  if (controls.length === 0) return;
  const from = controls.indexOf(document.activeElement);
  if (from < 0) {
    padFocus(controls[0]);
    return;
  }
  const centres = controls.map(centreOf);
  const best = bestFocus(centres[from], centres, dx, dy);
  if (best >= 0) padFocus(controls[best]);
}

const typing = (target) => Boolean(target && target.closest && target.closest("input, select, textarea"));

function press(element) {
  if (!element || element === document.body) return;
  if (element.tagName === "SELECT") {
    if (element.options.length === 0) return;
    element.selectedIndex = (element.selectedIndex + 1) % element.options.length;
    element.dispatchEvent(new Event("change", { bubbles: true }));
    return;
  }
  element.click();
}

// Options: pages (the page cycle), current(), goto(page), onPad(connected),
// primary() and onSearch(). `env` replaces the window's clock and
// controllers in tests.
export function padNavigator(options, env = {}) {
  const getPads = env.getGamepads || (() => (navigator.getGamepads ? [...navigator.getGamepads()] : []));
  const frame = env.requestFrame || ((callback) => requestAnimationFrame(callback));
  let connected = false;
  let memory = idlePad();
  let onFrame;

  const back = () => {
    const dialog = document.querySelector("dialog[open]");
    if (dialog) dialog.dispatchEvent(new Event("cancel", { cancelable: true }));
    else if (options.current() !== options.pages[0]) options.goto(options.pages[0]);
  };

  const turnPage = (step) => {
    const pages = options.pages;
    const at = pages.indexOf(options.current());
    if (at < 0) options.goto(pages[0]);
    else options.goto(pages[(at + step + pages.length) % pages.length]);
  };

  document.addEventListener("keydown", (event) => {
    const command = event.ctrlKey || event.metaKey;
    if (event.key === "Escape") {
      if (document.querySelector("dialog[open]")) event.preventDefault();
      back();
    } else if ((event.key === "f" || event.key === "F") && command && !event.altKey) {
      event.preventDefault();
      options.onSearch();
    } else if (event.key === "/" && !command && !event.altKey && !typing(event.target)) {
      event.preventDefault();
      options.onSearch();
    } else if (event.key.startsWith("Arrow") && connected && !typing(event.target)) {
      event.preventDefault();
      const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[event.key];
      if (steps) moveFocus(...steps);
    }
  });
  document.addEventListener("mousedown", () => {
    for (const marked of document.querySelectorAll(".pad-focus")) marked.classList.remove("pad-focus");
  });
  // The web view lists no controller before its connection event, so
  // frames are polled only while one is connected; an idle loop would also
  // run on every frame for as long as the launcher is open.
  let polling = false;
  const startPolling = () => {
    if (polling) return;
    polling = true;
    frame(onFrame);
  };
  window.addEventListener("gamepadconnected", () => {
    connected = true;
    options.onPad(true);
    startPolling();
  });
  window.addEventListener("gamepaddisconnected", () => {
    connected = getPads().some((pad) => pad && pad.connected);
    options.onPad(connected);
  });

  const readPad = () => {
    const pads = getPads().filter((pad) => pad && pad.connected !== false);
    const pad = pads.find((candidate) => candidate.mapping === "standard") || pads[0];
    if (!pad) return null;
    return {
      buttons: [...pad.buttons].map((button) => (typeof button === "object" ? Boolean(button.pressed) : Boolean(button))),
      axes: [...pad.axes],
    };
  };

  onFrame = (time) => {
    const pad = readPad();
    if (pad) {
      const step = padStep(memory, pad, time);
      memory = step.memory;
      if (step.move) moveFocus(step.move.dx, step.move.dy);
      const presses = new Set(step.presses);
      if (presses.has(0)) press(document.activeElement);
      if (presses.has(1)) back();
      if (presses.has(5)) turnPage(+1);
      else if (presses.has(4)) turnPage(-1);
      if (presses.has(9)) {
        const primary = options.primary();
        if (primary && !primary.disabled) primary.click();
      }
    }
    if (connected) frame(onFrame);
    else {
      polling = false;
      memory = idlePad();
    }
  };
  return { connected: () => connected };
}
