// Message search over 100,000 messages in 100 conversations: time to the first page as the search
// window asks for it, beside the same "ilike" query sent to PostgreSQL directly, in one run.
// @vitest-environment node
import WebSocket from 'ws';
import { afterAll, expect, it } from 'vitest';
import { chatAs } from '../data/chat';
import { COMPANY_A, EMAIL, USER, sql } from '../data/fixtures';

const ROUNDS = Number(process.env.BENCH_SEARCH ?? 20);
const CONVERSATIONS = 100;
const PER_CONVERSATION = 1000;
const TAG = `bsq${Date.now()}`;

function quantiles(samples: number[]) {
  const s = [...samples].sort((a, b) => a - b);
  const at = (q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))]!;
  return {
    p50: at(0.5),
    text: `p50 ${at(0.5).toFixed(1)} ms  p99 ${at(0.99).toFixed(1)} ms  (n=${s.length})`,
  };
}

afterAll(() => {
  sql(`delete from chat_threads where name = '${TAG}'`);
});

it('search: first page vs the raw PostgreSQL query', async () => {
  globalThis.WebSocket ??= WebSocket as unknown as typeof globalThis.WebSocket;
  // One statement builds the data: conversations of Ana, each with its messages; every 500th holds the word.
  sql(
    `with t as (
       insert into chat_threads (institution_id, context_type, name)
       select '${COMPANY_A}', 'project', '${TAG}' from generate_series(1, ${CONVERSATIONS}) returning id),
     m as (insert into chat_thread_members (thread_id, user_id) select id, '${USER.ana}' from t)
     insert into chat_messages (thread_id, sender_id, sender_name, content, created_at)
     select t.id, '${USER.ana}', 'Ana', 'mensaje ' || i || case when i % 500 = 0 then ' presupuesto' else ' de relleno' end,
            now() - i * interval '1 second'
     from t, generate_series(1, ${PER_CONVERSATION}) i`,
  );
  sql('analyze chat_messages');
  const ana = await chatAs(EMAIL.ana, true);
  const search = await import('../../data/search');

  const threads = sql(
    `select string_agg(quote_literal(thread_id), ',') from chat_thread_members where user_id = '${USER.ana}'`,
  );
  const raw = `select * from chat_messages where thread_id in (${threads}) and content ilike '%presupuesto%'
               order by created_at desc, id desc limit 51`;
  const direct: number[] = [];
  const client: number[] = [];
  let found = 0;
  for (let i = 0; i < ROUNDS; i++) {
    // The server's own planning and execution time: no client process or connection in the figure.
    const plan = JSON.parse(sql(`explain (analyze, format json) ${raw}`))[0];
    direct.push(plan['Planning Time'] + plan['Execution Time']);
    const t = performance.now();
    found = (await search.searchMessages(ana.profile, 'presupuesto')).resultados.length;
    client.push(performance.now() - t);
  }
  expect(found).toBeGreaterThan(0);
  const d = quantiles(direct);
  const c = quantiles(client);
  console.log(`search raw PostgreSQL (planning + execution): ${d.text}`);
  console.log(`search first page (data layer): ${c.text}  ratio p50 ${(c.p50 / d.p50).toFixed(2)}x`);
});
