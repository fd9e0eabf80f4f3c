import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Avatar } from '../screens/shared/Avatar';
import type { Navigate } from './navigate';
import { filterPalette, paletteCandidates, paletteRoute, type PaletteItem } from './paletteItems';

// Ctrl+K jump list of the wide window.

export function Palette({ onClose, navigate }: Readonly<{ onClose: () => void; navigate: Navigate }>) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const candidates = useMemo(() => paletteCandidates(), []);
  const shown = filterPalette(candidates, query);
  const index = Math.min(selected, Math.max(0, shown.length - 1));

  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 30);
    return () => clearTimeout(timer);
  }, []);

  const open = (item: PaletteItem | undefined) => {
    if (!item) return;
    onClose();
    navigate(paletteRoute(item));
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected(Math.min(index + 1, Math.max(0, shown.length - 1)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected(Math.max(index - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      open(shown[index]);
    }
  };

  return (
    <div class="pal-backdrop" onClick={onClose} data-overlay="palette">
      <div class="pal-panel" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <input
          ref={input}
          class="pal-input"
          placeholder="Куди перейти?  (↑↓ + Enter)"
          value={query}
          onInput={(event) => {
            setQuery((event.target as HTMLInputElement).value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <ul class="pal-list" role="listbox">
          {shown.map((item, i) => (
            <li
              key={item.kind + item.id}
              role="option"
              aria-selected={i === index}
              class={i === index ? 'pal-row sel' : 'pal-row'}
              onMouseEnter={() => setSelected(i)}
              onClick={() => open(item)}
            >
              <Avatar size={26} pubkey={item.pubkey} username={item.username} group={item.kind === 'group'} />
              <span class="pal-label">{item.label}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
