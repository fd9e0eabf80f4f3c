import { useEffect, useRef, useState } from 'preact/hooks';
import type { MessageVoice } from '../../lib/message';
import { minutesSeconds } from './format';
import './media.css';

export interface VoicePlayerProps {
  voice: MessageVoice;
}

/** Play/pause, a thin progress bar and the time; loads only metadata until played. */
export function VoicePlayer({ voice }: Readonly<VoicePlayerProps>) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const total = Math.max(1, voice.duration_ms || 0);
  const progress = Math.min(1, position / total);
  const midway = playing || position > 0;

  useEffect(() => () => audio.current?.pause(), []);

  const toggle = (e: Event) => {
    e.stopPropagation();
    const el = audio.current;
    if (!el) return;
    if (el.paused) void el.play().catch(() => setPlaying(false));
    else el.pause();
  };

  return (
    <div class="sh-voice" onClick={(e) => e.stopPropagation()} onMouseDown={(e) => e.stopPropagation()} onTouchStart={(e) => e.stopPropagation()}>
      <button type="button" class="sh-voice-btn" onClick={toggle} aria-label={playing ? 'Пауза' : 'Відтворити'}>
        {playing ? '❚❚' : '▶'}
      </button>
      <div class="sh-voice-track">
        <div class="sh-voice-fill" style={{ width: `${progress * 100}%` }} />
      </div>
      <span class="sh-voice-time">{minutesSeconds(midway ? position : total)}</span>
      <audio
        ref={audio}
        preload="metadata"
        src={`data:${voice.mime || 'audio/webm'};base64,${voice.data_b64}`}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(e) => setPosition((e.currentTarget as HTMLAudioElement).currentTime * 1000)}
        onEnded={() => {
          setPlaying(false);
          setPosition(0);
          if (audio.current) audio.current.currentTime = 0;
        }}
      />
    </div>
  );
}
