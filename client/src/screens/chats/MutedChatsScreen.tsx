import { useEffect, useRef, useState } from 'preact/hooks';
import type { MuteRecord } from '../../lib/muted';
import { clearAllMutes, clearMute, formatMuteRemaining, listMutes } from '../../lib/muted';
import { PrimaryButton } from '../shared/PrimaryButton';
import { ScreenHeader } from '../shared/ScreenHeader';
import './chats.css';

const CONFIRM_WINDOW_MS = 5000;

/** "forever" first, then the soonest to end. */
export function sortMutes(mutes: MuteRecord[]): MuteRecord[] {
  const rank = (m: MuteRecord) => (m.until === 'forever' ? -Infinity : m.until);
  return [...mutes].sort((a, b) => rank(a) - rank(b));
}

export function muteLabel(key: string): string {
  if (key.startsWith('dm:')) return '@' + key.slice(3);
  if (key.startsWith('group:')) return 'Група · ' + key.slice(6, 14) + '…';
  return key;
}

export function MutedChatsScreen() {
  const [mutes, setMutes] = useState<MuteRecord[] | null>(null);
  const [armed, setArmed] = useState(false);
  const disarm = useRef<ReturnType<typeof setTimeout> | null>(null);

  const reload = () => void listMutes().then((list) => setMutes(sortMutes(list)));
  useEffect(() => {
    reload();
    return () => {
      if (disarm.current !== null) clearTimeout(disarm.current);
    };
  }, []);

  const unmuteAll = async () => {
    if (!armed) {
      setArmed(true);
      disarm.current = setTimeout(() => setArmed(false), CONFIRM_WINDOW_MS);
      return;
    }
    if (disarm.current !== null) clearTimeout(disarm.current);
    setArmed(false);
    await clearAllMutes();
    reload();
  };

  return (
    <div class="mc-screen">
      <ScreenHeader title="Заглушені чати" subtitle="Чати без push-сповіщень" closeTo="settings" />
      <div class="mc-list">
        {mutes === null ? (
          <div class="mc-note">Завантаження…</div>
        ) : mutes.length === 0 ? (
          <div class="mc-note">Нема заглушених чатів</div>
        ) : (
          <>
            {mutes.map((m) => (
              <div class="mc-row" key={m.key}>
                <span aria-hidden="true">🔕</span>
                <span class="mc-label">{muteLabel(m.key)}</span>
                <span class="mc-left">{formatMuteRemaining(m.until)}</span>
                <button type="button" class="mc-unmute" onClick={() => void clearMute(m.key).then(reload)}>
                  Розгасити
                </button>
              </div>
            ))}
            <div class="mc-all">
              <PrimaryButton look={armed ? 'danger' : 'neutral'} onClick={() => void unmuteAll()}>
                {armed ? '🔔 Натисніть ще раз — розгасити все' : 'Розгасити всі'}
              </PrimaryButton>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
