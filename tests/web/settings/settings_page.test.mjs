// The built-in settings page in headless Chromium, with a stand-in for the game's message function
// that records what the page posts.
//   node --test settings_page.test.mjs   (SETTINGS_PAGE=<bundled document>, CHROMIUM=<browser>,
//   READ_PAGE_MESSAGES=<the game's reader of page messages, read_page_messages>)

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const pagePath = process.env.SETTINGS_PAGE;
const html = fs.readFileSync(pagePath, 'utf8');
const origin = 'http://settings.test/';

let browser;
let profile;

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-settings-chromium-'));
  // A fresh profile of its own (the --user-data-dir of the browser).
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 720 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

// Opens the page; `host` holds what the game assigns before the page's scripts run.
async function open(host = {}) {
  const page = await browser.newPage();
  await page.route('**/*', (route) => (route.request().url() === origin
    ? route.fulfill({ contentType: 'text/html', body: html })
    : route.abort()));
  await page.addInitScript((globals) => {
    window.__sent = [];
    window.__texts = [];
    window.__sentAt = [];
    // The page's clock, through a stand-in that keeps its last reading: a message's time is the
    // reading its sender took last before posting it. The throttle reads the clock when it sends,
    // then builds and posts the message with no wait between, so this is the time it kept for that
    // send, however long the building took.
    const clock = performance.now.bind(performance);
    let lastReading = NaN;
    performance.now = () => (lastReading = clock());
    window.ipc = {
      postMessage: (text) => {
        window.__sentAt.push(lastReading);
        window.__texts.push(text);
        window.__sent.push(JSON.parse(text));
      },
    };
    // The page's timers that have not fired: a send the throttle holds back waits on one.
    window.__timers = new Set();
    const setTimer = window.setTimeout.bind(window);
    const clearTimer = window.clearTimeout.bind(window);
    window.setTimeout = (fn, ms, ...args) => {
      const id = setTimer(() => {
        window.__timers.delete(id);
        fn(...args);
      }, ms);
      window.__timers.add(id);
      return id;
    };
    window.clearTimeout = (id) => {
      window.__timers.delete(id);
      clearTimer(id);
    };
    for (const [name, value] of Object.entries(globals)) window[name] = value;
  }, host);
  await page.goto(origin);
  await page.waitForSelector('.tab-body');
  return page;
}

const sent = (page) => page.evaluate(() => window.__sent);
const clearSent = (page) => page.evaluate(() => { window.__sent = []; });
const textsSent = (page) => page.evaluate(() => window.__texts);

