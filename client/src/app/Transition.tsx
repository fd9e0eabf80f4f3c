import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { NavDir } from './routeState';
import { REDUCED_MOTION_QUERY } from './useMedia';

// Animated change between screens of the single-pane presentation. The
// previous screen stays mounted (same component instance) until its
// movement has finished.

const SLIDE_MS = 320;
const FADE_MS = 200;

type Leaving = { key: string; node: ComponentChildren; dir: NavDir; id: number };

let nextId = 0;

function nextFrames(count: number, done: () => void): () => void {
  let handle = 0;
  let cancelled = false;
  const step = (left: number) => {
    if (cancelled) return;
    if (left === 0) done();
    else handle = requestAnimationFrame(() => step(left - 1));
  };
  step(count);
  return () => {
    cancelled = true;
    cancelAnimationFrame(handle);
  };
}

export function Transition({
  screenKey,
  navDir,
  reducedMotion,
  children,
}: Readonly<{ screenKey: string; navDir: NavDir; reducedMotion: boolean; children: ComponentChildren }>) {
  const state = useRef<{ key: string; node: ComponentChildren; leaving: Leaving | null }>({
    key: screenKey,
    node: children,
    leaving: null,
  });
  const [moved, setMoved] = useState<number | null>(null);
  const [, setTick] = useState(0);

  const s = state.current;
  if (s.key !== screenKey) {
    // Asked afresh at each change, so a preference changed a moment ago counts.
    const reduce = reducedMotion || window.matchMedia(REDUCED_MOTION_QUERY).matches;
    s.leaving = reduce ? null : { key: s.key, node: s.node, dir: navDir, id: ++nextId };
    s.key = screenKey;
  }
  s.node = children;
  const leaving = s.leaving;

  useEffect(() => {
    if (!leaving) return;
    // The start position is shown for two frames before the movement begins.
    const cancelFrames = nextFrames(2, () => setMoved(leaving.id));
    const timer = setTimeout(
      () => {
        if (state.current.leaving?.id === leaving.id) {
          state.current.leaving = null;
          setTick((n) => n + 1);
        }
      },
      leaving.dir === 'none' ? FADE_MS : SLIDE_MS,
    );
    return () => {
      cancelFrames();
      clearTimeout(timer);
    };
  }, [leaving?.id]);

  const current = (style?: Record<string, string>, extra = '') => (
    <div key={'k:' + screenKey} class={'tr-layer ' + extra} style={style} data-screen-key={screenKey}>
      {children}
    </div>
  );

  if (!leaving) return <div class="tr-stage">{current()}</div>;

  const go = moved === leaving.id;
  const old = (style: Record<string, string>, extra: string) => (
    <div key={'k:' + leaving.key} class={'tr-layer ' + extra} style={style} aria-hidden="true" inert>
      {leaving.node}
    </div>
  );

  if (leaving.dir === 'none') {
    return (
      <div class="tr-stage">
        {current()}
        {old({ opacity: go ? '0' : '1' }, 'tr-fading')}
      </div>
    );
  }
  if (leaving.dir === 'forward') {
    return (
      <div class="tr-stage">
        {old({ transform: go ? 'translateX(-28%)' : 'translateX(0)' }, 'tr-moving')}
        {current({ transform: go ? 'translateX(0)' : 'translateX(100%)' }, 'tr-moving tr-shadow')}
      </div>
    );
  }
  return (
    <div class="tr-stage">
      {current({ transform: go ? 'translateX(0)' : 'translateX(-28%)' }, 'tr-moving')}
      {old({ transform: go ? 'translateX(100%)' : 'translateX(0)' }, 'tr-moving tr-shadow')}
    </div>
  );
}
