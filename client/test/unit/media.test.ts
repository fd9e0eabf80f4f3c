// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { blobToBase64, chooseVoiceMimeType, compressionSteps, fitWithin, formatDuration, VoiceRecorder, voiceRecordingSupported, VOICE_NOT_SUPPORTED } from '../../src/lib/media';

describe('formatDuration', () => {
  it.each([
    [0, '0:00'],
    [7999, '0:07'],
    [750_000, '12:30'],
    [-5, '0:00'],
  ])('%d ms → %s', (ms, text) => expect(formatDuration(ms)).toBe(text));
});

describe('picture ladder', () => {
  it('tries seven steps from the requested size and quality down to 640 px at 0.55', () => {
    expect(compressionSteps(1200, 0.75)).toEqual([[1200, 0.75], [1200, 0.65], [1200, 0.55], [1024, 0.65], [1024, 0.55], [800, 0.6], [640, 0.55]]);
  });

  it.each([
    [4000, 3000, 1200, { w: 1200, h: 900 }],
    [3000, 4000, 1200, { w: 900, h: 1200 }],
    [1000, 800, 1200, { w: 1000, h: 800 }],
    [1000, 800, 640, { w: 640, h: 512 }],
    [1000, 1000, 800, { w: 800, h: 800 }],
  ])('%d×%d at %d px', (w, h, size, expected) => expect(fitWithin(w, h, size)).toEqual(expected));
});

describe('blobToBase64', () => {
  it('returns the Base64 part of the data URL', async () => {
    await expect(blobToBase64(new Blob([new Uint8Array([0, 1, 2, 250])]))).resolves.toBe('AAEC+g==');
  });
});

// A stand-in for the browser's recorder: enough to check the recorder's own rules.
function fakePlatform(supported: string[], options: { throwOnOptions?: boolean } = {}) {
  const tracks = [{ stop: vi.fn() }];
  const timers: { ms: number; run: () => void }[] = [];
  let clock = 1000;
  class Recorder {
    static isTypeSupported = (type: string) => supported.includes(type);
    state = 'inactive';
    mimeType = 'audio/ogg';
    ondataavailable: ((e: { data: Blob }) => void) | null = null;
    onstop: (() => void) | null = null;
    constructor(_stream: unknown, recorderOptions?: { mimeType?: string }) {
      if (options.throwOnOptions && recorderOptions) throw new Error('unsupported options');
      if (recorderOptions?.mimeType) this.mimeType = recorderOptions.mimeType;
    }
    start() {
      this.state = 'recording';
    }
    stop() {
      this.ondataavailable?.({ data: new Blob([new Uint8Array([1, 2])]) });
      this.ondataavailable?.({ data: new Blob([]) });
      this.state = 'inactive';
      this.onstop?.();
    }
  }
  return {
    tracks,
    timers,
    tick: (ms: number) => (clock += ms),
    platform: {
      MediaRecorder: Recorder as never,
      getUserMedia: vi.fn(async () => ({ getTracks: () => tracks }) as never),
      now: () => clock,
      setTimeout: (run: () => void, ms: number) => timers.push({ ms, run }),
      clearTimeout: vi.fn(),
    },
  };
}

describe('VoiceRecorder', () => {
  it('picks the first supported type in preference order', () => {
    expect(chooseVoiceMimeType(fakePlatform(['audio/mp4', 'audio/webm']).platform.MediaRecorder)).toBe('audio/webm');
    expect(chooseVoiceMimeType(fakePlatform([]).platform.MediaRecorder)).toBeNull();
  });

  it('records, arms the 60 s auto-stop and releases the microphone on stop', async () => {
    const fake = fakePlatform(['audio/mp4']);
    const recorder = new VoiceRecorder(fake.platform);
    const onAutoStop = vi.fn(() => {
      throw new Error('ignored');
    });
    expect(recorder.getDuration()).toBe(0);
    await recorder.start({ onAutoStop });
    expect(fake.platform.getUserMedia).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
    expect(recorder.isRecording()).toBe(true);
    expect(fake.timers[0].ms).toBe(60000);
    fake.timers[0].run();
    expect(onAutoStop).toHaveBeenCalled();
    fake.tick(2500);
    const result = await recorder.stop();
    expect(result).toMatchObject({ duration_ms: 2500, mime: 'audio/mp4' });
    expect(result!.blob.size).toBe(2);
    expect(result!.blob.type).toBe('audio/mp4');
    expect(fake.tracks[0].stop).toHaveBeenCalled();
    await expect(recorder.stop()).resolves.toBeNull();
  });

  it('falls back to platform defaults when the options are refused', async () => {
    const fake = fakePlatform(['audio/webm'], { throwOnOptions: true });
    const recorder = new VoiceRecorder(fake.platform);
    await recorder.start();
    const result = await recorder.stop();
    expect(result?.mime).toBe('audio/ogg');
  });

  it('cancel drops the recording and releases the microphone', async () => {
    const fake = fakePlatform([]);
    const recorder = new VoiceRecorder(fake.platform);
    await recorder.start();
    recorder.cancel();
    expect(recorder.isRecording()).toBe(false);
    expect(fake.tracks[0].stop).toHaveBeenCalled();
    expect(fake.platform.clearTimeout).toHaveBeenCalled();
  });

  it('refuses to start without recording support', async () => {
    expect(voiceRecordingSupported({})).toBe(false);
    await expect(new VoiceRecorder({}).start()).rejects.toThrow(VOICE_NOT_SUPPORTED);
  });
});