// The game's own reader of page messages: for each text what the game keeps ({options}), that it
// read it ({read}) or why it refused it ({error}).
function readAsGame(texts) {
  const run = spawnSync(process.env.READ_PAGE_MESSAGES, {
    input: texts.map((text) => text + '\n').join(''), encoding: 'utf8', maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(run.status, 0, `the reader failed: ${run.stderr}`);
  const lines = run.stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  assert.equal(lines.length, texts.length);
  return lines;
}
// Waits until the page holds back no send: every edit made so far has then been posted.
const settle = (page) => page.waitForFunction(() => window.__timers.size === 0);

async function lastOf(page, type) {
  await settle(page);
  const messages = (await sent(page)).filter((m) => m.type === type);
  assert.ok(messages.length > 0, `no ${type} was sent`);
  return messages[messages.length - 1];
}

const rowOf = (page, key) => page.locator(`.row[data-key="${key}"]`).first();

async function tab(page, name) {
  await page.click(`.tab[data-tab="${name}"]`);
}

async function choose(page, key, optionName) {
  const row = rowOf(page, key);
  await row.locator('.select-button').first().click();
  await row.locator('.select-option', { hasText: optionName }).first().dispatchEvent('mousedown');
}

async function type(page, key, text, selector = '.number') {
  const box = rowOf(page, key).locator(selector).first();
  await box.fill(String(text));
  await box.press('Tab');
}

const at = (object, dotted) => dotted.split('.').reduce((v, k) => (v === undefined || v === null ? v : v[k]), object);

describe('host globals', () => {
  test('values set before the page starts are shown and not echoed; later assignments are', async () => {
    const page = await open({ stateSync: { fov: 90, audio: { volume: 7 } }, videoSync: { vsync: true } });
    try {
      await settle(page);
      assert.deepEqual(await sent(page), []);
      assert.equal(await page.evaluate(() => window.stateSync.audio.music), 3, 'merged key by key into the defaults');
      assert.equal(await page.evaluate(() => window.stateSync.audio.volume), 7);

      await page.evaluate(() => { window.stateSync = { fov: 90 }; });
      await settle(page);
      assert.deepEqual(await sent(page), [], 'the same values again send nothing');

      await page.evaluate(() => { window.stateSync = { fov: 100 }; });
      const message = await lastOf(page, 'UpdateOptions');
      assert.equal(message.options.fov, 100);
      assert.equal(message.options.audio.volume, 7);
      assert.equal((await sent(page)).length, 1);
    } finally {
      await page.close();
    }
  });

  test('a window mode of another kind replaces the old one whole', async () => {
    const page = await open({ videoSync: { window_mode: { type: 'Fullscreen', value: [1920, 1080] } } });
    try {
      await page.evaluate(() => { window.videoSync = { window_mode: { type: 'Windowed' } }; });
      const message = await lastOf(page, 'UpdateVideoOptions');
      assert.deepEqual(message.options.window_mode, { type: 'Windowed' });
    } finally {
      await page.close();
    }
  });

  test('without sensitivity data yet the mouse settings stay', async () => {
    const page = await open({ sensitivitySync: null });
    try {
      await page.waitForSelector('.row[data-key="settings.controls.sensitivity"]');
    } finally {
      await page.close();
    }
  });

  test('without the game the page is an editor that sends nothing and does not fail', async () => {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    try {
      await page.route('**/*', (route) => route.fulfill({ contentType: 'text/html', body: html }));
      await page.goto(origin);
      await page.waitForSelector('.tab-body');
      await page.click('.tab[data-tab="audio"]');
      await type(page, 'settings.audio.volume', 9);
      await page.keyboard.press('r');
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

describe('controls send their messages', () => {
  // [tab, what the user does, message type, field, expected value]
  const cases = [
    ['video', (p) => rowOf(p, 'settings.video.vsync').locator('.switch').click(), 'UpdateVideoOptions', 'vsync', true],
    ['video', (p) => rowOf(p, 'settings.video.only_fullscreen_ingame').locator('.switch').click(), 'UpdateVideoOptions', 'only_fullscreen_ingame', false],
    ['video', (p) => choose(p, 'settings.video.max_fps', '144'), 'UpdateVideoOptions', 'max_fps', 144],
    ['video', (p) => choose(p, 'settings.video.max_fps', 'Unlimited'), 'UpdateVideoOptions', 'max_fps', null],
    ['video', (p) => choose(p, 'settings.video.shadows', 'High'), 'UpdateVideoOptions', 'shadows', 2],
    ['video', (p) => choose(p, 'settings.video.anti_aliasing', 'MSAA 2x'), 'UpdateVideoOptions', 'anti_aliasing', 'Msaa2x'],
    ['video', (p) => choose(p, 'settings.video.anisotropic_filtering', 'Off'), 'UpdateVideoOptions', 'anisotropic_filtering', 1],
    ['video', (p) => type(p, 'settings.video.render_scale', '0.734'), 'UpdateVideoOptions', 'render_scale', 0.73],
    ['video', (p) => type(p, 'settings.video.render_scale', '0.2'), 'UpdateVideoOptions', 'render_scale', 0.5],
    ['video', (p) => choose(p, 'settings.video.window_mode', 'Fullscreen'), 'UpdateVideoOptions', 'window_mode', { type: 'Fullscreen', value: null }],
    ['hud', (p) => rowOf(p, 'settings.hud.stats').locator('.switch').click(), 'UpdateOptions', 'hud.stats', false],
    ['hud', (p) => rowOf(p, 'settings.hud.fps').locator('.switch').click(), 'UpdateOptions', 'hud.fps', false],
    ['hud', (p) => type(p, 'settings.hud.status_bar_size', '0.2'), 'UpdateOptions', 'hud.status_bar_size', 0.6],
    ['hud', (p) => type(p, 'settings.hud.status_bar_size', '3'), 'UpdateOptions', 'hud.status_bar_size', 1.4],
    ['visuals', (p) => choose(p, 'settings.theme.preset', 'Holodeck'), 'UpdateOptions', 'visual.theme',
      { target_color: '#1400FF', wall_color: '#000000', line_color: '#FFFF00', line_thickness: 10 }],
    ['visuals', (p) => choose(p, 'settings.visual.despawn', 'None'), 'UpdateOptions', 'visual.target_despawn_animation', null],
    ['visuals', (p) => choose(p, 'settings.visual.despawn', 'Explosion'), 'UpdateOptions', 'visual.target_despawn_animation', 'Explode'],
    ['visuals', (p) => type(p, 'settings.visual.target_roughness', ''), null, null, null],
    ['visuals', (p) => type(p, 'settings.visual.target_roughness', '0.555'), 'UpdateOptions', 'visual.target_roughness', 0.56],
    ['visuals', (p) => type(p, 'settings.visual.muzzle_flash_size', '4.4'), 'UpdateOptions', 'visual.muzzle_flash_size', 4],
    ['audio', (p) => type(p, 'settings.audio.volume', '7'), 'UpdateOptions', 'audio.volume', 7],
    ['audio', (p) => type(p, 'settings.audio.despawn', '12'), 'UpdateOptions', 'audio.despawn', 10],
    ['audio', (p) => choose(p, 'settings.audio.hitsound', 'Pop'), 'UpdateOptions', 'audio.hitsound', 'pop'],
    ['controls', (p) => rowOf(p, 'settings.controls.invert').locator('.switch').click(), 'UpdateOptions', 'invert_mouse', true],
    ['controls', (p) => type(p, 'settings.controls.ads', '2.5'), 'UpdateOptions', 'ads_sensitivity', 2.5],
  ];
  // One page per tab; the cases of a tab run in order on it, each seeing what the one before left.
  for (const tabName of [...new Set(cases.map((c) => c[0]))]) {
    test(tabName, async () => {
      const page = await open();
      try {
        await tab(page, tabName);
        for (const [, act, kind, field, expected] of cases.filter((c) => c[0] === tabName)) {
          await clearSent(page);
          await act(page);
          if (kind === null) {
            await settle(page);
            assert.deepEqual(await sent(page), [], 'an empty box changes nothing');
          } else {
            assert.deepEqual(at((await lastOf(page, kind)).options, field), expected, field);
          }
        }
      } finally {
        await page.close();
      }
    });
  }

  test('resolution and monitor in full screen', async () => {
    const monitors = {
      default_monitor: 1,
      available: [
        { name: 'LEFT', sizes: [{ width: 2560, height: 1080, refresh_rate: 60000 }], default_size: { width: 2560, height: 1080, refresh_rate: 60000 } },
        { name: 'MAIN', sizes: [{ width: 1920, height: 1080, refresh_rate: 144000 }, { width: 1920, height: 1080, refresh_rate: 60000 }, { width: 1280, height: 720, refresh_rate: 60000 }],
          default_size: { width: 1920, height: 1080, refresh_rate: 144000 } },
      ],
    };
    const page = await open({ monitorSync: monitors });
    try {
      await tab(page, 'video');
      const resolution = rowOf(page, 'settings.video.resolution');
      assert.equal(await resolution.locator('.select-button').isDisabled(), true, 'disabled in a borderless window');
      assert.equal(await rowOf(page, 'settings.video.monitor').locator('.select-button').innerText(), '2 - MAIN (Main)');
      await choose(page, 'settings.video.window_mode', 'Fullscreen');
      await resolution.locator('.select-button').click();
      assert.deepEqual(await resolution.locator('.select-option').allInnerTexts(), ['1920 × 1080 (16:9)', '1280 × 720 (16:9)']);
      await resolution.locator('.select-option', { hasText: '1280' }).dispatchEvent('mousedown');
      assert.deepEqual((await lastOf(page, 'UpdateVideoOptions')).options.window_mode, { type: 'Fullscreen', value: [1280, 720] });
      await choose(page, 'settings.video.monitor', '1 - LEFT');
      const video = (await lastOf(page, 'UpdateVideoOptions')).options;
      assert.equal(video.monitor, 0);
      assert.deepEqual(video.window_mode, { type: 'Fullscreen', value: null });
      await resolution.locator('.select-button').click();
      assert.deepEqual(await resolution.locator('.select-option').allInnerTexts(), ['2560 × 1080'], 'no ratio: 2560/21 and 1080/9 differ');
    } finally {
      await page.close();
    }
  });

  test('restore defaults on the HUD tab resets the main crosshair only', async () => {
    const marker = { color: '#123456FF' };
    const page = await open({ stateSync: { crosshair: { color: '#ABCDEFFF' }, hit_crosshair: marker, hud: { fps: false } } });
    try {
      await tab(page, 'hud');
      await page.click('.restore');
      const options = (await lastOf(page, 'UpdateOptions')).options;
      assert.equal(options.crosshair.color, '#00FF00FF');
      assert.equal(options.hud.fps, true);
      assert.equal(options.hit_crosshair.color, '#123456FF');
    } finally {
      await page.close();
    }
  });

  test('keys: Escape leaves, r restarts once and not with Shift, F11 toggles full screen', async () => {
    const page = await open();
    try {
      await tab(page, 'audio');
      await rowOf(page, 'settings.audio.volume').locator('.number').focus();
      await page.keyboard.press('r');
      await page.keyboard.press('Shift+R');
      await page.keyboard.down('r');
      await page.evaluate(() => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'r', code: 'KeyR', repeat: true, bubbles: true })));
      await page.keyboard.up('r');
      await page.keyboard.press('F11');
      await page.keyboard.press('Escape');
      await settle(page);
      assert.deepEqual(await sent(page), [
        { type: 'Restart' }, { type: 'Restart' }, { type: 'ToggleFullscreen', borderless: true },
        { type: 'ToggleSettings', settings: false },
      ]);
      await clearSent(page);
      await page.click('.back');
      assert.deepEqual(await sent(page), [{ type: 'ToggleSettings', settings: false }]);
    } finally {
      await page.close();
    }
  });

  // The throttle's rule, whatever this machine's speed: the first move is sent at once, no two
  // sends are less than 100 ms apart by the throttle's own clock, and the last one carries the
  // final value.
  test('a slider dragged for a second sends at once, at most once per 100 ms, and last the final value', async () => {
    const page = await open();
    try {
      await tab(page, 'audio');
      await settle(page);
      await clearSent(page);
      const atOnce = await page.evaluate(async () => {
        window.__sentAt = [];
        const range = document.querySelector('.row[data-key="settings.audio.volume"] .slider');
        const start = performance.now();
        let value = 0;
        let first = null;
        while (performance.now() - start < 1000) {
          value = (value + 1) % 10;
          range.value = String(value);
          range.dispatchEvent(new Event('input', { bubbles: true }));
          if (first === null) first = window.__sent.length;
          await new Promise((r) => setTimeout(r, 10));
        }
        range.value = '6';
        range.dispatchEvent(new Event('input', { bubbles: true }));
        return first;
      });
      await settle(page);
      assert.equal(atOnce, 1, 'the first move is sent within its event');
      const options = (await sent(page)).filter((m) => m.type === 'UpdateOptions');
      const times = await page.evaluate(() => window.__sentAt);
      assert.ok(options.length >= 2, `${options.length} messages`);
      // Timestamps are coarsened by the browser: a millisecond less is still the rule kept.
      for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] > 99, `${times[i] - times[i - 1]} ms apart`);
      assert.equal(options[options.length - 1].options.audio.volume, 6);
    } finally {
      await page.close();
    }
  });
});

describe('colour pickers on the Visuals tab', () => {
  const seeThrough = (page) => page.$eval('.pause-overlay', (o) => o.classList.contains('see-through'));
  // The boxes around a row that carry a mask. The game's web engine draws nothing of a row left
  // visible inside a hidden box with a mask, where this browser draws it.
  const maskedAround = (row) => row.evaluate((el) => {
    const masked = [];
    for (let box = el; box; box = box.parentElement) {
      const style = getComputedStyle(box);
      if ([style.maskImage, style.webkitMaskImage].some((mask) => mask && mask !== 'none')) masked.push(box.className);
    }
    return masked;
  });
  // Whether the open picker lies inside the visible part of the list of rows, which cuts off the rest.
  const pickerWhole = (row) => row.locator('.picker').evaluate((picker) => {
    const list = picker.closest('.rows').getBoundingClientRect();
    const box = picker.getBoundingClientRect();
    return box.top >= list.top && box.bottom <= list.bottom;
  });

  // Each picker is opened, a colour chosen in it, and it is closed again by a click elsewhere; the
  // game must see the menu through, the open picker must stay usable. The tab is longer than the
  // page: it fades out at its foot, and the sight colour's row is at that foot.
  for (const [key, field, colour] of [
    ['settings.theme.target_color', 'theme.target_color', '#12ab34'],
    ['settings.theme.wall_color', 'theme.wall_color', '#0a0b0c'],
    ['settings.theme.line_color', 'theme.line_color', '#fedcba'],
    ['settings.visual.sight_color', 'sight_color', '#00ff7f'],
  ]) {
    test(key, async () => {
      const page = await open();
      try {
        await tab(page, 'visuals');
        const row = rowOf(page, key);
        assert.deepEqual(await maskedAround(row), ['rows more-below'], 'the page whole fades the tab at its foot');
        await clearSent(page);
        await row.locator('.swatch').click();
        assert.equal(await seeThrough(page), true, 'the game shows behind the menu');
        assert.equal(await page.isVisible('.game-menu-background'), false);
        assert.equal(await rowOf(page, 'settings.theme.preset').isVisible(), false, 'the other rows are hidden');
        assert.equal(await row.locator('.picker-rgb').isVisible(), true, 'the picker itself stays');
        assert.deepEqual(await maskedAround(row), [], 'nothing masks the kept row');
        assert.equal(await pickerWhole(row), true, 'the picker is not cut off at the foot of the list');
        assert.deepEqual(await seeThroughSent(page), [{ type: 'SeeThrough',
          visible: [rectOf(await row.boundingBox()), rectOf(await row.locator('.picker').boundingBox())] }]);

        await clearSent(page);
        await row.locator('.picker-rgb').fill(colour);
        assert.equal(at((await lastOf(page, 'UpdateOptions')).options, 'visual.' + field), colour.toUpperCase());
        assert.equal(await seeThrough(page), true, 'choosing does not close the picker');
        assert.equal(await row.locator('.picker').isVisible(), true);

        await page.mouse.click(5, 5);
        assert.equal(await seeThrough(page), false, 'closing the picker brings the menu back');
        assert.equal(await row.locator('.picker').isVisible(), false);
        assert.equal(at(await page.evaluate(() => window.stateSync), 'visual.' + field), colour.toUpperCase(), 'kept after closing');
      } finally {
        await page.close();
      }
    });
  }

  // The alpha of each point of a screenshot taken without the browser's own white page behind.
  async function alphaAt(page, points) {
    const shot = (await page.screenshot({ omitBackground: true })).toString('base64');
    return page.evaluate(async ({ shot, points }) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + shot;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return points.map(([x, y]) => context.getImageData(Math.round(x), Math.round(y), 1, 1).data[3]);
    }, { shot, points });
  }
  const rectOf = (box) => [Math.floor(box.x), Math.floor(box.y),
    Math.ceil(box.x + box.width) - Math.floor(box.x), Math.ceil(box.y + box.height) - Math.floor(box.y)];
  const seeThroughSent = async (page) => (await sent(page)).filter((m) => m.type === 'SeeThrough');

  // The page's background and the panel's border go with the other rows: the game shows all
  // around the open picker, and the game is told which parts of the view still show.
  test('an open picker leaves nothing of the page but its row and the picker itself', async () => {
    const page = await open();
    try {
      await tab(page, 'visuals');
      const row = rowOf(page, 'settings.theme.target_color');
      const panel = await page.locator('.settings-menu').boundingBox();
      const rowBox = await row.boundingBox();
      const away = [panel.x + panel.width * 0.75, panel.y + panel.height * 0.6];
      const border = [panel.x, panel.y + panel.height / 2];
      const outside = [5, 5];
      // The panel covers the game, the darkened background around it does in part.
      assert.deepEqual(await alphaAt(page, [away, border, outside]), [255, 255, 191]);

      await clearSent(page);
      await row.locator('.swatch').click();
      const pickerBox = await row.locator('.picker').boundingBox();
      const inRow = [rowBox.x + 20, rowBox.y + rowBox.height / 2];
      const inPicker = [pickerBox.x + pickerBox.width / 2, pickerBox.y + pickerBox.height - 4];
      assert.deepEqual(await alphaAt(page, [away, border, outside, inRow, inPicker]), [0, 0, 0, 255, 255]);
      assert.equal(await page.$eval('.settings-menu', (m) => getComputedStyle(m).backgroundColor), 'rgba(0, 0, 0, 0)');
      assert.deepEqual(await seeThroughSent(page), [{ type: 'SeeThrough', visible: [rectOf(rowBox), rectOf(pickerBox)] }]);

      await clearSent(page);
      await page.keyboard.press('Escape');
      assert.deepEqual(await seeThroughSent(page), [{ type: 'SeeThrough', visible: null }]);
      assert.deepEqual(await alphaAt(page, [away, border]), [255, 255]);
    } finally {
      await page.close();
    }
  });

  test('a dragged Line Thickness or Target Roughness slider keeps only its row', async () => {
    const page = await open();
    try {
      await tab(page, 'visuals');
      for (const key of ['settings.theme.line_thickness', 'settings.visual.target_roughness']) {
        const row = rowOf(page, key);
        const rowBox = await row.boundingBox();
        const knob = await row.locator('.slider').boundingBox();
        assert.deepEqual(await maskedAround(row), ['rows more-below'], key);
        await clearSent(page);
        await page.mouse.move(knob.x + 4, knob.y + knob.height / 2);
        await page.mouse.down();
        await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2, { steps: 4 });
        assert.equal(await page.isVisible('.game-menu-background'), false, key);
        assert.deepEqual(await maskedAround(row), [], key);
        assert.deepEqual(await alphaAt(page, [[5, 5], [rowBox.x + 20, rowBox.y + rowBox.height / 2]]), [0, 255], key);
        assert.deepEqual(await seeThroughSent(page), [{ type: 'SeeThrough', visible: [rectOf(rowBox)] }], key);
        await clearSent(page);
        await page.mouse.up();
        assert.deepEqual(await seeThroughSent(page), [{ type: 'SeeThrough', visible: null }], key);
        assert.equal(await page.isVisible('.game-menu-background'), true, key);
      }
    } finally {
      await page.close();
    }
  });

  test('a hexadecimal text typed in the picker, and Escape closing it', async () => {
    const page = await open();
    try {
      await tab(page, 'visuals');
      const row = rowOf(page, 'settings.theme.wall_color');
      await row.locator('.swatch').click();
      await row.locator('.picker-hex').fill('#abcdef');
      await row.locator('.picker-hex').press('Enter');
      await row.locator('.picker-hex').press('Tab');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.visual.theme.wall_color, '#ABCDEF');
      await page.keyboard.press('Escape');
      assert.equal(await seeThrough(page), false);
      assert.equal(await rowOf(page, 'settings.theme.preset').locator('.select-button').innerText(), 'Custom');
    } finally {
      await page.close();
    }
  });
});

