import { fetchOwnAccount, logIn } from '../lib/auth';
import { saveProfile } from '../lib/profile';
import { saveSession } from '../lib/loginRecord';
import { currentRelayBase } from '../lib/relayConfig';
import { ensureLegacyToken } from '../lib/sealedTokens';
import { startInbox } from './inbox';
import { navigate } from './navigate';
import { takePendingRoute } from './pendingRoute';

// The log-in sequence after the identity is available (start-up, PIN set-up,
// unlock). Log-in, the log-in record and the profile propagate their
// failures to the caller; the side tasks never do.

function drop(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

async function runSideTasks(): Promise<void> {
  // The legacy delivery token, when one is still stored.
  await ensureLegacyToken();
}

export async function bootAccount(seed: Uint8Array, pubkeyHex: string): Promise<void> {
  const answer = await logIn(seed, pubkeyHex);
  saveSession({ pubkeyHex: answer.pubkey_hex, expiresAt: answer.expires_at, relayUrl: currentRelayBase() });
  const account = await fetchOwnAccount();
  saveProfile({
    username: account.username ?? null,
    tier: account.tier,
    homeRelay: account.home_relay ?? null,
    pubkeyHex,
  });
  startInbox(seed, pubkeyHex);
  drop(runSideTasks());
  const pending = takePendingRoute();
  if (pending) window.location.hash = '#' + pending;
  else navigate('chats');
}
