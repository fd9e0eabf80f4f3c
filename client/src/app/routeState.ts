// Route state derived from the location hash.

export type NavDir = 'forward' | 'back' | 'none';

export type RouteState = {
  route: string;
  routeArg: string | null;
  screenKey: string;
  navDir: NavDir;
};

/** Routes shown full-window and exempt from the Escape-to-chats rule. */
export const PRE_ACCOUNT_ROUTES: ReadonlySet<string> = new Set([
  'splash',
  'welcome',
  'create',
  'login',
  'restore',
  'pin-setup',
  'pin-setup-existing',
  'pin-unlock',
  'claim',
  'burner-send',
  'join',
]);

/** Routes that need an argument, with the route to fall back to without one. */
export const ARG_REQUIRED_FALLBACK: Readonly<Record<string, string>> = {
  chat: 'chats',
  peer: 'chats',
  safety: 'chats',
  group: 'chats',
  groupinfo: 'chats',
  'dms-detail': 'dms',
};

export function stripHash(hash: string): string {
  return hash.startsWith('#') ? hash.slice(1) : hash;
}

/** Route, argument and screen key of a location hash (with or without "#"). */
export function parseHash(hash: string): Omit<RouteState, 'navDir'> {
  const whole = stripHash(hash);
  if (whole === '') return { route: 'splash', routeArg: null, screenKey: 'splash' };
  const question = whole.indexOf('?');
  const path = question >= 0 ? whole.slice(0, question) : whole;
  const query = question >= 0 ? whole.slice(question + 1) : null;
  const segments = path.split('/');
  const route = segments[0] || 'splash';
  let routeArg: string | null = null;
  if (segments.length > 1 && segments[1] !== '') routeArg = segments[1];
  else if (query !== null && query !== '') routeArg = query;
  return { route, routeArg, screenKey: whole };
}

export function isPreAccountRoute(route: string): boolean {
  return PRE_ACCOUNT_ROUTES.has(route);
}