describe('crosshair editor', () => {
  const rects = (page) => page.$$eval('.crosshair-preview .cross rect', (all) => all.map((r) => ({
    class: r.getAttribute('class'), x: +r.getAttribute('x'), y: +r.getAttribute('y'),
    w: +r.getAttribute('width'), h: +r.getAttribute('height'),
  })));

  test('the preview follows the controls', async () => {
    const crosshair = {
      color: '#00FF00FF', outline_color: '#000000FF', outline_thickness: 0,
      cross: { enabled: true, offset: 4, length: 6, thickness: 2, t_style: false, rotation: 0 },
      dot: { enabled: false, size: 3 }, disc: { enabled: false, size: 10, thickness: 2 },
    };
    const page = await open({ stateSync: { crosshair } });
    try {
      await tab(page, 'hud');
      await page.click('.edit-crosshair[data-crosshair="crosshair"]');
      // Left, right, top, bottom arm: gap 4, length 6, thickness 2 around (50, 50).
      assert.deepEqual(await rects(page), [
        { class: 'arm', x: 40, y: 49, w: 6, h: 2 }, { class: 'arm', x: 54, y: 49, w: 6, h: 2 },
        { class: 'arm', x: 49, y: 40, w: 2, h: 6 }, { class: 'arm', x: 49, y: 54, w: 2, h: 6 },
      ]);

      await rowOf(page, 'settings.crosshair.t_style').locator('.switch').click();
      assert.equal((await rects(page)).length, 3, 'T-style drops the top arm');
      await type(page, 'settings.crosshair.outline_thickness', '2');
      const outlined = await rects(page);
      assert.deepEqual(outlined.slice(0, 2), [
        { class: 'outline', x: 39, y: 48, w: 8, h: 4 }, { class: 'arm', x: 40, y: 49, w: 6, h: 2 },
      ]);

      await rowOf(page, 'settings.crosshair.rotate').locator('.switch').click();
      assert.equal(await page.getAttribute('.crosshair-preview .cross', 'transform'), 'rotate(45 50 50)');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.crosshair.cross.rotation, 45);

      await rowOf(page, 'settings.crosshair.disc').locator('.switch').click();
      const radii = await page.$$eval('.crosshair-preview .disc circle', (all) => all.map((c) => +c.getAttribute('r')));
      // Radius 5, ring 2 wide, outline 2: 5 - 1 - 1 and 5 + 1 + 1 around the ring itself.
      assert.deepEqual(radii, [3, 7, 5]);
      await rowOf(page, 'settings.crosshair.dot').locator('.switch').click();
      const order = await page.$$eval('.crosshair-preview > g', (all) => all.map((g) => g.getAttribute('class')));
      assert.deepEqual(order, ['cross', 'disc', 'dot']);
    } finally {
      await page.close();
    }
  });

  test('rotate off sets 0 from any angle; the scoped crosshair starts as a copy', async () => {
    const page = await open({ stateSync: { crosshair: { cross: { rotation: 30 } } } });
    try {
      await tab(page, 'hud');
      await page.click('.edit-crosshair[data-crosshair="crosshair"]');
      await rowOf(page, 'settings.crosshair.rotate').locator('.switch').click();
      assert.equal((await lastOf(page, 'UpdateOptions')).options.crosshair.cross.rotation, 0);
      await page.click('.editor-back');

      await page.click('.edit-crosshair[data-crosshair="ads_crosshair"]');
      assert.equal(await page.locator('.crosshair-editor .row').count(), 1, 'only the switch while there is none');
      await rowOf(page, 'settings.crosshair.custom_scoped').locator('.switch').click();
      const options = (await lastOf(page, 'UpdateOptions')).options;
      assert.deepEqual(options.ads_crosshair, options.crosshair);
      assert.ok(await page.locator('.crosshair-editor .row').count() > 10);
    } finally {
      await page.close();
    }
  });
});

