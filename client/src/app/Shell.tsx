import type { VNode } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { ChatListScreen } from '../screens/chats/ChatListScreen';
import type { Navigate } from './navigate';
import { Palette } from './Palette';
import { isPreAccountRoute, type NavDir } from './routeState';
import { Transition } from './Transition';
import { REDUCED_MOTION_QUERY, useMediaQuery, WIDE_QUERY } from './useMedia';

// How the current screen is presented: one column (phone or framed card) or,
// on wide windows, the chat list beside the screen, with the keyboard rules
// and the command palette.

const CHAT_FOCUS_DELAY_MS = 80;

/** True when some element inside `root` has a fixed position of its own (a sheet, dialog, banner…). */
export function hasOverlay(root: Element | null): boolean {
  if (!root) return false;
  for (const element of Array.from(root.querySelectorAll('*'))) {
    if (getComputedStyle(element).position === 'fixed') return true;
  }
  return false;
}

function EmptyState() {
  return (
    <div class="dt-empty" data-screen="empty">
      <div class="dt-empty-tile">S</div>
      <div class="dt-empty-title">Оберіть чат</div>
      <div class="dt-empty-line">або створіть новий, щоб почати розмову</div>
    </div>
  );
}

export type ShellProps = {
  route: string;
  routeArg: string | null;
  screenKey: string;
  navDir: NavDir;
  navigate: Navigate;
  renderScreen: () => VNode;
};

export function Shell({ route, routeArg, screenKey, navDir, navigate, renderScreen }: Readonly<ShellProps>) {
  const wide = useMediaQuery(WIDE_QUERY);
  const reducedMotion = useMediaQuery(REDUCED_MOTION_QUERY);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const twoPanes = wide && !isPreAccountRoute(route);
  // Read by the key handler, which must see the palette as soon as it is drawn,
  // not only once the effect below has subscribed again.
  const paletteOpenNow = useRef(paletteOpen);
  paletteOpenNow.current = paletteOpen;

  useEffect(() => {
    if (!twoPanes) {
      setPaletteOpen(false);
      return;
    }
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && (event.key === 'k' || event.key === 'K')) {
        event.preventDefault();
        setPaletteOpen((open) => !open);
        return;
      }
      if (event.key !== 'Escape') return;
      if (paletteOpenNow.current) {
        event.stopImmediatePropagation();
        event.preventDefault();
        setPaletteOpen(false);
        return;
      }
      if (route === 'chats' || isPreAccountRoute(route)) return;
      if (hasOverlay(document.getElementById('root'))) return;
      navigate('chats');
    };
    // Capture, so the palette's Escape never reaches the screens' own handlers.
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [twoPanes, route, navigate]);

  useEffect(() => {
    if (!twoPanes || (route !== 'chat' && route !== 'group')) return;
    const timer = setTimeout(() => {
      document.querySelector<HTMLTextAreaElement>('.dt-right textarea')?.focus();
    }, CHAT_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [twoPanes, screenKey]);

  if (!twoPanes) {
    return (
      <div class="app-frame">
        <Transition screenKey={screenKey} navDir={navDir} reducedMotion={reducedMotion}>
          {renderScreen()}
        </Transition>
      </div>
    );
  }

  const activeId = route === 'chat' || route === 'group' ? routeArg : null;
  const pageMode = route !== 'chat' && route !== 'group' && route !== 'chats';
  return (
    <div class="dt-root">
      <div class="dt-left">
        <ChatListScreen activeId={activeId} onNavigate={navigate} />
      </div>
      <div key={'r:' + screenKey} class={pageMode ? 'dt-right dt-page' : 'dt-right'} data-screen-key={screenKey}>
        {route === 'chats' ? (
          <EmptyState />
        ) : pageMode ? (
          <div class="dt-page-inner">{renderScreen()}</div>
        ) : (
          renderScreen()
        )}
      </div>
      {paletteOpen && <Palette navigate={navigate} onClose={() => setPaletteOpen(false)} />}
    </div>
  );
}
