import { test } from "node:test";
import assert from "node:assert/strict";
import { moveInQueue, queueDecision, takeFirstQueued } from "../../src/queue.js";

test("queueDecision starts, queues or leaves the queue alone", () => {
  const cases = [
    ["nothing runs", ["b"], null, "a", { queue: ["b"], start: true }],
    ["another runs", ["b"], "c", "a", { queue: ["b", "a"], start: false }],
    ["already queued", ["a", "b"], "c", "a", { queue: ["a", "b"], start: false }],
    ["the running game itself", [], "a", "a", { queue: [], start: false }],
  ];
  for (const [name, queue, running, requested, expected] of cases) {
    assert.deepEqual(queueDecision(queue, running, requested), expected, name);
  }
});

test("moveInQueue moves one place within the ends", () => {
  const queue = ["a", "b", "c"];
  const cases = [
    ["up", "b", -1, ["b", "a", "c"]],
    ["down", "b", +1, ["a", "c", "b"]],
    ["up past the first", "a", -1, queue],
    ["down past the last", "c", +1, queue],
    ["not queued", "x", -1, queue],
  ];
  for (const [name, id, step, expected] of cases) assert.deepEqual(moveInQueue(queue, id, step), expected, name);
  assert.deepEqual(queue, ["a", "b", "c"], "the input stays as it was");
});

test("takeFirstQueued", () => {
  assert.deepEqual(takeFirstQueued(["a", "b"]), { first: "a", rest: ["b"] });
  assert.deepEqual(takeFirstQueued([]), { first: undefined, rest: [] });
});