describe('sensitivity conversion', () => {
  const game = (fields) => ({
    id: 2, name: 'Other', slug: 'other', vfov: 70, hfov: 103, yawdeg: null, yawrad: null, calculation: null,
    affectedByFov: null, fovType: 'h', sensOffset: null, ingameMultiplier: null, ingameOffset: null, ...fields,
  });
  // [what, game, value x, field of view, degrees per count worked out by hand]
  const table = [
    ['normal', game({ yawdeg: 0.022 }), 1, 103, 0.022],
    ['normal with an offset', game({ yawdeg: 0.022, sensOffset: 1 }), 2, 103, 0.066],
    ['normal in radians', game({ yawrad: 0.001 }), 1.1, 103, 0.0630253574],
    ['turn that follows the field of view', game({ yawdeg: 0.0066, affectedByFov: 103 }), 1, 90, 0.0066 * 90 / 103],
    ['minecraft', game({ calculation: 'minecraft' }), 0.5, 103, 0.15],
    ['warframe', game({ calculation: 'warframe', yawdeg: 0.0055 }), 1, 70, 0.0425370098],
    ['frostbite', game({ calculation: 'frostbite', yawrad: 1 }), 10, 103, 0.8594366927],
    ['unreal', game({ calculation: 'unreal', yawdeg: 0.07 }), 50, 103, 0.0014],
    ['splitgate2', game({ calculation: 'splitgate2' }), 2, 103, 0.0280811958],
    ['roguecompany below 2', game({ calculation: 'roguecompany', yawdeg: 0.5 }), 1, 103, 0.5],
    ['roguecompany from 2', game({ calculation: 'roguecompany', yawdeg: 0.5 }), 4, 103, 2],
    ['arma3', game({ calculation: 'arma3' }), 1, 103, 0.0771784113],
  ];

  test('each family to degrees per count and back', async () => {
    const page = await open();
    try {
      for (const [what, g, x, f, degrees] of table) {
        const [d, back] = await page.evaluate(([g, x, f]) => {
          const d = Sensitivity.from(g, x, f);
          return [d, Sensitivity.to(g, d, f)];
        }, [g, x, f]);
        assert.ok(Math.abs(d - degrees) < 1e-9, `${what}: ${d} degrees per count, not ${degrees}`);
        assert.ok(Math.abs(back - x) < 1e-9, `${what}: back to ${back}, not ${x}`);
      }
      const fov = await page.evaluate(() => [Sensitivity.convertFovType(103, 'h', 'v'), Sensitivity.convertFovType(90, 'v', 'v'),
        Sensitivity.trim(2.5, 6), Sensitivity.trim(3, 3), Sensitivity.trim(1.23456789, 6)]);
      assert.ok(Math.abs(fov[0] - 70.5328004329) < 1e-9);
      assert.deepEqual(fov.slice(1), [90, '2.5', '3', '1.234568']);
    } finally {
      await page.close();
    }
  });

  const withGame = (extra = {}) => ({
    stateSync: { sensitivity: 1.1, fov: 103, fov_type: 'h' },
    sensitivitySync: [
      { id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001 },
      game({ yawdeg: 0.022, ...extra }),
    ],
  });
  const gameBox = (page) => rowOf(page, 'settings.controls.sensitivity').locator('.game-sens');
  const productBox = (page) => rowOf(page, 'settings.controls.sensitivity').locator('.product-sens');

  test('only the product: one game, no second box, the number is the stored sensitivity', async () => {
    const page = await open({ stateSync: { sensitivity: 1.1 } });
    try {
      assert.equal(await productBox(page).count(), 0);
      assert.equal(await gameBox(page).inputValue(), '1.1');
      await gameBox(page).fill('2.25');
      await gameBox(page).press('Tab');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.sensitivity, 2.25);
    } finally {
      await page.close();
    }
  });

  test("another game's units, the product's box, and a field of view change", async () => {
    const page = await open(withGame());
    try {
      await choose(page, 'settings.controls.sensitivity', 'Other');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.sensitivity_profile, 'Other');
      assert.equal(await gameBox(page).inputValue(), '2.864789');
      assert.equal(await productBox(page).inputValue(), '1.1');

      await gameBox(page).fill('2');
      await gameBox(page).press('Tab');
      let options = (await lastOf(page, 'UpdateOptions')).options;
      assert.ok(Math.abs(options.sensitivity - 2 * 0.022 / (0.001 * 180 / Math.PI)) < 1e-9);

      await productBox(page).fill('500');
      await productBox(page).press('Tab');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.sensitivity, 500);
      await productBox(page).fill('2000');
      await productBox(page).press('Tab');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.sensitivity, 1000);

      // The number in the other game stays; this game's turn does not follow the field of view.
      await productBox(page).fill('1.1');
      await productBox(page).press('Tab');
      await gameBox(page).fill('3');
      await gameBox(page).press('Tab');
      const before = (await lastOf(page, 'UpdateOptions')).options.sensitivity;
      await type(page, 'settings.controls.fov', '90');
      options = (await lastOf(page, 'UpdateOptions')).options;
      assert.equal(options.fov, 90);
      assert.ok(Math.abs(options.sensitivity - before) < 1e-12);
      assert.equal(await gameBox(page).inputValue(), '3');
    } finally {
      await page.close();
    }
  });

  test('a game whose turn follows the field of view moves the stored value with it', async () => {
    const page = await open(withGame({ affectedByFov: 103 }));
    try {
      await choose(page, 'settings.controls.sensitivity', 'Other');
      await gameBox(page).fill('3');
      await gameBox(page).press('Tab');
      const before = (await lastOf(page, 'UpdateOptions')).options.sensitivity;
      await type(page, 'settings.controls.fov', '90');
      const after = (await lastOf(page, 'UpdateOptions')).options.sensitivity;
      assert.ok(Math.abs(after - before * 90 / 103) < 1e-9, `${after}`);
      assert.equal(await gameBox(page).inputValue(), '3');
    } finally {
      await page.close();
    }
  });

  test('in-game numbers, separate X/Y and the distance for a full turn', async () => {
    const page = await open(withGame({ ingameMultiplier: 10, ingameOffset: 1 }));
    try {
      await choose(page, 'settings.controls.sensitivity', 'Other');
      // 2.864789 in the config file, shown as the menu shows it: times 10 plus 1.
      assert.equal(await gameBox(page).inputValue(), '29.64789');
      await gameBox(page).fill('21');
      await gameBox(page).press('Tab');
      let options = (await lastOf(page, 'UpdateOptions')).options;
      // (21 - 1) / 10 = 2 in the config file.
      assert.ok(Math.abs(options.sensitivity - 2 * 0.022 / (0.001 * 180 / Math.PI)) < 1e-9);

      await rowOf(page, 'settings.controls.separate').locator('.switch').click();
      options = (await lastOf(page, 'UpdateOptions')).options;
      assert.equal(options.sensitivity_y, options.sensitivity);
      assert.equal(await rowOf(page, 'settings.controls.sensitivity').locator('.row-title').innerText(), 'Horizontal Sensitivity');
      await rowOf(page, 'settings.controls.separate').locator('.switch').click();
      assert.equal((await lastOf(page, 'UpdateOptions')).options.sensitivity_y, null);

      await page.evaluate(() => { window.stateSync = { sensitivity: 1, sensitivity_profile: 'Quorvex' }; });
      await rowOf(page, 'settings.controls.advanced').locator('.switch').click();
      const cm = rowOf(page, 'settings.controls.per360').locator('.per360-cm');
      assert.equal(await cm.isDisabled(), true, 'no DPI yet');
      await type(page, 'settings.controls.dpi', '800', '.dpi');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.mouse_dpi, 800);
      assert.equal(await cm.inputValue(), '19.949113');
      await cm.fill('39.898227');
      await cm.press('Tab');
      assert.ok(Math.abs((await lastOf(page, 'UpdateOptions')).options.sensitivity - 0.5) < 1e-6);
    } finally {
      await page.close();
    }
  });
});

