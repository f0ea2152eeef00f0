// The small Markdown subset of build notes and launcher update notes.
import { escapeHtml } from "./format.js";

const bullet = /^\s*[-*]\s+(.*)$/;
const numbered = /^\s*\d+\.\s+(.*)$/;
const rule = /^\s*-{3,}\s*$/;
const quote = /^>\s?(.*)$/;
const heading = /^#{1,6}\s+(.*)$/;

// Set-aside markers: NUL never survives into the text (see renderInline).
const marker = (index) => `\u0000${index}\u0000`;
const markerPattern = /\u0000(\d+)\u0000/g;

export function renderInline(source) {
  const kept = [];
  const keep = (html) => {
    kept.push(html);
    return marker(kept.length - 1);
  };
  let text = escapeHtml(String(source).replace(/\u0000/g, "\uFFFD"));
  text = text.replace(/`([^`]+)`/g, (_, code) => keep(`<code>${code}</code>`));
  // An address never takes in a set-aside code span or link: their markup
  // would land inside the href attribute.
  text = text.replace(/\[([^\]]+)\]\((https?:[^\s)\u0000]+)\)/g, (_, label, address) =>
    keep(`<a class="ext" href="${address}">${label}</a>`),
  );
  // The text is escaped already, so a "<" in the source reads "&lt;" here.
  text = text.replace(/(^|[\s(])(https:\/\/(?:(?!&lt;)[^\s<)\u0000])+)/g, (_, before, address) =>
    before + keep(`<a class="ext" href="${address}">${address}</a>`),
  );
  text = text.replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>");
  text = text.replace(/(^|[^*])\*(?!\s)([^*]+)\*/g, "$1<em>$2</em>");
  // Links may hold code spans, so restore until no marker is left.
  while (markerPattern.test(text)) {
    markerPattern.lastIndex = 0;
    text = text.replace(markerPattern, (_, index) => kept[Number(index)]);
  }
  return text;
}

export function renderMarkdown(source) {
  const lines = String(source ?? "")
    .replace(/\r/g, "")
    .split("\n")
    .map((line) => line.trimEnd());
  const out = [];
  let open = null;
  const close = () => {
    if (open) out.push(`</${open}>`);
    open = null;
  };
  for (const line of lines) {
    const item = bullet.exec(line) || numbered.exec(line);
    if (item) {
      const kind = bullet.test(line) ? "ul" : "ol";
      if (open !== kind) {
        close();
        out.push(`<${kind}>`);
        open = kind;
      }
      out.push(`<li>${renderInline(item[1])}</li>`);
      continue;
    }
    close();
    let match;
    if (rule.test(line)) out.push("<hr>");
    else if ((match = quote.exec(line))) out.push(`<blockquote>${renderInline(match[1])}</blockquote>`);
    else if ((match = heading.exec(line))) out.push(`<h3>${renderInline(match[1])}</h3>`);
    else if (line.trim() !== "") out.push(`<p>${renderInline(line)}</p>`);
  }
  close();
  return out.join("");
}
