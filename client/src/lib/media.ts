// Media carried inside messages: pictures re-encoded for the budget, voice
// notes from the microphone and the small helpers around them. Pictures and
// recording need the browser (canvas, MediaRecorder); their platform pieces
// can be passed in where the logic is worth checking without one.

export const BLOB_READ_FAILED = 'blob_read_failed';

/** Base64 text of a blob's bytes (the part of its data URL after the first comma). */
export function blobToBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      resolve(comma >= 0 ? url.slice(comma + 1) : url);
    };
    reader.onerror = () => reject(new Error(BLOB_READ_FAILED));
    reader.readAsDataURL(blob);
  });
}

/** Minutes, a colon and two-digit seconds: 0:07, 12:30. */
export function formatDuration(ms: number): string {
  const seconds = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

/** Bytes that a Base64 text stands for, as the size limits estimate it. */
export function base64ByteEstimate(b64: string): number {
  return Math.floor(b64.length * 0.75);
}

// --- pictures: re-encode as JPEG, stepping down size and quality until it fits the budget ---

export const IMAGE_MAX_FILE_BYTES = 50 * 1024 * 1024;
export const IMAGE_DEFAULT_MAX_DIM = 1200;
export const IMAGE_DEFAULT_QUALITY = 0.75;
export const IMAGE_DEFAULT_BUDGET = 140 * 1024;

export const NO_FILE_TEXT = 'Файл не вибрано';
export const FILE_TOO_LARGE_TEXT = 'Файл завеликий (>50MB)';
export const IMAGE_DECODE_FAILED_TEXT = 'Не вдалось завантажити зображення';

export type PreparedImage = {
  data_b64: string;
  mime: 'image/jpeg';
  w: number;
  h: number;
  original_size: number;
  compressed_size: number;
};

export type CompressOptions = { maxDim?: number; quality?: number; rawBudgetBytes?: number };

/** The ladder of (longest side, JPEG quality) steps, first to last. */
export function compressionSteps(maxDim: number, quality: number): Array<[number, number]> {
  return [
    [maxDim, quality],
    [maxDim, 0.65],
    [maxDim, 0.55],
    [1024, 0.65],
    [1024, 0.55],
    [800, 0.6],
    [640, 0.55],
  ];
}

/** The size a picture is drawn at for a step: natural size when it already fits. */
export function fitWithin(width: number, height: number, size: number): { w: number; h: number } {
  if (Math.max(width, height) <= size) return { w: width, h: height };
  if (width >= height) return { w: size, h: Math.round((height * size) / width) };
  return { w: Math.round((width * size) / height), h: size };
}

function decode(file: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(file);
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(IMAGE_DECODE_FAILED_TEXT));
    image.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

function encode(image: HTMLImageElement, w: number, h: number, quality: number): string {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(IMAGE_DECODE_FAILED_TEXT);
  // Transparent areas come out black rather than JPEG's undefined fill.
  context.fillStyle = '#000000';
  context.fillRect(0, 0, w, h);
  context.drawImage(image, 0, 0, w, h);
  const url = canvas.toDataURL('image/jpeg', quality);
  const comma = url.indexOf(',');
  return comma >= 0 ? url.slice(comma + 1) : url;
}

export async function compressImage(file: Blob | null | undefined, options: CompressOptions = {}): Promise<PreparedImage> {
  const maxDim = options.maxDim ?? IMAGE_DEFAULT_MAX_DIM;
  const quality = options.quality ?? IMAGE_DEFAULT_QUALITY;
  const budget = options.rawBudgetBytes ?? IMAGE_DEFAULT_BUDGET;
  if (!file || file.size === 0) throw new Error(NO_FILE_TEXT);
  if (file.size > IMAGE_MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE_TEXT);

  const image = await decode(file);
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!width || !height) throw new Error(IMAGE_DECODE_FAILED_TEXT);

  let last: PreparedImage | null = null;
  for (const [size, stepQuality] of compressionSteps(maxDim, quality)) {
    const { w, h } = fitWithin(width, height, size);
    const data = encode(image, w, h, stepQuality);
    last = {
      data_b64: data,
      mime: 'image/jpeg',
      w,
      h,
      original_size: file.size,
      compressed_size: base64ByteEstimate(data),
    };
    if (last.compressed_size <= budget) return last;
  }
  return last as PreparedImage;
}

// --- voice notes: one recording from the microphone at 16 kbit/s, at most 60 s ---

export const VOICE_BITS_PER_SECOND = 16000;
export const VOICE_MAX_DURATION_MS = 60000;
export const VOICE_MAX_BYTES = 140 * 1024;
export const VOICE_NOT_SUPPORTED = 'not_supported';

export const VOICE_TYPE_PREFERENCE = [
  'audio/webm;codecs=opus',
  'audio/webm',
  'audio/ogg;codecs=opus',
  'audio/mp4',
  'audio/aac',
] as const;