describe('sensitivity conversion: distance and field of view', () => {
  const other = {
    id: 2, name: 'Other', slug: 'other', vfov: 70, hfov: 103, yawdeg: 0.022, yawrad: null, calculation: null,
    affectedByFov: null, fovType: 'h', sensOffset: null, ingameMultiplier: 10, ingameOffset: 1,
  };
  const product = { id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001 };

  // The distance gives the sensitivity for that distance whichever way the game's box shows its
  // number: the box then shows the menu's number for it while "In-game" is chosen.
  for (const ingame of ['In-game', 'Config file']) {
    test(`a distance for a full turn with the ${ingame} number shown`, async () => {
      const page = await open({ stateSync: { sensitivity: 1.1, fov: 103, fov_type: 'h', mouse_dpi: 800 },
        sensitivitySync: [product, other] });
      try {
        await choose(page, 'settings.controls.sensitivity', 'Other');
        const shownAs = rowOf(page, 'settings.controls.sensitivity').locator('.select').nth(1);
        await shownAs.locator('.select-button').click();
        await shownAs.locator('.select-option', { hasText: ingame }).first().dispatchEvent('mousedown');
        await rowOf(page, 'settings.controls.advanced').locator('.switch').click();
        const cm = rowOf(page, 'settings.controls.per360').locator('.per360-cm');
        await cm.fill('30');
        await cm.press('Tab');
        const options = (await lastOf(page, 'UpdateOptions')).options;
        // 30 cm at 800 counts per inch: 360 / (800 * 30 / 2.54) degrees per count, which is this
        // number in the other game's config file.
        const degrees = 360 / (800 * 30 / 2.54);
        const number = degrees / 0.022;
        assert.ok(Math.abs(options.sensitivity * 0.001 * 180 / Math.PI - degrees) < 1e-9, `${options.sensitivity}`);
        const shown = Number(await rowOf(page, 'settings.controls.sensitivity').locator('.game-sens').inputValue());
        const menu = ingame === 'In-game' ? number * 10 + 1 : number;
        assert.ok(Math.abs(shown - menu) < 1e-5, `${shown}: the game's box shows the number for the distance`);
        assert.equal(await cm.inputValue(), '30');
      } finally {
        await page.close();
      }
    });
  }

  test("the product's own entry marks a field of view other than its default", async () => {
    const icon = (page) => rowOf(page, 'settings.controls.fov').locator('.row-label .icon.info');
    const page = await open({ stateSync: { fov: 103, fov_type: 'h' }, sensitivitySync: [product] });
    try {
      assert.equal(await icon(page).count(), 0, '103 horizontal is the default');
      await page.evaluate(() => { window.stateSync = { fov: 90 }; });
      await icon(page).first().waitFor();
      await page.evaluate(() => { window.stateSync = { fov: 103, fov_type: 'v' }; });
      assert.equal(await icon(page).count(), 1, 'the default is horizontal');
    } finally {
      await page.close();
    }
  });
});

describe('key bindings', () => {
  const primary = (page, action) => rowOf(page, `settings.controls.actions.${action}`).locator('.binding').first();

  test('a key, a mouse button, Shift+R and clearing', async () => {
    const page = await open();
    try {
      await page.click('.subtab[data-subtab="bindings"]');
      await primary(page, 'forward').click();
      assert.equal(await primary(page, 'forward').innerText(), 'Choose a key');
      await page.keyboard.press('KeyQ');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.control.bindings.forward.key, 'KeyQ');
      assert.equal(await primary(page, 'forward').innerText(), 'q');

      await primary(page, 'jump').click();
      await page.mouse.down({ button: 'right' });
      await page.mouse.up({ button: 'right' });
      assert.equal((await lastOf(page, 'UpdateOptions')).options.control.bindings.jump.key, 'mouse2');
      assert.equal(await primary(page, 'jump').locator('.mouse-icon .lit').count(), 1);

      await primary(page, 'fire').click();
      await page.keyboard.press('Shift+R');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.control.bindings.fire.key, 'KeyR');

      await rowOf(page, 'settings.controls.actions.fire').locator('.binding-clear').first().click();
      assert.equal((await lastOf(page, 'UpdateOptions')).options.control.bindings.fire.key, null);
      assert.equal(await primary(page, 'fire').innerText(), '');
    } finally {
      await page.close();
    }
  });

  test('a plain r and Escape never reach a waiting button; Pause cannot be changed', async () => {
    const page = await open();
    try {
      await page.click('.subtab[data-subtab="bindings"]');
      await clearSent(page);
      await primary(page, 'forward').click();
      await page.keyboard.press('r');
      await page.keyboard.press('Escape');
      await settle(page);
      assert.deepEqual(await sent(page), [{ type: 'Restart' }, { type: 'ToggleSettings', settings: false }]);
      assert.equal(await primary(page, 'pause').isDisabled(), true);
      assert.equal(await rowOf(page, 'settings.controls.actions.pause').locator('.binding-clear').first().isHidden(), true);
    } finally {
      await page.close();
    }
  });
});

