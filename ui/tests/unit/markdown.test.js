import { test } from "node:test";
import assert from "node:assert/strict";
import { renderMarkdown } from "../../src/markdown.js";

test("block rules", () => {
  const cases = [
    ["paragraphs and blank lines", "one\n\n  \ntwo", "<p>one</p><p>two</p>"],
    ["carriage returns and trailing blanks", "one  \r\ntwo\t", "<p>one</p><p>two</p>"],
    ["two and six number signs are third-level", "## Two\n###### Six", "<h3>Two</h3><h3>Six</h3>"],
    ["seven number signs are a paragraph", "####### Seven", "<p>####### Seven</p>"],
    ["heading needs white space", "#Tag", "<p>#Tag</p>"],
    ["a heading line that starts with a blank is a paragraph", " ## Not", "<p> ## Not</p>"],
    ["bullets of both marks share a list", "- a\n* b", "<ul><li>a</li><li>b</li></ul>"],
    ["indented bullet", "   - a", "<ul><li>a</li></ul>"],
    ["numbered after bullet switches lists", "- a\n1. b\n2. c", "<ul><li>a</li></ul><ol><li>b</li><li>c</li></ol>"],
    ["a paragraph closes the list", "- a\nafter", "<ul><li>a</li></ul><p>after</p>"],
    ["a blank line closes the list", "- a\n\n- b", "<ul><li>a</li></ul><ul><li>b</li></ul>"],
    ["rule with white space around", "  ---  \n-----", "<hr><hr>"],
    ["two hyphens are a paragraph", "--", "<p>--</p>"],
    ["hyphen without white space is no bullet", "-a", "<p>-a</p>"],
    ["quote with and without blank", "> said\n>said", "<blockquote>said</blockquote><blockquote>said</blockquote>"],
    ["number without full stop is a paragraph", "1) a", "<p>1) a</p>"],
    ["empty text", "", ""],
    ["open list closed at the end", "1. a", "<ol><li>a</li></ol>"],
  ];
  for (const [name, input, expected] of cases) assert.equal(renderMarkdown(input), expected, name);
});

test("inline rules", () => {
  const cases = [
    ["escaped first", "<b>x</b> & \"y\"", "<p>&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;</p>"],
    ["code", "run `a<b>`", "<p>run <code>a&lt;b&gt;</code></p>"],
    ["asterisks in code stay", "`**not bold**`", "<p><code>**not bold**</code></p>"],
    ["bracketed link", "[Notes](https://m.example/n?a=1&b=2)", '<p><a class="ext" href="https://m.example/n?a=1&amp;b=2">Notes</a></p>'],
    ["http bracketed link", "[Old](http://m.example/)", '<p><a class="ext" href="http://m.example/">Old</a></p>'],
    ["other scheme stays plain", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>"],
    ["address with white space is no bracketed link", "[x](https://a b)", '<p>[x](<a class="ext" href="https://a">https://a</a> b)</p>'],
    ["bare address", "see https://m.example/a.", '<p>see <a class="ext" href="https://m.example/a.">https://m.example/a.</a></p>'],
    ["bare address after bracket", "(https://m.example/a)", '<p>(<a class="ext" href="https://m.example/a">https://m.example/a</a>)</p>'],
    ["bare address must follow a boundary", "xhttps://m.example", "<p>xhttps://m.example</p>"],
    ["bare http is not linked", "http://m.example", "<p>http://m.example</p>"],
    ["bare address ends before a less-than sign", "https://m.example<b", '<p><a class="ext" href="https://m.example">https://m.example</a>&lt;b</p>'],
    ["address in code is not linked", "`https://m.example`", "<p><code>https://m.example</code></p>"],
    ["address in a bracketed link is not linked again", "[https://a.example](https://b.example)", '<p><a class="ext" href="https://b.example">https://a.example</a></p>'],
    ["code inside a link label", "[`v2`](https://m.example)", '<p><a class="ext" href="https://m.example"><code>v2</code></a></p>'],
    ["bold", "**big** deal", "<p><strong>big</strong> deal</p>"],
    ["single asterisk inside bold stays", "**a * b**", "<p><strong>a * b</strong></p>"],
    ["italic", "an *odd* one", "<p>an <em>odd</em> one</p>"],
    ["asterisk before white space is no italic", "2 * 3 * 4", "<p>2 * 3 * 4</p>"],
    ["asterisks in a link address stay", "[a](https://m.example/*x*)", '<p><a class="ext" href="https://m.example/*x*">a</a></p>'],
    ["quote and bullet are inline too", "> **b**\n- `c`", "<blockquote><strong>b</strong></blockquote><ul><li><code>c</code></li></ul>"],
    ["a NUL cannot forge a set-aside", "a\u00000\u0000 `c`", "<p>a\uFFFD0\uFFFD <code>c</code></p>"],
    ["a bare address ends before a bracketed link", "(https://x[a](https://y/z)", '<p>(<a class="ext" href="https://x">https://x</a><a class="ext" href="https://y/z">a</a></p>'],
    ["a bare address ends before a code span", "see https://x`a`", '<p>see <a class="ext" href="https://x">https://x</a><code>a</code></p>'],
  ];
  for (const [name, input, expected] of cases) assert.equal(renderMarkdown(input), expected, name);
});

test("a link's address cannot leave its attribute", () => {
  const cases = [
    '[x](https://m.example/"onmouseover="alert(1))',
    "(https://x[a](https://y)onmouseover=alert(1)//",
    'see https://x`a"b`',
    "[x](https://a`b`)",
    "https://x[**a**](https://y) tail",
  ];
  for (const source of cases) {
    const html = renderMarkdown(source);
    const starts = html.match(/<a\b/g) || [];
    const clean = html.match(/<a class="ext" href="[^"<>]*">/g) || [];
    assert.ok(starts.length > 0 && clean.length === starts.length, `${source}: ${html}`);
    assert.ok(!html.includes('"onmouseover'), html);
  }
});
