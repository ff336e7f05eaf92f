// Opens a hand-over report in Chromium as a reader would (from the disk, scripts allowed to the
// browser but forbidden by the page), checks it as printed on A4, and prints it to PDF.
// Usage: node report_print.mjs REPORT.html OUT.pdf [SUMS]
// SUMS is sha256sum's output for the recordings: each row's checksum must be the one given
// there for its name, and a row without one must say it was not read in full.
// Prints a JSON summary on stdout (the rows, their checksums and fates, what was found wrong);
// exits 1 when a check fails.
import { pathToFileURL } from 'node:url';
import { launchChromium } from './chromium.mjs';

import { readFileSync } from 'node:fs';
import { basename } from 'node:path';

const [reportPath, pdfPath, sumsPath] = process.argv.slice(2);
if (!reportPath || !pdfPath) {
  console.error('usage: node report_print.mjs REPORT.html OUT.pdf');
  process.exit(2);
}

const browser = await launchChromium();
const problems = [];
let summary = {};
try {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => { if (!r.url().startsWith('file:')) requests.push(r.url()); });
  const dialogs = [];
  page.on('dialog', async (d) => { dialogs.push(d.message()); await d.dismiss(); });
  // A4 less the page's 12 mm margins, in CSS pixels (96 per inch): the width the print lays
  // the page out in.
  const contentWidth = Math.floor(((210 - 24) / 25.4) * 96);
  await page.setViewport({ width: contentWidth, height: 1000 });
  await page.emulateMediaType('print');
  await page.goto(pathToFileURL(reportPath).href, { waitUntil: 'load' });

  summary = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const rows = [...document.querySelectorAll('table.recordings tbody tr')];
    const cut = [];
    // Every cell's content fits its cell, and every table's last column ends inside the page.
    for (const table of document.querySelectorAll('table')) {
      const last = table.querySelector('tr:first-child > :last-child');
      const right = last.getBoundingClientRect().right;
      if (right > width + 0.5) cut.push(`${table.className}: last column ends at ${right} of ${width}`);
      for (const cell of table.querySelectorAll('td, th')) {
        if (cell.scrollWidth > cell.clientWidth + 1) cut.push(`${table.className}: "${cell.textContent}" overflows its cell`);
      }
    }
    const svg = document.querySelector('svg');
    if (!svg || svg.getBoundingClientRect().right > width + 0.5) cut.push('the timeline is wider than the page');
    const header = [...document.querySelectorAll('table.recordings thead th')].map((th) => th.textContent);
    const hashColumn = header.indexOf('SHA-256');
    return {
      width,
      header,
      rows: rows.map((tr) => ({
        name: tr.querySelector('td.name').firstChild.textContent,
        fate: tr.querySelector('td.fate').textContent,
        sha256: hashColumn >= 0 ? tr.children[hashColumn].textContent : null,
      })),
      files: [...document.querySelectorAll('table.files tbody tr')].map((tr) => ({
        name: tr.querySelector('td.name').firstChild.textContent,
        sha256: tr.querySelector('td.hash').textContent,
      })),
      svgTexts: [...document.querySelectorAll('svg text')].map((t) => t.textContent),
      elements: document.querySelectorAll('script, img, iframe, object, embed, link, form, base, audio, video').length,
      linked: document.querySelectorAll('[src], [href], [srcset], [action]').length,
      csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null,
      cut,
    };
  });
  summary.requests = requests;
  summary.dialogs = dialogs;
  if (summary.cut.length) problems.push(...summary.cut);
  if (requests.length) problems.push(`asked for ${requests.join(', ')}`);
  if (dialogs.length) problems.push(`a script ran: ${dialogs.join(', ')}`);
  if (summary.elements || summary.linked) problems.push('the page holds elements that load or run something');
  if (sumsPath) {
    const sums = new Map(readFileSync(sumsPath, 'utf8').split('\n').filter(Boolean)
      .map((line) => [basename(line.slice(66)), line.slice(0, 64)]));
    if (summary.rows.length !== sums.size) problems.push(`${summary.rows.length} rows for ${sums.size} recordings`);
    for (const row of summary.rows) {
      const want = sums.get(row.name);
      if (want === undefined) problems.push(`row for an unlisted recording: ${row.name}`);
      else if (row.fate.includes('left out') ? row.sha256 !== 'not read in full' : row.sha256 !== want)
        problems.push(`${row.name}: checksum ${row.sha256}, sha256sum says ${want}`);
    }
  }
  if (!summary.svgTexts.some((t) => t.startsWith('gap '))) problems.push('no gap is labelled');
  if (!summary.csp || !/script-src 'none'/.test(summary.csp)) problems.push('no policy forbids scripts');

  await page.pdf({ path: pdfPath, format: 'A4', preferCSSPageSize: true, printBackground: true });
} finally {
  await browser.close();
}
summary.problems = problems;
console.log(JSON.stringify(summary, null, 1));
process.exit(problems.length ? 1 : 0);
