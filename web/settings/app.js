// The settings and pause menu: edits a copy of the user and video settings and posts every change
// to the game, which saves and applies it. The game is the only party the page talks to.
(() => {
  'use strict';
  const t = Messages.t;
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
  const isPlain = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  // ---- defaults -----------------------------------------------------------------------------

  const markerCross = {
    enabled: true, offset: 5, length: 2, thickness: 2, t_style: false, rotation: 45,
    firing_inaccuracy: false, movement_inaccuracy: false,
  };
  const defaultDisc = { enabled: false, size: 3, thickness: 1, firing_inaccuracy: true, movement_inaccuracy: true };
  const marker = (color) => ({
    color, outline_color: '#00000080', outline_thickness: 0, cross: { ...markerCross },
    dot: { enabled: false, size: 3 }, disc: { ...defaultDisc },
  });
  const binding = (key, pad) => ({ key, alt: null, pad });
  const ACTIONS = ['forward', 'backward', 'left', 'right', 'fire', 'ads', 'jump', 'ads_switch', 'restart', 'pause'];

  const DEFAULT_SETTINGS = Object.freeze({
    sensitivity: 1.1,
    sensitivity_y: null,
    ads_sensitivity: 1,
    fov: 103,
    fov_type: 'h',
    invert_mouse: false,
    sensitivity_profile: 'quorvex',
    mouse_dpi: null,
    audio: {
      volume: 4, music: 3, spawn: 0, despawn: 0, gun: 3, reward: 3, crit: 1, interface: 3,
      custom_sounds: false, hitsound: 'default',
    },
    crosshair: {
      color: '#00FF00FF', outline_color: '#00000080', outline_thickness: 1,
      cross: {
        enabled: true, offset: 4, length: 4, thickness: 2, t_style: false, rotation: 0,
        firing_inaccuracy: true, movement_inaccuracy: true,
      },
      dot: { enabled: true, size: 3 },
      disc: { ...defaultDisc },
    },
    hit_crosshair: marker('#FFFF00FF'),
    miss_crosshair: marker('#FF0000FF'),
    ads_crosshair: null,
    hud: {
      enabled: true, stats: true, show_target_health_bar: true, show_target_lifetime_bar: true, fps: true,
      clip: true, status_bar_size: 1.4, objective_bar: true, spawn_indicator: true,
    },
    visual: {
      show_weapon: true,
      theme: { target_color: '#10B0FFFF', wall_color: '#020217FF', line_color: '#182366FF', line_thickness: 5 },
      target_roughness: 0.3, muzzle_flash_size: 6, weapon_sway: true, on_hit_effect: true,
      on_hit_effect_auto: false, on_hit_target: false, tracer_bullets: true, bullet_holes: false,
      sight_color: '#FFE711FF', target_despawn_animation: 'Holo',
    },
    control: {
      bindings: {
        forward: binding('KeyW', 'button12'), backward: binding('KeyS', 'button13'),
        left: binding('KeyA', 'button14'), right: binding('KeyD', 'button15'),
        fire: binding('mouse0', 'button7'), ads: binding('mouse2', 'button6'),
        jump: binding('Space', 'button0'), ads_switch: binding('ShiftLeft', 'button11'),
        restart: binding('KeyR', 'button8'), pause: binding('Escape', 'button9'),
      },
      gamepad: { horizontal_sens: 1, vertical_sens: 1, invert_look: false, left_deadzone: 0.1, right_deadzone: 0.1 },
    },
  });

  const DEFAULT_VIDEO = Object.freeze({
    max_fps: null, anti_aliasing: 'Msaa4x', shadows: 1, bloom: true, vsync: false, render_scale: 1,
    anisotropic_filtering: 16, monitor: null, window_mode: { type: 'BorderlessWindow' }, window_size: null,
    only_fullscreen_ingame: true,
  });

  // ---- stores -------------------------------------------------------------------------------

  const config = {
    current: clone(DEFAULT_SETTINGS),
    video: clone(DEFAULT_VIDEO),
    sensitivityData: [clone(Sensitivity.product)],
    monitorInfo: null,
    currentGame: null,
    // Nothing is ever pending: every change is sent at once.
    modified: false,
    save() {},
    reset() {},
  };
  const uiStore = { loading: false, showMenu: true, hideMenu: false, fatalError: null, confirmSettingsModal: false };

  // Objects merge key by key; anything else is replaced. A tagged value ({"type": ...}) whose tag
  // changes is replaced whole, so no field of the old variant lingers in the new one.
  function merge(target, source) {
    if (!isPlain(target) || !isPlain(source)) return clone(source);
    if ('type' in source && source.type !== target.type) return clone(source);
    for (const key of Object.keys(source)) target[key] = merge(target[key], source[key]);
    return target;
  }

  function post(message) {
    if (window.ipc && typeof window.ipc.postMessage === 'function') window.ipc.postMessage(JSON.stringify(message));
  }

  // At most one send per 100 ms, on both edges; a late send carries the state of its moment.
  // flush() makes a waiting send at once (the page is about to close).
  function throttled(send) {
    let last = -Infinity;
    let timer = null;
    const now = () => {
      last = performance.now();
      send();
    };
    const schedule = () => {
      if (timer !== null) return;
      const at = performance.now();
      if (at - last >= 100) {
        now();
      } else {
        // Whole milliseconds, rounded up: a timer may round a fraction down and fire too soon.
        timer = setTimeout(() => {
          timer = null;
          now();
        }, Math.ceil(100 - (at - last)));
      }
    };
    schedule.flush = () => {
      if (timer === null) return;
      clearTimeout(timer);
      timer = null;
      now();
    };
    return schedule;
  }

  // The leaves of a record by their dotted paths; a list is one leaf.
  function leaves(value, prefix = '', out = new Map()) {
    if (isPlain(value)) {
      for (const key of Object.keys(value)) leaves(value[key], prefix ? prefix + '.' + key : key, out);
    } else if (prefix) {
      out.set(prefix, JSON.stringify(value));
    }
    return out;
  }
  function changedPaths(before, after) {
    const a = leaves(before);
    const b = leaves(after);
    return [...new Set([...a.keys(), ...b.keys()])].filter((path) => a.get(path) !== b.get(path));
  }
  const valueAt = (object, path) => path.split('.').reduce((v, k) => (isPlain(v) ? v[k] : undefined), object);
  function setAt(object, path, value) {
    const keys = path.split('.');
    let at = object;
    for (const key of keys.slice(0, -1)) {
      if (!isPlain(at[key])) at[key] = {};
      at = at[key];
    }
    if (value === undefined) delete at[keys[keys.length - 1]];
    else at[keys[keys.length - 1]] = clone(value);
  }

  // The last sends of each store, as sent: a refusal of the game names one of them by its text,
  // and what that send changed holds the value the game refused.
  const SENDS_KEPT = 16;
  const sends = { current: [], video: [] };
  const lastSent = { current: null, video: null };
  let sendCount = 0;
  function sendStore(store, type) {
    const state = clone(config[store]);
    const text = JSON.stringify({ type, options: state });
    sends[store].push({ n: ++sendCount, text, state, changed: changedPaths(lastSent[store], state) });
    if (sends[store].length > SENDS_KEPT) sends[store].shift();
    lastSent[store] = state;
    if (window.ipc && typeof window.ipc.postMessage === 'function') window.ipc.postMessage(text);
  }
  const sendOptions = throttled(() => sendStore('current', 'UpdateOptions'));
  const sendVideo = throttled(() => sendStore('video', 'UpdateVideoOptions'));
  let seen = null;

  // Called after every edit: sends what changed and brings the controls up to date.
  function changed() {
    if (seen) {
      const current = JSON.stringify(config.current);
      const video = JSON.stringify(config.video);
      if (current !== seen.current) {
        seen.current = current;
        sendOptions();
      }
      if (video !== seen.video) {
        seen.video = video;
        sendVideo();
      }
    }
    refresh();
  }

  function edit(fn) {
    fn(config.current, config.video);
    changed();
  }

  const globals = {
    stateSync: 'current', videoSync: 'video', sensitivitySync: 'sensitivityData', monitorSync: 'monitorInfo',
    gameSync: 'currentGame',
  };
  function assign(field, value) {
    // The conversion list stays usable until the web service's list arrives.
    if (field === 'sensitivityData' && !Array.isArray(value)) return;
    config[field] = merge(config[field], value);
  }
  for (const [name, field] of Object.entries(globals)) {
    const early = Object.prototype.hasOwnProperty.call(window, name) ? window[name] : undefined;
    try {
      delete window[name];
    } catch (e) { /* a global the host declared stays; the property below replaces its value */ }
    Object.defineProperty(window, name, {
      configurable: true,
      get: () => config[field],
      set: (value) => {
        assign(field, value);
        changed();
      },
    });
    if (early !== undefined) assign(field, early);
  }
  seen = { current: JSON.stringify(config.current), video: JSON.stringify(config.video) };
  lastSent.current = clone(config.current);
  lastSent.video = clone(config.video);

  // The game could not read `refused`, one of the page's messages, and keeps `user` and `video`.
  // What that message changed goes back to what the game keeps, unless the player changed it again
  // since; every other edit stays and is sent again. The sends that left before the page knew carry
  // the refused value too: their refusal, which follows, is that one's.
  const refusedValues = { current: [], video: [] };
  let takenBackUpTo = 0;
  function takeBack(store, refused, kept) {
    const sent = sends[store].slice().reverse().find((s) => s.text === refused);
    if (!sent) {
      config[store] = merge(config[store], kept);
      return;
    }
    const known = refusedValues[store];
    if (sent.n <= takenBackUpTo && known.some((r) => JSON.stringify(valueAt(sent.state, r.path)) === r.value)) return;
    for (const path of sent.changed) {
      const value = valueAt(sent.state, path);
      if (JSON.stringify(valueAt(config[store], path)) !== JSON.stringify(value)) continue;
      known.push({ path, value: JSON.stringify(value) });
      if (known.length > SENDS_KEPT) known.shift();
      setAt(config[store], path, valueAt(kept, path));
    }
  }
  window.restoreKept = (refused, user, video) => {
    let message = null;
    try {
      message = JSON.parse(refused);
    } catch (e) { /* not one of the page's settings messages: nothing of the page's to take back */ }
    const type = isPlain(message) ? message.type : null;
    if (type === 'UpdateOptions') takeBack('current', refused, user);
    else if (type === 'UpdateVideoOptions') takeBack('video', refused, video);
    takenBackUpTo = sendCount;
    changed();
  };

  // ---- DOM helpers --------------------------------------------------------------------------

  function h(tag, props, ...children) {
    const svg = ['svg', 'g', 'rect', 'circle', 'path'].includes(tag);
    const el = svg ? document.createElementNS('http://www.w3.org/2000/svg', tag) : document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
      else if (key === 'text') el.textContent = value;
      else el.setAttribute(key, value === true ? '' : String(value));
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      el.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    }
    return el;
  }

  // Controls keep themselves up to date through their bindings; those of removed elements drop out.
  let bindings = [];
  function bind(el, update) {
    bindings.push({ el, update });
    update();
    return el;
  }
  function refresh() {
    bindings = bindings.filter((b) => b.el.isConnected);
    for (const b of bindings.slice()) b.update();
  }
  // What fits the page (a tab's fade at its foot) is known again after a resize.
  window.addEventListener('resize', () => refresh());

  // Replaces an element's children only when the new ones differ: content replaced under the
  // pointer would be entered anew, and a button replaced between press and release never clicks.
  function replaceIfChanged(box, parts) {
    const next = document.createElement('div');
    next.append(...parts);
    if (next.innerHTML === box.innerHTML) return;
    box.replaceChildren(...next.childNodes);
  }

  // A part rebuilt whenever `key()` gives another text.
  function dynamic(key, build, tag = 'div') {
    const box = h(tag, { class: 'dynamic' });
    let last = null;
    return bind(box, () => {
      const k = JSON.stringify(key());
      if (k === last) return;
      last = k;
      box.replaceChildren(...[build()].flat().filter(Boolean));
    });
  }

  const roundTo = (x, decimals) => {
    const f = Math.pow(10, decimals);
    return Math.round(x * f) / f;
  };

  // A number typed into a box: rounded, snapped to the step, clamped; null when not a number.
  function normalize(text, { min, max, step, decimals }) {
    if (String(text).trim() === '') return null;
    let n = Number(text);
    if (!Number.isFinite(n)) return null;
    n = roundTo(n, decimals);
    if (step) n = roundTo(Math.round(n / step) * step, decimals);
    if (min !== undefined) n = Math.max(min, n);
    if (max !== undefined) n = Math.min(max, n);
    return n;
  }

  // ---- popups (selects and colour pickers) ----------------------------------------------------

  let openPopup = null;
  function closePopup() {
    if (openPopup) {
      const closing = openPopup;
      openPopup = null;
      closing.close();
    }
  }
  document.addEventListener('mousedown', (e) => {
    if (openPopup && !openPopup.root.contains(e.target)) closePopup();
  }, true);

  // ---- controls -----------------------------------------------------------------------------

  function slider(o) {
    const step = o.step !== undefined ? o.step : Math.pow(10, -o.decimals);
    const range = h('input', { type: 'range', min: o.min, max: o.max, step, class: 'slider' });
    const box = o.numberBox === false ? null : h('input', { type: 'number', min: o.min, max: o.max, step, class: 'number' });
    range.addEventListener('input', () => o.set(roundTo(Number(range.value), o.decimals)));
    range.addEventListener('pointerdown', () => {
      if (!o.onDrag) return;
      o.onDrag(true, range);
      window.addEventListener('pointerup', () => o.onDrag(false, range), { once: true });
    });
    if (box) {
      box.addEventListener('change', () => {
        const n = box.validity.badInput ? null : normalize(box.value, { min: o.min, max: o.max, step, decimals: o.decimals });
        if (n !== null) o.set(n);
        box.value = Sensitivity.trim(o.get(), o.decimals);
      });
      box.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') box.blur();
      });
    }
    const el = h('div', { class: 'slider-control' }, range, box);
    return bind(el, () => {
      const value = Number(o.get());
      range.value = String(value);
      if (box && document.activeElement !== box) box.value = Sensitivity.trim(value, o.decimals);
      const disabled = o.disabled ? !!o.disabled() : false;
      range.disabled = disabled;
      if (box) box.disabled = disabled;
    });
  }

  const isOn = (v) => !(v === false || v === 'false' || v === null || v === undefined || v === 0);

  function toggle(get, set) {
    const input = h('input', { type: 'checkbox', class: 'switch' });
    input.addEventListener('change', () => set(input.checked));
    return bind(input, () => {
      input.checked = isOn(get());
    });
  }

  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

  // A drop-down list of {name, value}; with `search` the typed text filters the names.
  function select(o) {
    const button = h('button', { type: 'button', class: 'select-button' });
    const filter = o.search ? h('input', { type: 'text', class: 'select-search' }) : null;
    // The options are redrawn under the search box, which stays: moved, it would lose the keyboard.
    const items = h('div', { class: 'select-items' });
    const list = h('div', { class: 'select-list', hidden: true }, filter, items);
    const root = h('div', { class: 'select' }, button, list);
    let highlighted = 0;
    let shown = [];

    const options = () => (typeof o.options === 'function' ? o.options() : o.options);
    function matches() {
      const text = filter ? filter.value.trim().toLowerCase() : '';
      return options().filter((opt) => !text || opt.name.toLowerCase().includes(text));
    }
    // The entry already chosen, picked again, changes nothing. `chosen` is what is kept where the
    // shown entry stands in for a value not set (a resolution shown as the monitor's own).
    function pick(opt) {
      closePopup();
      if (!opt || opt.inert || same(opt.value, o.chosen ? o.chosen() : o.get())) return;
      o.set(opt.value);
    }
    function fill() {
      shown = matches();
      highlighted = Math.min(highlighted, Math.max(0, shown.length - 1));
      const options = shown.map((opt, i) => {
        const item = h('div', {
          class: 'select-option' + (i === highlighted ? ' highlighted' : '') + (same(opt.value, o.get()) ? ' selected' : ''),
          role: 'option',
          onmousedown: (e) => {
            e.preventDefault();
            pick(opt);
          },
        }, opt.icon ? opt.icon() : null, opt.name);
        return item;
      });
      if (!options.length) options.push(h('div', { class: 'select-empty', text: t('select.no_results') }));
      items.replaceChildren(...options);
    }
    const popup = {
      root,
      close() {
        list.hidden = true;
        root.classList.remove('open');
      },
    };
    function open() {
      closePopup();
      openPopup = popup;
      root.classList.add('open');
      list.hidden = false;
      if (filter) filter.value = '';
      highlighted = Math.max(0, options().findIndex((opt) => same(opt.value, o.get())));
      fill();
      (filter || button).focus();
    }
    button.addEventListener('click', () => {
      if (button.disabled) return;
      if (openPopup === popup) closePopup();
      else open();
    });
    if (filter) filter.addEventListener('input', () => {
      highlighted = 0;
      fill();
    });
    root.addEventListener('keydown', (e) => {
      if (openPopup !== popup) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const n = shown.length;
        if (n) highlighted = (highlighted + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
        fill();
        if (filter) filter.focus();
      } else if (e.key === 'Enter') {
        e.preventDefault();
        pick(shown[highlighted] || shown[0]);
      }
    });
    let label = null;
    return bind(root, () => {
      const value = o.get();
      const match = options().find((opt) => same(opt.value, value));
      const text = match ? match.name : o.fallback ? o.fallback(value) : String(value);
      // Redrawn only when it changes: content replaced under the pointer would be entered anew.
      if (text !== label) {
        label = text;
        button.textContent = '';
        if (match && match.icon) button.appendChild(match.icon());
        button.appendChild(document.createTextNode(text));
      }
      button.disabled = o.disabled ? !!o.disabled() : false;
      if (openPopup === popup) fill();
    });
  }

  const hex2 = (n) => Math.round(n).toString(16).padStart(2, '0').toUpperCase();
  function parseColor(text) {
    const m = /^#?([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$/.exec(String(text || ''));
    if (!m) return { rgb: '#000000', alpha: 255 };
    return { rgb: '#' + m[1].toUpperCase(), alpha: m[2] ? parseInt(m[2], 16) : 255 };
  }
  // A colour text without transparency and the same colour written with full alpha ("#54100A",
  // "#54100aff") are one colour: the game writes every colour with its alpha.
  function sameOpaque(text, rgb) {
    if (!/^#?[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/.test(String(text || ''))) return false;
    const c = parseColor(text);
    return c.alpha === 255 && c.rgb === parseColor(rgb).rgb;
  }

  // A swatch that opens a picker; writes upper-case hexadecimal colours, with alpha when allowed.
  function colorPicker(o) {
    const swatch = h('button', { type: 'button', class: 'swatch' });
    const picker = h('div', { class: 'picker', hidden: true });
    const root = h('div', { class: 'color' }, swatch, picker);
    const rgb = h('input', { type: 'color', class: 'picker-rgb' });
    const alpha = o.alpha ? h('input', { type: 'range', min: 0, max: 255, step: 1, class: 'picker-alpha' }) : null;
    const text = h('input', { type: 'text', class: 'picker-hex', maxlength: o.alpha ? 9 : 7 });
    picker.append(rgb, alpha || '', text);
    const write = (color, a) => o.set(o.alpha ? color.toUpperCase() + hex2(a) : color.toUpperCase());
    rgb.addEventListener('input', () => write(rgb.value, alpha ? Number(alpha.value) : 255));
    if (alpha) alpha.addEventListener('input', () => write(rgb.value, Number(alpha.value)));
    text.addEventListener('change', () => {
      const valid = o.alpha ? /^#?[0-9a-fA-F]{6}([0-9a-fA-F]{2})?$/ : /^#?[0-9a-fA-F]{6}$/;
      if (valid.test(text.value.trim())) {
        const c = parseColor(text.value.trim());
        write(c.rgb, c.alpha);
      }
    });
    const popup = {
      root,
      close() {
        picker.hidden = true;
        if (o.onOpen) o.onOpen(false, root);
      },
    };
    swatch.addEventListener('click', () => {
      if (openPopup === popup) {
        closePopup();
        return;
      }
      closePopup();
      openPopup = popup;
      picker.hidden = false;
      place();
      if (o.onOpen) o.onOpen(true, root);
    });
    // The list of rows cuts off what hangs past its foot: near there the picker opens above its
    // swatch, where it is seen whole.
    function place() {
      picker.classList.remove('above');
      const list = root.closest('.rows');
      if (!list) return;
      const room = list.getBoundingClientRect();
      const at = swatch.getBoundingClientRect();
      if (picker.getBoundingClientRect().bottom > room.bottom && at.top - room.top > room.bottom - at.bottom) {
        picker.classList.add('above');
      }
    }
    return bind(root, () => {
      const c = parseColor(o.get());
      swatch.style.background = c.rgb;
      swatch.style.opacity = String(0.25 + 0.75 * (c.alpha / 255));
      rgb.value = c.rgb.toLowerCase();
      if (alpha) alpha.value = String(c.alpha);
      if (document.activeElement !== text) text.value = o.alpha ? c.rgb + hex2(c.alpha) : c.rgb;
    });
  }

  // ---- rows and the sidebar ------------------------------------------------------------------

  let hovered = null;
  const sidebars = [];

  // A labelled row; hovering it shows its label and description in the tab's sidebar.
  function row(key, control, o = {}) {
    const title = o.title !== undefined ? o.title : t(key + '.title');
    const label = h('div', { class: 'row-label' }, h('span', { class: 'row-title' }, title),
      o.subtitle ? h('span', { class: 'row-subtitle', text: '(' + o.subtitle + ')' }) : null,
      o.icons ? o.icons() : null);
    const el = h('div', { class: 'row', 'data-key': key }, label, h('div', { class: 'row-control' }, control));
    el.addEventListener('mouseenter', () => {
      if (hovered && hovered.row === el) return;
      hovered = { row: el, key, title: o.hoverTitle || title,
        description: o.hoverDescription || (o.description !== undefined ? o.description : t(key + '.description')),
        extra: o.sidebar, impact: o.impact };
      refresh();
    });
    if (o.visible || o.dim) {
      bind(el, () => {
        if (o.visible) el.hidden = !o.visible();
        if (o.dim) el.classList.toggle('dimmed', !!o.dim());
      });
    }
    return el;
  }

  const separator = () => h('hr', { class: 'separator' });

  function sidebar(extra) {
    const box = h('aside', { class: 'sidebar' });
    sidebars.push(box);
    return bind(box, () => {
      const parts = [];
      if (extra) parts.push(...[extra()].flat().filter(Boolean));
      if (hovered && box.isConnected) {
        const text = (v) => (typeof v === 'function' ? v() : v);
        parts.push(h('h3', { class: 'sidebar-title', text: text(hovered.title) }));
        if (text(hovered.description)) parts.push(h('p', { class: 'sidebar-description', text: text(hovered.description) }));
        if (hovered.impact) {
          parts.push(h('p', { class: 'sidebar-impact' }, t('settings.performance_impact') + ' ',
            h('strong', { text: t('settings.impact.' + hovered.impact) })));
        }
        if (hovered.extra) parts.push(...[hovered.extra()].flat().filter(Boolean));
      }
      replaceIfChanged(box, parts);
    });
  }

  // A tab longer than the page fades out at its foot while there is more below.
  function body(rows, restore, extraSidebar) {
    const list = h('div', { class: 'rows' }, rows,
      restore ? h('button', { type: 'button', class: 'restore', onclick: restore, text: t('menu.restore_defaults') }) : null);
    const more = () => list.classList.toggle('more-below', list.scrollHeight - list.scrollTop - list.clientHeight > 1);
    list.addEventListener('scroll', more);
    return h('div', { class: 'tab-body' }, bind(list, more), sidebar(extraSidebar));
  }

  // ---- key labels -----------------------------------------------------------------------------

  const KEY_LABELS = {
    Escape: 'Esc', ShiftLeft: 'LShift', ShiftRight: 'RShift', button0: 'A', button1: 'B', button2: 'X', button3: 'Y',
    button4: 'LB', button5: 'RB', button6: 'LT', button7: 'RT', button8: 'Select', button9: 'Start',
    button10: 'LStick', button11: 'RStick',
    Backquote: '`', Backslash: '\\', IntlBackslash: '\\', BracketLeft: '[', BracketRight: ']', Comma: ',',
    Period: '.', Slash: '/', Equal: '=', Minus: '-', Quote: "'", Semicolon: ';',
  };
  for (let d = 0; d <= 9; d++) KEY_LABELS['Digit' + d] = String(d);
  for (let c = 65; c <= 90; c++) KEY_LABELS['Key' + String.fromCharCode(c)] = String.fromCharCode(c + 32);

  let layoutMap = null;
  if (navigator.keyboard && typeof navigator.keyboard.getLayoutMap === 'function') {
    navigator.keyboard.getLayoutMap().then((map) => {
      layoutMap = map;
      refresh();
    }).catch(() => {});
  }

  function keyText(code) {
    if (layoutMap && layoutMap.get(code)) return layoutMap.get(code);
    return KEY_LABELS[code] || code;
  }

  function mouseIcon(button) {
    const lit = (which) => (which === button ? 'lit' : '');
    return h('svg', { class: 'mouse-icon', viewBox: '0 0 16 24', width: 14, height: 20 },
      h('path', { class: 'mouse-left ' + lit(0), d: 'M1 9 V7 A7 7 0 0 1 7.5 0.5 V9 Z' }),
      h('path', { class: 'mouse-right ' + lit(2), d: 'M15 9 V7 A7 7 0 0 0 8.5 0.5 V9 Z' }),
      h('rect', { class: 'mouse-wheel ' + lit(1), x: 6.5, y: 3, width: 3, height: 5, rx: 1.5 }),
      h('path', { class: 'mouse-body', d: 'M1 10 H15 V16 A7 7 0 0 1 1 16 Z' }));
  }

  // The page draws its icons itself: a machine's fonts may have none of these signs.
  const ICONS = {
    info: ['0 0 16 16', [h.bind(null, 'circle', { class: 'line', cx: 8, cy: 8, r: 6.5 }),
      h.bind(null, 'rect', { class: 'fill', x: 7.1, y: 7, width: 1.8, height: 5, rx: 0.6 }),
      h.bind(null, 'circle', { class: 'fill', cx: 8, cy: 4.6, r: 1.1 })]],
    lock: ['0 0 16 16', [h.bind(null, 'path', { class: 'line', d: 'M5 7 V5 A3 3 0 0 1 11 5 V7' }),
      h.bind(null, 'rect', { class: 'fill', x: 3, y: 7, width: 10, height: 7.5, rx: 1.5 })]],
  };
  function icon(name) {
    const [viewBox, parts] = ICONS[name];
    return h('span', { class: 'icon ' + name, 'data-icon': name },
      h('svg', { viewBox, width: 14, height: 14, 'aria-hidden': 'true' }, parts.map((part) => part())));
  }

  // The pad's arrows point up, down, left and right.
  const PAD_ARROWS = { button12: 0, button13: 180, button14: 270, button15: 90 };
  function arrowIcon(degrees) {
    return h('svg', { class: 'arrow-icon', viewBox: '0 0 12 12', width: 12, height: 12, 'aria-hidden': 'true' },
      h('path', { d: 'M6 1.5 L11 10 H1 Z', transform: 'rotate(' + degrees + ' 6 6)' }));
  }

  // A key drawn as a label; the three main mouse buttons as a mouse, the pad's arrows as arrows.
  function keyLabel(code) {
    const buttons = { mouse0: 0, mouse1: 1, mouse2: 2 };
    if (code in buttons) return h('span', { class: 'key mouse', 'data-code': code }, mouseIcon(buttons[code]));
    if (code in PAD_ARROWS) return h('span', { class: 'key arrow', 'data-code': code }, arrowIcon(PAD_ARROWS[code]));
    const text = keyText(code);
    return h('span', { class: 'key' + (text.length > 1 ? ' wide' : ''), 'data-code': code, text });
  }

  // ---- key binding capture -----------------------------------------------------------------

  let waiting = null;
  function endWait() {
    if (waiting && waiting.timer) clearInterval(waiting.timer);
    waiting = null;
    refresh();
  }
  // A key the game has no name for is not bound: the wait goes on, and says so.
  function bindKey(w, code) {
    const name = Keys.bindable(code);
    if (name === null) {
      w.unusable = true;
      refresh();
      return;
    }
    w.set(name);
    endWait();
  }
  // A modifier binds itself only when it is let go alone: held, it waits for the key it modifies
  // (Shift+R binds R).
  const MODIFIERS = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper'];
  window.addEventListener('keydown', (e) => {
    if (!waiting) return;
    e.preventDefault();
    const w = waiting;
    if (w.devices !== 'kbm') {
      endWait();
      return;
    }
    if (MODIFIERS.includes(e.key)) {
      w.modifier = e.code;
      return;
    }
    w.modifier = null;
    if (e.key === 'Escape') endWait();
    else bindKey(w, e.code);
  });
  window.addEventListener('keyup', (e) => {
    if (!waiting || !waiting.modifier || waiting.modifier !== e.code) return;
    e.preventDefault();
    const w = waiting;
    w.modifier = null;
    bindKey(w, e.code);
  });
  window.addEventListener('mousedown', (e) => {
    if (!waiting) return;
    e.preventDefault();
    const w = waiting;
    if (w.devices !== 'kbm') {
      endWait();
      return;
    }
    // A press of "button 0" with the main button not held is one the browser could not name (a
    // side button, in some browsers): it is not the main button.
    if (e.button === 0 && (e.buttons & 1) === 0) {
      w.unusable = true;
      refresh();
      return;
    }
    w.set('mouse' + e.button);
    endWait();
  }, true);

  function bindingButton(o) {
    const button = h('button', { type: 'button', class: 'binding' });
    const clear = h('button', { type: 'button', class: 'binding-clear', text: 'X' });
    const el = h('div', { class: 'binding-control' }, button, clear);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    clear.addEventListener('contextmenu', (e) => e.preventDefault());
    const me = {};
    button.addEventListener('click', () => {
      if (o.disabled || waiting) return;
      waiting = { set: (code) => edit(() => o.set(code)), devices: o.devices, owner: me };
      if (o.devices === 'pad') {
        if (typeof navigator.getGamepads !== 'function') {
          endWait();
          return;
        }
        waiting.timer = setInterval(() => {
          for (const pad of navigator.getGamepads()) {
            if (!pad) continue;
            const n = pad.buttons.findIndex((b) => b.pressed);
            if (n >= 0) {
              const w = waiting;
              if (w) w.set('button' + n);
              endWait();
              return;
            }
          }
        }, 100);
      }
      refresh();
    });
    // Unbound is null, which the game reads as no binding.
    clear.addEventListener('click', () => edit(() => o.set(null)));
    let shown = null;
    return bind(el, () => {
      const value = o.get();
      button.disabled = !!o.disabled;
      const mine = waiting && waiting.owner === me;
      // Redrawn only when it changes: a label replaced under the pointer would be entered anew.
      const now = JSON.stringify([mine, mine && !!waiting.unusable, value, !!layoutMap]);
      if (now !== shown) {
        shown = now;
        button.replaceChildren(mine ? h('span', { class: 'choose' + (waiting.unusable ? ' unusable' : ''),
          text: t(waiting.unusable ? 'settings.controls.key_unusable' : 'settings.controls.choose_key') })
          : value ? keyLabel(value) : '');
      }
      clear.hidden = !value || !!o.disabled;
    });
  }

  // ---- sensitivity ----------------------------------------------------------------------------

  const mouseUi = { subtab: 'mouse', advanced: false, ingame: true, decimals: 6, fovRefused: false };
  // The values last entered on the page, in the units of the game they were entered in.
  let enteredX = { type: 'quorvex', sensitivity: 1, fov: null, dpi: null };
  let enteredY = null;

  const games = () => (Array.isArray(config.sensitivityData) ? config.sensitivityData : []);
  const productGame = () => games().find((g) => g && g.slug === Sensitivity.product.slug) || Sensitivity.product;
  const gameBySlug = (slug) => games().find((g) => g && g.slug === slug) || (slug === Sensitivity.product.slug ? productGame() : null);
  const selectedGame = () => games().find((g) => g && g.name === config.current.sensitivity_profile) || productGame();
  const isProduct = (g) => g.slug === Sensitivity.product.slug;
  const fixed = (x) => Number(x).toFixed(mouseUi.decimals);

  function toProduct(value, fov = config.current.fov) {
    const game = gameBySlug(value.type) || productGame();
    return Sensitivity.convert(value, game, productGame(), fov);
  }

  // The value a sensitivity input shows: the one last entered while it still gives the stored
  // number, else the stored number itself.
  function valueOf(vertical) {
    const c = config.current;
    const stored = vertical ? c.sensitivity_y : c.sensitivity;
    if (stored === null || stored === undefined) return null;
    const entered = vertical ? enteredY : enteredX;
    if (entered && gameBySlug(entered.type) && fixed(toProduct(entered)) === fixed(stored)) {
      return vertical ? { ...entered, dpi: c.mouse_dpi } : entered;
    }
    return { type: Sensitivity.product.slug, sensitivity: stored, dpi: c.mouse_dpi, fov: c.fov };
  }

  function inGame(value, game) {
    if (value.type === game.slug) return value.sensitivity;
    return Sensitivity.convert(value, gameBySlug(value.type) || productGame(), game, config.current.fov);
  }

  const showsIngame = (game) => !!game.ingameMultiplier && mouseUi.ingame;

  // The game keeps sensitivities as 32-bit reals: a number past them, or none at all (a conversion
  // outside its family's domain), would be refused with the whole record.
  const F32_MAX = 3.4028234663852886e38;
  const storable = (x) => Number.isFinite(x) && Math.abs(x) <= F32_MAX;

  // Stores a value entered on the page (rule: the product's number follows from it); one whose
  // number the game cannot keep is left out, as a box's text that is not a number is.
  function enter(vertical, value) {
    mouseUi.fovRefused = false;
    const stored = toProduct(value);
    if (!storable(stored)) {
      refresh();
      return;
    }
    if (vertical) enteredY = value;
    else enteredX = value;
    edit((c) => {
      if (vertical) c.sensitivity_y = stored;
      else {
        c.sensitivity = stored;
        c.mouse_dpi = value.dpi === undefined ? null : value.dpi;
      }
      c.sensitivity_profile = selectedGame().name;
    });
  }

  // A number in the selected game's units, as its config file has it.
  function enterGameNumber(vertical, x) {
    const game = selectedGame();
    const value = valueOf(vertical) || { dpi: config.current.mouse_dpi };
    enter(vertical, { type: game.slug, sensitivity: x, fov: config.current.fov, dpi: value.dpi });
  }

  function numberBox(o) {
    const box = h('input', { type: 'number', class: 'number ' + (o.class || ''), step: o.step, min: o.min, max: o.max,
      title: o.title, placeholder: o.placeholder });
    // Wide enough for its number, or for its placeholder while empty: a long one (a distance,
    // another game's units) is never cut off.
    const fit = () => {
      const length = box.value.length;
      if (length > 9) box.style.width = 'calc(' + (length + 1) + 'ch + 14px)';
      else if (length === 0 && !box.validity.badInput && o.placeholder) box.style.width = placeholderWidth(box);
      else box.style.width = '';
    };
    box.addEventListener('input', fit);
    // A number box holds no value for text that is not a number ("abc", "8,00"): that text is
    // ignored, as an emptied box is not.
    box.addEventListener('change', () => {
      const text = box.value.trim();
      if (box.validity.badInput) {
        // Nothing to take: the box shows the saved value again.
      } else if (text === '') {
        if (o.empty) o.empty();
      } else if (Number.isFinite(Number(text))) {
        o.set(Number(text));
      }
      box.value = o.show();
      fit();
    });
    return bind(box, () => {
      if (document.activeElement !== box) {
        box.value = o.show();
        fit();
      }
      box.disabled = o.disabled ? !!o.disabled() : false;
      if (o.invalid) box.classList.toggle('invalid', !!o.invalid());
    });
  }

  // The width of a box's placeholder in the box's own font, with its padding and border.
  let measure = null;
  function placeholderWidth(box) {
    if (!box.isConnected) return '';
    const style = getComputedStyle(box);
    measure = measure || document.createElement('canvas').getContext('2d');
    measure.font = style.fontWeight + ' ' + style.fontSize + ' ' + style.fontFamily;
    const text = Math.ceil(measure.measureText(box.placeholder).width);
    const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'];
    return text + 2 + sides.reduce((sum, side) => sum + parseFloat(style[side] || '0'), 0) + 'px';
  }

  function logo() {
    return h('span', { class: 'logo', title: 'Quorvex' }, 'Q');
  }

  function sensitivityInput(vertical) {
    const game = () => selectedGame();
    const current = () => valueOf(vertical);
    const gameSelect = select({
      search: true,
      options: () => games().filter((g) => g && g.name).map((g) => ({ name: g.name, value: g.name, icon: isProduct(g) ? logo : null })),
      get: () => game().name,
      set: (name) => edit((c) => {
        c.sensitivity_profile = name;
      }),
    });
    const gameNumber = numberBox({
      class: 'game-sens', step: 0.0001,
      show: () => {
        const v = current();
        if (!v) return '';
        const x = inGame(v, game());
        return Sensitivity.trim(showsIngame(game()) ? Sensitivity.toIngame(game(), x) : x, 6);
      },
      set: (m) => enterGameNumber(vertical, showsIngame(game()) ? Sensitivity.fromIngame(game(), m) : m),
    });
    const ingame = dynamic(() => !!game().ingameMultiplier, () => (game().ingameMultiplier ? select({
      options: [{ name: t('settings.controls.ingame'), value: true }, { name: t('settings.controls.config_file'), value: false }],
      get: () => mouseUi.ingame,
      set: (v) => {
        mouseUi.ingame = v;
        refresh();
      },
    }) : null));
    const productBox = dynamic(() => isProduct(game()), () => (isProduct(game()) ? null : [
      h('span', { class: 'equals', text: '=' }), logo(),
      numberBox({
        class: 'product-sens', step: 0.001, min: 0.001, max: 1000, title: t('settings.controls.product_sens'),
        show: () => {
          const v = current();
          return v ? Sensitivity.trim(toProduct(v), 6) : '';
        },
        invalid: () => {
          const v = current();
          if (!v) return false;
          const p = toProduct(v);
          return p < 0.001 || p > 1000;
        },
        set: (n) => {
          const v = current() || {};
          enter(vertical, { type: Sensitivity.product.slug, sensitivity: Math.min(1000, Math.max(0.001, roundTo(n, 6))),
            fov: config.current.fov, dpi: v.dpi === undefined ? config.current.mouse_dpi : v.dpi });
        },
      }),
    ]));
    const control = h('div', { class: 'sensitivity-input' + (vertical ? ' vertical' : ' horizontal') },
      gameSelect, gameNumber, ingame, productBox);
    const key = vertical ? 'settings.controls.sensitivity_y'
      : () => (config.current.sensitivity_y !== null && config.current.sensitivity_y !== undefined
        ? 'settings.controls.sensitivity_x' : 'settings.controls.sensitivity');
    const keyNow = () => (typeof key === 'function' ? key() : key);
    const el = row(vertical ? 'settings.controls.sensitivity_y' : 'settings.controls.sensitivity', control, {
      sidebar: () => conversionSidebar(vertical),
      hoverTitle: () => t(keyNow() + '.title'),
      hoverDescription: () => t(keyNow() + '.description'),
    });
    const title = el.querySelector('.row-title');
    bind(title, () => {
      title.textContent = t(keyNow() + '.title');
    });
    return el;
  }

  function conversionSidebar(vertical) {
    const c = config.current;
    const game = games().find((g) => g && g.name === c.sensitivity_profile);
    if (!game || game.name === Sensitivity.product.name) return null;
    const stored = vertical ? c.sensitivity_y : c.sensitivity;
    if (stored === null || stored === undefined) return null;
    const inSelected = Sensitivity.convert({ sensitivity: stored, fov: c.fov }, productGame(), game, c.fov);
    return [separator(),
      h('div', { class: 'conversion' }, h('h4', { text: t('settings.controls.game_sensitivity', { game: game.name }) }),
        h('p', { class: 'conversion-game', text: Sensitivity.trim(inSelected, 6) }),
        h('h4', { text: t('settings.controls.game_sensitivity', { game: Sensitivity.product.name }) }),
        h('p', { class: 'conversion-product', text: Sensitivity.trim(stored, 6) }))];
  }

  // The game counts the mouse's resolution in whole counts per inch, as an unsigned 32-bit number.
  const DPI_MAX = 4294967295;

  function dpiRow() {
    return row('settings.controls.dpi', numberBox({
      class: 'dpi', min: 0, max: DPI_MAX, step: 100,
      show: () => {
        const v = valueOf(false);
        return v && v.dpi !== null && v.dpi !== undefined ? String(v.dpi) : '';
      },
      set: (n) => {
        const v = valueOf(false);
        if (v) enter(false, { ...v, dpi: Math.min(DPI_MAX, Math.max(0, Math.round(n))) });
      },
      empty: () => {
        const v = valueOf(false);
        if (v) enter(false, { ...v, dpi: null });
      },
    }), { visible: () => mouseUi.advanced });
  }

  function per360Row() {
    const degrees = () => {
      const v = valueOf(false);
      if (!v) return null;
      return Sensitivity.from(gameBySlug(v.type) || productGame(), v.sensitivity, v.fov);
    };
    const dpi = () => {
      const v = valueOf(false);
      return v && v.dpi ? v.dpi : null;
    };
    // The game's number for the distance is its config file's: the distance gives the same
    // sensitivity whichever way the game's box shows it. The number is kept with the current
    // field of view, so it is worked out at that one, not at the shown value's (the start value
    // has none, which would mean the game's default).
    const setDegrees = (d) => {
      const v = valueOf(false);
      if (!v || !Number.isFinite(d) || d <= 0) return;
      enterGameNumber(false, Sensitivity.to(selectedGame(), d, config.current.fov));
    };
    const box = (unit) => numberBox({
      class: 'per360-' + unit, step: 0.0001, placeholder: t('settings.controls.per360.placeholder'),
      disabled: () => !dpi(),
      show: () => {
        const d = degrees();
        if (!dpi() || !d) return '';
        return Sensitivity.trim(Sensitivity.per360(dpi(), d)[unit], 6);
      },
      set: (n) => {
        if (!dpi() || n <= 0) return;
        const inches = unit === 'cm' ? n / 2.54 : n;
        setDegrees(360 / (dpi() * inches));
      },
    });
    return row('settings.controls.per360', h('div', { class: 'per360' }, box('cm'), h('span', { text: t('settings.controls.per360.cm') }),
      box('inches'), h('span', { text: t('settings.controls.per360.inches') })), { visible: () => mouseUi.advanced });
  }

  function fovLimits() {
    const game = config.currentGame;
    if (!isPlain(game)) return null;
    const has = (v) => v !== null && v !== undefined;
    if (!has(game.min_fov) && !has(game.max_fov)) return null;
    const type = game.fov_type || 'h';
    const convert = (f) => Sensitivity.trim(Sensitivity.convertFovType(f, type, config.current.fov_type), 3);
    const min = has(game.min_fov) ? game.min_fov : 40;
    const max = has(game.max_fov) ? game.max_fov : 140;
    return min === max ? convert(min) : convert(min) + '-' + convert(max);
  }

  function fovMatches(game) {
    const letter = game.fovType === 'v' ? 'v' : 'h';
    return letter === config.current.fov_type && Sensitivity.defaultFov(game) === config.current.fov;
  }

  // A new field of view keeps the other game's number; the product's value follows it. One that
  // would take a sensitivity past what the game keeps is not taken, and the FOV row says why.
  // `then` makes the edits that go with the field of view (Match's type).
  function changeFov(fov, then) {
    if (!Number.isFinite(fov)) return;
    const previous = config.current.fov;
    const game = selectedGame();
    const reexpress = (value) => {
      if (!value) return null;
      if (value.type === game.slug) return { ...value, fov };
      const x = Sensitivity.convert(value, gameBySlug(value.type) || productGame(), game, previous);
      return { type: game.slug, sensitivity: x, fov, dpi: value.dpi };
    };
    const x = reexpress(valueOf(false));
    const y = reexpress(valueOf(true));
    const sx = x ? toProduct(x, fov) : null;
    const sy = y ? toProduct(y, fov) : null;
    mouseUi.fovRefused = (x !== null && !storable(sx)) || (y !== null && !storable(sy));
    if (mouseUi.fovRefused) {
      refresh();
      return;
    }
    edit((c) => {
      c.fov = fov;
      if (x) {
        enteredX = x;
        c.sensitivity = sx;
      }
      if (y) {
        enteredY = y;
        c.sensitivity_y = sy;
      }
      if (then) then(c);
    });
  }

  function fovRow() {
    const refused = h('p', { class: 'notice fov-refused', text: t('settings.controls.fov.out_of_range') });
    bind(refused, () => {
      refused.hidden = !mouseUi.fovRefused;
    });
    const control = h('div', { class: 'fov' },
      slider({ min: 40, max: 140, step: 0.01, decimals: 2, get: () => config.current.fov, set: (fov) => changeFov(fov) }),
      select({
        options: [{ name: t('settings.controls.fov.horizontal'), value: 'h' }, { name: t('settings.controls.fov.vertical'), value: 'v' }],
        get: () => config.current.fov_type,
        set: (v) => edit((c) => {
          c.fov_type = v;
        }),
      }));
    const icons = () => {
      const box = h('span', { class: 'icons' });
      return bind(box, () => {
        const game = selectedGame();
        const parts = [];
        if (fovLimits() !== null) parts.push(icon('lock'));
        if (game.affectedByFov || !fovMatches(game)) parts.push(icon('info'));
        replaceIfChanged(box, parts);
      });
    };
    return h('div', { class: 'row-group' }, row('settings.controls.fov', control, {
      icons,
      sidebar: () => {
        const parts = [];
        const locked = fovLimits();
        if (locked !== null) {
          parts.push(h('p', { class: 'fov-locked' }, icon('lock'),
            t('settings.controls.fov.locked', { fov: locked })));
        }
        const game = selectedGame();
        if (!isProduct(game)) {
          const letter = game.fovType === 'v' ? 'v' : 'h';
          const matches = fovMatches(game);
          parts.push(separator(), h('div', { class: 'fov-default' },
            matches ? null : icon('info'),
            h('h4', { text: t('settings.controls.fov.game_default', { game: game.name }) }),
            h('input', { type: 'text', readonly: true, class: 'game-fov', value: Sensitivity.defaultFov(game) + letter }),
            matches ? null : h('button', { type: 'button', class: 'match', text: t('settings.controls.fov.match'),
              onclick: () => changeFov(Sensitivity.defaultFov(game), (c) => {
                c.fov_type = letter;
              }) })));
        }
        if (game.affectedByFov) {
          parts.push(h('p', { class: 'fov-affects' }, icon('info'), t('settings.controls.fov.affects')));
        }
        return parts;
      },
    }), refused);
  }

  function mouseTab() {
    return body([
      dynamic(() => games().length > 0, () => (games().length > 0 ? [
        sensitivityInput(false),
        dpiRow(),
        per360Row(),
        dynamic(() => config.current.sensitivity_y !== null && config.current.sensitivity_y !== undefined,
          () => (config.current.sensitivity_y !== null && config.current.sensitivity_y !== undefined ? sensitivityInput(true) : null)),
        fovRow(),
        row('settings.controls.separate', toggle(() => config.current.sensitivity_y !== null && config.current.sensitivity_y !== undefined,
          (on) => {
            if (on) enteredY = clone(valueOf(false));
            edit((c) => {
              c.sensitivity_y = on ? c.sensitivity : null;
            });
          })),
        row('settings.controls.advanced', toggle(() => mouseUi.advanced, (on) => {
          mouseUi.advanced = on;
          refresh();
        })),
        separator(),
        row('settings.controls.ads', slider({ min: 0.001, max: 100, step: 0.001, decimals: 6,
          get: () => config.current.ads_sensitivity, set: (v) => edit((c) => { c.ads_sensitivity = v; }) })),
        row('settings.controls.invert', toggle(() => config.current.invert_mouse, (v) => edit((c) => { c.invert_mouse = v; }))),
      ] : null)),
    ], () => edit((c) => {
      for (const k of ['sensitivity', 'sensitivity_y', 'ads_sensitivity', 'fov', 'fov_type', 'invert_mouse']) c[k] = clone(DEFAULT_SETTINGS[k]);
    }));
  }

  function defaultKeySidebar(action, field) {
    return () => h('p', { class: 'default-key' }, ...t('settings.controls.default_key', { key: '\u0000' }).split('\u0000')
      .flatMap((part, i) => (i === 0 ? [part] : [keyLabel(DEFAULT_SETTINGS.control.bindings[action][field]), part])));
  }

  function bindingsTab() {
    const rows = ACTIONS.map((action) => row('settings.controls.actions.' + action, h('div', { class: 'bindings' },
      ['key', 'alt'].map((field) => bindingButton({
        devices: 'kbm',
        disabled: action === 'pause' && field === 'key',
        get: () => config.current.control.bindings[action][field],
        set: (code) => {
          config.current.control.bindings[action][field] = code;
        },
      }))), {
      title: t('settings.controls.actions.' + action),
      description: t('settings.controls.binding_description'),
      sidebar: defaultKeySidebar(action, 'key'),
    }));
    return body(rows, () => edit((c) => {
      for (const action of ACTIONS) {
        c.control.bindings[action].key = DEFAULT_SETTINGS.control.bindings[action].key;
        c.control.bindings[action].alt = DEFAULT_SETTINGS.control.bindings[action].alt;
      }
    }));
  }

  let gamepadConnected = false;
  window.addEventListener('gamepadconnected', () => {
    gamepadConnected = true;
    refresh();
  });
  window.addEventListener('gamepaddisconnected', () => {
    gamepadConnected = (typeof navigator.getGamepads === 'function') && Array.from(navigator.getGamepads()).some(Boolean);
    refresh();
  });

  function controllerTab() {
    const pad = (key) => ({
      get: () => config.current.control.gamepad[key],
      set: (v) => edit((c) => {
        c.control.gamepad[key] = v;
      }),
    });
    const status = h('span', { class: 'controller-status' });
    bind(status, () => {
      status.textContent = t(gamepadConnected ? 'settings.controls.controller.detected' : 'settings.controls.controller.missing');
    });
    return body([
      row('settings.controls.controller', status, { description: '' }),
      dynamic(() => gamepadConnected, () => (gamepadConnected ? [
        row('settings.controls.pad_horizontal', slider({ min: 0.001, max: 10, step: 0.001, decimals: 6, ...pad('horizontal_sens') })),
        row('settings.controls.pad_vertical', slider({ min: 0.001, max: 10, step: 0.001, decimals: 6, ...pad('vertical_sens') })),
        row('settings.controls.invert_look', toggle(pad('invert_look').get, pad('invert_look').set)),
        ...ACTIONS.map((action) => row('settings.controls.actions.' + action, bindingButton({
          devices: 'pad',
          get: () => config.current.control.bindings[action].pad,
          set: (code) => {
            config.current.control.bindings[action].pad = code;
          },
        }), { title: t('settings.controls.actions.' + action), description: t('settings.controls.pad_binding_description'),
          sidebar: defaultKeySidebar(action, 'pad') })),
        row('settings.controls.left_deadzone', slider({ min: 0, max: 0.5, step: 0.01, decimals: 2, ...pad('left_deadzone') })),
        row('settings.controls.right_deadzone', slider({ min: 0, max: 0.5, step: 0.01, decimals: 2, ...pad('right_deadzone') })),
      ] : null)),
    ], () => edit((c) => {
      c.control.gamepad = clone(DEFAULT_SETTINGS.control.gamepad);
      for (const action of ACTIONS) c.control.bindings[action].pad = DEFAULT_SETTINGS.control.bindings[action].pad;
    }));
  }

  function controlsTab() {
    const subtabs = ['mouse', 'bindings', 'controller'];
    const buttons = h('div', { class: 'subtabs' }, subtabs.map((name) => {
      const b = h('button', { type: 'button', class: 'subtab', 'data-subtab': name, text: t('settings.controls.tabs.' + name),
        onclick: () => {
          mouseUi.subtab = name;
          hovered = null;
          refresh();
        } });
      return bind(b, () => b.classList.toggle('active', mouseUi.subtab === name));
    }));
    return h('div', { class: 'controls' }, buttons, dynamic(() => mouseUi.subtab,
      () => (mouseUi.subtab === 'mouse' ? mouseTab() : mouseUi.subtab === 'bindings' ? bindingsTab() : controllerTab())));
  }

  // ---- video --------------------------------------------------------------------------------

  const RATIOS = [[16, 9], [16, 10], [4, 3], [1, 1], [3, 2], [5, 4], [15, 9], [21, 9], [32, 9]];
  function sizeName(w, hgt) {
    const ratio = RATIOS.find(([a, b]) => w / a === hgt / b);
    return w + ' × ' + hgt + (ratio ? ' (' + ratio[0] + ':' + ratio[1] + ')' : '');
  }

  function monitorInUse() {
    const info = config.monitorInfo;
    if (!isPlain(info) || !Array.isArray(info.available)) return null;
    const index = config.video.monitor !== null && config.video.monitor !== undefined ? config.video.monitor
      : info.default_monitor !== null && info.default_monitor !== undefined ? info.default_monitor : 0;
    return info.available[index] || null;
  }

  const sizeText = (size) => (Array.isArray(size) ? size[0] + 'x' + size[1]
    : isPlain(size) ? size.width + 'x' + size.height : null);

  function resolutionShown() {
    if (!config.monitorInfo) return '1280x720';
    const v = config.video;
    const monitor = monitorInUse();
    const current = monitor ? sizeText(monitor.default_size) : null;
    switch (v.window_mode && v.window_mode.type) {
      case 'Windowed': return v.window_size ? sizeText(v.window_size) : t('settings.video.resolution.maximized');
      case 'Fullscreen': return v.window_mode.value ? sizeText(v.window_mode.value) : current;
      default: return current;
    }
  }

  // The full-screen resolution last chosen on the page: a change of window mode to full screen
  // keeps it while the monitor in use still offers it.
  let fullscreenSize = null;
  const offered = (size) => {
    const monitor = monitorInUse();
    return !!size && !!monitor && Array.isArray(monitor.sizes)
      && monitor.sizes.some((s) => s.width === size[0] && s.height === size[1]);
  };

  function videoTab() {
    const v = (key) => ({ get: () => config.video[key], set: (value) => edit((c, video) => { video[key] = value; }) });
    const hasMonitors = () => isPlain(config.monitorInfo) && Array.isArray(config.monitorInfo.available);
    const rows = [
      row('settings.video.only_fullscreen_ingame', toggle(v('only_fullscreen_ingame').get, v('only_fullscreen_ingame').set)),
      row('settings.video.window_mode', select({
        options: [
          { name: t('settings.video.window_mode.windowed'), value: 'Windowed' },
          { name: t('settings.video.window_mode.borderless'), value: 'BorderlessWindow' },
          { name: t('settings.video.window_mode.fullscreen'), value: 'Fullscreen' },
        ],
        get: () => config.video.window_mode && config.video.window_mode.type,
        set: (type) => edit((c, video) => {
          const old = video.window_mode;
          if (old && old.type === 'Fullscreen' && Array.isArray(old.value)) fullscreenSize = old.value;
          video.window_mode = { type, value: type === 'Fullscreen' && offered(fullscreenSize) ? clone(fullscreenSize) : null };
        }),
      })),
      row('settings.video.monitor', select({
        options: () => (hasMonitors() ? config.monitorInfo.available.map((m, n) => ({
          name: (n + 1) + ' - ' + m.name + (n === config.monitorInfo.default_monitor ? t('settings.video.monitor.main') : ''),
          value: n,
        })) : []),
        get: () => (config.video.monitor !== null && config.video.monitor !== undefined ? config.video.monitor
          : hasMonitors() ? config.monitorInfo.default_monitor : null),
        set: (n) => edit((c, video) => {
          video.monitor = n;
          if (video.window_mode && video.window_mode.type === 'Fullscreen') video.window_mode.value = null;
        }),
      }), { visible: hasMonitors }),
      row('settings.video.resolution', select({
        options: () => {
          const monitor = monitorInUse();
          const seen = new Set();
          const out = [];
          for (const s of (monitor && Array.isArray(monitor.sizes) ? monitor.sizes : [])) {
            const text = s.width + 'x' + s.height;
            if (seen.has(text)) continue;
            seen.add(text);
            out.push({ name: sizeName(s.width, s.height), value: text });
          }
          return out;
        },
        get: resolutionShown,
        chosen: () => {
          const video = config.video;
          const type = video.window_mode && video.window_mode.type;
          return type === 'Windowed' ? sizeText(video.window_size)
            : type === 'Fullscreen' ? sizeText(video.window_mode.value) : null;
        },
        fallback: (value) => value,
        disabled: () => config.video.window_mode && config.video.window_mode.type === 'BorderlessWindow',
        set: (text) => edit((c, video) => {
          const [w, hgt] = text.split('x').map(Number);
          const type = video.window_mode && video.window_mode.type;
          if (type === 'Windowed') video.window_size = [w, hgt];
          else if (type === 'Fullscreen') {
            video.window_mode.value = [w, hgt];
            fullscreenSize = [w, hgt];
          }
        }),
      }), { visible: hasMonitors }),
      row('settings.video.max_fps', select({
        options: [{ name: t('settings.video.max_fps.unlimited'), value: null },
          ...[60, 120, 144, 240, 360, 480, 500, 540, 1000].map((n) => ({ name: String(n), value: n }))],
        ...v('max_fps'),
      })),
      row('settings.video.vsync', toggle(v('vsync').get, v('vsync').set)),
      separator(),
      row('settings.video.render_scale', slider({ min: 0.5, max: 1, step: 0.01, decimals: 2, ...v('render_scale') }), { impact: 'high' }),
      separator(),
      row('settings.video.bloom', toggle(v('bloom').get, v('bloom').set), { impact: 'high' }),
      row('settings.video.shadows', select({
        options: [{ name: t('settings.video.shadows.off'), value: 0 }, { name: t('settings.video.shadows.medium'), value: 1 },
          { name: t('settings.video.shadows.high'), value: 2 }],
        ...v('shadows'),
      }), { impact: 'medium' }),
      row('settings.video.anti_aliasing', select({
        options: [{ name: t('settings.video.anti_aliasing.off'), value: 'None' },
          { name: t('settings.video.anti_aliasing.msaa2x'), value: 'Msaa2x' },
          { name: t('settings.video.anti_aliasing.msaa4x'), value: 'Msaa4x' }],
        ...v('anti_aliasing'),
      }), { impact: 'high' }),
      row('settings.video.anisotropic_filtering', select({
        options: [{ name: t('settings.video.anisotropic_filtering.off'), value: 1 },
          ...[2, 4, 8, 16].map((n) => ({ name: n + 'x', value: n }))],
        ...v('anisotropic_filtering'),
      }), { impact: 'low' }),
    ];
    return body(rows, () => edit((c, video) => {
      config.video = clone(DEFAULT_VIDEO);
    }));
  }

  // ---- HUD and crosshair editor -------------------------------------------------------------

  let editing = null;
  const CROSSHAIRS = ['crosshair', 'hit_crosshair', 'miss_crosshair', 'ads_crosshair'];

  // The crosshair drawn as the game draws it, 100 x 100 around (50, 50).
  function crosshairPreview(c) {
    const svg = h('svg', { class: 'crosshair-preview', viewBox: '0 0 100 100', width: 100, height: 100 });
    if (!isPlain(c)) return svg;
    const o = Number(c.outline_thickness) || 0;
    const cross = c.cross || {};
    const disc = c.disc || {};
    const dot = c.dot || {};
    if (isOn(cross.enabled)) {
      const g = Number(cross.offset);
      const l = Number(cross.length);
      const th = Number(cross.thickness);
      const group = h('g', { class: 'cross', transform: 'rotate(' + Number(cross.rotation || 0) + ' 50 50)' });
      const arms = [
        [50 - l - g, 50 - th / 2, l, th],
        [50 + g, 50 - th / 2, l, th],
        isOn(cross.t_style) ? null : [50 - th / 2, 50 - l - g, th, l],
        [50 - th / 2, 50 + g, th, l],
      ];
      for (const arm of arms) {
        if (!arm) continue;
        const [x, y, w, hh] = arm;
        if (o > 0) {
          group.appendChild(h('rect', { class: 'outline', x: x - o / 2, y: y - o / 2, width: w + o, height: hh + o,
            fill: 'none', stroke: c.outline_color, 'stroke-width': o }));
        }
        group.appendChild(h('rect', { class: 'arm', x, y, width: w, height: hh, fill: c.color }));
      }
      svg.appendChild(group);
    }
    if (isOn(disc.enabled)) {
      const r = Number(disc.size) / 2;
      const th = Number(disc.thickness);
      const group = h('g', { class: 'disc' });
      if (o > 0) {
        for (const radius of [r - th / 2 - o / 2, r + th / 2 + o / 2]) {
          group.appendChild(h('circle', { class: 'outline', cx: 50, cy: 50, r: radius, fill: 'none', stroke: c.outline_color, 'stroke-width': o }));
        }
      }
      group.appendChild(h('circle', { class: 'ring', cx: 50, cy: 50, r, fill: 'none', stroke: c.color, 'stroke-width': th }));
      svg.appendChild(group);
    }
    if (isOn(dot.enabled)) {
      const r = Number(dot.size) / 2;
      const group = h('g', { class: 'dot' });
      if (o > 0) group.appendChild(h('circle', { class: 'outline', cx: 50, cy: 50, r: r + o / 2, fill: 'none', stroke: c.outline_color, 'stroke-width': o }));
      group.appendChild(h('circle', { class: 'fill', cx: 50, cy: 50, r, fill: c.color }));
      svg.appendChild(group);
    }
    return svg;
  }

  function crosshairEditor(which) {
    const c = () => config.current[which];
    const field = (path) => ({
      get: () => path.split('.').reduce((v, k) => (v ? v[k] : undefined), c()),
      set: (value) => edit((cur) => {
        const parts = path.split('.');
        let obj = cur[which];
        for (const p of parts.slice(0, -1)) obj = obj[p];
        obj[parts[parts.length - 1]] = value;
      }),
    });
    const k = (name) => 'settings.crosshair.' + name;
    const withSpread = which === 'crosshair' || which === 'ads_crosshair';
    const back = () => h('button', { type: 'button', class: 'editor-back', text: t('menu.back'), onclick: () => {
      editing = null;
      hovered = null;
      renderTab();
    } });
    const rows = () => (c() === null || c() === undefined ? null : [
      row(k('color'), colorPicker({ alpha: true, ...field('color') }), { description: '' }),
      row(k('outline_color'), colorPicker({ alpha: true, ...field('outline_color') }), { description: '' }),
      row(k('outline_thickness'), slider({ min: 0, max: 10, step: 1, decimals: 0, ...field('outline_thickness') }), { description: '' }),
      separator(),
      row(k('cross'), toggle(field('cross.enabled').get, field('cross.enabled').set), { description: '' }),
      row(k('length'), slider({ min: 1, max: 20, step: 0.001, decimals: 3, ...field('cross.length') }), { description: '' }),
      row(k('thickness'), slider({ min: 0.5, max: 20, step: 0.5, decimals: 1, ...field('cross.thickness') }), { description: '' }),
      row(k('gap'), slider({ min: 0, max: 20, step: 1, decimals: 0, ...field('cross.offset') }), { description: '' }),
      row(k('t_style'), toggle(field('cross.t_style').get, field('cross.t_style').set), { description: '' }),
      row(k('rotate'), toggle(() => Number(field('cross.rotation').get()) !== 0,
        (on) => field('cross.rotation').set(on ? 45 : 0)), { description: '' }),
      withSpread ? row(k('firing_inaccuracy'), toggle(field('cross.firing_inaccuracy').get, field('cross.firing_inaccuracy').set), { description: '' }) : null,
      withSpread ? row(k('movement_inaccuracy'), toggle(field('cross.movement_inaccuracy').get, field('cross.movement_inaccuracy').set), { description: '' }) : null,
      separator(),
      row(k('dot'), toggle(field('dot.enabled').get, field('dot.enabled').set), { description: '' }),
      row(k('size'), slider({ min: 2, max: 20, step: 0.001, decimals: 3, ...field('dot.size') }), { description: '' }),
      separator(),
      row(k('disc'), toggle(field('disc.enabled').get, field('disc.enabled').set), { description: '' }),
      row(k('size'), slider({ min: 0, max: 40, decimals: 0, ...field('disc.size') }), { description: '' }),
      row(k('thickness'), slider({ min: 1, max: 20, step: 1, decimals: 0, ...field('disc.thickness') }), { description: '' }),
      withSpread ? row(k('firing_inaccuracy'), toggle(field('disc.firing_inaccuracy').get, field('disc.firing_inaccuracy').set), { description: '' }) : null,
      withSpread ? row(k('movement_inaccuracy'), toggle(field('disc.movement_inaccuracy').get, field('disc.movement_inaccuracy').set), { description: '' }) : null,
      back(),
    ]);
    const content = [
      h('div', { class: 'editor-head' }, h('h2', { text: t('settings.crosshair.names.' + which) }), back()),
      separator(),
      which === 'ads_crosshair' ? row(k('custom_scoped'), toggle(() => c() !== null && c() !== undefined, (on) => edit((cur) => {
        cur.ads_crosshair = on ? clone(cur.crosshair) : null;
      })), { description: '' }) : null,
      dynamic(() => c() === null || c() === undefined, rows),
    ];
    return h('div', { class: 'crosshair-editor', 'data-editing': which }, body(content, null, () => {
      const box = h('div', { class: 'preview' });
      box.appendChild(crosshairPreview(c()));
      return box;
    }));
  }

  function hudTab() {
    if (editing) return crosshairEditor(editing);
    const hud = (key) => ({ get: () => config.current.hud[key], set: (value) => edit((c) => { c.hud[key] = value; }) });
    const off = () => !isOn(config.current.hud.enabled);
    const rows = [
      row('settings.crosshair.edit', h('div', { class: 'crosshair-buttons' }, CROSSHAIRS.map((which) => h('button', {
        type: 'button', class: 'edit-crosshair', 'data-crosshair': which, text: t('settings.crosshair.names.' + which),
        onclick: () => {
          editing = which;
          hovered = null;
          renderTab();
        },
      })))),
      separator(),
      row('settings.hud.enabled', toggle(hud('enabled').get, hud('enabled').set)),
      row('settings.hud.stats', toggle(hud('stats').get, hud('stats').set), { dim: off }),
      row('settings.hud.objective_bar', toggle(hud('objective_bar').get, hud('objective_bar').set), { dim: off }),
      row('settings.hud.clip', toggle(hud('clip').get, hud('clip').set), { dim: off }),
      separator(),
      row('settings.hud.health_bar', toggle(hud('show_target_health_bar').get, hud('show_target_health_bar').set)),
      row('settings.hud.lifetime_bar', toggle(hud('show_target_lifetime_bar').get, hud('show_target_lifetime_bar').set)),
      row('settings.hud.status_bar_size', slider({ min: 0.6, max: 1.4, step: 0.01, decimals: 2, ...hud('status_bar_size') })),
      row('settings.hud.spawn_indicator', toggle(hud('spawn_indicator').get, hud('spawn_indicator').set)),
      row('settings.hud.fps', toggle(hud('fps').get, hud('fps').set)),
    ];
    return body(rows, () => edit((c) => {
      c.hud = clone(DEFAULT_SETTINGS.hud);
      c.crosshair = clone(DEFAULT_SETTINGS.crosshair);
    }));
  }

  // ---- visuals ------------------------------------------------------------------------------

  const THEMES = [
    ['normal', '#00A7FF', '#020217', '#182366', 5],
    ['monochrome', '#111111', '#F9F9F9', '#191919', 10],
    ['spring', '#FF7A00', '#0B420B', '#0D1902', 15],
    ['summer', '#F95900', '#0065FF', '#132987', 15],
    ['autumn', '#54100A', '#AF5707', '#819E0F', 15],
    ['winter', '#2A3FB2', '#E5DBDB', '#64646B', 15],
    ['holodeck', '#1400FF', '#000000', '#FFFF00', 10],
  ];

  // The game shows in the view only where the page asks: without a compositor the view cannot be
  // transparent, so the game cuts it down to the parts named here, in the view's pixels.
  let seeThroughKept = null;
  function postVisibleParts() {
    if (!uiStore.hideMenu) {
      post({ type: 'SeeThrough', visible: null });
      return;
    }
    const scale = window.devicePixelRatio || 1;
    const parts = [];
    if (seeThroughKept) {
      // The row, and its open picker, which hangs below it.
      const shown = [seeThroughKept, ...seeThroughKept.querySelectorAll('.picker:not([hidden])')];
      for (const el of shown) {
        const r = el.getBoundingClientRect();
        const x = Math.floor(r.left * scale);
        const y = Math.floor(r.top * scale);
        parts.push([x, y, Math.ceil(r.right * scale) - x, Math.ceil(r.bottom * scale) - y]);
      }
    }
    post({ type: 'SeeThrough', visible: parts });
  }
  window.addEventListener('resize', () => {
    if (uiStore.hideMenu) postVisibleParts();
  });

  function seeThrough(on, keep) {
    uiStore.hideMenu = on;
    document.querySelectorAll('.keep-visible').forEach((el) => el.classList.remove('keep-visible'));
    seeThroughKept = on ? keep || null : null;
    if (seeThroughKept) seeThroughKept.classList.add('keep-visible');
    refresh();
    postVisibleParts();
  }

  function visualsTab() {
    const vis = (key) => ({ get: () => config.current.visual[key], set: (value) => edit((c) => { c.visual[key] = value; }) });
    const theme = (key) => ({ get: () => config.current.visual.theme[key], set: (value) => edit((c) => { c.visual.theme[key] = value; }) });
    const noWeapon = () => !isOn(config.current.visual.show_weapon);
    const dragging = (on, range) => seeThrough(on, range && range.closest('.row'));
    // The open picker's row stays, so the colour can be chosen while the game shows behind it.
    const picking = (on, picker) => seeThrough(on, picker.closest('.row'));
    const rows = [
      row('settings.theme.preset', select({
        options: [...THEMES.map(([value]) => ({ name: t('settings.theme.presets.' + value), value })),
          { name: t('settings.theme.presets.custom'), value: 'custom', inert: true }],
        get: () => {
          const th = config.current.visual.theme;
          const found = THEMES.find(([, target, wall, line, thickness]) => sameOpaque(th.target_color, target)
            && sameOpaque(th.wall_color, wall) && sameOpaque(th.line_color, line) && Number(th.line_thickness) === thickness);
          return found ? found[0] : 'custom';
        },
        set: (value) => {
          const found = THEMES.find(([name]) => name === value);
          if (!found) return;
          edit((c) => {
            const [, target, wall, line, thickness] = found;
            c.visual.theme = { ...c.visual.theme, target_color: target, wall_color: wall, line_color: line, line_thickness: thickness };
          });
        },
      })),
      row('settings.theme.target_color', colorPicker({ alpha: false, onOpen: picking, ...theme('target_color') })),
      row('settings.theme.wall_color', colorPicker({ alpha: false, onOpen: picking, ...theme('wall_color') })),
      row('settings.theme.line_color', colorPicker({ alpha: false, onOpen: picking, ...theme('line_color') })),
      row('settings.theme.line_thickness', slider({ min: 0, max: 250, decimals: 0, onDrag: dragging, ...theme('line_thickness') })),
      row('settings.visual.target_roughness', slider({ min: 0, max: 1, step: 0.01, decimals: 2, onDrag: dragging,
        ...vis('target_roughness') })),
      row('settings.visual.despawn', select({
        options: [[null, 'none'], ['Glow', 'glow'], ['Holo', 'holo'], ['Dissolve', 'dissolve'], ['Explode', 'explode']]
          .map(([value, name]) => ({ name: t('settings.visual.despawn.' + name), value })),
        ...vis('target_despawn_animation'),
      })),
      separator(),
      row('settings.visual.on_hit_effect', toggle(vis('on_hit_effect').get, vis('on_hit_effect').set),
        { subtitle: t('settings.visual.on_hit_effect.subtitle') }),
      row('settings.visual.on_hit_effect_auto', toggle(vis('on_hit_effect_auto').get, vis('on_hit_effect_auto').set),
        { subtitle: t('settings.visual.on_hit_effect_auto.subtitle') }),
      row('settings.visual.on_hit_target', toggle(vis('on_hit_target').get, vis('on_hit_target').set)),
      row('settings.visual.bullet_holes', toggle(vis('bullet_holes').get, vis('bullet_holes').set)),
      separator(),
      row('settings.visual.show_weapon', toggle(vis('show_weapon').get, vis('show_weapon').set)),
      row('settings.visual.weapon_sway', toggle(vis('weapon_sway').get, vis('weapon_sway').set), { dim: noWeapon }),
      row('settings.visual.muzzle_flash_size', slider({ min: 0, max: 10, decimals: 0, ...vis('muzzle_flash_size') }), { dim: noWeapon }),
      row('settings.visual.tracer_bullets', toggle(vis('tracer_bullets').get, vis('tracer_bullets').set), { dim: noWeapon }),
      row('settings.visual.sight_color', colorPicker({ alpha: false, onOpen: picking, ...vis('sight_color') }), { dim: noWeapon }),
    ];
    return body(rows, () => edit((c) => {
      c.visual = clone(DEFAULT_SETTINGS.visual);
    }));
  }

  // ---- audio --------------------------------------------------------------------------------

  function audioTab() {
    const rows = ['volume', 'music', 'gun', 'reward', 'crit', 'spawn', 'despawn', 'interface'].map((key) =>
      row('settings.audio.' + key, slider({ min: 0, max: 10, decimals: 0, get: () => config.current.audio[key],
        set: (value) => edit((c) => { c.audio[key] = value; }) })));
    const custom = () => isOn(config.current.audio.custom_sounds);
    rows.push(row('settings.audio.hitsound', select({
      options: () => (custom() ? [{ name: t('settings.audio.hitsound.custom'), value: 'custom', inert: true }]
        : ['default', 'clap', 'pong', 'pop', 'tap', 'thud'].map((name) => ({ name: t('settings.audio.hitsound.' + name), value: name }))),
      get: () => (custom() ? 'custom' : config.current.audio.hitsound),
      set: (value) => {
        if (!custom()) edit((c) => { c.audio.hitsound = value; });
      },
    }), { dim: custom }));
    return body(rows, () => edit((c) => {
      c.audio = clone(DEFAULT_SETTINGS.audio);
    }));
  }

  // ---- the menu -----------------------------------------------------------------------------

  const TABS = [['controls', controlsTab], ['video', videoTab], ['hud', hudTab], ['visuals', visualsTab], ['audio', audioTab]];
  let activeTab = 'controls';
  const tabBody = h('div', { class: 'tab-content' });

  function renderTab() {
    closePopup();
    const build = TABS.find(([name]) => name === activeTab)[1];
    tabBody.replaceChildren(build());
    refresh();
  }

  // The game closes the page at once: a number typed without Enter is taken first, and every
  // change is sent before the page goes.
  function leave() {
    const typing = document.activeElement;
    if (typing && typing.tagName === 'INPUT') typing.blur();
    sendOptions.flush();
    sendVideo.flush();
    post({ type: 'ToggleSettings', settings: !uiStore.showMenu });
  }

  function goBack() {
    if (config.modified) {
      uiStore.confirmSettingsModal = true;
      refresh();
      return;
    }
    leave();
  }

  function menu() {
    const tabs = h('nav', { class: 'tabs' }, TABS.map(([name]) => {
      const b = h('button', { type: 'button', class: 'tab', 'data-tab': name, text: t('tabs.' + name), onclick: () => {
        activeTab = name;
        editing = null;
        hovered = null;
        renderTab();
      } });
      return bind(b, () => b.classList.toggle('active', activeTab === name));
    }));
    return h('div', { class: 'settings-menu' }, tabs, tabBody,
      h('button', { type: 'button', class: 'back', text: t('menu.back'), onclick: goBack }));
  }

  function layout() {
    const overlay = h('div', { class: 'pause-overlay' }, menu());
    bind(overlay, () => {
      overlay.classList.toggle('shown', uiStore.showMenu);
      overlay.classList.toggle('see-through', uiStore.hideMenu);
    });
    const background = h('div', { class: 'game-menu-background' });
    bind(background, () => {
      background.hidden = !(uiStore.showMenu && !uiStore.hideMenu);
    });
    const spinner = h('div', { class: 'spinner' });
    bind(spinner, () => {
      spinner.hidden = !uiStore.loading;
    });
    const error = h('div', { class: 'error-overlay' });
    bind(error, () => {
      const e = uiStore.fatalError;
      error.hidden = !e;
      error.replaceChildren(...(e ? [h('h2', { text: e.title }), h('p', { text: e.description }),
        h('button', { type: 'button', text: t('menu.quit') })] : []));
    });
    const closeModal = () => {
      uiStore.confirmSettingsModal = false;
      uiStore.showMenu = false;
      refresh();
    };
    const modal = h('div', { class: 'confirm-modal' }, h('h2', { text: t('menu.confirm.title') }),
      h('p', { text: t('menu.confirm.text') }),
      h('button', { type: 'button', text: t('menu.confirm.save'), onclick: () => { config.save(); closeModal(); } }),
      h('button', { type: 'button', text: t('menu.confirm.revert'), onclick: () => { config.reset(); closeModal(); } }));
    bind(modal, () => {
      modal.hidden = !uiStore.confirmSettingsModal;
    });
    return [background, overlay, spinner, error, modal];
  }

  // Document-wide keys, also while a text or number field has focus.
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && openPopup) {
      e.stopPropagation();
      closePopup();
      return;
    }
    if (e.key === 'r' && !e.repeat) {
      post({ type: 'Restart' });
      e.stopPropagation();
    } else if (e.key === 'F11' && !e.repeat) {
      post({ type: 'ToggleFullscreen', borderless: true });
    } else if (e.key === 'Escape' && uiStore.showMenu) {
      leave();
      e.stopPropagation();
    }
  }, true);

  function start() {
    const app = document.getElementById('app');
    app.replaceChildren(...layout());
    renderTab();
    // Boxes fitted to their placeholders are fitted again in the page's own fonts.
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(refresh);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
