// Mouse sensitivity between games: each game's value becomes degrees turned per mouse count and
// back. Angles are in degrees throughout.
const Sensitivity = (() => {
  const rad = Math.PI / 360;

  // The product's own entry; the stored sensitivity is always in its units.
  const product = Object.freeze({
    id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001,
    calculation: null, affectedByFov: null, fovType: null, sensOffset: null,
    ingameMultiplier: null, ingameOffset: null,
  });

  // Field of view of an aspect ratio r from one of ratio 1.
  function byAspect(f, r) {
    return Math.atan(r * Math.tan(f * rad)) / rad;
  }

  // Field of view between the types "v", "h" (16:9) and "h4:3".
  function convertFovType(f, from, to) {
    if (from === to) return f;
    const ratios = {
      'v>h': 16 / 9, 'v>h4:3': 4 / 3, 'h>v': 9 / 16, 'h>h4:3': 3 / 4, 'h4:3>v': 3 / 4, 'h4:3>h': 4 / 3,
    };
    const r = ratios[from + '>' + to];
    return r === undefined ? f : byAspect(f, r);
  }

  function defaultFov(g) {
    return g.fovType === 'v' ? g.vfov : g.hfov;
  }

  // How much the turn per count grows with the field of view, for games whose turn follows it.
  function fovFactor(g, f) {
    const n = g.affectedByFov;
    const i = f !== undefined && f !== null ? f : defaultFov(g);
    const s = g.fovType === 'v' ? 1 : 16 / 9;
    const r = 360 * Math.atan(Math.tan(i * rad) / s) / Math.PI;
    const o = 360 * Math.atan(Math.tan(n * rad) / s) / Math.PI;
    return (360 * Math.atan(s * Math.tan(r * rad)) / Math.PI) / (360 * Math.atan(s * Math.tan(o * rad)) / Math.PI);
  }

  // Degrees turned per count at sensitivity 1 and field of view f (the game's default without one).
  function yaw(g, f) {
    let y = g.yawdeg ? g.yawdeg : g.yawrad * 180 / Math.PI;
    if (g.affectedByFov !== null && g.affectedByFov !== undefined) y *= fovFactor(g, f);
    return y;
  }

  const offset = (g) => (g.sensOffset === null || g.sensOffset === undefined ? 0 : g.sensOffset);
  const splitgate = (f) => 9.20138e-6 * f * f - 6.70017e-4 * f + 0.0415973;

  const families = {
    normal: {
      from: (g, x, f) => (x + offset(g)) * yaw(g, f),
      to: (g, d, f) => d / yaw(g, f) - offset(g),
    },
    minecraft: {
      from: (g, x) => 1.2 * Math.pow(0.6 * x + 0.2, 3),
      to: (g, d) => (Math.cbrt(d / 1.2) - 0.2) / 0.6,
    },
    warframe: {
      from: (g, x, f) => {
        const i = f !== undefined && f !== null ? f : g.vfov;
        return (x * (yaw(g, f) * 65 / i) + 3600 / 104677) * i / 65;
      },
      to: (g, d, f) => {
        const i = f !== undefined && f !== null ? f : g.vfov;
        return i / (65 * yaw(g, f)) * (65 / i * d - 3600 / 104677);
      },
    },
    frostbite: {
      from: (g, x) => (x * 0.0015 + offset(g)) * yaw(g),
      to: (g, d) => (d / yaw(g) - offset(g)) / 0.0015,
    },
    unreal: {
      from: (g, x, f) => 0.002 * Math.pow(10, x / 50) * yaw(g, f),
      to: (g, d, f) => 50 * Math.log10(d / (0.002 * yaw(g, f))),
    },
    splitgate2: {
      from: (g, x, f) => x * splitgate(f) / 5,
      to: (g, d, f) => d / splitgate(f) * 5,
    },
    roguecompany: {
      from: (g, x) => (x < 2 ? (2 - offset(g)) * yaw(g) * x / 2 : (x - offset(g)) * yaw(g)),
      to: (g, d) => {
        const m = d / yaw(g) + offset(g);
        return m < 2 ? 2 * d / ((2 - offset(g)) * yaw(g)) : m;
      },
    },
    arma3: {
      from: (g, x) => 0.0121909 * Math.exp(1.84543 * x),
      to: (g, d) => Math.log(d / 0.0121909) / 1.84543,
    },
  };

  function family(g) {
    return families[g.calculation || 'normal'] || families.normal;
  }

  // Degrees per count of game g's value x at field of view f.
  function from(g, x, f) {
    return family(g).from(g, x, f);
  }

  // Game g's value for d degrees per count at field of view f.
  function to(g, d, f) {
    return family(g).to(g, d, f);
  }

  // A value {sensitivity, fov} in game a's units, in game b's units at field of view t.
  function convert(value, a, b, t) {
    return to(b, from(a, value.sensitivity, value.fov), t);
  }

  // Fixed decimals without trailing zeros, nor a lone decimal point.
  function trim(x, decimals) {
    let text = Number(x).toFixed(decimals);
    if (text.indexOf('.') >= 0) text = text.replace(/0+$/, '').replace(/\.$/, '');
    return text === '-0' ? '0' : text;
  }

  // The number a game's menu shows for a configuration-file value, and back.
  function toIngame(g, x) {
    return g.ingameMultiplier ? x * g.ingameMultiplier + (g.ingameOffset || 0) : x;
  }
  function fromIngame(g, m) {
    return g.ingameMultiplier ? (m - (g.ingameOffset || 0)) / g.ingameMultiplier : m;
  }

  // Centimetres and inches of mouse travel for a full turn at d degrees per count.
  function per360(dpi, d) {
    const inches = 360 / (dpi * d);
    return { cm: inches * 2.54, inches };
  }

  return {
    product, byAspect, convertFovType, defaultFov, yaw, from, to, convert, trim, toIngame, fromIngame, per360,
  };
})();