describe("a player's edits, read by the game", () => {
  const other = {
    id: 2, name: 'Other', slug: 'other', vfov: 70, hfov: 103, yawdeg: 0.022, yawrad: null, calculation: null,
    affectedByFov: null, fovType: 'h', sensOffset: null, ingameMultiplier: 10, ingameOffset: 1,
  };
  const product = { id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001 };
  const binding = (page, action, field) => rowOf(page, `settings.controls.actions.${action}`)
    .locator('.binding').nth(field === 'alt' ? 1 : 0);
  const bindings = (game) => game.control.bindings;

  // A key event as the view's browser engine reports it, which no real keyboard here can make.
  const engineKey = (page, code, key) => page.evaluate(([code, key]) => {
    for (const type of ['keydown', 'keyup']) {
      document.activeElement.dispatchEvent(new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true }));
    }
  }, [code, key]);
  // A press of the pointer as it reaches the page: a side button as the settings view hands it
  // over, or a press the browser engine names no button.
  const pointerPress = (page, button, buttons) => page.evaluate(([button, buttons]) => {
    const at = document.querySelector('.rows');
    at.dispatchEvent(new MouseEvent('mousedown', { button, buttons, bubbles: true, cancelable: true }));
    at.dispatchEvent(new MouseEvent('mouseup', { button, buttons: 0, bubbles: true, cancelable: true }));
  }, [button, buttons]);
  const waitingSays = (page, action, field) => binding(page, action, field).innerText();

  async function cm(page, value) {
    const box = rowOf(page, 'settings.controls.per360').locator('.per360-cm');
    await box.fill(String(value));
    await box.press('Tab');
  }
  async function shownAs(page, name) {
    const select = rowOf(page, 'settings.controls.sensitivity').locator('.select').nth(1);
    await select.locator('.select-button').click();
    await select.locator('.select-option', { hasText: name }).first().dispatchEvent('mousedown');
  }
  const gameBox = (page) => rowOf(page, 'settings.controls.sensitivity').locator('.game-sens');
  const dpiBox = (page) => rowOf(page, 'settings.controls.dpi').locator('.dpi');
  // 30 cm at 800 counts per inch in the product's units.
  const thirtyCm = 360 / (800 * 30 / 2.54) / (0.001 * 180 / Math.PI);

  // [what the player does, the sub-tab, the edit, what the game then keeps, what the page shows, the
  // harmless edit after it]. A refused key or button leaves the binding waiting: the edit after it
  // is the key the player then presses.
  const invert = { what: 'Invert Mouse', act: (p) => rowOf(p, 'settings.controls.invert').locator('.switch').click(),
    store: 'stateSync', flag: 'invert_mouse' };
  const vsync = { what: 'V-Sync', act: (p) => rowOf(p, 'settings.video.vsync').locator('.switch').click(),
    store: 'videoSync', flag: 'vsync' };
  const rows = [
    ['a fractional DPI', 'mouse', (p) => type(p, 'settings.controls.dpi', '1600.7', '.dpi'),
      (g) => assert.equal(g.mouse_dpi, 1601), async (p) => assert.equal(await dpiBox(p).inputValue(), '1601'), invert],
    ['a DPI past 32 bits', 'mouse', (p) => type(p, 'settings.controls.dpi', '10000000000', '.dpi'),
      (g) => assert.equal(g.mouse_dpi, 4294967295), async (p) => assert.equal(await dpiBox(p).inputValue(), '4294967295'), invert],
    ['a DPI below 0', 'mouse', (p) => type(p, 'settings.controls.dpi', '-3', '.dpi'),
      (g) => assert.equal(g.mouse_dpi, 0), null, invert],
    ['800 DPI and another game', 'mouse', async (p) => {
      await type(p, 'settings.controls.dpi', '800', '.dpi');
      await choose(p, 'settings.controls.sensitivity', 'Other');
    }, (g) => assert.equal(g.mouse_dpi, 800), null, invert],
    ['30 cm typed with In-game', 'mouse', async (p) => {
      await shownAs(p, 'In-game');
      await cm(p, 30);
    }, (g) => assert.ok(Math.abs(g.sensitivity - thirtyCm) < 1e-5, `${g.sensitivity}`),
    async (p) => assert.equal(Number(await gameBox(p).inputValue()).toFixed(4), (thirtyCm * 0.0572957795 / 0.022 * 10 + 1).toFixed(4)),
    invert],
    // From another distance: 30 cm again would change nothing, the sensitivity being the same.
    ['45 cm and then 30 cm typed with Config file', 'mouse', async (p) => {
      await shownAs(p, 'Config file');
      await cm(p, 45);
      await cm(p, 30);
    }, (g) => assert.ok(Math.abs(g.sensitivity - thirtyCm) < 1e-5, `${g.sensitivity}`), null, invert],
    ["a number in the other game's box past what the game keeps", 'mouse', async (p) => {
      await gameBox(p).fill('1e300');
      await gameBox(p).press('Tab');
    }, null, async (p) => assert.equal(Number(await gameBox(p).inputValue()).toFixed(4),
      (thirtyCm * 0.0572957795 / 0.022).toFixed(4)), invert],

    ['"X" on Strafe Left', 'bindings', (p) => rowOf(p, 'settings.controls.actions.left').locator('.binding-clear').first().click(),
      (g) => assert.equal(bindings(g).left.key, null), async (p) => assert.equal(await binding(p, 'left', 'key').innerText(), ''),
      { what: 'a new second binding on it', act: async (p) => {
        await binding(p, 'left', 'alt').click();
        await p.keyboard.press('KeyQ');
      }, game: (g) => assert.equal(bindings(g).left.alt, 'KeyQ') }],
    ['Super, as the view reports it', 'bindings', async (p) => {
      await binding(p, 'forward', 'key').click();
      await engineKey(p, 'OSLeft', 'Super');
    }, (g) => assert.equal(bindings(g).forward.key, 'SuperLeft'), null, 'jump'],
    ['Super, as a browser of today reports it', 'bindings', async (p) => {
      await binding(p, 'backward', 'alt').click();
      await p.keyboard.press('Meta');
    }, (g) => assert.equal(bindings(g).backward.alt, 'SuperLeft'), null, 'jump'],
    ['AltGr, which the view names no key', 'bindings', async (p) => {
      await binding(p, 'right', 'key').click();
      await engineKey(p, 'Unidentified', 'AltGraph');
    }, null, async (p) => assert.equal(await waitingSays(p, 'right', 'key'), 'That one cannot be used: choose another'),
    { what: 'the next key pressed', act: (p) => p.keyboard.press('KeyL'), game: (g) => assert.equal(bindings(g).right.key, 'KeyL') }],
    ['F13, named no key', 'bindings', async (p) => {
      await binding(p, 'fire', 'alt').click();
      await engineKey(p, 'Unidentified', 'F13');
    }, null, async (p) => assert.equal(await waitingSays(p, 'fire', 'alt'), 'That one cannot be used: choose another'),
    // A keyboard's own F13 key, which the view's engine names.
    { what: 'F13 with its name', act: (p) => engineKey(p, 'F13', 'F13'), game: (g) => assert.equal(bindings(g).fire.alt, 'F13') }],
    ['the back button', 'bindings', async (p) => {
      await binding(p, 'ads', 'alt').click();
      await pointerPress(p, 3, 8);
    }, (g) => assert.equal(bindings(g).ads.alt, 'mouse3'), async (p) => assert.equal(await binding(p, 'ads', 'alt').innerText(), 'mouse3'),
    'jump'],
    ['the forward button', 'bindings', async (p) => {
      await binding(p, 'restart', 'alt').click();
      await pointerPress(p, 4, 16);
    }, (g) => assert.equal(bindings(g).restart.alt, 'mouse4'), null, 'jump'],
    ['a button the browser engine names none', 'bindings', async (p) => {
      await binding(p, 'ads_switch', 'alt').click();
      await pointerPress(p, 0, 0);
    }, null, async (p) => assert.equal(await waitingSays(p, 'ads_switch', 'alt'), 'That one cannot be used: choose another'),
    { what: 'then the main button', act: async (p) => {
      await p.mouse.move(5, 5);
      await p.mouse.down();
      await p.mouse.up();
    }, game: (g) => assert.equal(bindings(g).ads_switch.alt, 'mouse0') }],
  ];

  // Plays `rows` on `page` in order, each seeing what the one before left; every message is read
  // by the game's reader.
  async function play(page, rows) {
    let jumpKeys = ['KeyJ', 'KeyK'];
    let at = 'mouse';
    for (const [what, where, act, game, shown, after] of rows) {
      if (where !== at) {
        at = where;
        if (where === 'video') await tab(page, 'video');
        else await page.click(`.subtab[data-subtab="${where}"]`);
      }
      const from = (await textsSent(page)).length;
      await act(page);
      await settle(page);
      if (game) {
        const read = readAsGame((await textsSent(page)).slice(from));
        assert.ok(read.length > 0, `${what}: nothing was sent`);
        for (const r of read) assert.equal(r.error, undefined, `${what}: the game refused ${r.error}`);
        game(read[read.length - 1].options);
      } else {
        assert.deepEqual((await textsSent(page)).slice(from), [], `${what}: nothing is sent`);
      }
      if (shown) await shown(page);

      // The harmless edit after it arrives and reads.
      let next = after;
      if (after === invert || after === vsync) {
        const before = await page.evaluate(([store, flag]) => window[store][flag], [after.store, after.flag]);
        next = { ...after, game: (g) => assert.equal(g[after.flag], !before) };
      } else if (after === 'jump') {
        const key = jumpKeys[0];
        jumpKeys = [jumpKeys[1], key];
        next = { what: 'a key for Jump', act: async (p) => {
          await binding(p, 'jump', 'alt').click();
          await p.keyboard.press(key);
        }, game: (g) => assert.equal(bindings(g).jump.alt, key) };
      }
      const mark = (await textsSent(page)).length;
      await next.act(page);
      await settle(page);
      const read = readAsGame((await textsSent(page)).slice(mark));
      assert.ok(read.length > 0, `${what}, then ${next.what}: nothing was sent`);
      for (const r of read) assert.equal(r.error, undefined, `${what}, then ${next.what}: the game refused ${r.error}`);
      next.game(read[read.length - 1].options);
    }

    // Everything the page sent reads, and the game ends up with what the page shows.
    const all = readAsGame(await textsSent(page));
    assert.deepEqual(all.filter((r) => r.error !== undefined), []);
    const user = all.filter((r) => r.options && 'control' in r.options).pop();
    if (user) {
      const shownNow = await page.evaluate(() => window.stateSync);
      assert.deepEqual(user.options.control.bindings, shownNow.control.bindings);
      for (const key of ['mouse_dpi', 'invert_mouse', 'fov']) assert.equal(user.options[key], shownNow[key], key);
      assert.ok(Math.abs(user.options.sensitivity - shownNow.sensitivity) <= Math.abs(shownNow.sensitivity) * 1e-7);
    }
    const video = all.filter((r) => r.options && 'window_mode' in r.options).pop();
    if (video) assert.deepEqual(video.options.window_mode, await page.evaluate(() => window.videoSync.window_mode));
  }

  test('each edit and the one after it reach the game and read', async () => {
    const page = await open({
      stateSync: { sensitivity: 1.1, fov: 103, fov_type: 'h', mouse_dpi: null },
      sensitivitySync: [product, other],
    });
    try {
      await rowOf(page, 'settings.controls.advanced').locator('.switch').click();
      await play(page, rows);
    } finally {
      await page.close();
    }
  });

  // A game of the "unreal" family whose turn follows the field of view, with an in-game number.
  const turning = {
    id: 5, name: 'Turning Game', slug: 'turning', vfov: 70.5328, hfov: 103, yawdeg: 0.07, yawrad: null,
    calculation: 'unreal', affectedByFov: 70.5328, fovType: 'v', sensOffset: null, ingameMultiplier: 10, ingameOffset: 0,
  };
  // 30 cm at 900 counts per inch, in the product's units: the product's turn does not follow the
  // field of view, so this is the sensitivity at any.
  const thirtyCmAt900 = 360 / (900 * 30 / 2.54) / (0.001 * 180 / Math.PI);
  // The game's start value, as a new player's config.json has it.
  const newPlayer = { sensitivity: 1, sensitivity_y: null, fov: 103, fov_type: 'h', mouse_dpi: null, sensitivity_profile: 'quorvex' };
  const cmBox = (page) => rowOf(page, 'settings.controls.per360').locator('.per360-cm');

  for (const shownWith of ['In-game', 'Config file']) {
    test(`on a fresh page, the first distance typed for a game whose turn follows the field of view (${shownWith})`, async () => {
      const page = await open({ stateSync: newPlayer, sensitivitySync: [product, turning] });
      try {
        await play(page, [
          [`the game, Show Advanced, 900 DPI, ${shownWith}`, 'mouse', async (p) => {
            await choose(p, 'settings.controls.sensitivity', 'Turning Game');
            await rowOf(p, 'settings.controls.advanced').locator('.switch').click();
            await type(p, 'settings.controls.dpi', '900', '.dpi');
            await shownAs(p, shownWith);
          }, (g) => assert.equal(g.mouse_dpi, 900), null, invert],
          ['30 cm typed', 'mouse', (p) => cm(p, 30),
            (g) => assert.ok(Math.abs(g.sensitivity - thirtyCmAt900) < 1e-6, `${g.sensitivity}, not ${thirtyCmAt900}`),
            async (p) => assert.equal(await cmBox(p).inputValue(), '30'), invert],
          // Text that is not a number, which a number box reads as empty: the saved DPI stays. (This
          // browser lets no letters into a number box; the view's engine does, with the same result.)
          ['"1e+" typed in the DPI box', 'mouse', async (p) => {
            await dpiBox(p).click();
            await p.keyboard.press('Control+A');
            await p.keyboard.type('1e+');
            await p.keyboard.press('Enter');
            await p.keyboard.press('Tab');
          }, null, async (p) => {
            assert.equal(await dpiBox(p).inputValue(), '900');
            assert.equal(await cmBox(p).inputValue(), '30');
          }, invert],
          ['the DPI box emptied', 'mouse', (p) => type(p, 'settings.controls.dpi', '', '.dpi'),
            (g) => assert.equal(g.mouse_dpi, null), async (p) => assert.equal(await cmBox(p).isDisabled(), true), invert],
        ]);
      } finally {
        await page.close();
      }
    });
  }

  test('the chosen window mode picked again keeps its resolution, and so does a change back to it', async () => {
    const monitors = { default_monitor: 0, available: [{ name: 'MAIN',
      sizes: [{ width: 1920, height: 1080, refresh_rate: 60000 }, { width: 1280, height: 720, refresh_rate: 60000 }],
      default_size: { width: 1920, height: 1080, refresh_rate: 60000 } }] };
    const page = await open({ monitorSync: monitors });
    const resolution = (p) => rowOf(p, 'settings.video.resolution').locator('.select-button').innerText();
    const fullscreen720 = (g) => assert.deepEqual(g.window_mode, { type: 'Fullscreen', value: [1280, 720] });
    try {
      await play(page, [
        ['Fullscreen at 1280 × 720', 'video', async (p) => {
          await choose(p, 'settings.video.window_mode', 'Fullscreen');
          await choose(p, 'settings.video.resolution', '1280');
        }, fullscreen720, null, vsync],
        ['Fullscreen picked again', 'video', (p) => choose(p, 'settings.video.window_mode', 'Fullscreen'), null,
          async (p) => assert.equal(await resolution(p), '1280 × 720 (16:9)'), vsync],
        ['1280 × 720 picked again', 'video', (p) => choose(p, 'settings.video.resolution', '1280'), null, null, vsync],
        ['Borderless Window, then Fullscreen', 'video', async (p) => {
          await choose(p, 'settings.video.window_mode', 'Borderless Window');
          await choose(p, 'settings.video.window_mode', 'Fullscreen');
        }, fullscreen720, async (p) => assert.equal(await resolution(p), '1280 × 720 (16:9)'), vsync],
      ]);
    } finally {
      await page.close();
    }
  });

  // A sensitivity near what the game keeps, in a game whose turn follows the field of view: a
  // wider field of view would take it past, which the game would refuse with the whole record.
  test('a field of view that would take the sensitivity out of range is kept out, and the edit right after arrives', async () => {
    const wide = { ...other, name: 'Wide', slug: 'wide', ingameMultiplier: null, ingameOffset: null, affectedByFov: 103 };
    const page = await open({ stateSync: { sensitivity: 3e38, fov: 40, fov_type: 'h', sensitivity_profile: 'Wide' },
      sensitivitySync: [product, wide] });
    const refusedSays = async (p) => {
      assert.equal(await rowOf(p, 'settings.controls.fov').locator('.number').inputValue(), '40');
      assert.equal(await p.locator('.fov-refused').innerText(),
        'This FOV was not taken: with it your sensitivity would be out of the range the game can keep.');
    };
    const invertAtOnce = async (p) => rowOf(p, 'settings.controls.invert').locator('.switch').click();
    const keptWithInvert = (g) => {
      assert.equal(g.fov, 40);
      assert.equal(g.invert_mouse, true);
      assert.ok(Math.abs(g.sensitivity - 3e38) < 1e32, `${g.sensitivity}`);
    };
    try {
      await play(page, [
        ['FOV 103 typed, Invert Mouse at once', 'mouse', async (p) => {
          await rowOf(p, 'settings.controls.fov').locator('.number').fill('103');
          await rowOf(p, 'settings.controls.fov').locator('.number').press('Enter');
          await invertAtOnce(p);
        }, keptWithInvert, refusedSays, invert],
        ['the FOV slider to 140', 'mouse', (p) => rowOf(p, 'settings.controls.fov').locator('.slider').evaluate((range) => {
          range.value = '140';
          range.dispatchEvent(new Event('input', { bubbles: true }));
        }), null, refusedSays, invert],
        ["Match, to the game's 103", 'mouse', async (p) => {
          await rowOf(p, 'settings.controls.fov').hover();
          await p.click('.sidebar .match');
        }, null, refusedSays, invert],
        ['FOV 39.5 typed, which is 40', 'mouse', (p) => type(p, 'settings.controls.fov', '39.5'), null,
          async (p) => assert.equal(await p.locator('.fov-refused').isHidden(), true, 'said until a field of view is taken'), invert],
      ]);
    } finally {
      await page.close();
    }
  });

  // The game refused a message and hands the page back what it keeps, as it does after each
  // refusal: an edit made after the refused message stays, on the page and at the game.
  test('a refused message taken back keeps the edit made after it', async () => {
    const page = await open();
    try {
      const kept = readAsGame([JSON.stringify({ type: 'UpdateOptions', options: await page.evaluate(() => window.stateSync) })])[0].options;
      const video = await page.evaluate(() => window.videoSync);
      await page.evaluate(() => { window.stateSync = { mouse_dpi: 1600.7 }; });
      await rowOf(page, 'settings.controls.invert').locator('.switch').click();
      await settle(page);
      const refused = await textsSent(page);
      assert.deepEqual(readAsGame(refused).map((r) => r.error !== undefined), [true, true], 'both carry 1600.7');
      // One restore for each refusal, the second for a message sent before the page had the first.
      for (const text of refused) await page.evaluate(([t, k, v]) => window.restoreKept(t, k, v), [text, kept, video]);
      await settle(page);
      const after = readAsGame((await textsSent(page)).slice(refused.length));
      assert.ok(after.length > 0, 'sent again');
      for (const r of after) assert.equal(r.error, undefined, r.error);
      assert.equal(after[after.length - 1].options.invert_mouse, true);
      assert.equal(after[after.length - 1].options.mouse_dpi, null);
      assert.deepEqual(await page.evaluate(() => [window.stateSync.invert_mouse, window.stateSync.mouse_dpi]), [true, null]);
    } finally {
      await page.close();
    }
  });

  test("the page's key names are the game's", async () => {
    const page = await open();
    try {
      const [names, state] = await page.evaluate(() => [[...Keys.names], window.stateSync]);
      const withKey = (key) => JSON.stringify({ type: 'UpdateOptions',
        options: { ...state, control: { ...state.control, bindings: { ...state.control.bindings, forward: { key, alt: null, pad: null } } } } });
      const read = readAsGame(names.map(withKey));
      read.forEach((r, i) => {
        assert.equal(r.error, undefined, `${names[i]}: ${r.error}`);
        assert.equal(r.options.control.bindings.forward.key, names[i]);
      });
      // And what the browser engines call some of them is not.
      for (const r of readAsGame(['OSLeft', 'MetaLeft', 'Unidentified', ''].map(withKey))) assert.notEqual(r.error, undefined);
      assert.deepEqual(await page.evaluate(() => ['OSLeft', 'OSRight', 'MetaLeft', 'MetaRight', 'KeyW', 'Unidentified', 'F36']
        .map((code) => Keys.bindable(code))), ['SuperLeft', 'SuperRight', 'SuperLeft', 'SuperRight', 'KeyW', null, null]);
    } finally {
      await page.close();
    }
  });
});