export type RecordedVoice = { blob: Blob; duration_ms: number; mime: string };

type RecorderConstructor = {
  new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
  isTypeSupported?(type: string): boolean;
};

export type VoicePlatform = {
  MediaRecorder?: RecorderConstructor;
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  now?: () => number;
  setTimeout?: (callback: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
};

function browserPlatform(): VoicePlatform {
  const g = globalThis as {
    MediaRecorder?: RecorderConstructor;
    navigator?: { mediaDevices?: { getUserMedia?: MediaDevices['getUserMedia'] } };
  };
  const devices = g.navigator?.mediaDevices;
  return {
    MediaRecorder: g.MediaRecorder,
    getUserMedia:
      typeof devices?.getUserMedia === 'function' ? (constraints) => devices.getUserMedia!(constraints) : undefined,
  };
}

/** True when the platform can record audio. */
export function voiceRecordingSupported(platform: VoicePlatform = browserPlatform()): boolean {
  return typeof platform.MediaRecorder === 'function' && typeof platform.getUserMedia === 'function';
}

/** The first audio type the recorder supports, or null for no preference. */
export function chooseVoiceMimeType(Recorder: RecorderConstructor | undefined): string | null {
  if (!Recorder || typeof Recorder.isTypeSupported !== 'function') return null;
  for (const type of VOICE_TYPE_PREFERENCE) {
    try {
      if (Recorder.isTypeSupported(type)) return type;
    } catch {
      // Treat a failing check as unsupported.
    }
  }
  return null;
}

export class VoiceRecorder {
  private readonly platform: VoicePlatform;
  private recorder: MediaRecorder | null = null;
  private stream: MediaStream | null = null;
  private chunks: Blob[] = [];
  private mimeType: string | null = null;
  private startedAt: number | null = null;
  private timer: unknown = null;

  constructor(platform: VoicePlatform = browserPlatform()) {
    this.platform = platform;
  }

  private now(): number {
    return (this.platform.now ?? Date.now)();
  }

  async start(options: { onAutoStop?: () => void } = {}): Promise<void> {
    const { MediaRecorder: Recorder, getUserMedia } = this.platform;
    if (!voiceRecordingSupported(this.platform) || !Recorder || !getUserMedia) throw new Error(VOICE_NOT_SUPPORTED);
    this.stream = await getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    this.mimeType = chooseVoiceMimeType(Recorder);
    try {
      const recorderOptions: MediaRecorderOptions = { audioBitsPerSecond: VOICE_BITS_PER_SECOND };
      if (this.mimeType) recorderOptions.mimeType = this.mimeType;
      this.recorder = new Recorder(this.stream, recorderOptions);
    } catch {
      this.recorder = new Recorder(this.stream);
      this.mimeType = this.recorder.mimeType || null;
    }
    this.chunks = [];
    this.recorder.ondataavailable = (event: BlobEvent) => {
      if (event.data && event.data.size > 0) this.chunks.push(event.data);
    };
    this.recorder.start();
    this.startedAt = this.now();
    const schedule = this.platform.setTimeout ?? ((callback, ms) => globalThis.setTimeout(callback, ms));
    this.timer = schedule(() => {
      try {
        options.onAutoStop?.();
      } catch {
        // The owner's callback must not break the recorder.
      }
    }, VOICE_MAX_DURATION_MS);
  }

  isRecording(): boolean {
    return this.recorder?.state === 'recording';
  }

  getDuration(): number {
    return this.startedAt === null ? 0 : this.now() - this.startedAt;
  }

  private clearTimer(): void {
    if (this.timer === null) return;
    const cancel = this.platform.clearTimeout ?? ((handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
    cancel(this.timer);
    this.timer = null;
  }

  private releaseMicrophone(): void {
    try {
      this.stream?.getTracks().forEach((track) => track.stop());
    } catch {
      // Tracks already ended.
    }
    this.stream = null;
  }

  /** Stops and yields the recording, or null when nothing was recording or stopping failed. */
  async stop(): Promise<RecordedVoice | null> {
    const recorder = this.recorder;
    if (!recorder || recorder.state === 'inactive') {
      this.clearTimer();
      this.releaseMicrophone();
      return null;
    }
    try {
      const durationMs = this.getDuration();
      await new Promise<void>((resolve) => {
        recorder.onstop = () => resolve();
        recorder.stop();
      });
      const mime = this.mimeType || recorder.mimeType || 'audio/webm';
      const blob = new Blob(this.chunks, { type: mime });
      return { blob, duration_ms: durationMs, mime };
    } catch {
      return null;
    } finally {
      this.clearTimer();
      this.releaseMicrophone();
    }
  }

  cancel(): void {
    this.clearTimer();
    const recorder = this.recorder;
    if (recorder && recorder.state !== 'inactive') {
      try {
        recorder.stop();
      } catch {
        // Ignored: the recording is being dropped anyway.
      }
    }
    this.chunks = [];
    this.releaseMicrophone();
  }
}
