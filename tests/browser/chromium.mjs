// Starts Debian's Chromium headless through puppeteer-core (which downloads nothing). Shared by
// the browser tests: a test imports launchChromium() and closes the browser it gets.
import puppeteer from 'puppeteer-core';

export const chromiumPath = process.env.CORVANE_CHROMIUM || '/usr/bin/chromium';

export async function launchChromium() {
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    // Root in CI has no user namespace sandbox to give; media must start without a click.
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
           '--disable-gpu', '--disable-dev-shm-usage'],
  });
}
