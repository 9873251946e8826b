// The strip board in headless Chromium, against the simulated client playing board_scenario.json:
// the strips appear, a flight plan update changes its strip, assume shows assumed from the file,
// a refused action shows its failure, the withdrawn file shows as withdrawn; a page that the board
// refused reconnects; files that a hostile or careless program wrote (long texts, null entries,
// bidirectional overrides, names of built-in members) are shown in their boxes at every width.
// node board.test.js --sim PATH --chromium PATH --playwright DIR --artifacts DIR
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const { chromium } = require(args.playwright);

const results = [];
async function step(name, body) {
  try {
    await body();
    results.push([name, true]);
    console.log(`ok: ${name}`);
  } catch (error) {
    results.push([name, false]);
    console.log(`FAILED: ${name}\n  ${String(error && error.stack || error).split('\n').join('\n  ')}`);
    throw error;
  }
}

function start(command, commandArgs, log) {
  const child = spawn(command, commandArgs, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  for (const stream of [child.stdout, child.stderr]) {
    stream.on('data', (chunk) => {
      child.output += chunk;
      fs.appendFileSync(log, chunk);
    });
  }
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

async function until(what, test, seconds = 15) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Files as a hostile or careless program may write them, on a board of their own.
async function hostileFiles(browser, work) {
  const dir = path.join(work, 'hostile');
  fs.mkdirSync(dir);
  const route = Array.from({ length: 60 }, (_, i) => `WPT${String(i).padStart(2, '0')}`).join(' ');
  const plan = (callsign, more) => Object.assign({
    aircraftType: 'A320', arrival: 'LEBL', assumed: false, callsign, clearedFlag: false, departure: 'LEMD',
    eobt: 930, flightRoute: route, groundState: 'PUSH', pistaSalida: '36L', sid: 'PINAR1A', sqk: '4721',
    stand: 'T4S12', turbType: 'M',
  }, more);
  const spoof = '\u202eDNG_DMEL';
  fs.writeFileSync(path.join(dir, 'controller_rvln.json'), JSON.stringify({ callsign: 'LEMD_TWR', id: 'TWR' }));
  fs.writeFileSync(path.join(dir, 'controllers_list.json'), JSON.stringify([
    null, 7, 'LEBL_TWR', [], { frequency: 1 },
    { callsign: 'LEMD_TWR', frequency: 118.155, isMe: true },
    { callsign: spoof, frequency: 121.7, isMe: false },
    { callsign: 'constructor', frequency: 119.1 },
    { callsign: `LECM_${'C'.repeat(150)}_CTR`, frequency: 132.2 },
  ]));
  fs.writeFileSync(path.join(dir, 'flight_plans_rvln.json'), JSON.stringify([
    null, 'IBE1', { callsign: 5 },
    plan('IBE3101', {}),
    plan('constructor', { eobt: 931 }),
    plan('__proto__', { eobt: 932, groundState: 'G'.repeat(80), stand: 'S'.repeat(90), sid: '\u202eA1NIRAP' }),
    plan('hasOwnProperty', { eobt: 933, departure: 'LEPA', arrival: 'LEMD' }),
    plan(`AEA${'9'.repeat(100)}`, { departure: 'LEPA', arrival: 'LEMD', aircraftType: 'B'.repeat(60) }),
  ]));
  const board = start(args.sim, ['board', '--exchange-dir', dir, '--port', '0'], path.join(args.artifacts, 'hostile-board.log'));
  try {
    const url = await until('the second board\'s address', () => {
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(board.output);
      return m && m[0];
    });
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(url);
    await page.locator('body[data-flight-plans="live"] [data-callsign="IBE3101"]').waitFor();

    await step('entries that are not records are left out, and the rest is shown', async () => {
      const controllers = await page.locator('[data-controller]').count();
      if (controllers !== 4) throw new Error(`${controllers} controllers shown, not 4`);
      const strips = await page.locator('[data-callsign]').count();
      if (strips !== 5) throw new Error(`${strips} strips shown, not 5`);
      if (errors.length) throw new Error(errors.join('\n'));
    });

    await step('callsigns named like built-in members are strips like any other', async () => {
      for (const callsign of ['constructor', '__proto__', 'hasOwnProperty']) {
        const strip = page.locator(`[data-callsign="${callsign}"]`);
        const type = await strip.locator('[data-field="type"]').textContent();
        if (type !== 'A320/M') throw new Error(`${callsign}: type "${type}"`);
        const petition = await strip.locator('[data-field="petition"]').textContent();
        if (petition !== '') throw new Error(`${callsign}: petition "${petition}"`);
      }
      const text = await page.locator('body').innerText();
      if (text.includes('undefined')) throw new Error('"undefined" on the page');
    });

    await step('a bidirectional override is shown, and reorders nothing beside it', async () => {
      const entry = page.locator(`[data-controller="${spoof}"]`);
      const name = await entry.locator('.name').textContent();
      if (name.includes('\u202e') || !name.includes('U+202E')) throw new Error(`shown as "${name}"`);
      if ((await entry.locator('.freq').textContent()) !== '121.700') throw new Error('frequency');
      const isolated = await page.evaluate(() => [...document.querySelectorAll('.cut, .freq')]
        .every((e) => getComputedStyle(e).unicodeBidi === 'isolate'));
      if (!isolated) throw new Error('a text from the files is not isolated');
      const sid = await page.locator('[data-callsign="__proto__"] [data-field="sid"]').textContent();
      if (sid.includes('\u202e')) throw new Error(`sid shown as "${sid}"`);
    });

    for (const width of [1400, 320]) {
      await step(`at ${width} px every field is cut to its box, and the whole text is on hover`, async () => {
        await page.setViewportSize({ width, height: 900 });
        const out = await page.evaluate((w) => {
          const found = [];
          if (document.documentElement.scrollWidth > w) found.push(`page ${document.documentElement.scrollWidth}`);
          for (const e of document.querySelectorAll('[data-callsign], [data-callsign] *, [data-bay], [data-controller] *, [data-role]')) {
            const r = e.getBoundingClientRect();
            if (r.width > 0 && (r.left < 0 || r.right > w + 0.5)) found.push(`${e.className || e.tagName} ${r.left}-${r.right}`);
          }
          const routeBox = document.querySelector('[data-callsign="IBE3101"] [data-field="route"]');
          if (!(routeBox.scrollWidth > routeBox.clientWidth)) found.push('the route is not cut');
          if (routeBox.title !== routeBox.textContent) found.push('the route has no whole text on hover');
          return found;
        }, width);
        if (out.length) throw new Error(out.slice(0, 8).join('; '));
        await page.screenshot({ path: path.join(args.artifacts, `hostile-${width}.png`), fullPage: true });
      });
    }
    await page.close();
  } finally {
    board.kill('SIGINT');
    await board.ended;
  }
}

async function main() {
  fs.mkdirSync(args.artifacts, { recursive: true });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ravelin-board-'));
  const exchange = path.join(work, 'exchange');
  fs.mkdirSync(exchange);
  const scenario = path.join(__dirname, 'board_scenario.json');
  const children = [];
  let browser;
  try {
    const board = start(args.sim, ['board', '--exchange-dir', exchange, '--port', '0'],
      path.join(args.artifacts, 'board.log'));
    children.push(board);
    const url = await until('the board\'s address', () => {
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(board.output);
      return m && m[0];
    });

    browser = await chromium.launch({ executablePath: args.chromium });
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    await page.goto(url);
    const strip = (callsign) => page.locator(`[data-callsign="${callsign}"]`);

    await step('the board waits for files that are not there yet', async () => {
      await page.locator('body[data-flight-plans="waiting"][data-link="live"]').waitFor();
    });

    const sim = start(args.sim, ['run', '--scenario', scenario, '--exchange-dir', exchange, '--duration', '120'],
      path.join(args.artifacts, 'sim.log'));
    children.push(sim);

    await step('the strips appear, departures and arrivals in their bays', async () => {
      await page.locator('[data-bay="departures"] [data-callsign="IBE3101"]').waitFor();
      await page.locator('[data-bay="departures"] [data-callsign="VLG2201"]').waitFor();
      await page.locator('[data-bay="arrivals"] [data-callsign="AEA5005"]').waitFor();
      const ibe = strip('IBE3101');
      for (const [field, text] of [['type', 'A320/M'], ['departure', 'LEMD'], ['arrival', 'LEBL'],
        ['stand', 'T4S12'], ['runway', '36L'], ['sid', 'PINAR1A'], ['squawk', '4721'], ['eobt', '0930'],
        ['assumed', 'not assumed']]) {
        const shown = (await ibe.locator(`[data-field="${field}"]`).textContent()).trim();
        if (shown !== text) throw new Error(`${field}: "${shown}", not "${text}"`);
      }
      const me = page.locator('[data-controller="LEMD_TWR"][data-me="true"]');
      await me.waitFor();
      if ((await page.locator('[data-role="position"]').textContent()) !== 'LEMD_TWR (TWR)') {
        throw new Error('the own position is not shown');
      }
    });

    await step('a flight plan update changes its strip', async () => {
      const squawk = strip('VLG2201').locator('[data-field="squawk"]');
      await page.waitForFunction((el) => el.textContent === '5201', await squawk.elementHandle(),
        { timeout: 20000 });
    });

    await step('clicking assume shows the petition, then assumed from the file', async () => {
      const ibe = strip('IBE3101');
      await ibe.locator('[data-action="assume"]').click();
      await page.locator('[data-callsign="IBE3101"][data-assumed="true"]').waitFor({ timeout: 10000 });
      await ibe.locator('[data-field="petition"][data-petition-state="success"]').waitFor({ timeout: 10000 });
      const word = (await ibe.locator('[data-field="assumed"]').textContent()).trim();
      if (word !== 'assumed') throw new Error(`the strip says "${word}"`);
    });

    await step('a refused action shows its failure, and the strip stays as the file has it', async () => {
      const aea = strip('AEA5005');
      await aea.locator('[data-action="assume"]').click();
      await aea.locator('[data-field="petition"][data-petition-state="failure"]').waitFor({ timeout: 10000 });
      if ((await aea.getAttribute('data-assumed')) !== 'false') throw new Error('shown as assumed');
    });

    await step('a hand-off goes to the controller chosen in the strip', async () => {
      const ibe = strip('IBE3101');
      await ibe.locator('select[data-param="controller"]').selectOption('LEMD_APP');
      await ibe.locator('[data-action="handoff"]').click();
      await ibe.locator('[data-field="petition"][data-petition-state="success"]')
        .filter({ hasText: 'hand off' }).waitFor({ timeout: 10000 });
    });

    await page.screenshot({ path: path.join(args.artifacts, 'board.png') });

    await step('on a narrow screen the strips fit its width', async () => {
      await page.setViewportSize({ width: 390, height: 800 });
      const widths = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        strips: Math.max(...[...document.querySelectorAll('[data-callsign]')]
          .map((s) => s.getBoundingClientRect().right)),
      }));
      if (widths.page > 390 || widths.strips > 390) throw new Error(`wider: ${JSON.stringify(widths)}`);
      await page.screenshot({ path: path.join(args.artifacts, 'board-narrow.png') });
      await page.setViewportSize({ width: 1280, height: 800 });
    });

    await step('the withdrawn file shows as withdrawn', async () => {
      sim.kill('SIGINT');
      await sim.ended;
      await page.locator('body[data-flight-plans="withdrawn"]').waitFor({ timeout: 10000 });
      if (!(await page.locator('[data-role="notice"]').isVisible())) throw new Error('no notice');
      await strip('IBE3101').waitFor();
      if (!(await strip('IBE3101').locator('[data-action="assume"]').isDisabled())) {
        throw new Error('actions still offered on a withdrawn file');
      }
    });
    await page.screenshot({ path: path.join(args.artifacts, 'board-withdrawn.png') });

    await step('the page ran without script errors', async () => {
      if (pageErrors.length) throw new Error(pageErrors.join('\n'));
    });

    await step('a page whose stream the board refused (503) reconnects and goes on', async () => {
      const retried = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      let refused = 0;
      await retried.route('**/api/events', (route) => {
        if (refused >= 2) return route.continue();
        refused += 1;
        return route.fulfill({ status: 503, contentType: 'application/json', body: '{"error": "busy"}' });
      });
      await retried.goto(url);
      await retried.locator('body[data-link="live"] [data-callsign="IBE3101"]').waitFor({ timeout: 15000 });
      if (refused !== 2) throw new Error(`refused ${refused} times`);
      await retried.close();
    });

    await hostileFiles(browser, work);

    await step('Ctrl-C stops the board with exit status 130', async () => {
      board.kill('SIGINT');
      const { code } = await board.ended;
      if (code !== 130) throw new Error(`exit status ${code}`);
    });
  } finally {
    if (browser) await browser.close();
    for (const child of children) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGINT');
        await child.ended;
      }
    }
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().then(() => {
  console.log(`${results.length} passed, 0 failed`);
}, (error) => {
  if (!results.some(([, ok]) => !ok)) console.log(`FAILED: ${error && error.stack || error}`);
  console.log(`${results.filter(([, ok]) => ok).length} passed, 1 failed`);
  console.log(`artifacts (logs, screenshots): ${args.artifacts}`);
  process.exitCode = 1;
});
