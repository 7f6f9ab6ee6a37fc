// The gateway's recording of what clients send (the fuzz targets' seeds): only a test-mode gateway
// asked for it records, into a folder of its owner's, one file per distinct input of each kind.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { answering, gatewayPropio } from './gateway-propio';
import { anonKey, PASSWORD } from './rest-env';

const carpeta = mkdtempSync(path.join(tmpdir(), 'vquira-grabacion-'));
afterAll(() => rmSync(carpeta, { recursive: true, force: true }));

const gateway = (extra: string[]) => gatewayPropio(path.join(carpeta, 'storage'), extra);

const KINDS = ['form', 'frame', 'json', 'path', 'query', 'range', 'token'] as const;

// kind -> contents of its files (names starting with '.' are still being written)
function recorded(dir: string): Record<(typeof KINDS)[number], string[]> {
  const files = (kind: string) =>
    readdirSync(path.join(dir, kind))
      .filter((f) => !f.startsWith('.'))
      .map((f) => readFileSync(path.join(dir, kind, f), 'latin1'));
  return Object.fromEntries(KINDS.map((k) => [k, files(k)])) as Record<(typeof KINDS)[number], string[]>;
}

describe('recording what the gateway reads', () => {
  it('is refused without test mode: the gateway does not start and writes nothing', async () => {
    const dir = path.join(carpeta, 'sin-prueba');
    const g = await gateway(['--record-inputs', dir]);
    expect(await g.exited).toBe(2);
    expect(existsSync(dir)).toBe(false);
  });

  it('keeps each kind of input a test-mode gateway reads, once each, in a folder of its owner', async () => {
    const dir = path.join(carpeta, 'grabacion');
    const g = await gateway(['--test-mode', '--record-inputs', dir]);
    try {
      await answering(g);
      const { base } = g;
      const signIn = JSON.stringify({ email: 'ana@velmo.test', password: PASSWORD });
      const sesion = (await (
        await fetch(`${base}/auth/v1/token?grant_type=password`, {
          method: 'POST',
          headers: { apikey: anonKey, 'Content-Type': 'application/json' },
          body: signIn,
        })
      ).json()) as { access_token: string };
      const auth = { apikey: anonKey, Authorization: `Bearer ${sesion.access_token}` };
      for (let i = 0; i < 2; i++) {
        expect(
          (
            await fetch(`${base}/rest/v1/chat_threads?select=id,name&order=id.desc&limit=2`, {
              headers: auth,
            })
          ).status,
        ).toBe(200);
      }
      await fetch(`${base}/storage/v1/object/sign/avatars/nadie%20aqui.png`, {
        method: 'POST',
        headers: { ...auth, 'Content-Type': 'application/json' },
        body: '{"expiresIn":60}',
      });
      await fetch(`${base}/downloads/feed.json`, { headers: { Range: 'bytes=0-9' } });
      const form = new FormData();
      form.append('file', new Blob(['x'.repeat(10000)], { type: 'application/pdf' }), 'a.pdf');
      await fetch(
        `${base}/platform/storage/families/chat_message/e0000000-0000-4000-8000-000000000001/upload`,
        {
          method: 'POST',
          headers: auth,
          body: form,
        },
      );
      const join = JSON.stringify(['1', '1', 'realtime:grabacion', 'phx_join', { config: {} }]);
      const ws = new WebSocket(
        `${base.replace('http', 'ws')}/realtime/v1/websocket?apikey=${anonKey}&vsn=1.0.0`,
      );
      await new Promise<void>((resolve, reject) => {
        ws.on('open', () => ws.send(join));
        ws.on('message', () => resolve());
        ws.on('error', reject);
      });
      ws.close();

      const r = recorded(dir);
      expect(readdirSync(dir).sort()).toEqual([...KINDS]);
      expect(r.json).toEqual(expect.arrayContaining([signIn, '{"expiresIn":60}']));
      expect(r.query.filter((q) => q === 'select=id,name&order=id.desc&limit=2')).toHaveLength(1);
      expect(r.query).toContain(`apikey=${anonKey}&vsn=1.0.0`);
      expect(r.token).toEqual(expect.arrayContaining([anonKey, sesion.access_token]));
      expect(r.frame).toEqual([join]);
      expect(r.path).toContain('avatars/nadie%20aqui.png');
      expect(r.range).toEqual(['bytes=0-9']);
      // The upload is kept short: its 10,000 bytes of file cut to the start, the form still whole.
      expect(r.form).toHaveLength(1);
      const [upload = ''] = r.form;
      expect(upload).toMatch(/^multipart\/form-data; boundary=.*\n/);
      expect(upload.length).toBeLessThan(1000);
      expect(upload).toMatch(/filename="a\.pdf"[\s\S]*\r\n--.*--\r\n$/);
      expect(statSync(dir).mode & 0o777).toBe(0o700);
    } finally {
      g.proc.kill();
      await g.exited;
    }
  });
});
