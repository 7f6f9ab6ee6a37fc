import { defineConfig, mergeConfig } from 'vitest/config';
import data from './vitest.data.config';

// Figures of the data layer against the running local backend (make bench only; nothing fails on a number).
export default mergeConfig(
  data,
  defineConfig({ test: { include: ['tests/bench/**/*.perf.ts'], testTimeout: 600_000 } }),
);
