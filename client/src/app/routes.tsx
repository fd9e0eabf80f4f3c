import type { VNode } from 'preact';
import { ChatListScreen } from '../screens/chats/ChatListScreen';
import { ChatScreen } from '../screens/chats/ChatScreen';
import { MutedChatsScreen } from '../screens/chats/MutedChatsScreen';
import { ClaimScreen } from '../screens/onboarding/ClaimScreen';
import { CreateScreen } from '../screens/onboarding/CreateScreen';
import { LoginScreen } from '../screens/onboarding/LoginScreen';
import type { PendingIdentity } from '../screens/onboarding/types';
import { PinSetupScreen } from '../screens/onboarding/PinSetupScreen';
import { PinUnlockScreen } from '../screens/onboarding/PinUnlockScreen';
import { RestoreScreen } from '../screens/onboarding/RestoreScreen';
import { WelcomeScreen } from '../screens/onboarding/WelcomeScreen';
import { NewChatScreen } from '../screens/profile/NewChatScreen';
import type { Navigate } from './navigate';
import { Splash } from './Splash';

// The route table: which screen each route shows. Routes whose screens are
// not part of this build show the start-up splash.

export type RouteContext = {
  route: string;
  routeArg: string | null;
  navigate: Navigate;
  pendingIdentity: PendingIdentity | null;
  onSeedReady(identity: PendingIdentity): void;
  onPinSetupDone(seed: Uint8Array): void;
  onPinSetupExistingDone(): void;
  onUnlocked(seed: Uint8Array): void;
  onForgotPin(): void;
};

/** Every route of the client; the ones not listed in `screens` show the splash. */
export const ROUTES = [
  'splash',
  'welcome',
  'create',
  'login',
  'restore',
  'pin-setup',
  'pin-setup-existing',
  'pin-unlock',
  'claim',
  'chats',
  'newchat',
  'newgroup',
  'profile',
  'settings',
  'sessions',
  'recovery-key',
  'muted',
  'contacts',
  'blocked',
  'delete-account',
  'chat',
  'peer',
  'safety',
  'group',
  'groupinfo',
  'join',
  'dms',
  'dms-create',
  'dms-detail',
  'burner',
  'burner-send',
  'mail',
  'mail-aliases',
  'mail-compose',
  'tools',
] as const;

/** The "u=" and "p=" link parameters of the new-chat route. */
export function newChatParams(routeArg: string | null): { username?: string; pubkey?: string } {
  if (!routeArg || !routeArg.includes('=')) return {};
  const params = new URLSearchParams(routeArg);
  const username = params.get('u') ?? undefined;
  const pubkey = params.get('p') ?? undefined;
  return { ...(username ? { username } : {}), ...(pubkey ? { pubkey } : {}) };
}

const screens: Record<string, (ctx: RouteContext) => VNode> = {
  welcome: (ctx) => <WelcomeScreen navigate={ctx.navigate} />,
  create: (ctx) => <CreateScreen navigate={ctx.navigate} onSeedReady={ctx.onSeedReady} />,
  login: (ctx) => <LoginScreen navigate={ctx.navigate} onSeedReady={ctx.onSeedReady} />,
  restore: (ctx) => <RestoreScreen navigate={ctx.navigate} />,
  'pin-setup': (ctx) =>
    ctx.pendingIdentity ? (
      <PinSetupScreen
        mode="onboarding"
        identity={ctx.pendingIdentity}
        navigate={ctx.navigate}
        onDone={ctx.onPinSetupDone}
      />
    ) : (
      <Splash />
    ),
  'pin-setup-existing': (ctx) => (
    <PinSetupScreen mode="existing" identity={null} navigate={ctx.navigate} onDone={ctx.onPinSetupExistingDone} />
  ),
  'pin-unlock': (ctx) => <PinUnlockScreen onUnlocked={ctx.onUnlocked} onForgotPin={ctx.onForgotPin} />,
  claim: (ctx) => <ClaimScreen navigate={ctx.navigate} />,
  chats: (ctx) => <ChatListScreen activeId={null} onNavigate={ctx.navigate} />,
  chat: (ctx) => <ChatScreen peer={ctx.routeArg ?? ''} />,
  newchat: (ctx) => <NewChatScreen {...newChatParams(ctx.routeArg)} />,
  muted: () => <MutedChatsScreen />,
};

export function hasScreen(route: string): boolean {
  return Object.prototype.hasOwnProperty.call(screens, route);
}

export function renderRoute(ctx: RouteContext): VNode {
  const render = screens[ctx.route];
  return render ? render(ctx) : <Splash />;
}
