import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Data-layer integration tests: the real client library in Node against the running local backend
// (scripts/test-all exports its address and keys). Files share one backend, so they run one at a time.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    environment: 'node',
    include: ['tests/backend/**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 20000,
    hookTimeout: 30000,
  },
});
