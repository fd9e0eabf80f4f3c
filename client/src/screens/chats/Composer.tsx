import type { MutableRef } from 'preact/hooks';
import { IconClock, IconClose, IconImage, IconMic, IconSend } from '../shared/icons';
import { useEffect, useRef, useState } from 'preact/hooks';
import { refreshSession, currentSeed } from '../../lib/pinSession';
import { errorMessage } from '../../lib/relayError';
import { isStoreFullError, STORE_FULL_TEXT } from '../../lib/storeFullError';
import { Sheet, SheetButton } from '../shared/Sheet';
import { lifetimeLabel, minutesSeconds } from '../shared/format';
import { sendImage, sendText, sendVoice, VoiceRecorder, voiceRecordingSupported } from './messaging';
import { LIFETIMES, S } from './strings';

const DEFAULT_LIFETIME_S = 86400;
const MAX_RECORDING_MS = 60000;
const MIN_VOICE_MS = 300;
const TICK_MS = 200;

export interface ComposerProps {
  peer: string;
  myKey: string | null;
  onChanged: () => void;
  /** The composer puts its picture sender here, for pastes and drops on the screen. */
  pictureSink: MutableRef<((file: File) => void) | null>;
}

export function Composer({ peer, myKey, onChanged, pictureSink }: Readonly<ComposerProps>) {
  const [text, setText] = useState('');
  const [lifetime, setLifetime] = useState(DEFAULT_LIFETIME_S);
  const [lifetimeOpen, setLifetimeOpen] = useState(false);
  const [sendingText, setSendingText] = useState(false);
  const [sendingPicture, setSendingPicture] = useState(false);
  const [sendingVoice, setSendingVoice] = useState(false);
  const [recording, setRecording] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [storeFull, setStoreFull] = useState(false);
  const recorder = useRef<VoiceRecorder | null>(null);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const textArea = useRef<HTMLTextAreaElement>(null);
  // Latest values for callbacks that outlive a render (recorder, ticker).
  const live = useRef({ text, lifetime, sendingVoice, recording });
  live.current = { text, lifetime, sendingVoice, recording };

  const busy = sendingText || sendingPicture || sendingVoice;

  const stopTicker = () => {
    if (ticker.current !== null) clearInterval(ticker.current);
    ticker.current = null;
  };

  useEffect(
    () => () => {
      stopTicker();
      recorder.current?.cancel();
      recorder.current = null;
    },
    [],
  );

  // A lost send because the store is full keeps the text and says why, once.
  const reportFailure = (err: unknown, prefix: string) => {
    if (isStoreFullError(err)) setStoreFull(true);
    else alert(prefix + errorMessage(err));
  };

  const afterSend = () => {
    refreshSession();
    setStoreFull(false);
    onChanged();
  };

  const submitText = async () => {
    const trimmed = live.current.text.trim();
    if (!trimmed || sendingText) return;
    const seed = currentSeed();
    if (!seed) {
      alert(S.sessionOverReload);
      return;
    }
    if (!myKey) {
      alert(S.noOwnKey);
      return;
    }
    setSendingText(true);
    try {
      const sending = sendText({ seed, myPubkeyHex: myKey, peerPubkeyHex: peer, plaintext: trimmed, ttlSeconds: live.current.lifetime });
      // The "sending" copy is filed before the first network wait; show it at once.
      onChanged();
      await sending;
      setText('');
      afterSend();
    } catch (err) {
      reportFailure(err, S.sendFailed);
      onChanged();
    } finally {
      setSendingText(false);
    }
  };

  const sendPicture = async (file: File) => {
    if (!file.type.startsWith('image/')) {
      alert(S.notPicture);
      return;
    }
    const seed = currentSeed();
    if (!seed || !myKey) {
      alert(S.sessionOverReload);
      return;
    }
    setSendingPicture(true);
    try {
      await sendImage({
        seed,
        myPubkeyHex: myKey,
        peerPubkeyHex: peer,
        file,
        caption: live.current.text.trim(),
        ttlSeconds: live.current.lifetime,
      });
      setText('');
      afterSend();
    } catch (err) {
      reportFailure(err, S.pictureFailed);
      onChanged();
    } finally {
      setSendingPicture(false);
    }
  };
  pictureSink.current = (file) => void sendPicture(file);

  const stopAndSend = async () => {
    stopTicker();
    setRecording(false);
    const rec = recorder.current;
    recorder.current = null;
    if (!rec) return;
    setSendingVoice(true);
    try {
      const voice = await rec.stop();
      if (!voice || !voice.blob || voice.blob.size === 0 || voice.duration_ms < MIN_VOICE_MS) return;
      const seed = currentSeed();
      if (!seed || !myKey) {
        alert(S.sessionOver);
        return;
      }
      try {
        await sendVoice({
          seed,
          myPubkeyHex: myKey,
          peerPubkeyHex: peer,
          audioBlob: voice.blob,
          mimeType: voice.mime,
          durationMs: voice.duration_ms,
          ttlSeconds: live.current.lifetime,
        });
        afterSend();
      } catch (err) {
        reportFailure(err, S.voiceFailed);
        onChanged();
      }
    } finally {
      setSendingVoice(false);
    }
  };

  const startRecording = async () => {
    if (live.current.recording || busy) return;
    if (!voiceRecordingSupported()) {
      alert(S.noRecording);
      return;
    }
    if (!currentSeed() || !myKey) {
      alert(S.sessionOverReload);
      return;
    }
    const rec = new VoiceRecorder();
    recorder.current = rec;
    try {
      await rec.start({ onAutoStop: () => void stopAndSend() });
    } catch (err) {
      recorder.current = null;
      const name = (err as { name?: unknown } | null)?.name;
      if (name === 'NotAllowedError') alert(S.micBlocked);
      else alert((err as { message?: string } | null)?.message || S.recordFailed);
      return;
    }
    setElapsed(0);
    setRecording(true);
    ticker.current = setInterval(() => {
      const current = recorder.current;
      if (!current) return;
      const ms = current.getDuration();
      setElapsed(ms);
      if (ms >= MAX_RECORDING_MS) void stopAndSend();
    }, TICK_MS);
  };

  const cancelRecording = () => {
    stopTicker();
    setRecording(false);
    setElapsed(0);
    recorder.current?.cancel();
    recorder.current = null;
  };

  const notice = storeFull && (
    <div class="cs-store-full" role="alert">
      <span>{STORE_FULL_TEXT}</span>
      <button type="button" class="cs-store-full-close" aria-label={S.close} title={S.close} onClick={() => setStoreFull(false)}>
        ✕
      </button>
    </div>
  );

  if (recording) {
    return (
      <div class="cs-composer-wrap">
        {notice}
        <div class="cs-composer cs-recording">
          <button type="button" class="cs-round cs-round-red" title={S.cancel} aria-label={S.cancel} onClick={cancelRecording}>
            <IconClose />
          </button>
          <div class="cs-rec-pill">
            <span class="cs-rec-dot" />
            <span class="cs-rec-time">{minutesSeconds(elapsed)}</span>
            <span class="cs-rec-left">{Math.max(0, Math.floor((MAX_RECORDING_MS - elapsed) / 1000))}с</span>
          </div>
          <button
            type="button"
            class="cs-round cs-round-accent"
            title={S.send}
            aria-label={S.send}
            disabled={sendingVoice}
            onClick={() => void stopAndSend()}
          >
            <IconSend />
          </button>
        </div>
      </div>
    );
  }

  const hasText = text.trim() !== '';
  return (
    <div class="cs-composer-wrap">
      {notice}
      <div class="cs-composer">
        <button type="button" class="cs-lifetime" title={S.lifetimeTooltip} onClick={() => setLifetimeOpen(true)}>
          <IconClock /> {lifetimeLabel(lifetime)}
        </button>
        <button
          type="button"
          class="cs-round"
          title={S.addPicture}
          aria-label={S.addPicture}
          disabled={busy}
          onClick={() => fileInput.current?.click()}
        >
          {sendingPicture ? <span class="cs-spinner" /> : <IconImage />}
        </button>
        <input
          ref={fileInput}
          type="file"
          accept="image/*"
          hidden
          onChange={(e) => {
            const input = e.currentTarget as HTMLInputElement;
            const file = input.files?.[0];
            input.value = '';
            if (file) void sendPicture(file);
          }}
        />
        <textarea
          ref={textArea}
          class="cs-input"
          rows={1}
          placeholder={S.placeholder}
          value={text}
          onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
              e.preventDefault();
              void submitText();
            }
          }}
        />
        {hasText ? (
          <button
            type="button"
            class="cs-round cs-round-accent"
            title={S.send}
            aria-label={S.send}
            disabled={sendingText}
            onClick={() => void submitText()}
          >
            <IconSend />
          </button>
        ) : (
          <button
            type="button"
            class="cs-round"
            title={S.record}
            aria-label={S.record}
            disabled={busy}
            onClick={() => void startRecording()}
          >
            <IconMic />
          </button>
        )}
      </div>
      {lifetimeOpen && (
        <Sheet onClose={() => setLifetimeOpen(false)}>
          <div class="sh-sheet-title">{S.lifetimeTooltip}</div>
          <div class="sh-sheet-line">{S.lifetimeLine}</div>
          {LIFETIMES.map((opt) => (
            <SheetButton
              key={opt.seconds}
              active={opt.seconds === lifetime}
              onClick={() => {
                setLifetime(opt.seconds);
                setLifetimeOpen(false);
              }}
            >
              {opt.label}
              {opt.seconds === lifetime ? ' ✓' : ''}
            </SheetButton>
          ))}
        </Sheet>
      )}
    </div>
  );
}
