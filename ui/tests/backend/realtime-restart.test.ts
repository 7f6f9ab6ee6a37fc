// Subscriptions outlive the gateway: after it restarts, the client library reconnects and rejoins by
// itself and change delivery resumes from the same replication slot.
import { spawn } from 'node:child_process';
import { openSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, expect, it } from 'vitest';
import { ANA, DESIGN_GROUP, collector, signedIn } from './realtime-env';

const stateDir = dirname(process.env.VQUIRA_JWT_SECRET_FILE ?? '');

const clients: SupabaseClient[] = [];
afterAll(async () => {
  await Promise.all(clients.map((c) => c.removeAllChannels()));
});

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

it('resumes delivery after the gateway restarts', { timeout: 90000 }, async () => {
  const [ana, carla] = await Promise.all([signedIn('ana@velmo.test'), signedIn('carla@velmo.test')]);
  clients.push(ana, carla);
  const statuses = collector<string>();
  const got = collector<{ new: Record<string, unknown> }>();
  carla
    .channel(`vquira_chat_${DESIGN_GROUP}`)
    .on(
      'postgres_changes' as never,
      { event: 'INSERT', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${DESIGN_GROUP}` },
      (p: { new: Record<string, unknown> }) => got.push(p),
    )
    .subscribe((status) => statuses.push(status));
  await statuses.next((s) => s === 'SUBSCRIBED');

  // Stop the test backend's gateway and start it again exactly as it was started.
  const pid = Number(readFileSync(`${stateDir}/gateway.pid`, 'utf8'));
  const [command, ...args] = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 100 && alive(pid); i++) await new Promise((r) => setTimeout(r, 100));
  expect(alive(pid)).toBe(false);
  const log = openSync(`${stateDir}/gateway.log`, 'a');
  const restarted = spawn(command!, args, { detached: true, stdio: ['ignore', log, log] });
  restarted.unref();
  writeFileSync(`${stateDir}/gateway.pid`, `${restarted.pid}\n`);

  // The library notices the dropped socket, reconnects with backoff and joins again.
  await statuses.next(
    (s) => s === 'SUBSCRIBED' && statuses.items.filter((x) => x === 'SUBSCRIBED').length >= 2,
    30000,
  );
  const { data, error } = await ana
    .from('chat_messages')
    .insert({ thread_id: DESIGN_GROUP, sender_id: ANA, content: 'tras reiniciar' })
    .select()
    .single();
  expect(error).toBeNull();
  await got.next((c) => c.new.id === (data as { id: string }).id, 10000);
});
