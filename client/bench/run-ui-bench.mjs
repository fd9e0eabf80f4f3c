#!/usr/bin/env node
// UI benchmark in headless Chromium against the real relay serving the built
// client at /web/: how soon the chat list with 200 conversations answers
// input after a page load (log-in included), how long a chat of 500 messages
// takes to open at its last message, and how long frames take while that
// chat is scrolled end to end.
// Usage: node client/bench/run-ui-bench.mjs [--runs N] [--json] [--shots DIR]
//   --runs N     page loads, each followed by one chat opening (default 5)
//   --shots DIR  also save screenshots of the list and the open chat there
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { importTypeScript } from '../../conformance/tools/client-modules.mjs';

const clientDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const repoRoot = process.env.SIVRA_REPO ?? path.resolve(clientDir, '..');
const argv = process.argv.slice(2);
const option = (name) => {
  const index = argv.indexOf(name);
  return index >= 0 ? argv[index + 1] : undefined;
};
const runs = Math.max(1, Number(option('--runs') ?? 5));
const asJson = argv.includes('--json');
const shotsDir = option('--shots');

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];
const VIEWPORT = { width: 1200, height: 800 };
const CONVERSATIONS = 200;
const BIG_CHAT_MESSAGES = 500;
const SMALL_CHAT_MESSAGES = 8;
// The incoming messages among the big chat's last 30 are unread, so opening it marks them read.
const UNREAD_TAIL = 30;
// A page is called interactive once no long task (over 50 ms) ran for this long.
const QUIET_MS = 500;
const SCROLL_STEP_PX = 160;
const TIMEOUT = 30_000;

const TARGETS = { listInteractive: 300, chatOpen: 200, frame: 50 };

function log(line) {
  if (!asJson) console.log(line);
}

// --- what must exist before the page can load -----------------------------------

function webRoot() {
  const root = process.env.SIVRA_WEB_ROOT ?? path.join(clientDir, 'dist');
  if (!existsSync(path.join(root, 'index.html'))) {
    log('client/dist is missing; building the client');
    const built = spawnSync('npx', ['vite', 'build'], { cwd: clientDir, stdio: asJson ? 'ignore' : 'inherit' });
    if (built.status !== 0) throw new Error('client build failed');
  }
  return root;
}

function relayBinary() {
  const binary = process.env.SIVRA_RELAY_BIN ?? path.join(repoRoot, 'build/relay/sivra-relay');
  if (!existsSync(binary)) throw new Error(`relay binary not found at ${binary}; run ./sivra build first`);
  return binary;
}

