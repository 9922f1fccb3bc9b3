import { describe, expect, it } from "vitest";
import { composite, contrastRatio, cssVariables, dark, light } from "../../src/themeColors.js";

describe("the contrast formula", () => {
  it.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#767676", "#ffffff", 4.54],
  ])("%s on %s is %f to 1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
    expect(contrastRatio(b, a)).toBeCloseTo(ratio, 2);
  });

  it("lays a translucent colour over its background", () => {
    expect(composite("#ffffff80", "#000000")).toBe("#808080");
    expect(composite("#123456", "#ffffff")).toBe("#123456");
  });
});

describe("the dark theme", () => {
  const background = dark.surfaces.background;
  const surfaces = Object.entries(dark.surfaces).map(([name, colour]) => [name, composite(colour, background)]);

  it("draws every text and syntax colour at 4.5:1 or more on the background and on every tint", () => {
    const tooFaint = [];
    for (const [textName, text] of Object.entries(dark.text)) {
      for (const [surfaceName, surface] of surfaces) {
        const ratio = contrastRatio(text, surface);
        if (ratio < 4.5) tooFaint.push(`${textName} on ${surfaceName}: ${ratio.toFixed(2)}`);
      }
    }
    expect(tooFaint).toEqual([]);
  });

  it("draws the page's own text at 4.5:1 or more on its backgrounds", () => {
    for (const surface of ["base-100", "base-200", "base-300"]) {
      expect(contrastRatio(dark.base["base-content"], dark.base[surface]), surface).toBeGreaterThanOrEqual(4.5);
    }
    expect(contrastRatio(dark.base["neutral-content"], dark.base.neutral)).toBeGreaterThanOrEqual(4.5);
  });

  it("marks the overview in colours that stand out from its strip (3:1, as for any graphic)", () => {
    for (const [name, mark] of Object.entries(dark.overview)) {
      expect(contrastRatio(mark, dark.surfaces.gutter), name).toBeGreaterThanOrEqual(3);
    }
  });

  it("sets every colour variable the light theme sets, so no light tint shows through", () => {
    expect(Object.keys(cssVariables("dark")).sort()).toEqual(Object.keys(cssVariables("light")).sort());
    expect(Object.keys(cssVariables("light"))).toEqual(Object.keys(light).map((name) => `--tp-${name}`));
    // The editor's surfaces and the page's backgrounds are one colour.
    expect(dark.surfaces.background).toBe(dark.base["base-100"]);
    expect(dark.surfaces.gutter).toBe(dark.base["base-200"]);
    expect(dark.surfaces["gutter-active"]).toBe(dark.base["base-300"]);
  });
});
