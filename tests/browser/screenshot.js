// A screenshot of a page in headless Chromium, for docs/board.png (scripts/board-screenshot.sh).
// node screenshot.js --playwright DIR --chromium PATH --url URL --out FILE [--width W --height H]
'use strict';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const { chromium } = require(args.playwright);

(async () => {
  const browser = await chromium.launch({ executablePath: args.chromium });
  const page = await browser.newPage({
    viewport: { width: Number(args.width || 1280), height: Number(args.height || 800) },
  });
  await page.goto(args.url);
  await page.locator('body[data-flight-plans="live"] [data-callsign]').first().waitFor();
  await page.screenshot({ path: args.out });
  await browser.close();
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
