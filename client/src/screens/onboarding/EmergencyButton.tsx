import { useEffect, useState } from 'preact/hooks';

// The forgotten-PIN way out: three presses, then the erase confirmation.

const IDLE_RESET_MS = 5000;

const LABELS = [
  '🆘 Аварійний вихід (стерти все)',
  '⚠ Підтвердження 1/3 — натисніть ще двічі',
  '🔥 ОСТАННЄ ПОПЕРЕДЖЕННЯ — клік сотре ВСЕ',
];

export function EmergencyButton({ onConfirmed }: Readonly<{ onConfirmed: () => void }>) {
  const [presses, setPresses] = useState(0);

  useEffect(() => {
    if (presses === 0) return;
    const timer = setTimeout(() => setPresses(0), IDLE_RESET_MS);
    return () => clearTimeout(timer);
  }, [presses]);

  const press = () => {
    if (presses >= 2) {
      setPresses(0);
      onConfirmed();
      return;
    }
    setPresses(presses + 1);
  };

  return (
    <>
      <button type="button" class={presses === 2 ? 'pin-emergency stage-2' : 'pin-emergency'} onClick={press}>
        {LABELS[presses]}
      </button>
      {presses > 0 && <div class="lin-hint">відміна через 5с бездіяльності</div>}
    </>
  );
}
