// The page's own install queue: games waiting behind the running install.
// Pure; the queue is a list of game ids without duplicates.

export function queueDecision(queue, running, requested) {
  if (!running) return { queue, start: true };
  if (running === requested || queue.includes(requested)) return { queue, start: false };
  return { queue: [...queue, requested], start: false };
}

export function moveInQueue(queue, id, step) {
  const from = queue.indexOf(id);
  const to = from + step;
  if (from < 0 || to < 0 || to >= queue.length) return queue;
  const moved = [...queue];
  [moved[from], moved[to]] = [moved[to], moved[from]];
  return moved;
}

export function takeFirstQueued(queue) {
  return { first: queue[0], rest: queue.slice(1) };
}
