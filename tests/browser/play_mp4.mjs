// Plays an MP4 in Debian's Chromium, headless, served from a loopback server (with byte
// ranges, as a web server gives them), to its end: counts the pictures presented and checks
// that playing ends at the file's duration.
//   node play_mp4.mjs FILE PICTURES FPS
// Exit status 0 when it played to its end with at least half of PICTURES presented.
import { launchChromium } from './chromium.mjs';
import { serveVideo } from './serve_video.mjs';

const [file, picturesText, fpsText] = process.argv.slice(2);
if (!file || !picturesText || !fpsText) {
  console.error('usage: node play_mp4.mjs FILE PICTURES FPS');
  process.exit(2);
}
const pictures = Number(picturesText);
const frameSeconds = 1 / Number(fpsText);
const page = `<!doctype html><video id="v" muted playsinline src="/video.mp4"></video>`;
const { server, url } = await serveVideo(file, page);

const browser = await launchChromium();
let failed = '';
try {
  const tab = await browser.newPage();
  await tab.goto(url);
  const result = await tab.evaluate(() => new Promise((resolve) => {
    const video = document.getElementById('v');
    let presented = 0;
    const count = () => {
      presented += 1;
      video.requestVideoFrameCallback(count);
    };
    video.requestVideoFrameCallback(count);
    const timer = setTimeout(() => resolve({ error: 'did not end within 120 s', presented }), 120000);
    video.addEventListener('error', () => {
      clearTimeout(timer);
      resolve({ error: `media error ${video.error && video.error.code}`, presented });
    });
    video.addEventListener('ended', () => {
      clearTimeout(timer);
      const quality = video.getVideoPlaybackQuality();
      resolve({
        presented,
        duration: video.duration,
        endedAt: video.currentTime,
        total: quality.totalVideoFrames,
        dropped: quality.droppedVideoFrames,
      });
    });
    video.play().catch((e) => {
      clearTimeout(timer);
      resolve({ error: `play refused: ${e}`, presented });
    });
  }));
  console.log(JSON.stringify(result));
  if (result.error) failed = result.error;
  else if (result.presented < pictures / 2)
    failed = `only ${result.presented} of ${pictures} pictures presented`;
  else if (Math.abs(result.endedAt - result.duration) > frameSeconds)
    failed = `ended at ${result.endedAt} s, not at its duration ${result.duration} s`;
} finally {
  await browser.close();
  server.close();
}
if (failed) {
  console.error(`play_mp4: ${failed}`);
  process.exit(1);
}
