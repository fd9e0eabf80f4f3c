import { defineConfig } from 'vitest/config';

// Browser end-to-end tests: real Chromium against the real relay serving the
// client build at /web/. Serial, with generous time-outs (PIN derivations and
// page loads on a loaded two-core machine).
export default defineConfig({
  test: {
    include: ['test/e2e/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 120_000,
  },
});
