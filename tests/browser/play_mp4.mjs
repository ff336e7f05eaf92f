// Plays an MP4 in Debian's Chromium, headless, served from a loopback server (with byte
// ranges, as a web server gives them), to its end: counts the pictures presented and checks
// that playing ends at the file's duration.
//   node play_mp4.mjs FILE PICTURES FPS
// Exit status 0 when it played to its end with at least half of PICTURES presented.
import http from 'node:http';
import fs from 'node:fs';
import { launchChromium } from './chromium.mjs';

const [file, picturesText, fpsText] = process.argv.slice(2);
if (!file || !picturesText || !fpsText) {
  console.error('usage: node play_mp4.mjs FILE PICTURES FPS');
  process.exit(2);
}
const pictures = Number(picturesText);
const frameSeconds = 1 / Number(fpsText);
const size = fs.statSync(file).size;

const page = `<!doctype html><video id="v" muted playsinline src="/video.mp4"></video>`;
const server = http.createServer((req, res) => {
  if (req.url === '/') {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(page);
    return;
  }
  if (req.url !== '/video.mp4') {
    res.writeHead(404);
    res.end();
    return;
  }
  const range = /bytes=(\d*)-(\d*)/.exec(req.headers.range || '');
  let start = 0;
  let end = size - 1;
  if (range) {
    if (range[1]) start = Number(range[1]);
    if (range[2]) end = Math.min(Number(range[2]), size - 1);
  }
  res.writeHead(range ? 206 : 200, {
    'Content-Type': 'video/mp4',
    'Accept-Ranges': 'bytes',
    'Content-Length': end - start + 1,
    ...(range ? { 'Content-Range': `bytes ${start}-${end}/${size}` } : {}),
  });
  fs.createReadStream(file, { start, end }).pipe(res);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const { port } = server.address();

const browser = await launchChromium();
let failed = '';
try {
  const tab = await browser.newPage();
  await tab.goto(`http://127.0.0.1:${port}/`);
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
