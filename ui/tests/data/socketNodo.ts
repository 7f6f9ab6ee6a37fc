// For files that mount the real screens: their data layer opens the realtime socket through the page's
// WebSocket. The one this page environment offers dispatches Node's own events, which its event target
// refuses; the ws package's socket works here.
import WebSocket from 'ws';
import { afterAll, beforeAll } from 'vitest';

export function usarSocketDeNode(): void {
  const propio = globalThis.WebSocket;
  beforeAll(() => {
    globalThis.WebSocket = WebSocket as unknown as typeof globalThis.WebSocket;
  });
  afterAll(() => {
    globalThis.WebSocket = propio;
  });
}
