import { readText, writeText } from './storage';

// The short two-note message sound, played through Web Audio at most once
// every two seconds. The audio context and the time of the last sound live
// for the whole run.

export const SOUND_PREF_KEY = 'sivra.notif_sound.v1';
export const SOUND_MIN_SPACING_MS = 2000;

const NOTES: ReadonlyArray<{ freq: number; offset: number }> = [
  { freq: 740, offset: 0 },
  { freq: 932, offset: 0.09 },
];

export function isSoundEnabled(): boolean {
  return readText(SOUND_PREF_KEY) === 'true';
}

export function setSoundEnabled(enabled: boolean): void {
  writeText(SOUND_PREF_KEY, enabled ? 'true' : 'false');
}

type AudioContextCtor = new () => AudioContext;

export interface SoundPlayer {
  play(): void;
}

/**
 * Builds a player with its own spacing memory. `now` and `createContext` are
 * injectable so the spacing rule can be exercised without audio hardware.
 */
export function createSoundPlayer(deps: {
  enabled: () => boolean;
  now: () => number;
  createContext: () => AudioContext | null;
}): SoundPlayer {
  let lastStart = -Infinity;
  let context: AudioContext | null = null;
  return {
    play() {
      try {
        if (!deps.enabled()) return;
        const now = deps.now();
        if (now - lastStart < SOUND_MIN_SPACING_MS) return;
        lastStart = now;
        context ??= deps.createContext();
        if (!context) return;
        if (context.state === 'suspended') void context.resume().catch(() => undefined);
        const t0 = context.currentTime;
        for (const note of NOTES) {
          const start = t0 + note.offset;
          const osc = context.createOscillator();
          const gain = context.createGain();
          osc.type = 'sine';
          osc.frequency.setValueAtTime(note.freq, start);
          gain.gain.setValueAtTime(0, start);
          gain.gain.linearRampToValueAtTime(0.08, start + 0.015);
          gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.22);
          osc.connect(gain);
          gain.connect(context.destination);
          osc.start(start);
          osc.stop(start + 0.25);
        }
      } catch {
        // A sound that cannot be played is skipped silently.
      }
    },
  };
}

function browserAudioContext(): AudioContext | null {
  const g = globalThis as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  const Ctor = g.AudioContext ?? g.webkitAudioContext;
  return Ctor ? new Ctor() : null;
}

const defaultPlayer = createSoundPlayer({
  enabled: isSoundEnabled,
  now: () => Date.now(),
  createContext: browserAudioContext,
});

/** Plays the message sound when wanted and not played within the last 2 s; never fails. */
export function playMessageSound(): void {
  defaultPlayer.play();
}
