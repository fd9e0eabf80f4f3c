import { useEffect, useState } from 'preact/hooks';
import { STORE_FULL_TEXT } from '../lib/storeFullError';
import { dismissStoreFullNotice, isStoreFullNoticeVisible, subscribeStoreFullNotice } from './storeFullNotice';

// Shown once when an incoming message could not be filed because the device
// store is full; the message stays on the relay until space is freed.

export function StoreFullNotice() {
  const [visible, setVisible] = useState(isStoreFullNoticeVisible);
  useEffect(() => subscribeStoreFullNotice(setVisible), []);
  if (!visible) return null;
  return (
    <div class="store-full" role="alert">
      <div class="store-full-title">Нове повідомлення чекає на сервері</div>
      <div>{STORE_FULL_TEXT}</div>
      <button type="button" onClick={dismissStoreFullNotice}>
        Зрозуміло
      </button>
    </div>
  );
}
