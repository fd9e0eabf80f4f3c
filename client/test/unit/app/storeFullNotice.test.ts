import { afterEach, describe, expect, it } from 'vitest';
import {
  dismissStoreFullNotice,
  isStoreFullNoticeVisible,
  reportProcessed,
  reportProcessingFailure,
  subscribeStoreFullNotice,
} from '../../../src/app/storeFullNotice';
import { StoreFullError } from '../../../src/lib/storeFullError';

afterEach(() => reportProcessed());

describe('store-full notice', () => {
  it('tells the user once per occurrence, however often the same envelopes fail again', () => {
    const shown: boolean[] = [];
    const unsubscribe = subscribeStoreFullNotice((visible) => shown.push(visible));

    reportProcessingFailure(new Error('network'));
    expect(isStoreFullNoticeVisible()).toBe(false);

    reportProcessingFailure(new StoreFullError());
    reportProcessingFailure(new StoreFullError());
    expect(shown).toEqual([true]);

    dismissStoreFullNotice();
    // The next catch-up brings the same envelopes back: still silent.
    reportProcessingFailure(new StoreFullError());
    expect(shown).toEqual([true, false]);

    // A message was filed again; a later shortage is a new occurrence.
    reportProcessed();
    reportProcessingFailure(new StoreFullError());
    expect(shown).toEqual([true, false, true]);
    unsubscribe();
  });
});
