// Opening a conversation and delivering a message from one person's send to the other's reload,
// beside the raw REST round trip of the same latest-page read, in one run. Node's environment with the
// ws package's socket, as in the data layer's realtime tests.
// @vitest-environment node
import WebSocket from 'ws';
import { expect, it } from 'vitest';
import { chatAs, freshGroup, recordingShell, seedMessages } from '../data/chat';
import { EMAIL, THREAD, USER } from '../data/fixtures';

const ROUNDS = Number(process.env.BENCH_MESSAGES ?? 200);

function quantiles(samples: number[]) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))]!;
  return `p50 ${at(0.5).toFixed(1)} ms  p99 ${at(0.99).toFixed(1)} ms  (n=${s.length})`;
}

it('conversation open, send→reload delivery and the raw REST round trip', async () => {
  globalThis.WebSocket ??= WebSocket as unknown as typeof globalThis.WebSocket;
  const ana = await chatAs(EMAIL.ana, true);
  const carla = await chatAs(EMAIL.carla, true);
  const { data } = await ana.client.backendClient().auth.getSession();
  const token = data.session!.access_token;

  // Raw round trip: the latest page of a seeded conversation, bare fetch with the same headers.
  const url =
    `${process.env.VQUIRA_BACKEND_URL}/rest/v1/chat_messages?select=*&thread_id=eq.${THREAD(1)}` +
    '&order=created_at.desc,id.desc&limit=50';
  const headers = { apikey: process.env.VQUIRA_PUBLISHABLE_KEY ?? '', Authorization: `Bearer ${token}` };
  const raw: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t = performance.now();
    const r = await fetch(url, { headers });
    await r.json();
    raw.push(performance.now() - t);
  }

  // Conversation open (all parallel loads) of a seeded conversation, as the shell runs it.
  const opens: number[] = [];
  const view = recordingShell(ana);
  for (let i = 0; i < ROUNDS; i++) {
    view.shell.serie.abrir(THREAD(1));
    const t = performance.now();
    await ana.conversation.openConversation(view.shell, { id: THREAD(1) }, true);
    opens.push(performance.now() - t);
  }
  expect(view.state.messages.length).toBeGreaterThan(0);

  // Delivery: Ana sends, Carla's followed conversation reloads and shows it.
  const thread = freshGroup([USER.ana, USER.carla]);
  seedMessages(thread, USER.ana, 50);
  const other = recordingShell(carla);
  other.shell.serie.abrir(thread);
  await carla.conversation.openConversation(other.shell, { id: thread }, false);
  const following = carla.following.followConversation(other.shell, thread);
  await new Promise((r) => setTimeout(r, 1000));
  const delivery: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t = performance.now();
    const sent = await ana.sending.sendTextMessage(ana.profile, thread, `bench ${i}`);
    while (!other.state.messages.some((m) => m.id === sent.id)) {
      if (performance.now() - t > 10_000) throw new Error(`message ${i} never reached the other client`);
      await new Promise((r) => setTimeout(r, 1));
    }
    delivery.push(performance.now() - t);
  }
  following.stop();

  console.log(`raw REST latest page     ${quantiles(raw)}`);
  console.log(`conversation open        ${quantiles(opens)}`);
  console.log(`send → other's reload    ${quantiles(delivery)}`);
});
