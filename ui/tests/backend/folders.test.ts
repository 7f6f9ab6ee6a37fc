// The folders the gateway serves for the host's tests: the update feed and archives under /downloads
// and speech model files under /models, with single byte ranges.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { backendUrl } from './rest-env';

function folder(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must name the folder backend-up made`);
  return value;
}

describe('served folders', () => {
  it('serve what a test put there, whole or as one byte range', async () => {
    const downloads = folder('VQUIRA_DOWNLOADS_DIR');
    const models = folder('VQUIRA_MODELS_DIR');
    mkdirSync(join(downloads, 'linux'), { recursive: true });
    const feed = JSON.stringify({
      version: '0.2.0',
      url: `${backendUrl}/downloads/linux/velmo-0.2.0.tar.gz`,
    });
    writeFileSync(join(downloads, 'linux', 'latest.json'), feed);
    const model = Buffer.from(Array.from({ length: 4096 }, (_, i) => i % 251));
    writeFileSync(join(models, 'ggml-tiny.bin'), model);

    const whole = await fetch(`${backendUrl}/downloads/linux/latest.json`);
    expect(whole.status).toBe(200);
    expect(whole.headers.get('content-type')).toContain('application/json');
    expect(await whole.text()).toBe(feed);

    const ranges: [string, number, Buffer | null, string | null][] = [
      ['bytes=100-199', 206, model.subarray(100, 200), 'bytes 100-199/4096'],
      ['bytes=4000-', 206, model.subarray(4000), 'bytes 4000-4095/4096'],
      ['bytes=-10', 206, model.subarray(4086), 'bytes 4086-4095/4096'],
      ['bytes=5000-', 416, null, 'bytes */4096'],
      ['bytes=0-1,4-5', 200, model, null],
    ];
    for (const [range, status, bytes, contentRange] of ranges) {
      const res = await fetch(`${backendUrl}/models/ggml-tiny.bin`, { headers: { Range: range } });
      expect(res.status, range).toBe(status);
      expect(res.headers.get('content-range'), range).toBe(contentRange);
      if (bytes) expect(Buffer.from(await res.arrayBuffer()), range).toEqual(bytes);
    }
    const head = await fetch(`${backendUrl}/models/ggml-tiny.bin`, { method: 'HEAD' });
    expect(head.headers.get('content-length')).toBe('4096');
  });

  it('answer 404 for missing files, folders and escapes out of the folder', async () => {
    for (const path of [
      '/downloads/none.json',
      '/downloads/linux',
      '/downloads/linux/',
      '/downloads/..%2F..%2Fetc%2Fpasswd',
      '/downloads/linux%2F..%2F..%2Fsecrets%2Fpgpass',
      '/models/.hidden',
    ]) {
      expect((await fetch(`${backendUrl}${path}`)).status, path).toBe(404);
    }
    expect((await fetch(`${backendUrl}/models/ggml-tiny.bin`, { method: 'POST' })).status).toBe(405);
  });
});
