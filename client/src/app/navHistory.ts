import type { NavDir } from './routeState';
import { parseHash, stripHash } from './routeState';

// Per-run list of visited hashes that decides the direction of a screen change.

const RESET_ROUTES = new Set(['chats', 'welcome', 'splash']);

export function createNavHistory() {
  let visited: string[] = [];
  return {
    /** Records a visit to `hash` and returns the navigation direction. */
    visit(hash: string): NavDir {
      const key = stripHash(hash);
      if (RESET_ROUTES.has(parseHash(key).route)) {
        visited = [key];
        return 'none';
      }
      const last = visited.lastIndexOf(key);
      if (last >= 0 && last !== visited.length - 1) {
        visited = visited.slice(0, last + 1);
        return 'back';
      }
      if (visited[visited.length - 1] !== key) visited.push(key);
      return 'forward';
    },
    entries(): readonly string[] {
      return visited;
    },
  };
}

export type NavHistory = ReturnType<typeof createNavHistory>;
