import { describe, expect, it } from 'vitest';
import { filterPalette, type PaletteItem } from '../../../src/app/paletteItems';
import { composeTitle } from '../../../src/app/title';

describe('document title', () => {
  it.each([
    [0, null, 'Sivra'],
    [2, null, '(2) Sivra'],
    [0, '@alice', '@alice — Sivra'],
    [5, '@alice', '(5) @alice — Sivra'],
  ])('%i unread, name %s', (unread, name, title) => {
    expect(composeTitle(unread, name)).toBe(title);
  });
});

describe('command palette filter', () => {
  const items: PaletteItem[] = Array.from({ length: 12 }, (_, i) => ({
    kind: 'dm' as const,
    id: 'k' + i,
    label: i === 3 ? '@Alice' : '@user' + i,
    username: null,
    pubkey: 'k' + i,
  }));

  it('shows the first 8 for an empty query and matches labels in any case', () => {
    expect(filterPalette(items, '   ')).toHaveLength(8);
    expect(filterPalette(items, 'ALI').map((i) => i.id)).toEqual(['k3']);
    expect(filterPalette(items, 'user1').map((i) => i.id)).toEqual(['k1', 'k10', 'k11']);
  });
});
