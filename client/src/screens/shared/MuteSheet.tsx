import type { MuteRecord } from '../../lib/muted';
import { formatMuteRemaining, MUTE_DURATIONS } from '../../lib/muted';
import { Sheet, SheetButton } from './Sheet';

export interface MuteSheetProps {
  mute: MuteRecord | null;
  onMute: (duration: MuteRecord['until']) => void;
  onUnmute: () => void;
  onClose: () => void;
}

export function MuteSheet({ mute, onMute, onUnmute, onClose }: Readonly<MuteSheetProps>) {
  return (
    <Sheet onClose={onClose}>
      {mute ? (
        <>
          <div class="sh-sheet-line">{'Заглушено · ' + formatMuteRemaining(mute.until)}</div>
          <SheetButton onClick={onUnmute}>🔔 Розгасити чат</SheetButton>
        </>
      ) : (
        <>
          <div class="sh-sheet-line">Заглушити сповіщення</div>
          {MUTE_DURATIONS.map((d) => (
            <SheetButton key={d.label} onClick={() => onMute(d.duration)}>
              {d.label}
            </SheetButton>
          ))}
        </>
      )}
    </Sheet>
  );
}
