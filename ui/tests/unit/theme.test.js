import { test } from "node:test";
import assert from "node:assert/strict";
import { applyTheme, fontStylesheet, prepareMark, themeProperties } from "../../src/theme.js";

const branding = {
  colors: { bg: "#121315", accent: "#c9a24a", text: "#ece6d8" },
  fonts: { heading: "Fraunces", body: "Inter" },
};

test("colours lay the game's valid values over the branding's", () => {
  const cases = [
    ["upper-case accent", { colors: { accent: "#7FB2A0" } }, "--accent", "#7FB2A0"],
    ["three digits fall back", { colors: { accent: "#abc" } }, "--accent", "#c9a24a"],
    ["a colour name falls back", { colors: { accent: "teal" } }, "--accent", "#c9a24a"],
    ["a declaration cannot ride along", { colors: { accent: "#000000;color:red" } }, "--accent", "#c9a24a"],
    ["camel-case key", { colors: { accentInk: "#010203" } }, "--accent-ink", "#010203"],
    ["no theme", null, "--bg", "#121315"],
  ];
  for (const [name, theme, property, expected] of cases) {
    assert.equal(themeProperties(branding, theme).properties[property], expected, name);
  }
  assert.ok(!("--panel" in themeProperties(branding, null).properties), "an unknown colour is left alone");
  assert.ok(!("--panel" in themeProperties(null, { colors: { panel: "red" } }).properties), "an invalid colour is left alone");
});

test("font names make the stacks, bad names count as absent", () => {
  const cases = [
    ["branding fonts", null, ['"Fraunces", Georgia, serif', '"Inter", "Segoe UI", system-ui, sans-serif', '"Segoe Print", cursive']],
    [
      "game fonts over branding",
      { fonts: { heading: "Cormorant Garamond", hand: "Kalam" } },
      ['"Cormorant Garamond", Georgia, serif', '"Inter", "Segoe UI", system-ui, sans-serif', '"Kalam", "Segoe Print", cursive'],
    ],
    ["hyphen is ignored", { fonts: { body: "Noto-Sans" } }, ['"Fraunces", Georgia, serif', '"Inter", "Segoe UI", system-ui, sans-serif', '"Segoe Print", cursive']],
    ["41 characters are ignored", { fonts: { heading: "A".repeat(41) } }, ['"Fraunces", Georgia, serif', '"Inter", "Segoe UI", system-ui, sans-serif', '"Segoe Print", cursive']],
  ];
  for (const [name, theme, [heading, body, hand]] of cases) {
    const { properties } = themeProperties(branding, theme);
    assert.deepEqual([properties["--font-heading"], properties["--font-body"], properties["--font-hand"]], [heading, body, hand], name);
  }
  const bare = themeProperties(null, null).properties;
  assert.equal(bare["--font-heading"], "Georgia, serif");
  assert.equal(bare["--font-body"], '"Segoe UI", system-ui, sans-serif');
});

test("font requests are made once each, Fraunces keeps its optical sizes", () => {
  const requested = new Set();
  assert.equal(
    fontStylesheet({ heading: "Fraunces", body: "Inter" }, requested),
    "https://fonts.googleapis.com/css2?family=Fraunces:opsz,wght@9..144,500;9..144,600&family=Inter:wght@400;500;600&display=swap",
  );
  assert.equal(fontStylesheet({ heading: "Fraunces", body: "Inter" }, requested), undefined);
  assert.equal(
    fontStylesheet({ heading: "Cormorant Garamond", body: "Inter", hand: "Kalam" }, requested),
    "https://fonts.googleapis.com/css2?family=Cormorant%20Garamond:wght@500;600&family=Kalam&display=swap",
  );
  assert.ok(requested.has("family=Cormorant%20Garamond:opsz,wght@9..144,500;9..144,600"), "kept in the form before the change");
  assert.equal(fontStylesheet({ heading: "Cormorant Garamond" }, requested), undefined);
  assert.equal(fontStylesheet({}, new Set()), undefined);
});

test("prepareMark hides the mark from readers and lets it take the text colour", () => {
  const cases = [
    ['<svg viewBox="0 0 1 1"><path fill="#c9a24a"/></svg>', '<svg aria-hidden="true" viewBox="0 0 1 1"><path fill="currentColor"/></svg>'],
    ['<svg><path style="fill:#C9A24A"/><svg></svg></svg>', '<svg aria-hidden="true"><path style="fill:currentColor"/><svg></svg></svg>'],
    ['<svg><rect fill="#121315"/></svg>', '<svg aria-hidden="true"><rect fill="#121315"/></svg>'],
  ];
  for (const [input, expected] of cases) assert.equal(prepareMark(input), expected);
});

test("applyTheme takes a game's colours back when the next screen has none of its own", () => {
  const values = new Map();
  const links = [];
  const doc = {
    documentElement: { style: { setProperty: (name, value) => values.set(name, value), removeProperty: (name) => values.delete(name) } },
    createElement: () => ({}),
    head: { appendChild: (link) => links.push(link.href) },
  };
  const product = { colors: { accent: "#c9a24a" } };
  const fell = { theme: { colors: { accent: "#7FB2A0", panel: "#18211f" }, fonts: { body: "Inter" } } };
  const steps = [
    ["the game's page", fell, { "--accent": "#7FB2A0", "--panel": "#18211f" }],
    ["the library", undefined, { "--accent": "#c9a24a", "--panel": undefined }],
    ["a game with a bad panel", { theme: { colors: { panel: "teal" } } }, { "--accent": "#c9a24a", "--panel": undefined }],
  ];
  const requested = new Set();
  for (const [name, gameRecord, expected] of steps) {
    applyTheme(product, gameRecord, requested, doc);
    for (const [property, value] of Object.entries(expected)) assert.equal(values.get(property), value, `${name} ${property}`);
  }
  assert.equal(links.length, 1, "Inter is asked for once");
});
