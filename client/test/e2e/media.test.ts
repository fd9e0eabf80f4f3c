// Pictures and voice notes in real Chromium: canvas JPEG encoding through the
// whole ladder, and MediaRecorder on the fake microphone.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from '../support/browser';
import { openTestPage } from '../support/browserBundle';

let browser: Browser;
let page: Page;

type Prepared = { w: number; h: number; mime: string; data_b64: string; original_size: number; compressed_size: number };

beforeAll(async () => {
  browser = await launchChromium();
  page = await browser.newPage();
  await openTestPage(page, 'http://media.localhost', 'test/support/mediaPage.ts');
});

afterAll(async () => {
  await browser?.close();
});

/** Draws a picture in the page (smooth or noisy, optionally transparent) and compresses it. */
function compress(spec: { w: number; h: number; noise?: boolean; transparent?: boolean; options?: object }) {
  return page.evaluate(async ({ w, h, noise, transparent, options }) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const context = canvas.getContext('2d')!;
    if (noise) {
      const pixels = context.createImageData(w, h);
      let seed = 12345;
      for (let i = 0; i < pixels.data.length; i++) {
        seed = (seed * 1103515245 + 12345) & 0x7fffffff;
        pixels.data[i] = i % 4 === 3 ? 255 : seed & 255;
      }
      context.putImageData(pixels, 0, 0);
    } else if (!transparent) {
      const gradient = context.createLinearGradient(0, 0, w, h);
      gradient.addColorStop(0, '#7B96FF');
      gradient.addColorStop(1, '#5A6FE0');
      context.fillStyle = gradient;
      context.fillRect(0, 0, w, h);
    }
    const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
    const media = (window as any).sivraMedia;
    const prepared = await media.compressImage(new File([blob], 'pic.png', { type: 'image/png' }), options);
    // Decode the result again to look at its real size and first pixel.
    const image = new Image();
    image.src = `data:image/jpeg;base64,${prepared.data_b64}`;
    await image.decode();
    const check = document.createElement('canvas');
    check.width = image.naturalWidth;
    check.height = image.naturalHeight;
    const checkContext = check.getContext('2d')!;
    checkContext.drawImage(image, 0, 0);
    const pixel = Array.from(checkContext.getImageData(0, 0, 1, 1).data);
    return { prepared, natural: [image.naturalWidth, image.naturalHeight], pixel, fileSize: blob.size };
  }, spec) as Promise<{ prepared: Prepared; natural: number[]; pixel: number[]; fileSize: number }>;
}

describe('compressImage in Chromium', () => {
  it('scales a large landscape picture to 1200 px and stays within the budget', async () => {
    const { prepared, natural, fileSize } = await compress({ w: 4000, h: 3000 });
    expect([prepared.w, prepared.h]).toEqual([1200, 900]);
    expect(natural).toEqual([1200, 900]);
    expect(prepared.mime).toBe('image/jpeg');
    expect(prepared.original_size).toBe(fileSize);
    expect(prepared.compressed_size).toBe(Math.floor(prepared.data_b64.length * 0.75));
    expect(prepared.compressed_size).toBeLessThanOrEqual(140 * 1024);
  });

  it('keeps a portrait picture upright and a small one at its size', async () => {
    expect((await compress({ w: 900, h: 1600 })).prepared).toMatchObject({ w: 675, h: 1200 });
    expect((await compress({ w: 1000, h: 800 })).prepared).toMatchObject({ w: 1000, h: 800 });
  });

  it('steps down the ladder for a picture over budget and sends the last step when nothing fits', async () => {
    const stepped = await compress({ w: 1600, h: 1200, noise: true, options: { rawBudgetBytes: 200 * 1024 } });
    expect(stepped.prepared.w).toBeLessThan(1200);
    const last = await compress({ w: 1600, h: 1200, noise: true, options: { rawBudgetBytes: 1000 } });
    expect([last.prepared.w, last.prepared.h]).toEqual([640, 480]);
    expect(last.prepared.compressed_size).toBeGreaterThan(1000);
  });

  it('paints transparent areas black', async () => {
    const { pixel } = await compress({ w: 50, h: 50, transparent: true });
    expect(pixel.slice(0, 3).every((channel) => channel < 16)).toBe(true);
  });

  it('refuses an empty, a too large and an undecodable file with their texts', async () => {
    const messages = await page.evaluate(async () => {
      const media = (window as any).sivraMedia;
      const attempt = (file: unknown) => media.compressImage(file).then(() => 'ok', (err: Error) => err.message);
      return [
        await attempt(null),
        await attempt(new File([], 'empty.png')),
        await attempt(new File([new Uint8Array(50 * 1024 * 1024 + 1)], 'huge.png')),
        await attempt(new File([new TextEncoder().encode('not a picture')], 'text.png', { type: 'image/png' })),
      ];
    });
    expect(messages).toEqual(['Файл не вибрано', 'Файл не вибрано', 'Файл завеликий (>50MB)', 'Не вдалось завантажити зображення']);
  });
});

describe('VoiceRecorder in Chromium', () => {
  it('records the fake microphone as Opus in WebM and releases it', async () => {
    const result = await page.evaluate(async () => {
      const media = (window as any).sivraMedia;
      const supported = media.voiceRecordingSupported();
      const recorder = new media.VoiceRecorder();
      await recorder.start();
      const recording = recorder.isRecording();
      await new Promise((r) => setTimeout(r, 1200));
      const during = recorder.getDuration();
      const voice = await recorder.stop();
      const b64 = await media.blobToBase64(voice.blob);
      return { supported, recording, during, after: recorder.isRecording(), size: voice.blob.size, mime: voice.mime, type: voice.blob.type, duration: voice.duration_ms, b64Length: b64.length, text: media.formatDuration(voice.duration_ms) };
    });
    expect(result.supported).toBe(true);
    expect(result.recording).toBe(true);
    expect(result.during).toBeGreaterThanOrEqual(1000);
    expect(result.after).toBe(false);
    expect(result.mime).toBe('audio/webm;codecs=opus');
    expect(result.type).toBe('audio/webm;codecs=opus');
    expect(result.size).toBeGreaterThan(0);
    expect(result.size).toBeLessThan(140 * 1024);
    expect(result.duration).toBeGreaterThanOrEqual(1000);
    expect(result.b64Length).toBe(4 * Math.ceil(result.size / 3));
    expect(result.text).toBe('0:01');
  });

  it('stopping twice or cancelling yields nothing', async () => {
    const result = await page.evaluate(async () => {
      const media = (window as any).sivraMedia;
      const idle = await new media.VoiceRecorder().stop();
      const recorder = new media.VoiceRecorder();
      await recorder.start();
      recorder.cancel();
      return { idle, cancelled: recorder.isRecording(), after: await recorder.stop() };
    });
    expect(result).toEqual({ idle: null, cancelled: false, after: null });
  });
});
