// @vitest-environment happy-dom
import { render } from 'preact';
import { describe, expect, it } from 'vitest';
import { useBannerState } from '../../../src/app/Banner';
import { publishInboxState } from '../../../src/app/inboxState';

function Probe() {
  return <span>{useBannerState()}</span>;
}

const effectsRun = () => new Promise((resolve) => setTimeout(resolve, 50));

describe('connection state shown by the shell', () => {
  it('follows a change that happened after the first render but before it listened', async () => {
    // The desktop host's engine opens the socket between a screen's first render
    // and its effects; the screen must not stay on "connecting" for good.
    publishInboxState('connecting');
    const root = document.createElement('div');
    render(<Probe />, root);
    expect(root.textContent).toBe('connecting');
    publishInboxState('open');
    await effectsRun();
    expect(root.textContent).toBe('open');

    publishInboxState('closed');
    await effectsRun();
    expect(root.textContent).toBe('closed');
    render(null, root);
  });
});
