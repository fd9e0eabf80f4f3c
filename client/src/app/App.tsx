import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { hexToBytes } from '../lib/encoding';
import { loadIdentity } from '../lib/identityStore';
import { clearSession } from '../lib/loginRecord';
import { emergencyErase } from '../lib/pinLock';
import { getUnlockedSeed, markUnlocked } from '../lib/pinSession';
import { errorMessage, errorStatus } from '../lib/relayError';
import type { PendingIdentity } from '../screens/onboarding/types';
import { Banner, useBannerState } from './Banner';
import { bootAccount } from './boot';
import { hasInbox, startInbox, stopInbox } from './inbox';
import { navigate } from './navigate';
import { createNavHistory } from './navHistory';
import { rememberPendingRoute, takePendingRoute } from './pendingRoute';
import { renderRoute } from './routes';
import { ARG_REQUIRED_FALLBACK, parseHash, stripHash, type RouteState } from './routeState';
import { Shell } from './Shell';
import { ErrorSplash, Splash } from './Splash';
import { StoreFullNotice } from './StoreFullNotice';
import { startTitleKeeper } from './title';

const FORGOT_PIN_CONFIRM = 'Видалити цей акаунт з браузера? Потрібні будуть 24 слова для входу.';

function logBootFailure(err: unknown) {
  console.error('Boot failed:', err);
}

export function App() {
  const history = useRef(createNavHistory());
  const [routeState, setRouteState] = useState<RouteState>(() => {
    const parsed = parseHash(window.location.hash);
    return { ...parsed, navDir: history.current.visit(parsed.screenKey) };
  });
  const [decided, setDecided] = useState(false);
  const [bootError, setBootError] = useState<string | null>(null);
  const [pendingIdentity, setPendingIdentity] = useState<PendingIdentity | null>(null);
  const bannerState = useBannerState();

  const failBoot = useCallback((err: unknown) => {
    logBootFailure(err);
    setBootError(errorMessage(err) || 'Помилка');
    setDecided(true);
    navigate('splash');
  }, []);

  // Start-up, once.
  useEffect(() => {
    const onHashChange = () => {
      const parsed = parseHash(window.location.hash);
      const navDir = history.current.visit(parsed.screenKey);
      setRouteState((previous) =>
        previous.screenKey === parsed.screenKey ? previous : { ...parsed, navDir },
      );
    };
    window.addEventListener('hashchange', onHashChange);
    const stopTitle = startTitleKeeper();

    const hash = window.location.hash;
    rememberPendingRoute(hash);
    if (stripHash(hash).startsWith('burner-send')) {
      setDecided(true);
    } else {
      void (async () => {
        try {
          const identity = loadIdentity();
          if (!identity) {
            setDecided(true);
            navigate('welcome');
            return;
          }
          if (identity.encrypted) {
            const seed = getUnlockedSeed();
            if (!seed) {
              setDecided(true);
              navigate('pin-unlock');
              return;
            }
            await bootAccount(seed, identity.pubkey_hex);
          } else {
            await bootAccount(hexToBytes(identity.seed_hex), identity.pubkey_hex);
          }
          setDecided(true);
        } catch (err) {
          const status = errorStatus(err);
          if (status === 401 || status === 403) {
            logBootFailure(err);
            setBootError(errorMessage(err));
            clearSession();
            setDecided(true);
            navigate('welcome');
            return;
          }
          failBoot(err);
        }
      })();
    }
    return () => {
      window.removeEventListener('hashchange', onHashChange);
      stopTitle();
      stopInbox();
    };
  }, []);

  const { route, routeArg, screenKey, navDir } = routeState;

  // The chat list is where a waiting invitation opens, and it needs a live channel.
  useEffect(() => {
    if (!decided || route !== 'chats') return;
    const pending = takePendingRoute();
    if (pending) {
      window.location.hash = '#' + pending;
      return;
    }
    if (hasInbox()) return;
    const identity = loadIdentity();
    if (!identity) return;
    const seed = identity.encrypted ? getUnlockedSeed() : hexToBytes(identity.seed_hex);
    if (seed) startInbox(seed, identity.pubkey_hex);
  }, [decided, route]);

  // A route that needs an argument and has none falls back (splash meanwhile).
  const fallback = routeArg ? null : (ARG_REQUIRED_FALLBACK[route] ?? null);
  useEffect(() => {
    if (fallback) navigate(fallback);
  }, [fallback]);

  const bootWith = useCallback(
    (seed: Uint8Array) => {
      const pubkeyHex = loadIdentity()?.pubkey_hex;
      if (!pubkeyHex) {
        failBoot(new Error('Не можу знайти ідентичність у сховищі.'));
        return;
      }
      bootAccount(seed, pubkeyHex).catch(failBoot);
    },
    [failBoot],
  );

  const onSeedReady = useCallback((identity: PendingIdentity) => {
    setPendingIdentity(identity);
    navigate('pin-setup');
  }, []);

  const onPinSetupDone = useCallback(
    (seed: Uint8Array) => {
      markUnlocked(seed);
      setPendingIdentity(null);
      bootWith(seed);
    },
    [bootWith],
  );

  const onForgotPin = useCallback(() => {
    if (!window.confirm(FORGOT_PIN_CONFIRM)) return;
    emergencyErase();
    navigate('welcome');
  }, []);

  let content;
  if (bootError && route === 'splash') {
    content = (
      <div class="app-frame">
        <ErrorSplash
          message={bootError}
          onRetry={() => {
            setBootError(null);
            window.location.reload();
          }}
        />
      </div>
    );
  } else if (!decided || fallback) {
    content = (
      <div class="app-frame">
        <Splash />
      </div>
    );
  } else {
    content = (
      <Shell
        route={route}
        routeArg={routeArg}
        screenKey={screenKey}
        navDir={navDir}
        navigate={navigate}
        renderScreen={() =>
          renderRoute({
            route,
            routeArg,
            navigate,
            pendingIdentity,
            onSeedReady,
            onPinSetupDone,
            onPinSetupExistingDone: () => navigate('settings'),
            onUnlocked: bootWith,
            onForgotPin,
          })
        }
      />
    );
  }

  return (
    <>
      {content}
      <Banner state={bannerState} />
      <StoreFullNotice />
    </>
  );
}
