// Pictures an MP4 in Debian's Chromium, headless, as a viewer sees it: the video with the
// browser's own controls, played and paused SECONDS into it. Made for the README (scripts/mp4-picture.sh).
//   node mp4_picture.mjs FILE SECONDS OUT.png
import path from 'node:path';
import { launchChromium } from './chromium.mjs';
import { serveVideo } from './serve_video.mjs';

const [file, secondsText, out] = process.argv.slice(2);
if (!file || !secondsText || !out) {
  console.error('usage: node mp4_picture.mjs FILE SECONDS OUT.png');
  process.exit(2);
}
const name = path.basename(file).replace(/[<>&]/g, '');
const page = `<!doctype html><body style="margin:0;background:#202124;font:14px sans-serif;color:#e8eaed">
<video id="v" controls muted preload="auto" src="/video.mp4" style="display:block;width:640px"></video>
<div style="padding:6px 8px">${name}</div></body>`;
const { server, url } = await serveVideo(file, page);
const browser = await launchChromium();
try {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 640, height: 400 });
  await tab.goto(url);
  // Played from the start and paused SECONDS in: the controls show the time and the progress.
  await tab.evaluate((seconds) => new Promise((resolve, reject) => {
    const video = document.getElementById('v');
    video.onerror = () => reject(new Error(`media error ${video.error && video.error.code}`));
    video.ontimeupdate = () => {
      if (video.currentTime < seconds) return;
      video.ontimeupdate = null;
      video.onpause = () => resolve();
      video.pause();
    };
    video.play().catch(reject);
  }), Number(secondsText));
  await tab.hover('#v');
  await new Promise((resolve) => setTimeout(resolve, 500));
  const box = await (await tab.$('body')).boundingBox();
  await tab.screenshot({ path: out, clip: { x: 0, y: 0, width: 640, height: Math.ceil(box.height) } });
} finally {
  await browser.close();
  server.close();
}