describe('typing, closing and reopening', () => {
  test('the search box keeps what is typed', async () => {
    const games = [
      { id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001 },
      ...['Apex Runner', 'Arena Prime', 'Counter Point', 'Valor Arena'].map((name, i) => ({
        id: i + 2, name, slug: 'g' + i, vfov: 70, hfov: 103, yawdeg: 0.022, yawrad: null })),
    ];
    const page = await open({ sensitivitySync: games });
    try {
      const row = rowOf(page, 'settings.controls.sensitivity');
      await row.locator('.select-button').first().click();
      await page.keyboard.type('arena');
      assert.equal(await row.locator('.select-search').inputValue(), 'arena');
      assert.deepEqual(await row.locator('.select-option').allInnerTexts(), ['Arena Prime', 'Valor Arena']);
      await page.keyboard.type(' p');
      assert.deepEqual(await row.locator('.select-option').allInnerTexts(), ['Arena Prime']);
      await page.keyboard.press('Enter');
      assert.equal((await lastOf(page, 'UpdateOptions')).options.sensitivity_profile, 'Arena Prime');
    } finally {
      await page.close();
    }
  });

  // Escape closes the page at once: what is typed in a box without Enter is sent before the page
  // asks to close, also while the last change's send waits out its 100 ms.
  for (const [what, before] of [['alone', null], ['right after another change', (p) => type(p, 'settings.audio.music', '8')]]) {
    test(`a number typed and Escape: ${what}`, async () => {
      const page = await open();
      try {
        await tab(page, 'audio');
        await settle(page);
        await clearSent(page);
        if (before) await before(page);
        await rowOf(page, 'settings.audio.volume').locator('.number').fill('9');
        await page.keyboard.press('Escape');
        const messages = await sent(page);
        assert.deepEqual(messages[messages.length - 1], { type: 'ToggleSettings', settings: false });
        const options = messages.filter((m) => m.type === 'UpdateOptions');
        assert.equal(options[options.length - 1].options.audio.volume, 9, 'sent before the page closed');
        await settle(page);
        assert.equal((await sent(page)).length, messages.length, 'nothing is left to send after');
      } finally {
        await page.close();
      }
    });
  }

  test('a preset the game keeps with full alpha shows as that preset', async () => {
    const kept = (target, wall, line, thickness) => ({ stateSync: { visual: { theme: {
      target_color: target, wall_color: wall, line_color: line, line_thickness: thickness } } } });
    for (const [host, shown] of [
      [kept('#54100AFF', '#AF5707FF', '#819E0FFF', 15), 'Autumn'],
      [kept('#54100aff', '#af5707', '#819E0F', 15), 'Autumn'],
      [kept('#00A7FFFF', '#020217FF', '#182366FF', 5), 'Default'],
      [kept('#54100A80', '#AF5707FF', '#819E0FFF', 15), 'Custom'],
      [kept('#54100AFF', '#AF5707FF', '#819E0FFF', 10), 'Custom'],
    ]) {
      const page = await open(host);
      try {
        await tab(page, 'visuals');
        assert.equal(await rowOf(page, 'settings.theme.preset').locator('.select-button').innerText(), shown,
          JSON.stringify(host));
      } finally {
        await page.close();
      }
    }
  });
});

