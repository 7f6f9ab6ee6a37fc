import { defineConfig } from 'vitest/config';

// The data layer against the running local backend: jsdom gives the page's storage, events and
// WebSocket; requests go out through Node's own fetch to the gateway.
export default defineConfig({
  test: {
    environment: 'jsdom',
    include: ['tests/data/**/*.test.{ts,tsx}'],
    fileParallelism: false,
    testTimeout: 20000,
    env: {
      VITE_VQUIRA_BACKEND_URL: process.env.VQUIRA_BACKEND_URL ?? 'http://127.0.0.1:54321',
      VITE_VQUIRA_PUBLISHABLE_KEY: process.env.VQUIRA_PUBLISHABLE_KEY ?? '',
      VITE_VQUIRA_PLATFORM_URL: `${process.env.VQUIRA_BACKEND_URL ?? 'http://127.0.0.1:54321'}/platform`,
      VITE_VQUIRA_ASSISTANT_URL: `${process.env.VQUIRA_BACKEND_URL ?? 'http://127.0.0.1:54321'}/assistant`,
    },
  },
});
