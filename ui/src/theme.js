// The product's and a game's colours and fonts as custom properties.
import { isHexColour } from "./format.js";

export const fontStylesheetHost = "fonts.googleapis.com";

export const colourProperties = [
  ["bg", "--bg"],
  ["panel", "--panel"],
  ["text", "--text"],
  ["accent", "--accent"],
  ["accentInk", "--accent-ink"],
  ["highlight", "--highlight"],
  ["parchment", "--parchment"],
  ["parchmentInk", "--parchment-ink"],
];

const fontName = /^[A-Za-z0-9 ]{1,40}$/;

export function isFontName(value) {
  return typeof value === "string" && fontName.test(value);
}

function member(object, key) {
  return object && typeof object === "object" && !Array.isArray(object) ? object[key] : undefined;
}

// Lays the game's values over the branding's. Only valid values take part,
// so a game's bad colour falls back to the product's instead of keeping
// whatever the page showed before.
function layered(branding, theme, group, keys, isValid) {
  const result = {};
  for (const key of keys) {
    const own = member(member(theme, group), key);
    const base = member(member(branding, group), key);
    if (isValid(own)) result[key] = own;
    else if (isValid(base)) result[key] = base;
  }
  return result;
}

// The properties to set: colours that are valid, and the three font stacks.
export function themeProperties(branding, theme) {
  const colours = layered(branding, theme, "colors", colourProperties.map(([key]) => key), isHexColour);
  const fonts = layered(branding, theme, "fonts", ["heading", "body", "hand"], isFontName);
  const properties = {};
  for (const [key, property] of colourProperties) {
    if (key in colours) properties[property] = colours[key];
  }
  const stack = (name, fallback) => (name ? `"${name}", ${fallback}` : fallback);
  properties["--font-heading"] = stack(fonts.heading, "Georgia, serif");
  properties["--font-body"] = stack(fonts.body, '"Segoe UI", system-ui, sans-serif');
  properties["--font-hand"] = stack(fonts.hand, '"Segoe Print", cursive');
  return { properties, fonts };
}

// The web-font stylesheet address for the fonts not yet requested, or
// nothing; `requested` is updated with the new requests.
export function fontStylesheet(fonts, requested) {
  const wanted = [];
  if (fonts.heading) wanted.push(`family=${encodeURIComponent(fonts.heading)}:opsz,wght@9..144,500;9..144,600`);
  if (fonts.body) wanted.push(`family=${encodeURIComponent(fonts.body)}:wght@400;500;600`);
  if (fonts.hand) wanted.push(`family=${encodeURIComponent(fonts.hand)}`);
  const fresh = wanted.filter((request) => !requested.has(request));
  if (fresh.length === 0) return undefined;
  const query = fresh.map((request) =>
    request.includes(":opsz") && !request.startsWith("family=Fraunces:")
      ? request.slice(0, request.indexOf(":opsz")) + ":wght@500;600"
      : request,
  );
  for (const request of fresh) requested.add(request);
  return `https://${fontStylesheetHost}/css2?${query.join("&")}&display=swap`;
}

export function applyTheme(branding, gameRecord, requested, doc = document) {
  const { properties, fonts } = themeProperties(branding, gameRecord ? gameRecord.theme : undefined);
  const style = doc.documentElement.style;
  for (const [property, value] of Object.entries(properties)) style.setProperty(property, value);
  // A colour that neither the game nor the branding gives goes back to the
  // style sheet's, so one game's colour never stays on the next screen.
  for (const [, property] of colourProperties) {
    if (!(property in properties)) style.removeProperty(property);
  }
  const address = fontStylesheet(fonts, requested);
  if (address) {
    const link = doc.createElement("link");
    link.rel = "stylesheet";
    link.href = address;
    doc.head.appendChild(link);
  }
}

// The mark takes the colour of the text around it.
export function prepareMark(svg) {
  return String(svg || "")
    .replace(/<svg\b/, '<svg aria-hidden="true"')
    .replace(/(fill\s*[=:]\s*["']?)#c9a24a/gi, "$1currentColor");
}
