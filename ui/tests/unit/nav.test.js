import { test } from "node:test";
import assert from "node:assert/strict";
import { bestFocus, idlePad, padStep } from "../../src/nav.js";

test("bestFocus picks the nearest control in the direction, weighting the other axis", () => {
  const from = { x: 100, y: 100 };
  const cases = [
    ["straight right beats nearer but off-line", [from, { x: 160, y: 100 }, { x: 130, y: 130 }], 1, 0, 1],
    ["off-line wins when much nearer", [from, { x: 400, y: 100 }, { x: 130, y: 120 }], 1, 0, 2],
    ["4 px along is not in that direction", [from, { x: 104, y: 100 }], 1, 0, -1],
    ["5 px along is", [from, { x: 105, y: 100 }], 1, 0, 1],
    ["nothing to the left", [from, { x: 200, y: 100 }], -1, 0, -1],
    ["down", [from, { x: 100, y: 60 }, { x: 120, y: 150 }], 0, 1, 2],
    ["up", [from, { x: 100, y: 60 }, { x: 120, y: 150 }], 0, -1, 1],
    ["diagonal counts as horizontal", [from, { x: 100, y: 200 }, { x: 150, y: 100 }], 1, 1, 2],
    ["equal scores: first in document order", [from, { x: 150, y: 110 }, { x: 150, y: 90 }], 1, 0, 1],
  ];
  for (const [name, centres, dx, dy, expected] of cases) assert.equal(bestFocus(centres[0], centres, dx, dy), expected, name);
});

// Runs frames every 16 ms from `start` to `end` with the pad from `padAt`,
// and gives the times at which the focus moved.
function movesOver(start, end, padAt) {
  let memory = idlePad();
  const times = [];
  for (let time = start; time <= end; time += 16) {
    const step = padStep(memory, padAt(time), time);
    memory = step.memory;
    if (step.move) times.push(time);
  }
  return times;
}

const dpadDown = () => {
  const buttons = new Array(17).fill(false);
  buttons[13] = true;
  return { buttons, axes: [0, 0] };
};
const stick = (value) => () => ({ buttons: new Array(17).fill(false), axes: [0, value] });

test("a held direction repeats after 320 ms, then every 140 ms for the D-pad", () => {
  const cases = [
    // 1000: at once; 1320: the first repeat; then each frame at or after +140.
    ["held D-pad", dpadDown, [1000, 1320, 1464, 1608, 1752]],
    ["held stick", stick(0.7), [1000, 1320, 1640]],
    ["stick at 0.5 does not move", stick(0.5), []],
    ["stick up past the threshold", stick(-0.61), [1000, 1320, 1640]],
  ];
  for (const [name, padAt, expected] of cases) assert.deepEqual(movesOver(1000, 1760, padAt), expected, name);
});

test("letting go resets the repeat, so the next push moves at once", () => {
  const padAt = (time) => (time < 1100 || time >= 1200 ? dpadDown() : stick(0)());
  assert.deepEqual(movesOver(1000, 1250, padAt), [1000, 1208]);
});

test("a button counts once per press, and the step follows the direction", () => {
  const a = new Array(17).fill(false);
  a[0] = true;
  a[15] = true;
  const first = padStep(idlePad(), { buttons: a, axes: [0, 0] }, 0);
  assert.deepEqual(first.presses, [0]);
  assert.deepEqual(first.move, { dx: 1, dy: 0 });
  const held = padStep(first.memory, { buttons: a, axes: [0, 0] }, 16);
  assert.deepEqual(held.presses, [], "held, not pressed again");
  const both = new Array(17).fill(false);
  both[4] = true;
  both[5] = true;
  assert.deepEqual(padStep(held.memory, { buttons: both, axes: [-0.9, 0] }, 32).presses, [4, 5]);
});
