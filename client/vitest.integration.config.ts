import { defineConfig } from 'vitest/config';

// Integration tests drive the real relay binary; they run one file at a time so
// the relays they start do not compete for the two cores.
export default defineConfig({
  test: {
    include: ['test/integration/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