function startRelay(binary, root) {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'sivra-ui-bench-relay-'));
  // Every page load logs in again; lift the per-address log-in limit so many runs stay possible.
  const args = ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--web-root', root, '--login-rate', '100000'];
  const child = spawn(binary, args, {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = [];
  child.stderr.on('data', (chunk) => output.push(chunk.toString()));
  const port = new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const match = /^listening on .*:(\d+)\s*$/.exec(line);
      if (match) resolve(Number(match[1]));
      else reject(new Error(`relay printed an unexpected first line: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`relay exited before listening (code ${code}):\n${output.join('')}`)));
  });
  return {
    port,
    output: () => output.join(''),
    async dispose() {
      if (child.exitCode === null && child.signalCode === null) {
        await new Promise((resolve) => {
          child.once('exit', resolve);
          child.kill('SIGTERM');
        });
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * CPU time (ms) used so far by the browser this script started (its
 * processes descend from this one and are named chromium), from /proc. The
 * machine is shared, so wall-clock figures include waiting for a core; this
 * is the work itself.
 */
function chromiumCpuMs() {
  const tickMs = 10; // USER_HZ is 100 on Linux
  const procs = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    procs.set(Number(entry), { name, parent: Number(fields[1]), ms: (Number(fields[11]) + Number(fields[12])) * tickMs });
  }
  const used = { total: 0, renderer: 0 };
  for (const [pid, info] of procs) {
    for (let p = pid; p > 1; p = procs.get(p)?.parent ?? 0) {
      const proc = procs.get(p);
      if (proc?.parent === process.pid) {
        if (!/chrom/i.test(proc.name)) break;
        used.total += info.ms;
        try {
          if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) used.renderer += info.ms;
        } catch {
          // The process ended meanwhile.
        }
        break;
      }
    }
  }
  return used;
}

function cpuSince(before) {
  const now = chromiumCpuMs();
  return { total: now.total - before.total, renderer: now.renderer - before.renderer };
}

// --- the stored state the app boots from ------------------------------------------

const WORDS = ['привіт', 'як справи', 'добре', 'завтра о десятій', 'дякую!', 'надішлю файл пізніше', 'так', 'ок'];

/**
 * The identity record and a conversation store: 200 chats in which the user
 * has written (so they are chats, not requests), the newest holding 500
 * messages with the last few incoming ones unread.
 */
function seedState(crypto) {
  const me = crypto.generateIdentity();
  const now = Math.floor(Date.now() / 1000);
  const conversations = {};
  let big = null;
  for (let c = 0; c < CONVERSATIONS; c++) {
    const peer = crypto.generateIdentity().pubkeyHex;
    const count = c === 0 ? BIG_CHAT_MESSAGES : SMALL_CHAT_MESSAGES;
    const updatedAt = now - c * 90;
    const messages = [];
    for (let i = 0; i < count; i++) {
      const out = i % 3 === 1;
      const ts = updatedAt - (count - i) * 20;
      const text = WORDS[(i + c) % WORDS.length] + (i % 7 === 0 ? ' — ' + 'трохи довший рядок тексту, щоб бульбашка мала два рядки '.repeat(2) : '');
      const envelope = `${peer.slice(0, 12)}-${String(i).padStart(4, '0')}-${c}`;
      const unread = !out && c === 0 && i >= count - UNREAD_TAIL;
      messages.push(
        out
          ? { id: `local-${ts}000-m${c}x${i}`, envelope_id: envelope, direction: 'out', peer_pubkey: peer, text, ts, status: 'sent', read_at: ts + 5 }
          : {
              id: `recv-${envelope.slice(0, 16)}${i}`,
              envelope_id: envelope,
              direction: 'in',
              peer_pubkey: peer,
              text,
              ts,
              status: 'received',
              ...(unread ? {} : { read_at: ts + 5, read_sent: true }),
            },
      );
    }
    conversations[peer] = {
      peer_pubkey: peer,
      peer_username: `peer_${String(c).padStart(3, '0')}`,
      peer_home_relay: null,
      messages,
      updated_at: updatedAt,
    };
    if (c === 0) big = peer;
  }
  const identity = {
    encrypted: false,
    seed_hex: Buffer.from(me.seed).toString('hex'),
    pubkey_hex: me.pubkeyHex,
    mnemonic: me.mnemonic,
    created_at: now,
  };
  return { identity: JSON.stringify(identity), conversations: JSON.stringify(conversations), big };
}

// --- in-page probes -------------------------------------------------------------

/**
 * Runs before the app on every load: puts the seeded state in storage and
 * records when the list's rows reach the DOM, when that frame is drawn, and
 * every long task.
 */
function pageProbe({ identity, conversations, expectedRows }) {
  localStorage.clear();
  localStorage.setItem('sivra.identity.v1', identity);
  localStorage.setItem('sivra.conv.v1', conversations);

  const probe = { splashAt: null, rowsAt: null, listPaintedAt: null, longTasks: [] };
  window.__uiBench = probe;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) probe.longTasks.push({ start: entry.startTime, end: entry.startTime + entry.duration });
  }).observe({ type: 'longtask', buffered: true });

  // The next frame drawn after now: a task queued from requestAnimationFrame runs once that frame is out.
  probe.afterNextPaint = (done) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(performance.now());
      channel.port2.postMessage(null);
    });

  const observer = new MutationObserver(() => {
    if (probe.splashAt === null && document.getElementById('root')?.firstChild) probe.splashAt = performance.now();
    if (probe.rowsAt !== null) return;
    if (document.querySelectorAll('.cl-list .lin-chat-row').length < expectedRows) return;
    probe.rowsAt = performance.now();
    observer.disconnect();
    probe.afterNextPaint((t) => {
      probe.listPaintedAt = t;
    });
  });
  observer.observe(document, { childList: true, subtree: true });
}

/** The end of the last long task that began before a quiet stretch after `from`, or `from`. */
function settledAt(longTasks, from) {
  let settled = from;
  for (const task of [...longTasks].sort((a, b) => a.start - b.start)) {
    if (task.start > settled + QUIET_MS) break;
    if (task.end > settled) settled = task.end;
  }
  return settled;
}

async function waitForQuiet(page, key) {
  await page.waitForFunction(
    ([k, quiet]) => {
      const probe = window.__uiBench;
      const from = probe[k];
      if (from == null) return false;
      const lastEnd = probe.longTasks.reduce((m, t) => Math.max(m, t.end), from);
      return performance.now() > lastEnd + quiet + 50;
    },
    [key, QUIET_MS],
    { timeout: TIMEOUT, polling: 100 },
  );
}

async function loadList(page, url) {
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.__uiBench?.listPaintedAt != null, undefined, { timeout: TIMEOUT, polling: 50 });
  await waitForQuiet(page, 'listPaintedAt');
  const probe = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const { splashAt, rowsAt, listPaintedAt, longTasks } = window.__uiBench;
    return {
      rows: document.querySelectorAll('.cl-list .lin-chat-row').length,
      domContentLoaded: nav?.domContentLoadedEventEnd ?? null,
      splashAt,
      rowsAt,
      listPaintedAt,
      longTasks,
    };
  });
  const interactive = settledAt(probe.longTasks, probe.listPaintedAt);
  return {
    rows: probe.rows,
    html_and_script_ms: probe.domContentLoaded,
    splash_ms: probe.splashAt,
    rows_in_dom_ms: probe.rowsAt,
    list_painted_ms: probe.listPaintedAt,
    list_interactive_ms: interactive,
    list_interactive_after_start_ms: interactive - probe.splashAt,
    longest_task_ms: Math.max(0, ...probe.longTasks.map((t) => t.end - t.start)),
  };
}

/** Arms the probe for the chat opening: the click, the 500 rows, the view at the last message. */
function armChatProbe(expected) {
  const probe = window.__uiBench;
  Object.assign(probe, { clickAt: null, clickInputAt: null, chatRowsAt: null, chatPaintedAt: null, chatBottomAt: null });
  addEventListener(
    'click',
    (event) => {
      probe.clickAt = performance.now();
      probe.clickInputAt = event.timeStamp;
    },
    { capture: true, once: true },
  );
  const atBottom = (el) => el.scrollHeight - el.scrollTop - el.clientHeight < 80;
  const watchBottom = () =>
    requestAnimationFrame(() => {
      const el = document.querySelector('.cs-timeline');
      if (el && atBottom(el)) probe.afterNextPaint((t) => (probe.chatBottomAt = t));
      else watchBottom();
    });
  const observer = new MutationObserver(() => {
    if (document.querySelectorAll('.cs-timeline .msg-row').length < expected) return;
    probe.chatRowsAt = performance.now();
    observer.disconnect();
    probe.afterNextPaint((t) => (probe.chatPaintedAt = t));
    watchBottom();
  });
  observer.observe(document.getElementById('root'), { childList: true, subtree: true });
}

async function openChat(page, peer) {
  await page.evaluate(armChatProbe, BIG_CHAT_MESSAGES);
  await page.click(`.lin-chat-row[data-chat-id="${peer}"]`);
  await page.waitForFunction(() => window.__uiBench.chatBottomAt != null, undefined, { timeout: TIMEOUT, polling: 50 });
  await waitForQuiet(page, 'chatBottomAt');
  const probe = await page.evaluate(() => {
    const { clickAt, clickInputAt, chatRowsAt, chatPaintedAt, chatBottomAt, longTasks } = window.__uiBench;
    // Whether the view still shows the last message once the opening has settled.
    const el = document.querySelector('.cs-timeline');
    const rows = el.querySelectorAll('.msg-row');
    const lastRect = rows[rows.length - 1].getBoundingClientRect();
    const viewRect = el.getBoundingClientRect();
    const lastVisible = lastRect.bottom <= viewRect.bottom + 1 && lastRect.bottom > viewRect.top;
    const fromEnd = el.scrollHeight - el.scrollTop - el.clientHeight;
    return {
      clickAt,
      clickInputAt,
      chatRowsAt,
      chatPaintedAt,
      chatBottomAt,
      lastVisible,
      fromEnd,
      longTasks: longTasks.filter((t) => t.end > clickInputAt),
    };
  });

  // Timed from the input event itself, so the time the click waited for the main thread counts too.
  const from = Math.min(probe.clickInputAt, probe.clickAt);
  return {
    chat_rows_in_dom_ms: probe.chatRowsAt - from,
    chat_painted_ms: probe.chatPaintedAt - from,
    chat_open_ms: probe.chatBottomAt - from,
    chat_interactive_ms: settledAt(probe.longTasks, probe.chatBottomAt) - from,
    longest_task_ms: Math.max(0, ...probe.longTasks.map((t) => t.end - t.start)),
    last_message_visible: probe.lastVisible,
    px_below_view: Math.round(probe.fromEnd),
  };
}

/** Scrolls the open chat to its top and back, one step per frame, recording the time between frames. */
function scrollChat(step) {
  const el = document.querySelector('.cs-timeline');
  const probe = window.__uiBench;
  const tasksBefore = probe.longTasks.length;
  const deltas = [];
  let last = null;
  let direction = -1;
  return new Promise((resolve) => {
    const frame = (t) => {
      if (last !== null) deltas.push(t - last);
      last = t;
      el.scrollTop += direction * step;
      if (direction < 0 && el.scrollTop <= 0) direction = 1;
      else if (direction > 0 && el.scrollHeight - el.scrollTop - el.clientHeight < 1) {
        const tasks = probe.longTasks.slice(tasksBefore);
        resolve({ deltas, scrollHeight: el.scrollHeight, longTasks: tasks.map((x) => x.end - x.start) });
        return;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

// --- figures ----------------------------------------------------------------------

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const median = (values) => quantile(values, 0.5);
const fmt = (value) => (Number.isFinite(value) ? value.toFixed(1) : '-');
const pad = (text, width, right = true) => (right ? String(text).padStart(width) : String(text).padEnd(width));

function printTable(rows) {
  console.log(`  ${pad('measure', 44, false)}${pad('first', 9)}${pad('median', 9)}${pad('worst', 9)}${pad('target', 10)}  verdict`);
  for (const r of rows) {
    const verdict = r.target == null ? '' : r.judged <= r.target ? 'met' : 'MISSED';
    console.log(
      `  ${pad(r.name, 44, false)}${pad(fmt(r.first), 9)}${pad(fmt(r.median), 9)}${pad(fmt(r.worst), 9)}` +
        `${pad(r.target == null ? '' : '< ' + r.target, 10)}  ${verdict}`,
    );
  }
}

const round = (value) => Math.round(value * 10) / 10;

function summarise(samples, key, name, target) {
  const values = samples.map((s) => s[key]);
  const warm = values.length > 1 ? values.slice(1) : values;
  return { name, key, first: round(values[0]), median: round(median(warm)), worst: round(Math.max(...warm)), target, judged: median(warm) };
}

// --- run --------------------------------------------------------------------------

const root = webRoot();
const binary = relayBinary();
const crypto = await importTypeScript(path.join(clientDir, 'src/lib/crypto.ts'));
const state = seedState(crypto);
const relay = startRelay(binary, root);
let browser;
try {
  const port = await relay.port;
  const url = `http://127.0.0.1:${port}/web/`;
  browser = await chromium.launch({
    executablePath: process.env.SIVRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1 });
  await context.addInitScript(pageProbe, { identity: state.identity, conversations: state.conversations, expectedRows: CONVERSATIONS });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));

  log(
    `UI benchmark (Chromium ${browser.version()}, ${VIEWPORT.width}x${VIEWPORT.height}, real relay on loopback; ` +
      `${runs} page loads, the first one cold; store ${(state.conversations.length / 1048576).toFixed(2)} Mi chars; ` +
      `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores)`,
  );
  const lists = [];
  const chats = [];
  for (let run = 0; run < runs; run++) {
    let cpuBefore = chromiumCpuMs();
    const list = await loadList(page, url);
    ({ total: list.cpu_ms, renderer: list.renderer_cpu_ms } = cpuSince(cpuBefore));
    if (list.rows !== CONVERSATIONS) throw new Error(`the chat list shows ${list.rows} rows, expected ${CONVERSATIONS}`);
    if (shotsDir && run === 0) {
      mkdirSync(shotsDir, { recursive: true });
      await page.screenshot({ path: path.join(shotsDir, 'ui-bench-list.png') });
    }
    lists.push(list);
    cpuBefore = chromiumCpuMs();
    const chat = await openChat(page, state.big);
    ({ total: chat.cpu_ms, renderer: chat.renderer_cpu_ms } = cpuSince(cpuBefore));
    chats.push(chat);
    if (shotsDir && run === 0) await page.screenshot({ path: path.join(shotsDir, 'ui-bench-chat.png') });
  }
  // What the open chat costs while nobody touches it, to read the CPU figures against.
  const idleBefore = chromiumCpuMs();
  await page.waitForTimeout(1000);
  const idle = cpuSince(idleBefore);
  // The chat stays open after the last opening; scroll it end to end.
  const scroll = await page.evaluate(scrollChat, SCROLL_STEP_PX);
  if (errors.length) log(`page errors: ${errors.join('; ')}`);

  const listRows = [
    summarise(lists, 'html_and_script_ms', 'page loaded (DOMContentLoaded)', null),
    summarise(lists, 'splash_ms', 'app started (first screen in the DOM)', null),
    summarise(lists, 'rows_in_dom_ms', 'log-in done, 200 rows in the DOM', null),
    summarise(lists, 'list_painted_ms', 'list drawn', null),
    summarise(lists, 'list_interactive_ms', 'chat list interactive', TARGETS.listInteractive),
    summarise(lists, 'list_interactive_after_start_ms', '  the same, counted from the app start', null),
    summarise(lists, 'longest_task_ms', 'longest task during the load', null),
    summarise(lists, 'cpu_ms', 'Chromium CPU time, load to quiet', null),
    summarise(lists, 'renderer_cpu_ms', '  of which the page (renderer)', null),
  ];
  const chatRows = [
    summarise(chats, 'chat_rows_in_dom_ms', '500 rows in the DOM', null),
    summarise(chats, 'chat_painted_ms', 'chat drawn', null),
    summarise(chats, 'chat_open_ms', 'chat drawn, scrolled to the end', TARGETS.chatOpen),
    summarise(chats, 'chat_interactive_ms', 'chat interactive (no long task after)', null),
    summarise(chats, 'longest_task_ms', 'longest task during the opening', null),
    summarise(chats, 'cpu_ms', 'Chromium CPU time, click to quiet', null),
    summarise(chats, 'renderer_cpu_ms', '  of which the page (renderer)', null),
  ];
  const frames = scroll.deltas;
  const over = frames.filter((d) => d > TARGETS.frame).length;
  const scrollFigures = {
    frames: frames.length,
    scroll_height_px: scroll.scrollHeight,
    frame_median_ms: round(median(frames)),
    frame_p95_ms: round(quantile(frames, 0.95)),
    frame_max_ms: round(Math.max(...frames)),
    frames_over_50ms: over,
    long_tasks: scroll.longTasks.length,
    longest_task_ms: round(Math.max(0, ...scroll.longTasks)),
  };

  if (asJson) {
    for (const { judged, ...r } of [...listRows, ...chatRows]) console.log(JSON.stringify({ suite: 'ui', ...r, name: r.name.trim() }));
    console.log(JSON.stringify({ suite: 'ui', name: 'idle open chat, CPU ms per second', chromium: idle.total, renderer: idle.renderer }));
    console.log(JSON.stringify({ suite: 'ui', name: 'last message in view after opening', openings: chats.length, in_view: chats.filter((c) => c.last_message_visible).length }));
    console.log(JSON.stringify({ suite: 'ui', name: 'scroll 500-message chat', ...scrollFigures, target_frame_ms: TARGETS.frame }));
  } else {
    console.log('\nChat list with 200 conversations, ms from the start of the navigation (first = cold load; median and worst of the others)');
    printTable(listRows);
    console.log('\nOpening the chat of 500 messages from the list, ms from the click');
    printTable(chatRows);
    console.log(`  (left alone, the open chat uses ${idle.total} ms of Chromium CPU per second, ${idle.renderer} ms of it in the page)`);
    const missed = chats.filter((c) => !c.last_message_visible);
    console.log(
      missed.length === 0
        ? '  the last message was in view after every opening'
        : `  the last message was NOT in view after ${missed.length} of ${chats.length} openings ` +
            `(view ended ${missed.map((c) => c.px_below_view).join(', ')} px above the end of the timeline)`,
    );
    console.log(
      `\nScrolling that chat to the top and back, ${SCROLL_STEP_PX} px per frame ` +
        `(${scrollFigures.frames} frames over ${scrollFigures.scroll_height_px} px)`,
    );
    console.log(`  ${pad('frame time', 44, false)}${pad('median', 9)}${pad('p95', 9)}${pad('max', 9)}${pad('target', 10)}  verdict`);
    console.log(
      `  ${pad('requestAnimationFrame interval, ms', 44, false)}${pad(fmt(scrollFigures.frame_median_ms), 9)}` +
        `${pad(fmt(scrollFigures.frame_p95_ms), 9)}${pad(fmt(scrollFigures.frame_max_ms), 9)}${pad('< ' + TARGETS.frame, 10)}  ` +
        `${scrollFigures.frame_max_ms <= TARGETS.frame ? 'met' : 'MISSED'}`,
    );
    console.log(
      `  frames over ${TARGETS.frame} ms: ${over}; long tasks while scrolling: ${scrollFigures.long_tasks}` +
        (scrollFigures.long_tasks ? ` (longest ${fmt(scrollFigures.longest_task_ms)} ms)` : ''),
    );
    console.log('\nVerdicts judge the median of the warm runs, and the longest frame for scrolling; the machine is shared, so expect noise.');
  }
} catch (err) {
  console.error(relay.output());
  throw err;
} finally {
  await browser?.close();
  await relay.dispose();
}