describe('the look of the controls', () => {
  test('the icons are drawn by the page and every text is in the letters of its fonts', async () => {
    const page = await open({
      stateSync: { fov: 90, control: { bindings: { forward: { pad: 'button12' } } } },
      gameSync: { min_fov: 90, max_fov: 90, fov_type: 'h' },
      sensitivitySync: [{ id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001 },
        { id: 2, name: 'Other', slug: 'other', vfov: 70, hfov: 103, yawdeg: 0.0066, affectedByFov: 103, fovType: 'h' }],
    });
    try {
      await choose(page, 'settings.controls.sensitivity', 'Other');
      await rowOf(page, 'settings.controls.fov').hover();
      const icons = await page.$$eval('.icon', (all) => all.map((i) => [i.dataset.icon, !!i.querySelector('svg'), i.textContent]));
      assert.ok(icons.some(([name]) => name === 'lock') && icons.some(([name]) => name === 'info'), JSON.stringify(icons));
      for (const [name, drawn, text] of icons) assert.ok(drawn && text === '', `${name}: ${text}`);
      // Letters, digits, their signs and punctuation: what the page's fonts hold.
      const odd = (text) => [...text].filter((c) => c.codePointAt(0) > 0x24f && !(c.codePointAt(0) >= 0x2000 && c.codePointAt(0) <= 0x206f));
      const seen = [];
      for (const name of ['controls', 'video', 'hud', 'visuals', 'audio']) {
        await tab(page, name);
        seen.push(...odd(await page.evaluate(() => document.body.innerText)));
      }
      await tab(page, 'controls');
      for (const sub of ['bindings', 'controller']) {
        await page.click(`.subtab[data-subtab="${sub}"]`);
        seen.push(...odd(await page.evaluate(() => document.body.innerText)));
      }
      assert.deepEqual(seen, []);
      // The page redraws its bindings within the event.
      const arrows = await page.evaluate(() => {
        window.dispatchEvent(new Event('gamepadconnected'));
        return [...document.querySelectorAll('.key.arrow')]
          .map((k) => [k.dataset.code, !!k.querySelector('svg'), k.textContent]);
      });
      assert.deepEqual(arrows.filter(([code]) => code === 'button12'), [['button12', true, '']]);
      assert.equal(await rowOf(page, 'settings.controls.actions.forward').locator('.row-title').innerText(), 'Forward',
        "the pad's rows are named as the keys' are");
    } finally {
      await page.close();
    }
  });

  test('the distance boxes show their whole placeholder, and a tab longer than the page shows that it scrolls', async () => {
    const page = await open({ stateSync: { mouse_dpi: null } });
    try {
      await rowOf(page, 'settings.controls.advanced').locator('.switch').click();
      await page.evaluate(() => document.fonts.ready);
      // The placeholder's width in the box's own font against the room inside the box.
      const cut = await page.$$eval('.per360 input', (all) => all.map((box) => {
        const style = getComputedStyle(box);
        const context = document.createElement('canvas').getContext('2d');
        context.font = style.fontWeight + ' ' + style.fontSize + ' ' + style.fontFamily;
        const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return [box.placeholder, context.measureText(box.placeholder).width, room];
      }).filter(([, text, room]) => text > room));
      assert.equal((await page.$$('.per360 input')).length, 2);
      assert.deepEqual(cut, []);

      // Lower than the tab, whichever fonts this machine draws it in.
      await page.setViewportSize({ width: 1280, height: 480 });
      await tab(page, 'video');
      const rows = page.locator('.rows');
      assert.equal(await rows.evaluate((r) => r.scrollHeight > r.clientHeight), true, 'the Video tab is longer than the page');
      assert.equal(await rows.evaluate((r) => r.classList.contains('more-below')), true, 'it fades out at its foot');
      await rows.evaluate((r) => r.scrollTo(0, r.scrollHeight));
      await page.waitForFunction(() => !document.querySelector('.rows').classList.contains('more-below'));
      assert.equal(await page.isVisible('.restore'), true);
    } finally {
      await page.close();
    }
  });

  test('an empty binding is as tall as a full one, and long numbers fit their boxes', async () => {
    const page = await open({ stateSync: { mouse_dpi: 4294967295, control: { bindings: { left: { key: null } } } },
      sensitivitySync: [{ id: 1, name: 'Quorvex', slug: 'quorvex', vfov: 70.5328, hfov: 103, yawdeg: null, yawrad: 0.001 },
        { id: 2, name: 'Other', slug: 'other', vfov: 70, hfov: 103, yawdeg: 0.0000022 }] });
    try {
      await choose(page, 'settings.controls.sensitivity', 'Other');
      await rowOf(page, 'settings.controls.advanced').locator('.switch').click();
      const overflowing = await page.$$eval('input.number', (all) => all.filter((b) => !b.closest('[hidden]') && b.offsetParent)
        .map((b) => [b.className, b.value, b.scrollWidth, b.clientWidth]).filter(([, , scroll, client]) => scroll > client));
      assert.deepEqual(overflowing, []);
      assert.ok((await page.$eval('.game-sens', (b) => b.value)).length > 10, 'a long number is there to fit');

      await page.click('.subtab[data-subtab="bindings"]');
      const heights = await page.$$eval('.binding', (all) => all.map((b) => [b.textContent, b.getBoundingClientRect().height]));
      const empty = heights.filter(([text]) => text === '').map(([, h]) => h);
      const full = heights.filter(([text]) => text !== '').map(([, h]) => h);
      assert.ok(empty.length > 0 && full.length > 0);
      for (const h of empty) assert.ok(Math.abs(h - Math.max(...full)) < 0.5, `${h} against ${Math.max(...full)}`);
    } finally {
      await page.close();
    }
  });
});
